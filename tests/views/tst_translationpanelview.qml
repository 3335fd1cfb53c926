import QtQuick
import QtTest
import Tralvento.Ui

// TestCase itself is never shown: the items under test live in this root.
Item {
    id: root

    width: 520
    height: 600

    PanelTestCase {
        id: testCase

        name: "TranslationPanelView"

        function test_size() {
            const panel = makePanel({ output: "Short." });
            compare(panel.view.implicitWidth, 460);
            const before = panel.view.implicitHeight;
            verify(before > 0);
            panel.model.output = "A much longer answer that has to wrap over several lines, because a long result makes the panel "
                    + "taller instead of scrolling: the whole answer is always in view, however long it gets.";
            tryVerify(() => panel.view.implicitHeight > before + 40, 1000);
            // Once the growth has settled, the panel is exactly its content plus margins.
            const result = item(panel.view, "result");
            const settled = () => item(panel.view, "header").height + result.implicitHeight + item(panel.view, "actions").height + 2 * 12
                    + 2 * 14;
            tryVerify(() => panel.view.implicitHeight === settled(), 1000, `${panel.view.implicitHeight} != ${settled()}`);
        }

        function test_textsWhileStreamingAndAfter() {
            const panel = makePanel({ input: "We need to align on our synergies" });
            compare(item(panel.view, "input").text, "“We need to align on our synergies”");
            verify(item(panel.view, "loadingRow").visible);
            verify(!item(panel.view, "output").visible);
            const copy = item(panel.view, "copyButton");
            const replace = item(panel.view, "replaceButton");
            const regenerate = item(panel.view, "regenerateButton");
            compare(copy.text, "Copy");
            compare(replace.text, "Replace");
            compare(regenerate.text, "");
            verify(!copy.enabled);
            verify(!replace.enabled);
            verify(regenerate.enabled);

            // Partial text can already be copied and pasted back.
            panel.model.isTranslating = true;
            panel.model.output = "We";
            verify(!item(panel.view, "loadingRow").visible);
            compare(item(panel.view, "output").text, "We");
            verify(copy.enabled);
            verify(replace.enabled);
            verify(!regenerate.enabled);

            panel.model.output = "We should talk.";
            panel.model.isTranslating = false;
            compare(item(panel.view, "output").text, "We should talk.");
            verify(regenerate.enabled);
        }

        function test_longInputIsCutBeforeItIsLaidOut_data() {
            return [
                { tag: "words", input: "Synergy ".repeat(131072) },
                { tag: "a pair of surrogates at the cut", input: "a" + "\u{1F600}".repeat(600) },
            ];
        }

        // Two lines show; the label never holds the whole of a long input, nor
        // half a character.
        function test_longInputIsCutBeforeItIsLaidOut(data) {
            const panel = makePanel({ input: data.input });
            const input = item(panel.view, "input");
            verify(input.text.startsWith("“" + data.input.slice(0, 40)));
            verify(input.text.length < 1000, input.text.length);
            verify(!/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/.test(input.text), "a lone high surrogate");
            verify(input.truncated);
        }

        function test_tooltips_data() {
            return [
                { tag: "copy", name: "copyButton", help: "Copy (Ctrl+C)" },
                { tag: "replace", name: "replaceButton", help: "Replace the selected text (↩)" },
                { tag: "regenerate", name: "regenerateButton", help: "Try again (Ctrl+R)" },
            ];
        }

        function test_tooltips(data) {
            const panel = makePanel({ output: "Done." });
            const button = item(panel.view, data.name);
            const tip = findChild(button, "helpTip");
            // Shown on hover; how long after is the control's own business.
            tip.delay = 0;
            verify(!tip.opened);
            mouseMove(button, button.width / 2, button.height / 2);
            tryCompare(tip, "opened", true, 3000);
            compare(tip.text, data.help);
        }

        function test_accessibleNames_data() {
            return [
                { tag: "input", name: "input", accessible: "“Make it pop”" },
                { tag: "loading line", name: "loadingLine", accessible: "Removing buzzwords…" },
                { tag: "copy", name: "copyButton", accessible: "Copy" },
                { tag: "replace", name: "replaceButton", accessible: "Replace" },
                { tag: "regenerate", name: "regenerateButton", accessible: "Try again (Ctrl+R)" },
                { tag: "roast segment", name: "toneSegment_" + Vocabulary.Tone.roast, accessible: "Roast" },
            ];
        }

        function test_accessibleNames(data) {
            const panel = makePanel({ input: "Make it pop" });
            compare(item(panel.view, data.name).Accessible.name, data.accessible);
        }

        function test_accessibleNameOfTheResult() {
            const panel = makePanel({ output: "Nobody knows." });
            compare(item(panel.view, "output").Accessible.name, "Nobody knows.");
            harness.setErrorMessage(panel.model, "There’s nothing to translate.");
            compare(item(panel.view, "errorText").Accessible.name, "There’s nothing to translate.");
        }

        function test_loadingLine_data() {
            return [
                { tag: "shorter", tone: Vocabulary.Tone.shorter, slow: false, provider: Providers.ProviderKind.localModel, line: "Cutting to the chase…" },
                { tag: "normal", tone: Vocabulary.Tone.normal, slow: false, provider: Providers.ProviderKind.localModel, line: "Removing buzzwords…" },
                { tag: "roast", tone: Vocabulary.Tone.roast, slow: false, provider: Providers.ProviderKind.localModel, line: "Sharpening the sarcasm…" },
                { tag: "slow on-device, shorter", tone: Vocabulary.Tone.shorter, slow: true, provider: Providers.ProviderKind.localModel, line: "Waking up the on-device model…" },
                { tag: "slow on-device, roast", tone: Vocabulary.Tone.roast, slow: true, provider: Providers.ProviderKind.localModel, line: "Waking up the on-device model…" },
                { tag: "slow endpoint, normal", tone: Vocabulary.Tone.normal, slow: true, provider: Providers.ProviderKind.openAICompatible, line: "Removing buzzwords…" },
                { tag: "slow endpoint, roast", tone: Vocabulary.Tone.roast, slow: true, provider: Providers.ProviderKind.openAICompatible, line: "Sharpening the sarcasm…" },
            ];
        }

        function test_loadingLine(data) {
            const panel = makePanel({ tone: data.tone, provider: data.provider });
            panel.model.isSlowStart = data.slow;
            compare(item(panel.view, "loadingLine").text, data.line);
            verify(item(panel.view, "loadingRow").visible);
        }

        function test_loadingLineFollowsTheProvider() {
            const panel = makePanel({ provider: Providers.ProviderKind.openAICompatible });
            panel.model.isSlowStart = true;
            compare(item(panel.view, "loadingLine").text, "Removing buzzwords…");
            panel.app.settings.provider = Providers.ProviderKind.localModel;
            compare(item(panel.view, "loadingLine").text, "Waking up the on-device model…");
        }

        function test_resultColours_data() {
            return [
                { tag: "shorter", tone: Vocabulary.Tone.shorter, text: Theme.lavenderText, fill: "#E6E2FF", gradient: false },
                { tag: "normal", tone: Vocabulary.Tone.normal, text: Theme.humanText, fill: Theme.human, gradient: false },
                { tag: "roast", tone: Vocabulary.Tone.roast, text: Theme.roastText, fill: Theme.roastStart, gradient: true },
            ];
        }

        function test_resultColours(data) {
            const panel = makePanel({ tone: data.tone, output: "Layoffs." });
            const output = item(panel.view, "output");
            const background = item(panel.view, "resultBackground");
            verify(Qt.colorEqual(output.color, data.text));
            verify(Qt.colorEqual(background.fill, data.fill));
            compare(background.gradient, data.gradient);
            // The card keeps its pastel in the dark appearance.
            Theme.dark = true;
            verify(Qt.colorEqual(output.color, data.text));
            verify(Qt.colorEqual(background.fill, data.fill));
        }

        function test_errorHidesPartialOutput_data() {
            return [{ tag: "shorter", tone: Vocabulary.Tone.shorter }, { tag: "roast", tone: Vocabulary.Tone.roast }];
        }

        function test_errorHidesPartialOutput(data) {
            const panel = makePanel({ tone: data.tone, output: "Half an ans" });
            harness.setErrorMessage(panel.model, "The model returned an empty answer. Try Regenerate.");
            const errorText = item(panel.view, "errorText");
            verify(item(panel.view, "errorLabel").visible);
            compare(errorText.text, "The model returned an empty answer. Try Regenerate.");
            verify(!item(panel.view, "output").visible);
            verify(!item(panel.view, "loadingRow").visible);
            verify(Qt.colorEqual(errorText.color, Theme.roastText));
            const background = item(panel.view, "resultBackground");
            verify(Qt.colorEqual(background.fill, Theme.roastStart));
            verify(!background.gradient);
            verify(!item(panel.view, "copyButton").enabled);
            verify(!item(panel.view, "replaceButton").enabled);

            harness.setErrorMessage(panel.model, "");
            verify(item(panel.view, "output").visible);
            verify(!item(panel.view, "errorLabel").visible);
        }

        // A notice shows in place of the translation, or under the result
        // it keeps.
        function test_noticeInPlaceOrBesideTheTranslation_data() {
            const translation = ["header", "result", "actions"];
            return [
                { tag: "message", accessibility: false, besideResult: false,
                  shown: ["noticeMessage", "translateClipboardInsteadButton"] },
                { tag: "accessibility", accessibility: true, besideResult: false,
                  shown: ["accessibilityNotice", "accessibilityActions"] },
                { tag: "beside the result", accessibility: false, besideResult: true,
                  shown: translation.concat(["noticeBesideResult"]) },
            ];
        }

        function test_noticeInPlaceOrBesideTheTranslation(data) {
            const panel = makePanel({ output: "Stale" });
            const withoutNotice = panel.view.implicitHeight;
            panel.app.panelNoticeMessage = "Nothing is selected.";
            panel.app.panelNoticeNeedsAccessibility = data.accessibility;
            panel.app.panelNoticeBesideResult = data.besideResult;
            panel.app.hasPanelNotice = true;
            const all = ["header", "result", "actions", "noticeMessage", "translateClipboardInsteadButton", "accessibilityNotice",
                         "accessibilityActions", "noticeBesideResult"];
            for (const name of all)
                compare(item(panel.view, name).visible, data.shown.includes(name), name);
            if (data.besideResult) {
                compare(item(panel.view, "output").text, "Stale");
                const notice = item(panel.view, "noticeBesideResultText");
                compare(notice.text, "Nothing is selected.");
                compare(notice.Accessible.name, "Nothing is selected.");
                // The panel grows by the notice rather than overlapping it.
                const result = item(panel.view, "result");
                const actions = item(panel.view, "actions");
                const row = item(panel.view, "noticeBesideResult");
                tryVerify(() => row.y >= result.y + result.height && row.y + row.height <= actions.y, 1000, `${row.y} ${row.height}`);
                compare(panel.view.implicitHeight, withoutNotice + row.height + 12);
            }

            panel.app.hasPanelNotice = false;
            for (const name of all)
                compare(item(panel.view, name).visible, ["header", "result", "actions"].includes(name), name);
        }

        function test_messageNotice() {
            const panel = makePanel();
            panel.app.panelNoticeMessage = "The clipboard doesn’t contain any text.";
            panel.app.hasPanelNotice = true;
            const message = item(panel.view, "noticeMessage");
            compare(message.children[1].text, "The clipboard doesn’t contain any text.");
            compare(message.children[1].Accessible.name, "The clipboard doesn’t contain any text.");
            const button = item(panel.view, "translateClipboardInsteadButton");
            compare(button.text, "Translate clipboard instead");
            verify(button.prominent);
            mouseClick(button);
            compare(panel.app.calls, ["translateClipboard"]);
        }

        function test_accessibilityNotice() {
            const panel = makePanel();
            panel.app.panelNoticeNeedsAccessibility = true;
            panel.app.hasPanelNotice = true;
            const notice = item(panel.view, "accessibilityNotice");
            compare(notice.Accessible.name,
                    "To read highlighted text, allow Tralvento in Settings › Accessibility. Text is only read when you press the shortcut.");
            verify(!notice.text.includes("*"));
            // Wrapped, never cut.
            verify(notice.lineCount > 1);
            verify(!notice.truncated);
            compare(notice.height, notice.implicitHeight);

            const openSettings = item(panel.view, "openSettingsButton");
            const translateClipboard = item(panel.view, "translateClipboardButton");
            compare(openSettings.text, "Open Settings");
            verify(openSettings.prominent);
            compare(translateClipboard.text, "Translate clipboard");
            verify(!translateClipboard.prominent);
            mouseClick(openSettings);
            compare(panel.app.calls, ["openAccessibilitySettings", "closePanel"]);
            mouseClick(translateClipboard);
            compare(panel.app.calls, ["openAccessibilitySettings", "closePanel", "translateClipboard"]);
        }

        function test_replaceOnlyWhenTheSelectionCanBeReplaced() {
            const panel = makePanel({ output: "Done.", canReplace: false });
            const actions = item(panel.view, "actions");
            const copy = item(panel.view, "copyButton");
            const regenerate = item(panel.view, "regenerateButton");
            verify(!item(panel.view, "replaceButton").visible);
            compare(copy.x, 0);
            compare(regenerate.x + regenerate.width, actions.width);

            panel.app.panelCanReplace = true;
            const replace = item(panel.view, "replaceButton");
            verify(replace.visible);
            tryCompare(replace, "x", copy.width + 8);
            mouseClick(replace);
            compare(panel.app.calls, ["replaceFromPanel"]);
        }

        // A press shows "Copied" for a while; a second press before it ends
        // does not extend it: the first timer still resets it.
        function test_copyFeedback() {
            const copiedFor = 600;
            const panel = makePanel({ output: "Layoffs." });
            panel.view.copiedFor = copiedFor;
            compare(harness.useManualTimers(panel.view), 1);
            const copy = item(panel.view, "copyButton");
            let resets = 0;
            panel.view.copiedChanged.connect(() => {
                if (!panel.view.copied)
                    ++resets;
            });

            mouseClick(copy);
            compare(panel.app.calls, ["copyToClipboard:Layoffs."]);
            compare(copy.text, "Copied");
            compare(copy.iconName, "checkmark");
            harness.advanceTime(copiedFor * 2 / 3);
            compare(copy.text, "Copied");
            mouseClick(copy);
            compare(copy.text, "Copied");
            harness.advanceTime(copiedFor / 3 - 1);
            compare(copy.text, "Copied");
            compare(resets, 0);
            harness.advanceTime(1);
            compare(copy.text, "Copy");
            compare(copy.iconName, "copy");
            compare(resets, 1);
            harness.advanceTime(copiedFor);
            compare(copy.text, "Copy");
            compare(resets, 1);
            compare(panel.app.calls, ["copyToClipboard:Layoffs.", "copyToClipboard:Layoffs."]);
        }

        function test_copiedStartsFalseInEveryView() {
            const first = makePanel({ output: "Layoffs." });
            mouseClick(item(first.view, "copyButton"));
            verify(first.view.copied);
            const second = createTemporaryObject(viewComponent, root, { model: first.model, app: first.app });
            verify(!second.copied);
            compare(findChild(second, "copyButton").text, "Copy");
        }

        function test_regenerateIsDisabledWhileTranslating() {
            const panel = makePanel({ output: "First answer." });
            const regenerate = item(panel.view, "regenerateButton");
            harness.queueAnswer(panel.model, ["Second", "Second answer."], 30);
            mouseClick(regenerate);
            verify(panel.model.isTranslating);
            verify(!regenerate.enabled);
            tryCompare(panel.model, "isTranslating", false);
            verify(regenerate.enabled);
            compare(item(panel.view, "output").text, "Second answer.");
            const calls = harness.providerCalls(panel.model);
            compare(calls.length, 1);
            // A regeneration asks for more creativity than a first run.
            fuzzyCompare(calls[0].creativity, 0.8, 0.0001);

            // A cancelled run enables it again.
            harness.queueAnswer(panel.model, ["Never"], 60000);
            mouseClick(regenerate);
            verify(!regenerate.enabled);
            panel.model.cancel();
            verify(regenerate.enabled);
        }

        function test_tonePickerAlwaysStartsAFirstRun() {
            const panel = makePanel({ tone: Vocabulary.Tone.normal, output: "Old." });
            const roast = item(panel.view, "toneSegment_" + Vocabulary.Tone.roast);
            const picker = item(panel.view, "tonePicker");
            for (let i = 0; i < 3; ++i)
                harness.queueAnswer(panel.model, ["Burn."], 0);

            mouseClick(roast);
            compare(panel.model.tone, Vocabulary.Tone.roast);
            tryCompare(panel.model, "isTranslating", false);
            // Already selected: still a new first run.
            mouseClick(roast);
            tryCompare(panel.model, "isTranslating", false);
            const calls = harness.providerCalls(panel.model);
            compare(calls.length, 2);
            for (const call of calls) {
                compare(call.tone, Vocabulary.Tone.roast);
                fuzzyCompare(call.creativity, 0.9, 0.0001);
            }

            // The model's tone, changed elsewhere, still shows in the picker.
            panel.model.tone = Vocabulary.Tone.shorter;
            compare(picker.tone, Vocabulary.Tone.shorter);
            mouseClick(item(panel.view, "toneSegment_" + Vocabulary.Tone.normal));
            compare(panel.model.tone, Vocabulary.Tone.normal);
            compare(picker.tone, Vocabulary.Tone.normal);
            tryCompare(panel.model, "isTranslating", false);
            compare(harness.providerCalls(panel.model).length, 3);
        }

        function test_headerShowsAtMostTwoLines() {
            const panel = makePanel({ input: "First line of the selection\nSecond line of the selection\nThird line of the selection" });
            const input = item(panel.view, "input");
            verify(input.text.startsWith("“First line"));
            compare(input.lineCount, 2);
            verify(input.truncated);
            verify(input.height < 3 * input.font.pixelSize * 1.2);
            const picker = item(panel.view, "tonePicker");
            compare(input.y, picker.y);
            compare(input.width + 10 + picker.width, item(panel.view, "header").width);
        }

        function test_resultCanBeSelectedWithThePointer() {
            const panel = makePanel({ output: "Let’s talk later." });
            const output = item(panel.view, "output");
            mouseDrag(output, 2, output.height / 2, output.contentWidth / 2, 0);
            verify(output.selectedText.length > 0);
            verify(!output.activeFocus);
        }

        function test_userTextIsNeverMarkup() {
            const panel = makePanel({ input: "<b>bold</b>", output: "<i>x</i>" });
            const input = item(panel.view, "input");
            const output = item(panel.view, "output");
            compare(output.getText(0, output.length), "<i>x</i>");
            // Shown with its angle brackets, so wider than the word alone.
            verify(input.contentWidth > input.font.pixelSize * 8);
        }

        function test_appearance() {
            const panel = makePanel({ output: "Done." });
            const border = item(panel.view, "panelBorder");
            const fill = item(panel.view, "panelTint");
            verify(Qt.colorEqual(border.border.color, Qt.rgba(0, 0, 0, 0.14)));
            verify(Qt.colorEqual(fill.color, "#F3F3F6"));
            compare(fill.opacity, 0.55);
            compare(border.radius, 20);
            Theme.dark = true;
            verify(Qt.colorEqual(border.border.color, Qt.rgba(1, 1, 1, 0.16)));
            verify(Qt.colorEqual(fill.color, "#131417"));
            verify(Qt.colorEqual(item(panel.view, "input").color, "#A3A6AE"));
            panel.view.cornerRadius = 0;
            compare(border.radius, 0);
        }
    }
}
