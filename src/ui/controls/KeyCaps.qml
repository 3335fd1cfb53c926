pragma ComponentBehavior: Bound

import QtQuick
import Tralvento.Ui

// A row of key caps, one per symbol, for showing a shortcut.
Row {
    id: root

    // Texts, in order; equal symbols may repeat.
    property var symbols: []
    property real size: 11

    spacing: 3

    Repeater {
        model: root.symbols

        delegate: Rectangle {
            id: cap

            required property string modelData
            // Named keys ("Space") get room on both sides; single glyphs do not.
            readonly property real sidePadding: Array.from(modelData).length > 1 ? 4 : 0

            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(root.size * 1.9, label.implicitWidth) + 2 * sidePadding
            height: Math.max(root.size * 1.9, label.implicitHeight)
            radius: 5
            color: Theme.inset
            Accessible.role: Accessible.StaticText
            Accessible.name: modelData

            Text {
                id: label

                anchors.centerIn: parent
                text: cap.modelData
                textFormat: Text.PlainText
                font.pixelSize: root.size
                font.weight: Font.Medium
                color: Theme.primaryText
            }

            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: "transparent"
                border.width: 1
                border.color: Theme.strongStroke
            }
        }
    }
}
