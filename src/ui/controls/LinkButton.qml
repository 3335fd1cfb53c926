import QtQuick
import Tralvento.Ui

// A button that looks like a link: accent-coloured text, no frame.
ClickButton {
    id: root

    readonly property color linkColor: Theme.dark ? "#6CB0FF" : "#1F62D0"

    font.pixelSize: 12
    padding: 0
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    opacity: pressed ? 0.7 : 1
    Accessible.name: text

    contentItem: Text {
        text: root.text
        font.pixelSize: root.font.pixelSize
        font.weight: root.font.weight
        color: root.linkColor
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.underline: root.hovered
    }

    background: Item { }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
