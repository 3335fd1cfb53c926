import QtQuick
import QtQuick.Templates as T
import Tralvento.Ui

// A borderless button showing one glyph. Its help text is also its name for
// screen readers, unless it has a text of its own.
T.Button {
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

    // Qt 6.4 does nothing on the accessibility press of a template button:
    // what a screen reader or switch access presses must click.
    function accessiblePressAction() {
        if (enabled)
            clicked();
    }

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
