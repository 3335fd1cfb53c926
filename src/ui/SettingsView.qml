pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tralvento.Ui

// The settings window's form. Every control writes straight through to the
// settings store; there is nothing to save or cancel.
Item {
    id: root

    required property AppInterface app

    readonly property SettingsStore settings: app.settings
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

        app: root.app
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

                    Icon {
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
                    model: VocabularyLabels.tones.map(tone => { // qmllint disable type
                        const emoji = VocabularyLabels.toneEmoji(tone);
                        return (emoji !== "" ? emoji + " " : "") + VocabularyLabels.toneShortLabel(tone);
                    })
                    currentIndex: VocabularyLabels.tones.indexOf(root.settings.defaultTone) // qmllint disable type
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

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            FormSection {
                FormRow {
                    label: "AI"
                    separator: false

                    FormComboBox {
                        objectName: "providerPicker"
                        model: ["On-device model", "Custom endpoint"]
                        currentIndex: root.settings.provider
                        onActivated: index => root.settings.provider = index
                    }
                }

                FormRow {
                    objectName: "localModelMessageRow"
                    visible: !root.custom && root.app.hasLocalModelMessage

                    Text {
                        Layout.preferredWidth: root.width - 2 * root.margin - 28
                        text: root.app.localModelMessage
                        font.pixelSize: 12
                        color: root.orange
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                FormRow {
                    objectName: "presetRow"
                    label: "Preset"
                    visible: root.custom

                    FormButton {
                        id: presetButton

                        objectName: "presetButton"
                        text: "Choose…"
                        onClicked: presetMenu.popup(presetButton, 0, presetButton.height + 2)

                        PopupMenu {
                            id: presetMenu

                            objectName: "presetMenu"

                            Instantiator {
                                model: actions.presetNames

                                delegate: PopupMenuItem {
                                    required property int index
                                    required property string modelData

                                    objectName: "preset_" + index
                                    text: modelData
                                    onTriggered: actions.choosePreset(index)
                                }

                                onObjectAdded: (index, object) => presetMenu.insertItem(index, object)
                                onObjectRemoved: (index, object) => presetMenu.removeItem(object)
                            }
                        }
                    }
                }

                FormRow {
                    objectName: "urlRow"
                    label: "URL"
                    visible: root.custom

                    FormTextField {
                        objectName: "urlField"
                        implicitWidth: root.fieldWidth
                        Accessible.name: "URL"
                        placeholderText: "http://localhost:11434/v1"
                        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                        text: root.settings.endpointURL
                        onTextEdited: root.settings.endpointURL = text
                    }
                }

                FormRow {
                    objectName: "modelRow"
                    label: "Model"
                    visible: root.custom

                    FormTextField {
                        objectName: "modelField"
                        implicitWidth: root.fieldWidth
                        Accessible.name: "Model"
                        placeholderText: "llama3.2"
                        inputMethodHints: Qt.ImhNoAutoUppercase
                        text: root.settings.endpointModel
                        onTextEdited: root.settings.endpointModel = text
                    }
                }

                FormRow {
                    objectName: "apiKeyRow"
                    label: "API key"
                    visible: root.custom

                    FormTextField {
                        objectName: "apiKeyField"
                        implicitWidth: root.fieldWidth
                        Accessible.name: "API key"
                        placeholderText: "Optional, stored in your keyring"
                        echoMode: TextInput.Password
                        passwordCharacter: "•"
                        inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                        text: root.settings.apiKey
                        onTextEdited: root.settings.apiKey = text
                    }
                }
            }

            // Where the text goes.
            Row {
                objectName: "privacyFooter"
                Layout.fillWidth: true
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                spacing: 6

                Icon {
                    objectName: "privacyIcon"
                    y: 1
                    name: root.staysLocal ? "lock" : "network"
                    size: 12
                    color: Theme.secondaryText
                }

                Text {
                    objectName: "privacySummary"
                    width: parent.width - 18
                    text: root.settings.processingSummary
                    font.pixelSize: 11
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
