import QtQuick
import QtQuick.Layouts
import Tralvento.Ui

// One group of a settings form: a rounded card holding FormRows.
Rectangle {
    id: root

    default property alias rows: column.data

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight
    radius: 8
    color: Theme.dark ? "#1C1D21" : "#FFFFFF"
    border.width: 1
    border.color: Theme.stroke

    ColumnLayout {
        id: column

        width: parent.width
        spacing: 0
    }
}
