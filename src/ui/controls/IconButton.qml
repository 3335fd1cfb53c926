import QtQuick
import Tralvento.Ui

// A borderless button showing one glyph. Its help text is also its name for
// screen readers, unless it has a text of its own.
ClickButton {
    id: root

    property string iconName
    property color iconColor: Theme.primaryText
    property real iconSize: 14
    property string help
    property bool helpAbove: false

    padding: 3
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    opacity: pressed ? 0.6 : 1
    Accessible.name: text !== "" ? text : help

    contentItem: Icon {
        name: root.iconName
        color: root.iconColor
        size: root.iconSize
    }

    background: Rectangle {
        radius: 5
        color: root.hovered ? Theme.stroke : "transparent"
    }

    HoverTip {
        above: root.helpAbove
        text: root.help
        visible: root.hovered && root.help !== ""
    }
}
