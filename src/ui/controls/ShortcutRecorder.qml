import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tralvento.Ui

// The global shortcut as key caps; a click records a new one. Shows a line
// under the caps when the saved shortcut could not be read, one when
// another program holds the combination, and one while the desktop has yet
// to answer. The caps show the keys as the desktop names them where it does.
// Where the desktop takes no shortcuts, says how to bind one instead.
T.AbstractButton {
    id: root

    required property AppInterface app
    // Widest the line under the caps may be before it wraps.
    property real lineWidth: 210

    readonly property bool recording: recorder.recording
    readonly property bool available: app.hotKeysAvailable
    // The keys as the desktop names them where it does.
    readonly property var keys: app.hotKeyTrigger.length > 0 ? app.hotKeyTrigger.split("+") : recorder.symbols
    readonly property bool conflict: !recording && available && recorder.hasShortcut && !app.hotKeyRegistered && !app.hotKeyWaiting
    readonly property bool onScreen: Window.window !== null && Window.visibility !== Window.Hidden

    padding: 0
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    Accessible.role: Accessible.Button
    enabled: available
    Accessible.name: !available ? app.manualHotKeyText : recording ? "Press keys…" : recorder.hasShortcut ? keys.join(" ") : "Set shortcut" // qmllint disable type
    Accessible.description: help.text

    // Qt 6.4 does nothing on the accessibility press of a template button:
    // what a screen reader or switch access presses must click.
    function accessiblePressAction() {
        if (enabled)
            clicked();
    }

    onClicked: recorder.toggle()
    // A quick second click is a click of its own, not a double click.
    onDoubleClicked: recorder.toggle()
    // Leaving the screen ends a recording, the shortcut unchanged.
    onOnScreenChanged: {
        if (!onScreen)
            recorder.stop();
    }

    ShortcutRecorderState {
        id: recorder

        objectName: "recorderState"
        settings: root.app.settings
        app: root.app
    }

    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 4

        Rectangle {
            objectName: "recordingLabel"
            visible: root.recording
            Layout.alignment: Qt.AlignRight
            implicitWidth: recordingText.implicitWidth + 20
            implicitHeight: recordingText.implicitHeight + 8
            radius: height / 2
            color: Theme.lavender

            Text {
                id: recordingText

                anchors.centerIn: parent
                text: "Press keys…"
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.lavenderText
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Rectangle {
            objectName: "setShortcutLabel"
            visible: root.available && !root.recording && !recorder.hasShortcut
            Layout.alignment: Qt.AlignRight
            implicitWidth: setText.implicitWidth + 20
            implicitHeight: setText.implicitHeight + 8
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: Theme.strongStroke

            Text {
                id: setText

                anchors.centerIn: parent
                text: "Set shortcut"
                font.pixelSize: 12
                color: Theme.secondaryText
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        KeyCaps {
            objectName: "shortcutCaps"
            visible: root.available && !root.recording && recorder.hasShortcut
            Layout.alignment: Qt.AlignRight
            symbols: root.keys
            size: 12
        }

        Text {
            objectName: "manualLine"
            visible: !root.available
            Layout.alignment: Qt.AlignRight
            Layout.maximumWidth: root.lineWidth
            text: root.app.manualHotKeyText
            font.pixelSize: 11
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignRight
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: "waitingLine"
            visible: root.available && !root.recording && root.app.hotKeyWaiting
            Layout.alignment: Qt.AlignRight
            Layout.maximumWidth: root.lineWidth
            text: "Waiting for the desktop to take the shortcut…"
            font.pixelSize: 11
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignRight
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: "unreadableLine"
            visible: !root.recording && recorder.storedShortcutUnreadable
            Layout.alignment: Qt.AlignRight
            Layout.maximumWidth: root.lineWidth
            text: recorder.unreadableText
            font.pixelSize: 11
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignRight
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: "conflictLine"
            visible: root.conflict
            Layout.alignment: Qt.AlignRight
            Layout.maximumWidth: root.lineWidth
            text: "Another program uses this shortcut. Click to choose another."
            font.pixelSize: 11
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignRight
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    HoverTip {
        id: help

        x: root.width - width
        text: "Click to change. Backspace removes it, Esc cancels."
        visible: root.hovered && root.available
    }
}
