import QtQuick
import QtQuick.Templates as T
import Tralvento.Ui

// A one-line text field of the settings form.
T.TextField {
    id: root

    font.pixelSize: 13
    leftPadding: 8
    rightPadding: 8
    topPadding: 5
    bottomPadding: 5
    implicitWidth: 240
    implicitHeight: Math.max(26, contentHeight + topPadding + bottomPadding)
    color: Theme.primaryText
    placeholderTextColor: Theme.secondaryText
    selectionColor: Theme.lavender
    selectedTextColor: Theme.lavenderText
    selectByMouse: true
    verticalAlignment: TextInput.AlignVCenter

    background: Rectangle {
        radius: 6
        color: Theme.inset
        border.width: 1
        border.color: root.activeFocus ? Theme.lavenderText : Theme.strongStroke
    }

    Text {
        objectName: "placeholder"
        x: root.leftPadding
        y: root.topPadding
        width: root.width - root.leftPadding - root.rightPadding
        height: root.height - root.topPadding - root.bottomPadding
        visible: root.text === "" && root.preeditText === ""
        text: root.placeholderText
        font: root.font
        color: root.placeholderTextColor
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
