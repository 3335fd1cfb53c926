import QtQuick
import Tralvento.Ui

// A capsule button: lavender when prominent, inset otherwise. An icon-only
// button takes its accessible name from its help text.
ClickButton {
    id: root

    property bool prominent: false
    property string iconName
    property string help

    readonly property color foreground: prominent ? Theme.lavenderText : Theme.primaryText

    // Keys belong to the window's controller, not to whichever button was clicked.
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    font.pixelSize: 13
    font.weight: Font.Medium
    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    spacing: 6

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    // Pressed: 0.7, at once. Disabled buttons are dimmed so that they read as such.
    opacity: !enabled ? 0.4 : pressed ? 0.7 : 1

    Accessible.name: text !== "" ? text : help
    Accessible.description: text !== "" ? help : ""

    contentItem: Row {
        spacing: root.text !== "" && root.iconName !== "" ? root.spacing : 0

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: root.iconName
            color: root.foreground
            size: 14
            visible: root.iconName !== ""
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font: root.font
            color: root.foreground
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            visible: root.text !== ""
        }
    }

    background: Rectangle {
        radius: height / 2
        color: root.prominent ? Theme.lavender : Theme.inset

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: 1
            border.color: Theme.stroke
        }
    }

    HelpTip {
        objectName: "helpTip"
        text: root.help
        visible: root.hovered && root.help !== ""
    }
}
