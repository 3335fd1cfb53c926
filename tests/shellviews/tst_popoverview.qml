import QtQuick
import QtTest
import Tralvento.Ui
import "../views"

// TestCase itself is never shown: the views under test live in this root.
Item {
    id: root

    width: 340
    height: 560

    QuickTryTestCase {
        id: testCase

        name: "PopoverView"
        when: windowShown

        property QtObject app
        property Item view

        Component {
            id: popoverComponent

            PopoverView { }
        }

        // The next test's desktop takes shortcuts as X11 does.
        function cleanup() {
            fixture.useHotKeyDesktop("grab");
        }

        function open(settings, trusted) {
            app = fixture.reset(settings || {}, trusted === undefined ? true : trusted);
            fixture.scriptAnswer(["Plain", "Plain words."]);
            view = createTemporaryObject(popoverComponent, root, { model: app.popoverModel, app: app });
            verify(view);
            view.opened();
            tryVerify(() => find("editor").activeFocus);
            return view;
        }

        function find(name) {
            const item = findChild(view, name);
            verify(item, name);
            return item;
        }

        // Providers start their runs on the next turn of the event loop.
        // A run starts on a later turn of the event loop, which a loaded
        // machine may take a while to reach; then no other may follow.
        function expectRuns(count) {
            tryVerify(() => fixture.runs() >= count, 3000);
            wait(20);
            compare(fixture.runs(), count);
        }

        function segment(tone) {
            return find("toneSegment_" + tone);
        }

        function test_returnTranslatesAndShiftReturnBreaksTheLine() {
            open();
            keyClick(Qt.Key_A);
            keyClick(Qt.Key_Return, Qt.ShiftModifier);
            keyClick(Qt.Key_B);
            compare(app.popoverModel.input, "a\nb");
            expectRuns(0);

            keyClick(Qt.Key_Return);
            compare(app.popoverModel.input, "a\nb");
            expectRuns(1);
            tryCompare(app.popoverModel, "output", "Plain words.");

            // Other modifiers do not exempt Return.
            keyClick(Qt.Key_Return, Qt.ControlModifier);
            compare(app.popoverModel.input, "a\nb");
            expectRuns(2);
        }

        function test_returnOnBlankInputOnlyClearsTheResult() {
            open();
            keyClick(Qt.Key_X);
            keyClick(Qt.Key_Return);
            tryCompare(app.popoverModel, "output", "Plain words.");
            keyClick(Qt.Key_Backspace);
            keyClick(Qt.Key_Space);
            keyClick(Qt.Key_Return);
            compare(app.popoverModel.input, " ");
            compare(app.popoverModel.output, "");
            expectRuns(1);
            verify(!find("result").visible);
        }

        function test_placeholderFollowsTheInputAndTheDirection() {
            open();
            const placeholder = find("placeholder");
            verify(placeholder.visible);
            compare(placeholder.text, "Paste some corporate speak…");
            compare(find("editor").Accessible.name, "Paste some corporate speak…");
            app.popoverModel.direction = Vocabulary.Direction.toCorporate;
            compare(placeholder.text, "Type something honest, like “I don’t know.”");
            keyClick(Qt.Key_X);
            verify(!placeholder.visible);
        }

        function test_pasteTranslatesTheTrimmedClipboardAndClearStopsIt() {
            open();
            verify(find("pasteButton").visible);
            verify(!find("clearButton").visible);
            compare(find("pasteButton").Accessible.name, "Paste");

            fixture.scriptHang();
            fixture.setClipboardText("   Let’s take this offline.\n");
            mouseClick(find("pasteButton"));
            tryCompare(app.popoverModel, "input", "Let’s take this offline.");
            verify(app.popoverModel.isTranslating);
            verify(find("result").visible);
            compare(find("loadingLine").text, "Translating…");
            verify(!find("pasteButton").visible);
            verify(find("clearButton").visible);

            mouseClick(find("clearButton"));
            compare(app.popoverModel.input, "");
            compare(app.popoverModel.output, "");
            verify(!app.popoverModel.hasError);
            verify(!app.popoverModel.isTranslating);
            verify(!find("result").visible);
            verify(find("pasteButton").visible);
        }

        function test_pasteOfABlankClipboardDoesNothing() {
            open();
            fixture.setClipboardText("  \n\t ");
            mouseClick(find("pasteButton"));
            wait(50);
            compare(app.popoverModel.input, "");
            expectRuns(0);
            verify(!find("result").visible);
        }

        // Making the view leaves the model's tone alone.
        function test_viewKeepsTheModelsTone() {
            app = fixture.reset({}, true);
            app.popoverModel.tone = Vocabulary.Tone.roast;
            view = createTemporaryObject(popoverComponent, root, { model: app.popoverModel, app: app });
            compare(app.popoverModel.tone, Vocabulary.Tone.roast);
            verify(segment(Vocabulary.Tone.roast).selected);
        }

        function test_pasteKeepsTheEditorWithinItsLimit() {
            open();
            fixture.scriptHang();
            const limit = 100000;
            fixture.setClipboardText("Synergy. ".repeat(20000));
            mouseClick(find("pasteButton"));
            tryVerify(() => app.popoverModel.input.length === limit);

            mouseClick(find("clearButton"));
            find("editor").forceActiveFocus();
            keyClick(Qt.Key_A);
            keyClick(Qt.Key_B);
            keyClick(Qt.Key_Left);
            keyClick(Qt.Key_V, Qt.ControlModifier);
            tryVerify(() => app.popoverModel.input.length === limit);
            verify(app.popoverModel.input.startsWith("aSynergy. "));
            verify(app.popoverModel.input.endsWith("b"));

            // Text that arrives past the limit some other way (a drop) is cut
            // in the editor too, also when the model already holds the limit.
            const editor = find("editor");
            editor.insert(editor.length, "overflow");
            tryVerify(() => editor.length === limit);
            compare(editor.text, app.popoverModel.input);
            editor.insert(0, "x".repeat(10));
            tryVerify(() => editor.length === limit);
            compare(editor.text, app.popoverModel.input);
            verify(app.popoverModel.input.startsWith("xxxxxxxxxxaSynergy. "));

            // A short paste lands at the cursor, over the selection.
            fixture.setClipboardText("plain");
            find("editor").selectAll();
            keyClick(Qt.Key_V, Qt.ControlModifier);
            tryCompare(app.popoverModel, "input", "plain");
        }

        function test_toneClickRetranslatesOnlyWithText() {
            open();
            mouseClick(segment(Vocabulary.Tone.roast));
            compare(app.popoverModel.tone, Vocabulary.Tone.roast);
            expectRuns(0);

            app.popoverModel.input = "x";
            mouseClick(segment(Vocabulary.Tone.roast));
            expectRuns(1);
            mouseClick(segment(Vocabulary.Tone.shorter));
            compare(app.popoverModel.tone, Vocabulary.Tone.shorter);
            expectRuns(2);
        }

        function test_resultBlockFollowsTheRun() {
            open();
            const result = find("result");
            verify(!result.visible);

            fixture.scriptHang();
            keyClick(Qt.Key_X);
            keyClick(Qt.Key_Return);
            verify(result.visible);
            verify(find("loadingRow").visible);
            compare(find("loadingLine").text, "Translating…");
            verify(!find("copyButton").visible);
            tryCompare(find("loadingLine"), "text", "Waking up the model…", 3000);

            fixture.scriptAnswer(["Plain words."]);
            keyClick(Qt.Key_Return);
            tryCompare(find("output"), "text", "Plain words.");
            verify(find("output").visible);
            verify(!find("loadingRow").visible);
            compare(find("output").color, Theme.humanText);
        }

        function test_copyShowsACheckmarkForAWhile() {
            open();
            keyClick(Qt.Key_X);
            keyClick(Qt.Key_Return);
            tryCompare(app.popoverModel, "output", "Plain words.");
            const copyButton = find("copyButton");
            verify(copyButton.visible);
            compare(copyButton.iconName, "copy");
            compare(copyButton.Accessible.name, "Copy");

            view.copiedFor = 100;
            mouseClick(copyButton);
            tryVerify(() => fixture.clipboardText() === "Plain words.");
            compare(copyButton.iconName, "checkmark");
            tryCompare(copyButton, "iconName", "copy", 3000);
        }

        function test_footer_data() {
            return [
                { tag: "without accessibility", trusted: false, settings: {}, take: false, allow: true, hint: "", caps: [] },
                { tag: "with a shortcut", trusted: true, settings: {}, take: false, allow: false, hint: "Select text in any app and press", caps: ["Ctrl", "Alt", "T"] },
                { tag: "without a shortcut", trusted: true, settings: { translateShortcut: "" }, take: false, allow: false, hint: "", caps: [] },
                { tag: "shortcut taken", trusted: true, settings: {}, take: true, allow: false, hint: "The shortcut is taken by another program.", caps: [] }
            ];
        }

        function test_footer(data) {
            open(data.settings, data.trusted);
            if (data.take) {
                fixture.takeCombination(Qt.Key_T, Qt.ControlModifier | Qt.AltModifier);
                app.registerHotKey();
            }
            const allow = find("allowAccessibilityButton");
            const hint = find("shortcutHint");
            const caps = find("shortcutCaps");
            compare(allow.visible, data.allow);
            compare(hint.visible ? hint.text : "", data.hint);
            compare(caps.visible ? caps.symbols : [], data.caps);
            if (data.allow) {
                compare(allow.text, "Allow Accessibility to translate anywhere");
                mouseClick(allow);
                compare(fixture.trustRequests(), 1);
                compare(fixture.accessibilitySettingsOpened(), 1);
            }
        }

        function test_footerFollowsTheDesktop_data() {
            return [
                { tag: "takes no shortcut", desktop: "none", answer: undefined, hint: "Bind \u201ctralvento trigger\u201d to a key in your desktop\u2019s keyboard settings.", caps: [] },
                { tag: "yet to answer", desktop: "portal", answer: undefined, hint: "Waiting for the desktop to take the shortcut\u2026", caps: [] },
                { tag: "bound, its own keys", desktop: "portal", answer: true, hint: "Select text in any app and press", caps: ["Ctrl", "Alt", "Y"] },
                { tag: "refused", desktop: "portal", answer: false, hint: "The shortcut is taken by another program.", caps: [] }
            ];
        }

        function test_footerFollowsTheDesktop(data) {
            fixture.useHotKeyDesktop(data.desktop, "Ctrl+Alt+Y");
            open({}, true);
            if (data.answer !== undefined)
                verify(fixture.answerHotKey(data.answer));
            const hint = find("shortcutHint");
            const caps = find("shortcutCaps");
            compare(hint.visible ? hint.text : "", data.hint);
            compare(caps.visible ? caps.symbols : [], data.caps);
        }

        function test_privacyIcon_data() {
            return [
                { tag: "on-device", settings: {}, icon: "lock" },
                { tag: "endpoint on this machine", settings: { provider: "openAICompatible", endpointURL: "http://localhost:11434/v1" }, icon: "lock" },
                { tag: "remote endpoint", settings: { provider: "openAICompatible", endpointURL: "https://api.openai.com/v1" }, icon: "cloud" }
            ];
        }

        function test_privacyIcon(data) {
            open(data.settings);
            const icon = find("privacyIcon");
            compare(icon.name, data.icon);
            compare(icon.Accessible.name, app.settings.processingSummary);
            verify(icon.Accessible.name !== "");
        }

        function test_directionButton() {
            open();
            const button = find("directionButton");
            const capsule = find("directionCapsule");
            compare(button.text, "Corporate → Human");
            verify(Qt.colorEqual(capsule.color, Theme.inset));
            mouseClick(button);
            compare(app.popoverModel.direction, Vocabulary.Direction.toCorporate);
            compare(button.text, "Human → Corporate");
            verify(Qt.colorEqual(capsule.color, Theme.lavender));
        }

        function test_errors_data() {
            return [
                { tag: "on-device model missing", availability: 3, offersProvider: true },
                { tag: "another failure", availability: 0, offersProvider: false }
            ];
        }

        function test_errors(data) {
            open();
            fixture.setOnDeviceAvailability(data.availability);
            fixture.scriptFailure("The model stopped.");
            keyClick(Qt.Key_X);
            keyClick(Qt.Key_Return);
            const error = find("errorText");
            tryVerify(() => error.visible);
            verify(error.text !== "");
            verify(Qt.colorEqual(error.color, Theme.roastText));
            const choose = find("chooseProviderButton");
            compare(choose.visible, data.offersProvider);
            if (data.offersProvider) {
                mouseClick(choose);
                compare(fixture.settingsShows(), 1);
            }
        }

        function test_gearMenuOpensTheSettings() {
            open();
            mouseClick(find("gearButton"));
            const menu = find("gearMenu");
            tryVerify(() => menu.opened);
            mouseClick(findChild(menu.contentItem, "settingsItem"));
            compare(fixture.settingsShows(), 1);
        }
    }
}
