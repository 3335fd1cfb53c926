pragma ComponentBehavior: Bound

import QtQuick

// A small indeterminate progress indicator: spokes that brighten in turn.
// Stepped by a timer rather than animated per frame, so that it costs
// almost nothing while a model warms up.
Item {
    id: root

    property color color: "black"
    readonly property int spokes: 8
    property int step: 0

    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.Animation
    Accessible.name: "Loading"

    Timer {
        interval: 100
        repeat: true
        running: root.visible
        onTriggered: root.step = (root.step + 1) % root.spokes
    }

    Repeater {
        model: root.spokes

        Rectangle {
            id: spoke

            required property int index
            // 0 for the brightest spoke, growing against the direction of travel.
            readonly property int age: (root.step - index + root.spokes) % root.spokes

            x: (root.width - width) / 2
            width: Math.max(1.5, root.width / 9)
            height: root.height * 0.3
            radius: width / 2
            color: root.color
            opacity: 1 - 0.8 * age / (root.spokes - 1)
            transform: Rotation {
                origin.x: spoke.width / 2
                origin.y: root.height / 2
                angle: 360 * spoke.index / root.spokes
            }
        }
    }
}
