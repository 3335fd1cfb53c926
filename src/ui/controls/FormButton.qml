import QtQuick
import QtQuick.Templates as T
import Tralvento.Ui

// A push button of the settings form.
T.Button {
    id: root

    font.pixelSize: 13
    leftPadding: 12
    rightPadding: 12
    topPadding: 4
    bottomPadding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(26, implicitContentHeight + topPadding + bottomPadding)
    Accessible.name: text

    // Qt 6.4 does nothing on the accessibility press of a template button:
    // what a screen reader or switch access presses must click.
    function accessiblePressAction() {
        if (enabled)
            clicked();
    }

    contentItem: Text {
        text: root.text
        font: root.font
        color: Theme.primaryText
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 6
        color: root.pressed ? Theme.stroke : Theme.inset
        border.width: 1
        border.color: root.visualFocus ? Theme.lavenderText : Theme.strongStroke
    }
}
