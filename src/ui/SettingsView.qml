import QtQuick
import QtQuick.Layouts
import Tralvento.Ui

// The settings window's form. Every control writes straight through to the
// settings store; there is nothing to save or cancel.
Item {
    id: root

    // The application object: settings, accessibilityTrusted,
    // appleModelMessage, hasAppleModelMessage, hotKeyRegistered,
    // openSettings(), openAccessibilitySettings(), registerHotKey(),
    // unregisterHotKeys().
    required property QtObject app

    readonly property QtObject settings: app.settings
    readonly property bool custom: settings.provider === Providers.ProviderKind.openAICompatible
    readonly property bool staysLocal: !custom || settings.endpointIsLocal
    readonly property int margin: 20
    readonly property color green: Theme.dark ? "#32D74B" : "#248A3D"
    readonly property color orange: Theme.dark ? "#FF9F0A" : "#C25E00"
    readonly property int fieldWidth: 240

    implicitWidth: 420
    implicitHeight: form.implicitHeight + 2 * margin

    SettingsFormActions {
        id: actions

        settings: root.app.settings
    }

    Shortcut {
        sequences: ["Ctrl+,"]
        onActivated: root.app.openSettings()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }

    ColumnLayout {
        id: form

        x: root.margin
        y: root.margin
        width: root.width - 2 * root.margin
        spacing: 16

        FormSection {
            FormRow {
                objectName: "shortcutRow"
                label: "Translate selection"
                separator: false

                ShortcutRecorder {
                    objectName: "shortcutRecorder"
                    app: root.app
                }
            }

            FormRow {
                objectName: "accessibilityRow"
                label: "Accessibility"

                Row {
                    objectName: "allowedLabel"
                    visible: root.app.accessibilityTrusted
                    spacing: 5

                    Glyph {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "checkmark.circle"
                        size: 14
                        color: root.green
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Allowed"
                        font.pixelSize: 13
                        color: root.green
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                FormButton {
                    objectName: "allowButton"
                    visible: !root.app.accessibilityTrusted
                    text: "Allow…"
                    onClicked: root.app.openAccessibilitySettings()
                }
            }

            FormRow {
                label: "Default tone"

                FormComboBox {
                    objectName: "defaultTonePicker"
                    model: VocabularyLabels.tones.map(tone => {
                        const emoji = VocabularyLabels.toneEmoji(tone);
                        return (emoji !== "" ? emoji + " " : "") + VocabularyLabels.toneShortLabel(tone);
                    })
                    currentIndex: VocabularyLabels.tones.indexOf(root.settings.defaultTone)
                    onActivated: index => root.settings.defaultTone = VocabularyLabels.tones[index]
                }
            }

            FormRow {
                label: "Launch at login"

                FormSwitch {
                    objectName: "launchAtLoginSwitch"
                    Accessible.name: "Launch at login"
                    checked: root.settings.launchAtLogin
                    onToggled: root.settings.launchAtLogin = checked
                }
            }
        }

    }
}
