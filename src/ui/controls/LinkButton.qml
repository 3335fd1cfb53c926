import QtQuick
import QtQuick.Templates as T
import Tralvento.Ui

// A button that looks like a link: accent-coloured text, no frame.
T.Button {
    id: root

    readonly property color linkColor: Theme.dark ? "#6CB0FF" : "#1F62D0"

    font.pixelSize: 12
    padding: 0
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    opacity: pressed ? 0.7 : 1
    Accessible.name: text

    // Qt 6.4 does nothing on the accessibility press of a template button:
    // what a screen reader or switch access presses must click.
    function accessiblePressAction() {
        if (enabled)
            clicked();
    }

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
