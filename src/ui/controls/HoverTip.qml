import QtQuick
import Tralvento.Ui

// A help text beside its control, never over it (a tip over the control
// would take the click meant for it), wrapped when long.
HelpTip {
    id: root

    // Above the control instead of below it, for controls low in a window.
    property bool above: false
    property real maximumWidth: 300

    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? (above ? -height - 4 : parent.height + 4) : 0
    width: Math.min(implicitWidth, maximumWidth)

    contentItem: Text {
        text: root.text
        font: root.font
        color: Theme.primaryText
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
}
