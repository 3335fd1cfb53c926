import QtQuick
import QtQuick.Templates as T
import Tralvento.Ui

T.MenuItem {
    id: root

    font.pixelSize: 13
    leftPadding: 10
    rightPadding: 10
    topPadding: 5
    bottomPadding: 5
    width: ListView.view ? ListView.view.width : implicitWidth
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    Accessible.name: text
    // Qt 6.4 offers no press action on a menu item, only SetFocus; this
    // adds one that does what a click does.
    Accessible.onPressAction: {
        if (enabled)
            clicked();
    }

    contentItem: Text {
        text: root.text
        font: root.font
        color: root.highlighted ? Theme.lavenderText : Theme.primaryText
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 5
        color: root.highlighted ? Theme.lavender : "transparent"
    }
}
