import QtQuick
import QtQuick.Templates as T
import Tralvento.Ui

// The small help text shown while the pointer rests on a control.
T.ToolTip {
    id: root

    delay: 600
    margins: 6
    padding: 6
    leftPadding: 8
    rightPadding: 8
    font.pixelSize: 12

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)

    contentItem: Text {
        text: root.text
        font: root.font
        color: Theme.primaryText
        textFormat: Text.PlainText
    }

    background: Rectangle {
        color: Theme.material
        radius: 6
        border.width: 1
        border.color: Theme.strongStroke
    }
}
