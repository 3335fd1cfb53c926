import QtQuick
import QtTest
import Tralvento.Ui

// TestCase itself is never shown: the items under test live in this root.
Item {
    id: root

    width: 520
    height: 600

    PanelTestCase {
        name: "StreamedAnswer"

        // The answer laid out whole, beside the panel's own output.
        Component {
            id: wholeOutputComponent

            TextEdit {
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
            }
        }

        // The growing snapshots of `text`, `size` characters more each.
        function snapshots(text, size) {
            const pieces = [];
            for (let end = size; end < text.length + size; end += size)
                pieces.push(text.slice(0, end));
            return pieces;
        }

        function test_streamedAnswerShowsAsAWholeOne_data() {
            const words = "We will circle back on the deliverables once the stakeholders have aligned, and the team that "
                    + "owns the roadmap takes the action items offline until the next sync. ";
            return [
                { tag: "pieces", pieces: ["We", "We should", "We should talk."], settles: false },
                // Whether the first paragraph settles depends on how the pieces fall into frames.
                { tag: "a line end split between pieces", pieces: ["We\r", "We\r\nshould", "We\r\nshould talk."] },
                { tag: "cleaned at the end", pieces: ["\"Not", "\"Not yet.", "\"Not yet.\""], settles: false },
                { tag: "lines of words", pieces: snapshots(words.repeat(4), 7), settles: true },
                { tag: "a word longer than a line", pieces: snapshots("word".repeat(150), 8), settles: true },
                { tag: "paragraphs", pieces: snapshots(words + "\n\n" + words.repeat(2) + "\n" + words, 11), settles: true },
                { tag: "words longer than a line between short ones",
                  pieces: snapshots(("We " + "synergy".repeat(12) + " sync ").repeat(4), 5), settles: true },
                { tag: "right to left", pieces: snapshots("שלום עולם, נדבר מחר על התוכנית. ".repeat(12), 9), settles: false },
                // One frame ends right after the line end: the paragraph before it is done.
                { tag: "a right-to-left paragraph after a settled one", delay: 20,
                  pieces: snapshots(words.repeat(2) + "\n", 9).concat(
                              snapshots("שלום עולם, נדבר מחר על התוכנית. ".repeat(4), 9).map(piece => words.repeat(2) + "\n" + piece)) },
            ];
        }

        // Piece by piece, the result is laid out as the final text laid out
        // whole is: at every frame, and after the stream. A long answer's
        // settled lines move above the rest while it streams, but never so
        // that a line breaks elsewhere or moves.
        function test_streamedAnswerShowsAsAWholeOne(data) {
            const panel = makePanel();
            const output = item(panel.view, "output");
            const settled = item(panel.view, "settledOutput");
            const shown = item(output, "shownOutput");
            const whole = createTemporaryObject(wholeOutputComponent, root, { width: output.width, font: output.font });
            const mismatches = [];
            let mostSettled = 0;
            const compareLayouts = () => {
                whole.text = shown.text;
                const above = settled.visible ? settled.height : 0;
                const lines = (settled.visible ? settled.lineCount : 0) + output.lineCount;
                const end = output.positionToRectangle(output.length);
                const wholeEnd = whole.positionToRectangle(whole.length);
                if (lines !== whole.lineCount || above + output.height !== whole.height || end.x !== wholeEnd.x
                        || above + end.y !== wholeEnd.y)
                    mismatches.push(`at ${shown.text.length}: ${lines} lines ending at ${end.x},${above + end.y}, `
                                    + `whole ${whole.lineCount} ending at ${wholeEnd.x},${wholeEnd.y}`);
                mostSettled = Math.max(mostSettled, shown.settledChunks);
            };
            shown.textChanged.connect(compareLayouts);
            harness.queueAnswer(panel.model, data.pieces, data.delay || 2);
            panel.model.translate(false);
            tryCompare(panel.model, "isTranslating", false, 10000);
            shown.textChanged.disconnect(compareLayouts);
            compare(mismatches, []);
            if (data.settles !== undefined)
                compare(mostSettled > 0, data.settles, `${mostSettled} chunks settled`);
            compare(shown.settledChunks, 0);
            verify(!settled.visible);

            const wholePanel = item(makePanel({ output: panel.model.output }).view, "output");
            compare(output.text, wholePanel.text);
            compare(output.lineCount, wholePanel.lineCount);
            compare(output.height, wholePanel.height);
            compare(output.Accessible.name, panel.model.output);
        }
    }
}
