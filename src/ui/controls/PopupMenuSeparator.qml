import QtQuick
import QtQuick.Templates as T
import Tralvento.Ui

T.MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    leftPadding: 8
    rightPadding: 8
    width: ListView.view ? ListView.view.width : implicitWidth
    implicitWidth: 40
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: Rectangle {
        implicitHeight: 1
        color: Theme.strongStroke
    }
}
