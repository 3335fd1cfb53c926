import QtQuick
import QtTest
import Tralvento.Ui
import "../views"

// TestCase itself is never shown: the views under test live in this root.
Item {
    id: root

    width: 420
    height: 640

    QuickTryTestCase {
        id: testCase

        name: "SettingsView"
        when: windowShown

        property QtObject app
        property Item view

        Component {
            id: settingsComponent

            SettingsView { }
        }

        SignalSpy {
            id: urlChanges

            signalName: "endpointURLChanged"
        }

        SignalSpy {
            id: modelChanges

            signalName: "endpointModelChanged"
        }

        // The next test's desktop takes shortcuts as X11 does.
        function cleanup() {
            fixture.useHotKeyDesktop("grab");
        }

        function open(settings, trusted) {
            app = fixture.reset(settings || {}, trusted === undefined ? true : trusted);
            view = createTemporaryObject(settingsComponent, root, { app: app });
            verify(view);
            return view;
        }

        function find(name, root) {
            const item = findChild(root || view, name);
            verify(item, name);
            return item;
        }

        // Picks an entry of a form picker the way the user does.
        function choose(pickerName, index) {
            const picker = find(pickerName);
            mouseClick(picker);
            tryVerify(() => picker.popup.opened);
            const list = picker.popup.contentItem;
            const entry = list.itemAtIndex(index);
            verify(entry, "entry " + index);
            mouseClick(entry);
            tryVerify(() => !picker.popup.visible);
        }

        function choosePreset(index) {
            mouseClick(find("presetButton"));
            const menu = find("presetMenu");
            tryVerify(() => menu.opened);
            mouseClick(findChild(menu.contentItem, "preset_" + index));
            tryVerify(() => !menu.visible);
        }

        function customRowsVisible() {
            return ["presetRow", "urlRow", "modelRow", "apiKeyRow"].map(name => find(name).visible);
        }

        function test_onDeviceShowsOnlyThePicker() {
            open();
            compare(find("providerPicker").displayText, "On-device model");
            compare(customRowsVisible(), [false, false, false, false]);
            verify(!find("localModelMessageRow").visible);
            compare(find("privacyIcon").name, "lock");
            compare(find("privacySummary").text, app.settings.processingSummary);

            fixture.setOnDeviceAvailability(3);
            verify(find("localModelMessageRow").visible);
            verify(app.localModelMessage !== "");
        }

        function test_providerSwitchShowsAndHidesTheEndpointRows() {
            open({ endpointURL: "http://192.168.1.20:8080/v1", endpointModel: "mistral" });
            choose("providerPicker", 1);
            compare(app.settings.provider, Providers.ProviderKind.openAICompatible);
            compare(find("providerPicker").displayText, "Custom endpoint");
            compare(customRowsVisible(), [true, true, true, true]);
            compare(find("urlField").text, "http://192.168.1.20:8080/v1");
            compare(find("modelField").text, "mistral");
            compare(find("privacyIcon").name, "network");

            choose("providerPicker", 0);
            compare(customRowsVisible(), [false, false, false, false]);
            compare(app.settings.endpointURL, "http://192.168.1.20:8080/v1");
            compare(app.settings.endpointModel, "mistral");
        }

        // Opening the form with the on-device model chosen is no change.
        function test_prewarmOncePerSwitchToTheOnDeviceModel() {
            open({ provider: "apple" });
            compare(fixture.prewarms(), 0);
            choose("providerPicker", 1);
            compare(fixture.prewarms(), 0);
            choose("providerPicker", 0);
            compare(fixture.prewarms(), 1);
            choose("providerPicker", 0);
            compare(fixture.prewarms(), 1);
            choose("providerPicker", 1);
            choose("providerPicker", 0);
            compare(fixture.prewarms(), 2);
        }

        function test_presetsSetTheAddressAndModel() {
            open({ provider: "openAICompatible" });
            const names = [];
            mouseClick(find("presetButton"));
            const menu = find("presetMenu");
            tryVerify(() => menu.opened);
            for (let i = 0; i < menu.count; ++i)
                names.push(menu.itemAt(i).text);
            compare(names, ["Ollama (local)", "LM Studio (local)", "OpenAI (cloud)", "OpenRouter (cloud)"]);
            menu.close();
            tryVerify(() => !menu.visible);

            choosePreset(2);
            compare(app.settings.endpointURL, "https://api.openai.com/v1");
            compare(app.settings.endpointModel, "gpt-4o-mini");
            compare(find("urlField").text, "https://api.openai.com/v1");
            compare(find("privacyIcon").name, "network");
            compare(find("privacySummary").text, "Text is sent over the internet to api.openai.com for translation. Their privacy policy applies.");

            choosePreset(1);
            compare(find("privacyIcon").name, "lock");
            compare(find("privacySummary").text, "Text is sent to a model running locally at localhost. It stays on your machine.");

            urlChanges.target = app.settings;
            modelChanges.target = app.settings;
            urlChanges.clear();
            modelChanges.clear();
            choosePreset(1);
            compare(urlChanges.count, 0);
            compare(modelChanges.count, 0);
        }

        function test_emptyFieldsShowTheirPlaceholders() {
            open({ provider: "openAICompatible", endpointURL: "", endpointModel: "" });
            const placeholders = ["urlField", "modelField", "apiKeyField"].map(name => find("placeholder", find(name)));
            compare(placeholders.map(p => p.visible), [true, true, true]);
            compare(placeholders.map(p => p.text), ["http://localhost:11434/v1", "llama3.2", "Optional, stored in your keyring"]);
        }

        function test_fieldsWriteThroughOnEveryKeystroke() {
            open({ provider: "openAICompatible", endpointURL: "", endpointModel: "" });
            const field = find("modelField");
            mouseClick(field);
            keyClick(Qt.Key_Q);
            compare(app.settings.endpointModel, "q");
            keyClick(Qt.Key_W);
            compare(app.settings.endpointModel, "qw");

            // Addresses the program cannot use are stored as typed, not refused.
            mouseClick(find("urlField"));
            for (const key of [Qt.Key_F, Qt.Key_T, Qt.Key_P, Qt.Key_Colon, Qt.Key_Space, Qt.Key_X])
                keyClick(key);
            compare(app.settings.endpointURL, "ftp: x");
            compare(find("privacyIcon").name, "network");
        }

        // A slow or locked secret store never holds the form up; the last key
        // typed is the one stored.
        function test_apiKeyWithASlowSecretStore() {
            open({ provider: "openAICompatible" });
            fixture.holdSecretStore(true);
            const field = find("apiKeyField");
            mouseClick(field);
            for (const key of [Qt.Key_S, Qt.Key_K, Qt.Key_1])
                keyClick(key);
            compare(field.text, "sk1");
            compare(app.settings.apiKey, "sk1");
            fixture.holdSecretStore(false);
            tryVerify(() => fixture.storedApiKeys().length === 1 && fixture.storedApiKeys()[0] === "sk1");
        }

        function test_accessibilityRow_data() {
            return [
                { tag: "allowed", trusted: true },
                { tag: "not allowed", trusted: false }
            ];
        }

        function test_accessibilityRow(data) {
            open({}, data.trusted);
            compare(find("allowedLabel").visible, data.trusted);
            const allow = find("allowButton");
            compare(allow.visible, !data.trusted);
            if (!data.trusted) {
                compare(allow.text, "Allow…");
                mouseClick(allow);
                compare(fixture.trustRequests(), 1);
                compare(fixture.accessibilitySettingsOpened(), 1);
                verify(allow.visible);
                // The row changes once the trust is read anew.
                fixture.setTrusted(true);
                verify(find("allowedLabel").visible);
                verify(!allow.visible);
            }
        }

        function test_defaultTone() {
            open();
            const picker = find("defaultTonePicker");
            compare(picker.model, ["Shorter", "Normal", "🔥 Roast"]);
            compare(picker.displayText, "Normal");
            choose("defaultTonePicker", 2);
            compare(app.settings.defaultTone, Vocabulary.Tone.roast);
            compare(picker.displayText, "🔥 Roast");
        }

        function test_launchAtLoginSnapsBackWhenRefused() {
            open();
            const toggle = find("launchAtLoginSwitch");
            verify(!toggle.checked);
            mouseClick(toggle);
            verify(fixture.autostartEnabled());
            verify(toggle.checked);
            mouseClick(toggle);
            verify(!fixture.autostartEnabled());
            verify(!toggle.checked);

            fixture.refuseAutostart(true);
            mouseClick(toggle);
            verify(!fixture.autostartEnabled());
            verify(!toggle.checked);
        }

        function test_recorderRecordsCtrlShiftK() {
            open();
            const recorder = find("shortcutRecorder");
            compare(find("shortcutCaps", recorder).symbols, ["Ctrl", "Alt", "T"]);
            compare(recorder.Accessible.description, "Click to change. Backspace removes it, Esc cancels.");
            compare(fixture.registeredHotKeys(), ["Ctrl+Alt+T"]);

            mouseClick(recorder);
            verify(find("recordingLabel", recorder).visible);
            compare(fixture.registeredHotKeys(), []);

            fixture.pressKey(recorder, Qt.Key_K, Qt.ControlModifier | Qt.ShiftModifier);
            verify(!recorder.recording);
            compare(fixture.storedShortcut(), "{\"keyCode\":40,\"modifiers\":768}");
            compare(find("shortcutCaps", recorder).symbols, ["Ctrl", "Shift", "K"]);
            compare(fixture.registeredHotKeys(), ["Ctrl+Shift+K"]);
            verify(!find("conflictLine", recorder).visible);
        }

        function test_recorderRemovesTheShortcut() {
            open();
            const recorder = find("shortcutRecorder");
            mouseClick(recorder);
            fixture.pressKey(recorder, Qt.Key_Backspace, Qt.ControlModifier);
            compare(fixture.storedShortcut(), "");
            verify(find("setShortcutLabel", recorder).visible);
            verify(!find("shortcutCaps", recorder).visible);
            verify(!find("conflictLine", recorder).visible);
            compare(fixture.registeredHotKeys(), []);
        }

        // A desktop that answers later: a line while it has not, the keys as
        // it names them once it has, the conflict line when it refuses.
        function test_recorderFollowsADesktopThatAnswersLater() {
            fixture.useHotKeyDesktop("portal", "Ctrl+Alt+Y");
            open();
            const recorder = find("shortcutRecorder");
            const waiting = find("waitingLine", recorder);
            verify(waiting.visible);
            compare(waiting.text, "Waiting for the desktop to take the shortcut\u2026");
            verify(!find("conflictLine", recorder).visible);
            compare(find("shortcutCaps", recorder).symbols, ["Ctrl", "Alt", "T"]);

            verify(fixture.answerHotKey(true));
            verify(!waiting.visible);
            compare(find("shortcutCaps", recorder).symbols, ["Ctrl", "Alt", "Y"]);
            compare(recorder.Accessible.name, "Ctrl Alt Y");

            mouseClick(recorder);
            fixture.pressKey(recorder, Qt.Key_K, Qt.ControlModifier | Qt.ShiftModifier);
            verify(waiting.visible);
            compare(find("shortcutCaps", recorder).symbols, ["Ctrl", "Shift", "K"]);
            verify(fixture.answerHotKey(false));
            verify(!waiting.visible);
            verify(find("conflictLine", recorder).visible);
        }

        // Nothing to record where the desktop takes no shortcut: the row says
        // what to do instead.
        function test_recorderWhereTheDesktopTakesNoShortcut() {
            fixture.useHotKeyDesktop("none");
            open();
            const recorder = find("shortcutRecorder");
            const line = find("manualLine", recorder);
            verify(line.visible);
            compare(line.text, "Bind \u201ctralvento trigger\u201d to a key in your desktop\u2019s keyboard settings.");
            verify(line.width <= recorder.lineWidth);
            verify(!find("shortcutCaps", recorder).visible);
            verify(!find("setShortcutLabel", recorder).visible);
            verify(!find("conflictLine", recorder).visible);
            compare(recorder.Accessible.name, line.text);
            mouseClick(recorder);
            verify(!recorder.recording);
        }

        function test_recorderShowsAConflict() {
            open();
            fixture.takeCombination(Qt.Key_K, Qt.ControlModifier | Qt.ShiftModifier);
            const recorder = find("shortcutRecorder");
            mouseClick(recorder);
            fixture.pressKey(recorder, Qt.Key_K, Qt.ControlModifier | Qt.ShiftModifier);
            compare(fixture.storedShortcut(), "{\"keyCode\":40,\"modifiers\":768}");
            verify(find("shortcutCaps", recorder).visible);
            const line = find("conflictLine", recorder);
            verify(line.visible);
            compare(line.text, "Another program uses this shortcut. Click to choose another.");
            verify(Qt.colorEqual(line.color, Theme.secondaryText));

            // The line is part of the recorder: a click records again.
            waitForRendering(recorder);
            mouseClick(line);
            verify(recorder.recording);
            verify(!line.visible);
            fixture.pressKey(recorder, Qt.Key_Escape, 0);
            verify(line.visible);
        }

        // The default is in effect and the row says so; the saved text stays
        // until a new shortcut is recorded.
        function test_recorderSaysTheSavedShortcutIsUnreadable() {
            const saved = "{\"keyCode\":17,\"modifiers\":1099511627776}";
            open({ translateShortcut: saved });
            const recorder = find("shortcutRecorder");
            compare(find("shortcutCaps", recorder).symbols, ["Ctrl", "Alt", "T"]);
            compare(fixture.registeredHotKeys(), ["Ctrl+Alt+T"]);
            const line = find("unreadableLine", recorder);
            verify(line.visible);
            compare(line.text, "Your saved shortcut couldn\u2019t be read, so Ctrl+Alt+T is used. Record a new one to replace it.");
            verify(Qt.colorEqual(line.color, Theme.secondaryText));
            verify(line.width <= recorder.lineWidth);
            verify(!find("conflictLine", recorder).visible);
            compare(fixture.shortcutInFile(), saved);

            mouseClick(recorder);
            verify(!line.visible);
            fixture.pressKey(recorder, Qt.Key_Escape, 0);
            verify(line.visible);
            compare(fixture.shortcutInFile(), saved);

            mouseClick(recorder);
            fixture.pressKey(recorder, Qt.Key_K, Qt.ControlModifier | Qt.ShiftModifier);
            verify(!line.visible);
            compare(find("shortcutCaps", recorder).symbols, ["Ctrl", "Shift", "K"]);
            compare(fixture.shortcutInFile(), "{\"keyCode\":40,\"modifiers\":768}");
        }

        function test_keysWhileRecordingReachNoField() {
            open({ provider: "openAICompatible", endpointModel: "" });
            const recorder = find("shortcutRecorder");
            const field = find("modelField");
            mouseClick(recorder);
            verify(recorder.recording);
            field.forceActiveFocus();
            keyClick(Qt.Key_Q);
            keyClick(Qt.Key_A, Qt.ShiftModifier);
            compare(field.text, "");
            verify(recorder.recording);
            fixture.pressKey(recorder, Qt.Key_Escape, 0);
            verify(!recorder.recording);
            keyClick(Qt.Key_Q);
            compare(field.text, "q");
        }
    }
}
