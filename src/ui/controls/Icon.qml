import QtQuick
import QtQuick.Shapes
import Tralvento.Ui

// A small line icon in any colour, drawn as a vector on a 16-unit grid, so
// that it takes the exact colour of the text beside it. `name` is one of the
// names in `glyphs`.
Item {
    id: root

    property string name
    property color color: Theme.primaryText
    property real size: 14

    readonly property var glyph: glyphs[name] !== undefined ? glyphs[name] : ({})
    readonly property var glyphs: ({
        "regenerate": {
            stroke: "M12.55 6.12A5.25 5.25 0 1 1 7.6 3.52",
            fill: "M7.3 0.95L10.55 3.5L7.3 6.05Z",
            outline: 0.6
        },
        "text-cursor": {
            stroke: "M5.25 1.75C6.9 1.75 8 2.4 8 3.9V12.1C8 13.6 6.9 14.25 5.25 14.25"
                + "M10.75 1.75C9.1 1.75 8 2.4 8 3.9M8 12.1C8 13.6 9.1 14.25 10.75 14.25M6.25 8H9.75",
            width: 1.4
        },
        "warning": {
            fill: "M7.21 2.89Q8 1.5 8.79 2.89L14.41 12.81Q15.2 14.2 13.6 14.2L2.4 14.2Q0.8 14.2 1.59 12.81Z"
                + "M7.1 5.9A0.9 0.9 0 0 1 8.9 5.9L8.62 9.5A0.62 0.62 0 0 1 7.38 9.5Z"
                + "M8 10.75A0.95 0.95 0 1 1 8 12.65A0.95 0.95 0 1 1 8 10.75Z"
        },
        "swap": {
            stroke: "M13.25 4.75H2.75M5.5 2L2.75 4.75L5.5 7.5M2.75 11.25H13.25M10.5 8.5L13.25 11.25L10.5 14"
        },
        "gear": {
            stroke: "M6.39 2.74L6.66 1.13L9.34 1.13L9.61 2.74A5.5 5.5 0 0 1 10.58 3.14L11.91 2.2L13.8 4.09L12.86 5.42"
                + "A5.5 5.5 0 0 1 13.26 6.39L14.87 6.66L14.87 9.34L13.26 9.61A5.5 5.5 0 0 1 12.86 10.58L13.8 11.91L11.91 13.8"
                + "L10.58 12.86A5.5 5.5 0 0 1 9.61 13.26L9.34 14.87L6.66 14.87L6.39 13.26A5.5 5.5 0 0 1 5.42 12.86L4.09 13.8"
                + "L2.2 11.91L3.14 10.58A5.5 5.5 0 0 1 2.74 9.61L1.13 9.34L1.13 6.66L2.74 6.39A5.5 5.5 0 0 1 3.14 5.42L2.2 4.09"
                + "L4.09 2.2L5.42 3.14A5.5 5.5 0 0 1 6.39 2.74Z"
                + "M10.25 8A2.25 2.25 0 1 1 5.75 8A2.25 2.25 0 1 1 10.25 8Z",
            width: 1.3
        },
        "clipboard": {
            stroke: "M5.25 2.75H4.5A1.75 1.75 0 0 0 2.75 4.5V13A1.75 1.75 0 0 0 4.5 14.75H11.5A1.75 1.75 0 0 0 13.25 13V4.5"
                + "A1.75 1.75 0 0 0 11.5 2.75H10.75"
                + "M6.25 1.5H9.75A1 1 0 0 1 10.75 2.5V3A1 1 0 0 1 9.75 4H6.25A1 1 0 0 1 5.25 3V2.5A1 1 0 0 1 6.25 1.5Z"
        },
        "xmark": {
            stroke: "M4.25 4.25L11.75 11.75M11.75 4.25L4.25 11.75",
            width: 1.6
        },
        "copy": {
            stroke: "M7.25 4.75H11.75A2 2 0 0 1 13.75 6.75V12.5A2 2 0 0 1 11.75 14.5H7.25A2 2 0 0 1 5.25 12.5V6.75"
                + "A2 2 0 0 1 7.25 4.75ZM2.75 11V3.75A2 2 0 0 1 4.75 1.75H10"
        },
        "checkmark": {
            stroke: "M2.75 8.75L6.25 12.25L13.25 3.75",
            width: 1.8
        },
        "lock": {
            stroke: "M5.25 7.25V5A2.75 2.75 0 0 1 10.75 5V7.25",
            fill: "M4.5 7H11.5A1.5 1.5 0 0 1 13 8.5V13A1.5 1.5 0 0 1 11.5 14.5H4.5A1.5 1.5 0 0 1 3 13V8.5A1.5 1.5 0 0 1 4.5 7Z"
        },
        "cloud": {
            stroke: "M4.75 12.75H11.5A3 3 0 0 0 12.1 6.81A4.25 4.25 0 0 0 4.05 7.6A2.6 2.6 0 0 0 4.75 12.75Z"
        },
        "network": {
            stroke: "M8 1.75A6.25 6.25 0 1 1 7.99 1.75Z"
                + "M8 1.75C6.35 3.5 5.6 5.6 5.6 8C5.6 10.4 6.35 12.5 8 14.25"
                + "M8 1.75C9.65 3.5 10.4 5.6 10.4 8C10.4 10.4 9.65 12.5 8 14.25"
                + "M1.75 8H14.25M2.75 4.9H13.25M2.75 11.1H13.25",
            width: 1.2
        },
        "chevrons": {
            stroke: "M5 6.25L8 3.5L11 6.25M5 9.75L8 12.5L11 9.75"
        },
        "checkmark.circle": {
            fill: "M8 1A7 7 0 1 1 7.99 1ZM11.7 5.2A0.8 0.8 0 0 0 10.6 5.1L7 9.3L5.4 7.7A0.8 0.8 0 0 0 4.3 8.8L6.5 11"
                + "A0.8 0.8 0 0 0 7.6 10.9L11.8 6.3A0.8 0.8 0 0 0 11.7 5.2Z"
        }
    })

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Shape {
        width: 16
        height: 16
        scale: root.size / 16
        transformOrigin: Item.TopLeft
        antialiasing: true

        ShapePath {
            strokeColor: root.glyph.stroke ? root.color : "transparent"
            strokeWidth: root.glyph.width !== undefined ? root.glyph.width : 1.5
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin

            PathSvg {
                path: root.glyph.stroke !== undefined ? root.glyph.stroke : ""
            }
        }

        // A filled shape, traced with `outline` where it has one.
        ShapePath {
            strokeColor: root.glyph.outline ? root.color : "transparent"
            strokeWidth: root.glyph.outline !== undefined ? root.glyph.outline : 0
            fillColor: root.glyph.fill ? root.color : "transparent"
            fillRule: ShapePath.OddEvenFill
            joinStyle: ShapePath.RoundJoin

            PathSvg {
                path: root.glyph.fill !== undefined ? root.glyph.fill : ""
            }
        }
    }
}
