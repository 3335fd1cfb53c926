import QtQuick
import QtQuick.Templates as T
import Tralvento.Ui

// An on/off switch of the settings form.
T.AbstractButton {
    id: root

    checkable: true
    padding: 0
    implicitWidth: indicator.implicitWidth
    implicitHeight: indicator.implicitHeight
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked

    // Qt 6.4 only flips `checked` on the accessibility press or toggle of a
    // template button, without toggled() or clicked(), so a screen reader's
    // press would change the look but not the setting. Both act as a click.
    function accessiblePressAction() {
        if (!enabled)
            return;
        toggle();
        toggled();
        clicked();
    }

    function accessibleToggleAction() {
        accessiblePressAction();
    }

    indicator: Rectangle {
        implicitWidth: 34
        implicitHeight: 20
        radius: height / 2
        color: root.checked ? Theme.lavender : Theme.strongStroke
        border.width: 1
        border.color: root.visualFocus ? Theme.lavenderText : Theme.stroke

        Rectangle {
            x: root.checked ? parent.width - width - 2 : 2
            y: 2
            width: parent.height - 4
            height: width
            radius: width / 2
            color: root.checked ? Theme.lavenderText : "#FFFFFF"
            border.width: 1
            border.color: Theme.strongStroke

            Behavior on x {
                NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
            }
        }
    }

    contentItem: Item { }
}
