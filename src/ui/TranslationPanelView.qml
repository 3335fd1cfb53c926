import QtQuick
import QtQuick.Layouts
import Tralvento.Ui

// The content of the floating translation panel: the quoted input with the
// tone picker, the result as it streams in, and the actions; or, while the
// application holds a notice, that notice alone, unless it is one to show
// under the result it keeps. The panel's keys are handled by its controller,
// not here.
Item {
    id: root

    required property TranslatorModel model
    required property AppInterface app
    // 0 where no compositor can show rounded corners.
    property int cornerRadius: 20

    readonly property int margin: 14
    readonly property int spacing: 12
    readonly property bool copied: copyFeedback.copied
    // How long "Copied" shows, in milliseconds.
    property alias copiedFor: copyFeedback.duration
    // A notice in place of the translation.
    readonly property bool showsNotice: app.hasPanelNotice && !app.panelNoticeBesideResult
    // The input label shows two lines at most: a long input is cut well past
    // them (never inside a surrogate pair) rather than laid out whole.
    readonly property string shownInput: {
        const input = model.input;
        const limit = 500;
        if (input.length <= limit)
            return input;
        const end = (input.charCodeAt(limit - 1) & 0xFC00) === 0xD800 ? limit - 1 : limit;
        return input.slice(0, end) + "…";
    }

    readonly property string loadingLine: {
        if (model.isSlowStart && app.settings.provider === Providers.ProviderKind.localModel)
            return "Waking up the on-device model…";
        switch (model.tone) {
        case Vocabulary.Tone.shorter:
            return "Cutting to the chase…";
        case Vocabulary.Tone.roast:
            return "Sharpening the sarcasm…";
        default:
            return "Removing buzzwords…";
        }
    }

    function copy() {
        if (model.hasResult)
            app.copyToClipboard(model.output);
        copyFeedback.trigger();
    }

    implicitWidth: 460
    // Summed here rather than taken from the column, which sums its
    // children's heights only when it is next laid out, inside a frame: an
    // answer that grows by a line then resizes the window before the frame
    // that shows it, not after it.
    implicitHeight: {
        let height = 0;
        let shown = 0;
        for (let i = 0; i < content.children.length; ++i) {
            const child = content.children[i];
            if (child.visible) {
                height += child.height;
                ++shown;
            }
        }
        return height + Math.max(0, shown - 1) * content.spacing + 2 * margin;
    }

    CopyFeedback {
        id: copyFeedback
    }

    Rectangle {
        objectName: "panelTint"
        anchors.fill: parent
        radius: root.cornerRadius
        color: Theme.windowBackground
        opacity: 0.55
    }

    Rectangle {
        objectName: "panelMaterial"
        anchors.fill: parent
        radius: root.cornerRadius
        color: Theme.material
    }

    Column {
        id: content

        x: root.margin
        y: root.margin
        width: root.width - 2 * root.margin
        spacing: root.spacing

        // The notice, in place of everything below it.

        Row {
            objectName: "noticeMessage"
            width: parent.width
            spacing: 6
            visible: root.showsNotice && !root.app.panelNoticeNeedsAccessibility

            Icon {
                y: (messageText.lineHeightPixels - height) / 2
                name: "text-cursor"
                size: 15
            }

            Text {
                id: messageText

                readonly property real lineHeightPixels: fontMetrics.height

                width: parent.width - 15 - parent.spacing
                text: root.app.panelNoticeMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.primaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text

                FontMetrics {
                    id: fontMetrics

                    font: messageText.font
                }
            }
        }

        PillButton {
            objectName: "translateClipboardInsteadButton"
            visible: root.showsNotice && !root.app.panelNoticeNeedsAccessibility
            prominent: true
            text: "Translate clipboard instead"
            onClicked: root.app.translateClipboard()
        }

        Text {
            objectName: "accessibilityNotice"
            width: parent.width
            visible: root.showsNotice && root.app.panelNoticeNeedsAccessibility
            text: "To read highlighted text, allow Tralvento in <b>Settings › Accessibility</b>. Text is only read when you press the shortcut."
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.primaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: "To read highlighted text, allow Tralvento in Settings › Accessibility. Text is only read when you press the shortcut."
        }

        Row {
            objectName: "accessibilityActions"
            visible: root.showsNotice && root.app.panelNoticeNeedsAccessibility
            spacing: 8

            PillButton {
                objectName: "openSettingsButton"
                prominent: true
                text: "Open Settings"
                onClicked: {
                    root.app.openAccessibilitySettings();
                    root.app.closePanel();
                }
            }

            PillButton {
                objectName: "translateClipboardButton"
                text: "Translate clipboard"
                onClicked: root.app.translateClipboard()
            }
        }

        // The translation.

        Row {
            objectName: "header"
            width: parent.width
            spacing: 10
            visible: !root.showsNotice

            Text {
                objectName: "input"
                width: parent.width - tonePicker.width - parent.spacing
                text: "“" + root.shownInput + "”"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            TonePicker {
                id: tonePicker

                objectName: "tonePicker"
                compact: true
                // Whatever the input holds: a blank one is the model's business.
                onChange: tone => {
                    root.model.tone = tone;
                    root.model.translate(false);
                }

                Binding on tone {
                    value: root.model.tone
                }
            }
        }

        Item {
            id: result

            readonly property bool hasError: root.model.hasError
            readonly property bool loading: !hasError && !root.model.hasResult
            readonly property color foreground: hasError ? Theme.roastText : Theme.resultText(root.model.tone)
            readonly property Item block: hasError ? errorLabel : loading ? loadingRow : outputBlock
            // The output's height from its parts, for the same reason.
            readonly property real blockHeight: block === outputBlock
                ? (settledOutput.visible ? settledOutput.implicitHeight : 0) + outputText.implicitHeight
                : block.implicitHeight

            objectName: "result"
            width: parent.width
            implicitHeight: Math.max(24, blockHeight) + 2 * root.margin
            height: implicitHeight
            visible: !root.showsNotice
            clip: true

            Behavior on height {
                enabled: !root.model.isTranslating
                NumberAnimation { duration: 150; easing.type: Easing.OutQuad }
            }

            ResultBackground {
                objectName: "resultBackground"
                anchors.fill: parent
                tone: root.model.tone
                error: result.hasError
            }

            Row {
                id: errorLabel

                objectName: "errorLabel"
                x: root.margin
                y: root.margin + (Math.max(24, implicitHeight) - implicitHeight) / 2
                width: parent.width - 2 * root.margin
                spacing: 6
                visible: result.hasError

                Icon {
                    y: (errorFontMetrics.height - height) / 2
                    name: "warning"
                    color: Theme.roastText
                    size: 15
                }

                Text {
                    id: errorText

                    objectName: "errorText"
                    width: parent.width - 15 - parent.spacing
                    text: root.model.errorMessage
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: result.foreground
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text

                    FontMetrics {
                        id: errorFontMetrics

                        font: errorText.font
                    }
                }
            }

            Row {
                id: loadingRow

                objectName: "loadingRow"
                x: root.margin
                y: root.margin + (Math.max(24, implicitHeight) - implicitHeight) / 2
                spacing: 8
                visible: result.loading

                Spinner {
                    anchors.verticalCenter: parent.verticalCenter
                    color: result.foreground
                    opacity: 0.7
                }

                Text {
                    objectName: "loadingLine"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.loadingLine
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: result.foreground
                    opacity: 0.7
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Column {
                id: outputBlock

                x: root.margin
                y: root.margin + (Math.max(24, implicitHeight) - implicitHeight) / 2
                width: parent.width - 2 * root.margin

                // While a long answer streams, its lines that can no longer
                // change, so that only the last ones are drawn again.
                TextEdit {
                    id: settledOutput

                    objectName: "settledOutput"
                    width: parent.width
                    visible: shownOutput.settledChunks > 0 && outputText.visible
                    textFormat: outputText.textFormat
                    wrapMode: outputText.wrapMode
                    readOnly: true
                    selectByMouse: true
                    activeFocusOnPress: false
                    font: outputText.font
                    color: outputText.color
                    selectionColor: outputText.selectionColor
                    selectedTextColor: outputText.selectedTextColor
                    Accessible.ignored: true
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
                    // Selecting must not take the keys from the panel's controller.
                    activeFocusOnPress: false
                    font.pixelSize: 17
                    font.weight: Font.Medium
                    color: result.foreground
                    selectionColor: Qt.rgba(result.foreground.r, result.foreground.g, result.foreground.b, 0.18)
                    selectedTextColor: result.foreground
                    Accessible.role: Accessible.StaticText
                    Accessible.name: shownOutput.text
                    Component.onCompleted: text = shownOutput.text

                    StreamedText {
                        id: shownOutput

                        objectName: "shownOutput"
                        source: root.model.output
                        streaming: root.model.isTranslating
                        document: outputText.textDocument
                        settledDocument: settledOutput.textDocument
                    }
                }
            }
        }

        // A notice about the result, under it.
        Row {
            objectName: "noticeBesideResult"
            width: parent.width
            spacing: 6
            visible: root.app.hasPanelNotice && root.app.panelNoticeBesideResult

            Icon {
                y: (besideResultFontMetrics.height - height) / 2
                name: "warning"
                size: 15
            }

            Text {
                id: besideResultText

                objectName: "noticeBesideResultText"
                width: parent.width - 15 - parent.spacing
                text: root.app.panelNoticeMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.primaryText
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text

                FontMetrics {
                    id: besideResultFontMetrics

                    font: besideResultText.font
                }
            }
        }

        RowLayout {
            objectName: "actions"
            width: parent.width
            spacing: 8
            visible: !root.showsNotice

            PillButton {
                objectName: "copyButton"
                prominent: true
                text: root.copied ? "Copied" : "Copy"
                iconName: root.copied ? "checkmark" : "copy"
                help: "Copy (Ctrl+C)"
                enabled: root.model.hasResult
                onClicked: root.copy()
            }

            PillButton {
                objectName: "replaceButton"
                visible: root.app.panelCanReplace
                text: "Replace"
                iconName: "swap"
                help: "Replace the selected text (↩)"
                enabled: root.model.hasResult
                onClicked: root.app.replaceFromPanel()
            }

            Item {
                Layout.fillWidth: true
            }

            PillButton {
                objectName: "regenerateButton"
                iconName: "regenerate"
                help: "Try again (Ctrl+R)"
                enabled: !root.model.isTranslating
                onClicked: root.model.translate(true)
            }
        }
    }

    Rectangle {
        objectName: "panelBorder"
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.width: 1
        border.color: Theme.strongStroke
    }
}
