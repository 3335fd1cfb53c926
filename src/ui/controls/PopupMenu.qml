import QtQuick
import QtQuick.Templates as T
import Tralvento.Ui

// A small pop-up menu in the theme's colours. Fill it with PopupMenuItem
// and PopupMenuSeparator.
T.Menu {
    id: root

    padding: 4
    margins: 4
    implicitWidth: Math.max(160, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

    delegate: PopupMenuItem { }

    contentItem: ListView {
        implicitWidth: {
            let widest = 0;
            for (let i = 0; i < count; ++i) {
                const item = itemAtIndex(i);
                if (item)
                    widest = Math.max(widest, item.implicitWidth);
            }
            return widest;
        }
        implicitHeight: contentHeight
        model: root.contentModel
        interactive: false
        clip: true
        currentIndex: root.currentIndex
    }

    background: Rectangle {
        radius: 8
        color: Theme.material
        border.width: 1
        border.color: Theme.strongStroke
    }
}
