import QtQuick
import Tralvento.Ui

// One of the module's icons in one of its inks: "primary" (the text colour
// of the current appearance), "lavender" (lavenderText) or "roast" (roastText).
Image {
    id: root

    property string name
    property string tint: "primary"
    property real size: 14

    readonly property string ink: tint === "primary" ? (Theme.dark ? "primary-dark" : "primary-light") : tint

    width: size
    height: size
    sourceSize.width: size
    sourceSize.height: size
    fillMode: Image.PreserveAspectFit
    smooth: true
    source: name === "" ? "" : Qt.resolvedUrl("../icons/" + name + "-" + ink + ".svg")
    Accessible.ignored: true
}
