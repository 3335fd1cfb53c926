import QtQuick
import Tralvento.Ui

// A push button of the settings form.
ClickButton {
    id: root

    font.pixelSize: 13
    leftPadding: 12
    rightPadding: 12
    topPadding: 4
    bottomPadding: 4
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(26, implicitContentHeight + topPadding + bottomPadding)
    Accessible.name: text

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
