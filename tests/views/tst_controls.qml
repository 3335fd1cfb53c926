import QtQuick
import QtQuick.Templates as T
import QtTest
import Tralvento.Ui

// TestCase itself is never shown: the items under test live in this root.
Item {
    id: root

    width: 600
    height: 200

    QuickTryTestCase {
        id: testCase

        name: "Controls"
        when: windowShown

        Component {
            id: tonePickerComponent

            TonePicker {
                property list<int> changes

                onChange: tone => changes.push(tone)
            }
        }

        Component {
            id: keyCapsComponent

            KeyCaps {}
        }

        Component {
            id: pillButtonComponent

            PillButton {
                text: "Copy"
                iconName: "copy"
                prominent: true
            }
        }

        Component {
            id: iconOnBackdrop

            // Pure green, which no ink holds.
            Rectangle {
                readonly property alias icon: icon

                width: 32
                height: 32
                color: "#00FF00"

                Icon {
                    id: icon

                    size: 32
                }
            }
        }

        Component {
            id: iconButtonComponent

            IconButton {
                text: "Clear"
                display: T.AbstractButton.IconOnly
                iconName: "xmark"
            }
        }

        Component {
            id: linkButtonComponent

            LinkButton {
                text: "Choose another AI provider"
            }
        }

        Component {
            id: formButtonComponent

            FormButton {
                text: "Open Accessibility Settings"
            }
        }

        Component {
            id: formSwitchComponent

            FormSwitch { }
        }

        Component {
            id: menuItemComponent

            PopupMenuItem {
                text: "Settings…"
            }
        }

        SignalSpy {
            id: clickSpy

            signalName: "clicked"
        }

        SignalSpy {
            id: toggleSpy

            signalName: "toggled"
        }

        SignalSpy {
            id: triggerSpy

            signalName: "triggered"
        }

        function segment(picker, tone) {
            return findChild(picker, "toneSegment_" + tone);
        }

        function labelOf(picker, tone) {
            return findChild(segment(picker, tone), "label");
        }

        function test_tonePickerLabels_data() {
            return [
                { tag: "compact", compact: true, labels: ["Shorter", "Normal", "Roast"], fontSize: 12, minimumWidth: 0, hPadding: 11 },
                { tag: "full", compact: false, labels: ["Shorter", "Normal", "Roast mode"], fontSize: 13, minimumWidth: 96, hPadding: 20 },
            ];
        }

        function test_tonePickerLabels(data) {
            const picker = createTemporaryObject(tonePickerComponent, root, { compact: data.compact, tone: Vocabulary.Tone.roast });
            const tones = [Vocabulary.Tone.shorter, Vocabulary.Tone.normal, Vocabulary.Tone.roast];
            for (let i = 0; i < tones.length; ++i) {
                const button = segment(picker, tones[i]);
                const label = labelOf(picker, tones[i]);
                compare(label.text, data.labels[i]);
                compare(label.font.pixelSize, data.fontSize);
                verify(button.width >= data.minimumWidth, `${data.labels[i]} is ${button.width} wide`);
                // The label is never squeezed.
                verify(!label.truncated);
                verify(button.width >= label.implicitWidth + 2 * data.hPadding);
            }
            compare(findChild(segment(picker, Vocabulary.Tone.roast), "emoji").text, "🔥");
            verify(!findChild(segment(picker, Vocabulary.Tone.normal), "emoji").visible);
            if (data.compact) {
                // Without a minimum width the short labels take only what they need.
                verify(segment(picker, Vocabulary.Tone.normal).width < 96);
            } else {
                // A minimum-width segment centres its label.
                const button = segment(picker, Vocabulary.Tone.normal);
                const label = labelOf(picker, Vocabulary.Tone.normal);
                const centre = label.mapToItem(button, label.width / 2, 0).x;
                fuzzyCompare(centre, button.width / 2, 1);
            }
        }

        function test_tonePickerSelection() {
            const picker = createTemporaryObject(tonePickerComponent, root, { compact: true, tone: Vocabulary.Tone.roast });
            const roast = segment(picker, Vocabulary.Tone.roast);
            const selection = findChild(roast, "selection");
            // The roast selection is the horizontal roast gradient.
            const roastFill = findChild(selection, "roastFill");
            verify(roastFill.visible);
            verify(!findChild(selection, "lavenderFill").visible);
            verify(!roastFill.diagonal);
            verify(Qt.colorEqual(roastFill.startColor, Theme.roastStart));
            verify(Qt.colorEqual(roastFill.endColor, Theme.roastEnd));
            compare(labelOf(picker, Vocabulary.Tone.roast).font.weight, Font.DemiBold);
            verify(Qt.colorEqual(labelOf(picker, Vocabulary.Tone.roast).color, Theme.lavenderText));
            for (const tone of [Vocabulary.Tone.shorter, Vocabulary.Tone.normal]) {
                tryCompare(findChild(segment(picker, tone), "selection"), "visible", false);
                compare(labelOf(picker, tone).font.weight, Font.Normal);
                verify(Qt.colorEqual(labelOf(picker, tone).color, Theme.primaryText));
            }

            picker.tone = Vocabulary.Tone.shorter;
            const shorterSelection = findChild(segment(picker, Vocabulary.Tone.shorter), "selection");
            tryCompare(shorterSelection, "opacity", 1);
            verify(findChild(shorterSelection, "lavenderFill").visible);
            verify(!findChild(shorterSelection, "roastFill").visible);
            verify(Qt.colorEqual(findChild(shorterSelection, "lavenderFill").color, Theme.lavender));
            tryCompare(selection, "visible", false);
        }

        function test_tonePickerClickSetsToneThenChanges() {
            const picker = createTemporaryObject(tonePickerComponent, root, { compact: true, tone: Vocabulary.Tone.normal });
            let toneAtChange = -1;
            picker.change.connect(() => toneAtChange = picker.tone);

            mouseClick(segment(picker, Vocabulary.Tone.roast));
            compare(picker.tone, Vocabulary.Tone.roast);
            compare(toneAtChange, Vocabulary.Tone.roast);
            // The selected segment still reports its click.
            mouseClick(segment(picker, Vocabulary.Tone.roast));
            mouseClick(segment(picker, Vocabulary.Tone.shorter));
            compare(picker.changes, [Vocabulary.Tone.roast, Vocabulary.Tone.roast, Vocabulary.Tone.shorter]);
            compare(picker.tone, Vocabulary.Tone.shorter);
        }

        function test_tonePickerTooltipIsTheLongLabel_data() {
            return [{ tag: "compact", compact: true }, { tag: "full", compact: false }];
        }

        function test_tonePickerTooltipIsTheLongLabel(data) {
            const picker = createTemporaryObject(tonePickerComponent, root, { compact: data.compact });
            const roast = segment(picker, Vocabulary.Tone.roast);
            const tip = findChild(roast, "helpTip");
            // Shown on hover; how long after is the control's own business.
            tip.delay = 0;
            verify(!tip.opened);
            mouseMove(roast, roast.width / 2, roast.height / 2);
            tryCompare(tip, "opened", true, 3000);
            compare(tip.text, "Roast mode");
            mouseMove(root, 1, root.height - 1);
            tryCompare(tip, "visible", false);
        }

        function test_keyCaps_data() {
            return [
                { tag: "glyphs", symbols: ["⌘", "⇧", "T"], size: 11 },
                { tag: "named key", symbols: ["⌃", "Space"], size: 11 },
                { tag: "repeated", symbols: ["T", "T"], size: 16 },
            ];
        }

        function test_keyCaps(data) {
            const caps = createTemporaryObject(keyCapsComponent, root, { symbols: data.symbols, size: data.size });
            const minimum = data.size * 1.9;
            const children = Array.from(caps.children).filter(child => child.modelData !== undefined);
            compare(children.length, data.symbols.length);
            for (let i = 0; i < children.length; ++i) {
                const cap = children[i];
                compare(cap.modelData, data.symbols[i]);
                verify(cap.height >= minimum - 0.001, `${cap.modelData}: ${cap.height}`);
                verify(cap.width >= minimum - 0.001, `${cap.modelData}: ${cap.width}`);
                if (i > 0)
                    fuzzyCompare(cap.x - (children[i - 1].x + children[i - 1].width), 3, 0.001);
                const label = Array.from(cap.children).find(child => child.text === data.symbols[i]);
                compare(label.font.pixelSize, data.size);
                if (Array.from(data.symbols[i]).length > 1)
                    fuzzyCompare(cap.width, Math.max(minimum, label.implicitWidth) + 8, 0.001);
                else
                    fuzzyCompare(cap.width, Math.max(minimum, label.implicitWidth), 0.001);
            }
        }

        // Every icon draws in the colour it is given, and nothing else: each
        // pixel is the backdrop, the ink, or a blend of the two at an edge.
        // The inks are the theme's: the text of either appearance,
        // lavenderText and roastText.
        function test_iconInksAreThemeColours_data() {
            // Colours read from the theme are live references: keep their text.
            Theme.dark = false;
            const lightText = Theme.primaryText.toString();
            Theme.dark = true;
            const darkText = Theme.primaryText.toString();
            Theme.dark = false;
            const inks = { "primary-light": lightText, "primary-dark": darkText, "lavender": Theme.lavenderText.toString(),
                           "roast": Theme.roastText.toString() };
            const rows = [];
            // The icons of the buttons and notices, in every ink they are shown in...
            for (const icon of ["checkmark", "copy", "regenerate", "swap", "text-cursor", "warning"]) {
                for (const ink in inks)
                    rows.push({ tag: `${icon}-${ink}`, icon: icon, colour: inks[ink] });
            }
            // ...and the others, in one.
            for (const icon of ["gear", "clipboard", "xmark", "lock", "cloud", "network", "chevrons", "checkmark.circle"])
                rows.push({ tag: `${icon}-primary-light`, icon: icon, colour: lightText });
            return rows;
        }

        function test_iconInksAreThemeColours(data) {
            const backdrop = createTemporaryObject(iconOnBackdrop, root);
            backdrop.icon.name = data.icon;
            backdrop.icon.color = data.colour;
            waitForRendering(backdrop);
            const image = grabImage(backdrop);
            const ink = Qt.color(data.colour);
            const back = backdrop.color;
            let full = 0;
            for (let y = 0; y < image.height; ++y) {
                for (let x = 0; x < image.width; ++x) {
                    const pixel = image.pixel(x, y);
                    if (Qt.colorEqual(pixel, back))
                        continue;
                    // How far from the backdrop towards the ink, channel by channel.
                    const shares = [];
                    for (const channel of ["r", "g", "b"]) {
                        const span = ink[channel] - back[channel];
                        if (Math.abs(span) > 0.1)
                            shares.push((pixel[channel] - back[channel]) / span);
                    }
                    const least = Math.min(...shares);
                    const most = Math.max(...shares);
                    verify(least > -0.02 && most < 1.02 && most - least < 0.05,
                           `${data.icon} at ${x},${y}: ${pixel} is no blend of ${back} and ${ink}`);
                    if (least > 0.98)
                        ++full;
                }
            }
            verify(full > 0, `${data.icon} draws nothing in ${ink}`);
        }

        // What a screen reader or switch access presses is a click: the
        // same signals, a switch's setting flipped, nothing when disabled.
        function test_accessibilityActionsClick_data() {
            return [
                { tag: "icon button", component: iconButtonComponent, action: "Press", name: "Clear" },
                { tag: "link button", component: linkButtonComponent, action: "Press", name: "Choose another AI provider" },
                { tag: "pill button", component: pillButtonComponent, action: "Press", name: "Copy" },
                { tag: "form button", component: formButtonComponent, action: "Press", name: "Open Accessibility Settings" },
                { tag: "switch press", component: formSwitchComponent, action: "Press", toggles: true },
                { tag: "switch toggle", component: formSwitchComponent, action: "Toggle", toggles: true },
                { tag: "menu item", component: menuItemComponent, action: "Press", name: "Settings…", triggers: true },
                { tag: "disabled icon button", component: iconButtonComponent, action: "Press", disabled: true },
                { tag: "disabled switch", component: formSwitchComponent, action: "Toggle", disabled: true, toggles: true },
            ];
        }

        function test_accessibilityActionsClick(data) {
            harness.turnOnAccessibility();
            const control = createTemporaryObject(data.component, root, { enabled: !data.disabled });
            clickSpy.clear();
            toggleSpy.clear();
            triggerSpy.clear();
            clickSpy.target = control;
            toggleSpy.target = control;
            triggerSpy.target = data.triggers ? control : null;
            const wasChecked = control.checked;

            verify(harness.doAccessibleAction(control, data.action), `${data.tag} offers no ${data.action}`);
            const count = data.disabled ? 0 : 1;
            compare(clickSpy.count, count);
            if (data.toggles) {
                compare(toggleSpy.count, count);
                compare(control.checked, data.disabled ? wasChecked : !wasChecked);
            }
            if (data.triggers)
                compare(triggerSpy.count, count);
            if (data.name)
                compare(control.Accessible.name, data.name);
        }

        function test_tonePickerAccessibilityPressChoosesTheTone() {
            harness.turnOnAccessibility();
            const picker = createTemporaryObject(tonePickerComponent, root, { compact: true, tone: Vocabulary.Tone.normal });
            verify(harness.doAccessibleAction(segment(picker, Vocabulary.Tone.roast), "Press"));
            compare(picker.tone, Vocabulary.Tone.roast);
            compare(picker.changes, [Vocabulary.Tone.roast]);
        }

        function test_pillButtonPressedOpacity() {
            const button = createTemporaryObject(pillButtonComponent, root);
            compare(button.opacity, 1);
            mousePress(button);
            compare(button.opacity, 0.7);
            mouseRelease(button);
            compare(button.opacity, 1);
        }
    }
}
