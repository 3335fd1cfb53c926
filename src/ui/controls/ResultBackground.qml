import QtQuick
import Tralvento.Ui

// The card behind a result: the tone's fill, or roastStart behind an error.
// The roast fill runs diagonally from the top-left to the bottom-right corner.
Item {
    id: root

    property int tone: Vocabulary.Tone.normal
    property bool error: false
    property real radius: 14

    readonly property bool gradient: !error && Theme.resultFillIsGradient(tone)
    readonly property color fill: error ? Theme.roastStart : Theme.resultFill(tone)

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.fill
        visible: !root.gradient
    }

    GradientFill {
        anchors.fill: parent
        visible: root.gradient
        radius: root.radius
        diagonal: true
        startColor: Theme.roastStart
        endColor: Theme.roastEnd
    }
}
