import QtQuick
import QtTest
import Tralvento.Ui

TestCase {
    id: testCase

    name: "Theme"

    function cleanup() {
        Theme.dark = false;
    }

    function rgba(hex, alpha) {
        const c = Qt.color(hex);
        return Qt.rgba(c.r, c.g, c.b, alpha);
    }

    function test_appearanceColours_data() {
        return [
            { tag: "windowBackground", light: "#F3F3F6", dark: "#131417" },
            { tag: "inset", light: "#F6F6F9", dark: "#16171A" },
            { tag: "stroke", light: rgba("#000000", 0.08), dark: rgba("#FFFFFF", 0.08) },
            { tag: "strongStroke", light: rgba("#000000", 0.14), dark: rgba("#FFFFFF", 0.16) },
            { tag: "secondaryText", light: "#5E6068", dark: "#A3A6AE" },
            { tag: "human", light: "#E3F2CC", dark: "#E3F2CC" },
            { tag: "humanText", light: "#1C2413", dark: "#1C2413" },
            { tag: "lavender", light: "#CEC8FF", dark: "#CEC8FF" },
            { tag: "lavenderText", light: "#1D1838", dark: "#1D1838" },
            { tag: "roastStart", light: "#FFE6D7", dark: "#FFE6D7" },
            { tag: "roastEnd", light: "#F7CFD4", dark: "#F7CFD4" },
            { tag: "roastText", light: "#3A1712", dark: "#3A1712" },
        ];
    }

    function test_appearanceColours(data) {
        Theme.dark = false;
        verify(Qt.colorEqual(Theme[data.tag], data.light), `${data.tag} light: ${Theme[data.tag]}`);
        Theme.dark = true;
        verify(Qt.colorEqual(Theme[data.tag], data.dark), `${data.tag} dark: ${Theme[data.tag]}`);
    }

    function test_resultFills_data() {
        return [
            { tag: "shorter", tone: Vocabulary.Tone.shorter, fill: "#E6E2FF", text: "#1D1838", gradient: false },
            { tag: "normal", tone: Vocabulary.Tone.normal, fill: "#E3F2CC", text: "#1C2413", gradient: false },
            { tag: "roast", tone: Vocabulary.Tone.roast, fill: "#FFE6D7", text: "#3A1712", gradient: true },
        ];
    }

    function test_resultFills(data) {
        verify(Qt.colorEqual(Theme.resultFill(data.tone), data.fill));
        verify(Qt.colorEqual(Theme.resultText(data.tone), data.text));
        compare(Theme.resultFillIsGradient(data.tone), data.gradient);
    }

    Component {
        id: boundRectangle

        Rectangle {
            color: Theme.windowBackground
            border.color: Theme.strongStroke
        }
    }

    function test_boundColoursFollowTheAppearance() {
        const rectangle = createTemporaryObject(boundRectangle, testCase);
        verify(Qt.colorEqual(rectangle.color, "#F3F3F6"));
        Theme.dark = true;
        verify(Qt.colorEqual(rectangle.color, "#131417"));
        verify(Qt.colorEqual(rectangle.border.color, rgba("#FFFFFF", 0.16)));
        Theme.dark = false;
        verify(Qt.colorEqual(rectangle.border.color, rgba("#000000", 0.14)));
    }
}
