pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import Tralvento.Ui

// A pop-up picker of the settings form, as wide as its widest entry.
T.ComboBox {
    id: root

    font.pixelSize: 13
    leftPadding: 10
    rightPadding: 28
    topPadding: 4
    bottomPadding: 4
    // The widest entry, so that the picker keeps its width whatever is chosen.
    readonly property real widestText: {
        if (!root.model)
            return 0;
        let widest = 0;
        for (let i = 0; i < count; ++i) {
            widest = Math.max(widest, metrics.advanceWidth(textAt(i)));
        }
        return Math.ceil(widest);
    }

    implicitWidth: widestText + leftPadding + rightPadding
    implicitHeight: Math.max(26, implicitContentHeight + topPadding + bottomPadding)
    Accessible.name: displayText

    FontMetrics {
        id: metrics

        font: root.font
    }

    delegate: T.ItemDelegate {
        id: entry

        required property int index
        required property var modelData

        width: ListView.view ? ListView.view.width : implicitWidth
        text: modelData
        font: root.font
        highlighted: root.highlightedIndex === index
        leftPadding: 8
        rightPadding: 8
        topPadding: 5
        bottomPadding: 5
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        Accessible.name: text

        contentItem: Text {
            text: entry.text
            font: entry.font
            color: entry.highlighted ? Theme.lavenderText : Theme.primaryText
            textFormat: Text.PlainText
            verticalAlignment: Text.AlignVCenter
        }

        background: Rectangle {
            radius: 5
            color: entry.highlighted ? Theme.lavender : "transparent"
        }
    }

    indicator: Icon {
        x: root.width - width - 9
        y: (root.height - height) / 2
        name: "chevrons"
        size: 12
        color: Theme.secondaryText
    }

    contentItem: Text {
        text: root.displayText
        font: root.font
        color: Theme.primaryText
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 6
        color: Theme.inset
        border.width: 1
        border.color: root.visualFocus ? Theme.lavenderText : Theme.strongStroke
    }

    popup: T.Popup {
        y: root.height + 2
        width: Math.max(root.width, contentItem.implicitWidth + leftPadding + rightPadding)
        padding: 4
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

        contentItem: ListView {
            implicitHeight: contentHeight
            model: root.delegateModel
            currentIndex: root.highlightedIndex
            interactive: false
            clip: true
        }

        background: Rectangle {
            radius: 8
            color: Theme.material
            border.width: 1
            border.color: Theme.strongStroke
        }
    }
}
