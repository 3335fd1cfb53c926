import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tralvento.Ui

// The content of the tray icon's popover: type or paste text, translate it
// with Return, switch the direction and the tone, copy the result. Text and
// result live in the popover model and stay between openings.
Item {
    id: root

    required property TranslatorModel model
    required property AppInterface app
    // 0 where no compositor can show rounded corners.
    property int cornerRadius: 12

    readonly property int margin: 12
    readonly property int spacing: 10
    readonly property bool toCorporate: model.direction === Vocabulary.Direction.toCorporate
    readonly property bool showsResult: model.isTranslating || model.hasResult || model.hasError
    readonly property bool copied: copyFeedback.copied
    // How long "Copied" shows, in milliseconds.
    property alias copiedFor: copyFeedback.duration
    readonly property bool onDevice: app.settings.provider === Providers.ProviderKind.localModel
    readonly property bool staysLocal: onDevice || app.settings.endpointIsLocal
    readonly property bool hasShortcut: actions.shortcutSymbols.length > 0
    // What the desktop says the keys are, where it says.
    readonly property var shortcutKeys: root.app.hotKeyTrigger.length > 0 ? root.app.hotKeyTrigger.split("+") : actions.shortcutSymbols

    // Run on every opening: the editor takes the keyboard.
    function opened() {
        editor.forceActiveFocus();
    }

    function copy() {
        if (model.hasResult)
            app.copyToClipboard(model.output);
        copyFeedback.trigger();
    }

    implicitWidth: 340
    implicitHeight: content.implicitHeight + 2 * margin

    PopoverActions {
        id: actions

        model: root.model
        app: root.app
    }

    CopyFeedback {
        id: copyFeedback
    }

    Connections {
        target: actions

        function onPasteReady(text) {
            editor.remove(editor.selectionStart, editor.selectionEnd);
            editor.insert(editor.cursorPosition, text);
        }
    }

    Shortcut {
        sequences: ["Ctrl+,"]
        onActivated: root.app.openSettings()
    }

    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: Theme.windowBackground
        border.width: 1
        border.color: Theme.strongStroke
    }

    ColumnLayout {
        id: content

        x: root.margin
        y: root.margin
        width: root.width - 2 * root.margin
        spacing: root.spacing

        // Header: the name, the direction and the gear menu.
        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            Text {
                text: "Tralvento"
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.primaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Item {
                Layout.fillWidth: true
            }

            ClickButton {
                id: directionButton

                objectName: "directionButton"
                text: VocabularyLabels.directionLabel(root.model.direction)
                font.pixelSize: 11
                font.weight: Font.Medium
                leftPadding: 8
                rightPadding: 8
                topPadding: 4
                bottomPadding: 4
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                opacity: pressed ? 0.7 : 1
                Accessible.name: text
                Accessible.description: "Switch direction"
                onClicked: root.model.swapDirection()

                contentItem: Row { // qmllint disable deferred-property-id
                    spacing: 4

                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "swap"
                        size: 11
                        color: directionLabel.color
                    }

                    Text {
                        id: directionLabel

                        anchors.verticalCenter: parent.verticalCenter
                        text: directionButton.text
                        font: directionButton.font
                        color: root.toCorporate ? Theme.lavenderText : Theme.primaryText
                        textFormat: Text.PlainText
                    }
                }

                background: Rectangle {
                    objectName: "directionCapsule"
                    radius: height / 2
                    color: root.toCorporate ? Theme.lavender : Theme.inset
                }

                HoverTip {
                    text: "Switch direction"
                    visible: directionButton.hovered
                }
            }

            IconButton {
                id: gearButton

                objectName: "gearButton"
                iconName: "gear"
                iconSize: 15
                help: "Settings and quit"
                onClicked: gearMenu.popup(gearButton, gearButton.width - gearMenu.width, gearButton.height + 2)

                PopupMenu {
                    id: gearMenu

                    objectName: "gearMenu"

                    PopupMenuItem {
                        objectName: "settingsItem"
                        text: "Settings…"
                        onTriggered: root.app.openSettings()
                    }

                    PopupMenuSeparator { }

                    PopupMenuItem {
                        objectName: "quitItem"
                        text: "Quit Tralvento"
                        // Once the menu has closed and let go of its items.
                        onTriggered: Qt.callLater(Qt.quit) // qmllint disable type
                    }
                }
            }
        }

        // The editor, with its placeholder and the Paste or Clear button.
        Item {
            objectName: "inputArea"
            Layout.fillWidth: true
            Layout.preferredHeight: 76

            Rectangle {
                anchors.fill: parent
                radius: 10
                color: Theme.inset
            }

            Flickable {
                id: editorFlickable

                anchors.fill: parent
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                contentWidth: width

                T.TextArea.flickable: T.TextArea {
                    id: editor

                    objectName: "editor"
                    text: root.model.input
                    font.pixelSize: 14
                    color: Theme.primaryText
                    selectionColor: Qt.rgba(Theme.lavender.r, Theme.lavender.g, Theme.lavender.b, 0.9)
                    selectedTextColor: Theme.lavenderText
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                    persistentSelection: false
                    // The text starts where the placeholder does.
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 8
                    bottomPadding: 8
                    background: null
                    Accessible.name: placeholder.text
                    onTextChanged: {
                        // Dropped or middle-click pasted past the limit: the
                        // editor itself is cut, so it never shows more than
                        // the model holds.
                        if (length > actions.maxInputCharacters && actions.capped(text).length < length) {
                            Qt.callLater(keepWithinLimit); // qmllint disable type
                            return;
                        }
                        if (text !== root.model.input)
                            root.model.input = text;
                    }
                    function keepWithinLimit() {
                        const kept = actions.capped(text).length;
                        if (kept < length)
                            remove(kept, length);
                    }
                    // Pastes go through the limit before they reach the editor.
                    Keys.onPressed: event => {
                        if (event.matches(StandardKey.Paste)) {
                            actions.requestPaste(actions.maxInputCharacters - length + selectedText.length);
                            event.accepted = true;
                        }
                    }
                    // Return translates; Shift+Return is a line break.
                    Keys.onReturnPressed: event => {
                        if (event.modifiers & Qt.ShiftModifier) {
                            event.accepted = false;
                            return;
                        }
                        root.model.translate(false);
                        event.accepted = true;
                    }
                }
            }

            Text {
                id: placeholder

                objectName: "placeholder"
                x: 10
                y: 8
                width: parent.width - 20
                visible: root.model.input === ""
                text: root.toCorporate ? "Type something honest, like “I don’t know.”" : "Paste some corporate speak…"
                font.pixelSize: 14
                color: Theme.secondaryText
                opacity: 0.8
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Row {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                spacing: 6

                IconButton {
                    objectName: "pasteButton"
                    visible: root.model.input === ""
                    text: "Paste"
                    display: T.AbstractButton.IconOnly
                    iconName: "clipboard"
                    iconColor: Theme.secondaryText
                    help: "Translate what’s on the clipboard"
                    onClicked: actions.pasteAndTranslate()
                }

                IconButton {
                    objectName: "clearButton"
                    visible: root.model.input !== ""
                    text: "Clear"
                    display: T.AbstractButton.IconOnly
                    iconName: "xmark"
                    iconColor: Theme.secondaryText
                    onClicked: actions.clear()
                }
            }

            Rectangle {
                anchors.fill: parent
                radius: 10
                color: "transparent"
                border.width: 1
                border.color: Theme.stroke
            }
        }

        TonePicker {
            objectName: "tonePicker"
            Layout.alignment: Qt.AlignHCenter
            compact: true
            // Only a click writes the model: the picker's own initial tone
            // must not overwrite the model's when the view is made.
            onChange: tone => {
                root.model.tone = tone;
                actions.toneChosen();
            }

            Binding on tone {
                value: root.model.tone
            }
        }

        // The result, the running translation or the error.
        Item {
            id: result

            readonly property bool hasError: root.model.hasError
            readonly property bool loading: !hasError && !root.model.hasResult
            readonly property color foreground: hasError ? Theme.roastText : Theme.resultText(root.model.tone)

            objectName: "result"
            visible: root.showsResult
            Layout.fillWidth: true
            implicitHeight: resultRow.implicitHeight + 2 * root.margin

            ResultBackground {
                anchors.fill: parent
                radius: 10
                tone: root.model.tone
                error: result.hasError
            }

            RowLayout {
                id: resultRow

                x: root.margin
                y: root.margin
                width: parent.width - 2 * root.margin
                spacing: 8

                Item {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    implicitHeight: result.hasError ? errorBlock.implicitHeight : result.loading ? loadingRow.implicitHeight : outputText.implicitHeight

                    Column {
                        id: errorBlock

                        objectName: "errorBlock"
                        width: parent.width
                        spacing: 6
                        visible: result.hasError

                        Text {
                            objectName: "errorText"
                            width: parent.width
                            text: root.model.errorMessage
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: result.foreground
                            Accessible.role: Accessible.AlertMessage
                            Accessible.name: text
                        }

                        LinkButton {
                            objectName: "chooseProviderButton"
                            visible: root.onDevice && root.app.hasLocalModelMessage
                            text: "Choose another AI provider"
                            onClicked: root.app.openSettings()
                        }
                    }

                    Row {
                        id: loadingRow

                        objectName: "loadingRow"
                        spacing: 6
                        visible: result.loading
                        opacity: 0.7

                        Spinner {
                            anchors.verticalCenter: parent.verticalCenter
                            implicitWidth: 14
                            implicitHeight: 14
                            color: result.foreground
                        }

                        Text {
                            objectName: "loadingLine"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.model.isSlowStart ? "Waking up the model…" : "Translating…"
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: result.foreground
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }

                    TextEdit {
                        id: outputText

                        objectName: "output"
                        width: parent.width
                        visible: !result.hasError && !result.loading
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        readOnly: true
                        selectByMouse: true
                        font.pixelSize: 15
                        font.weight: Font.Medium
                        color: result.foreground
                        selectionColor: Qt.rgba(result.foreground.r, result.foreground.g, result.foreground.b, 0.18)
                        selectedTextColor: result.foreground
                        Accessible.role: Accessible.StaticText
                        Accessible.name: shownOutput.text
                        Component.onCompleted: text = shownOutput.text

                        StreamedText {
                            id: shownOutput

                            source: root.model.output
                            streaming: root.model.isTranslating
                            onAppended: piece => outputText.insert(outputText.length, piece)
                            onReplaced: outputText.text = text
                        }
                    }
                }

                IconButton {
                    objectName: "copyButton"
                    helpAbove: true
                    Layout.alignment: Qt.AlignTop
                    visible: root.model.hasResult
                    iconName: root.copied ? "checkmark" : "copy"
                    iconColor: result.foreground
                    help: "Copy"
                    onClicked: root.copy()
                }
            }
        }

        // How to translate anywhere, and where the text goes.
        RowLayout {
            objectName: "footer"
            Layout.fillWidth: true
            spacing: 4

            LinkButton {
                objectName: "allowAccessibilityButton"
                visible: !root.app.accessibilityTrusted
                text: "Allow Accessibility to translate anywhere"
                font.pixelSize: 11
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                onClicked: root.app.openAccessibilitySettings()
            }

            Text {
                objectName: "shortcutHint"
                visible: root.app.accessibilityTrusted && (root.hasShortcut || !root.app.hotKeysAvailable)
                text: !root.app.hotKeysAvailable ? root.app.manualHotKeyText
                    : root.app.hotKeyRegistered ? "Select text in any app and press"
                    : root.app.hotKeyWaiting ? "Waiting for the desktop to take the shortcut…"
                    : "The shortcut is taken by another program."
                font.pixelSize: 11
                color: Theme.secondaryText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            KeyCaps {
                objectName: "shortcutCaps"
                visible: root.app.accessibilityTrusted && root.hasShortcut && root.app.hotKeyRegistered
                symbols: root.shortcutKeys
                size: 9
            }

            Item {
                Layout.fillWidth: true
            }

            Icon {
                id: privacyIcon

                objectName: "privacyIcon"
                name: root.staysLocal ? "lock" : "cloud"
                size: 12
                color: Theme.secondaryText
                Accessible.ignored: false
                Accessible.role: Accessible.Graphic
                Accessible.name: root.app.settings.processingSummary

                HoverHandler {
                    id: privacyHover
                }

                HoverTip {
                    x: privacyIcon.width - width
                    above: true
                    text: root.app.settings.processingSummary
                    visible: privacyHover.hovered
                }
            }
        }
    }
}
