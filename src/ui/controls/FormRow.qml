import QtQuick
import QtQuick.Layouts
import Tralvento.Ui

// A row of a FormSection: the label on the left, its controls on the right,
// a hairline above unless it is the section's first row.
Item {
    id: root

    property string label
    property bool separator: true
    readonly property int inset: 14
    default property alias trailing: trailingRow.data

    Layout.fillWidth: true
    implicitHeight: Math.max(28, labelText.implicitHeight, trailingRow.implicitHeight) + 16

    Rectangle {
        visible: root.separator
        x: root.inset
        width: parent.width - 2 * root.inset
        height: 1
        color: Theme.stroke
    }

    Text {
        id: labelText

        x: root.inset
        anchors.verticalCenter: parent.verticalCenter
        visible: text !== ""
        text: root.label
        font.pixelSize: 13
        color: Theme.primaryText
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    RowLayout {
        id: trailingRow

        anchors.right: parent.right
        anchors.rightMargin: root.inset
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
    }
}
