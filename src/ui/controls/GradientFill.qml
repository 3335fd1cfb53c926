import QtQuick
import QtQuick.Shapes

// A rounded rectangle filled with a two-colour linear gradient, either from
// left to right or diagonally from the top-left to the bottom-right corner.
// (A Rectangle's own gradient does not render horizontally in the software
// scene graph.)
Shape {
    id: root

    property color startColor
    property color endColor
    property bool diagonal: false
    property real radius: 0

    readonly property real r: Math.min(radius, width / 2, height / 2)

    antialiasing: true

    ShapePath {
        strokeColor: "transparent"
        strokeWidth: 0
        fillGradient: LinearGradient {
            x1: 0
            y1: 0
            x2: root.width
            y2: root.diagonal ? root.height : 0
            GradientStop { position: 0; color: root.startColor }
            GradientStop { position: 1; color: root.endColor }
        }

        startX: root.r
        startY: 0
        PathLine { x: root.width - root.r; y: 0 }
        PathArc { x: root.width; y: root.r; radiusX: root.r; radiusY: root.r }
        PathLine { x: root.width; y: root.height - root.r }
        PathArc { x: root.width - root.r; y: root.height; radiusX: root.r; radiusY: root.r }
        PathLine { x: root.r; y: root.height }
        PathArc { x: 0; y: root.height - root.r; radiusX: root.r; radiusY: root.r }
        PathLine { x: 0; y: root.r }
        PathArc { x: root.r; y: 0; radiusX: root.r; radiusY: root.r }
    }
}
