import QtQuick.Templates as T

// A template button whose accessibility press is a click: Qt 6.4 does
// nothing on the press of a template button, and what a screen reader or
// switch access presses must click.
T.Button {
    function accessiblePressAction() {
        if (enabled)
            clicked();
    }
}
