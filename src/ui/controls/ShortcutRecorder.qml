import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tralvento.Ui

// The global shortcut as key caps; a click records a new one. Shows a line
// under the caps when the saved shortcut could not be read, and one when
// another program holds the combination.
T.AbstractButton {
    id: root

    required property AppInterface app
    // Widest the line under the caps may be before it wraps.
    property real lineWidth: 210

    readonly property bool recording: recorder.recording
    readonly property bool conflict: !recording && recorder.hasShortcut && !app.hotKeyRegistered
    readonly property bool onScreen: Window.window !== null && Window.visibility !== Window.Hidden

    padding: 0
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    Accessible.role: Accessible.Button
    Accessible.name: recording ? "Press keys…" : recorder.hasShortcut ? recorder.symbols.join(" ") : "Set shortcut" // qmllint disable type
    Accessible.description: help.text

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
            visible: !root.recording && !recorder.hasShortcut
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
            visible: !root.recording && recorder.hasShortcut
            Layout.alignment: Qt.AlignRight
            symbols: recorder.symbols
            size: 12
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
        visible: root.hovered
    }
}
