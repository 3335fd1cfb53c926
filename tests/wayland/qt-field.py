#!/usr/bin/python3
"""A Qt 6 window with one line edit, for driving from outside on X11 or
Wayland (QT_QPA_PLATFORM picks, as for any Qt program). Usage:

    qt-field.py NAME TEXT SELECTION_START SELECTION_LENGTH

NAME is the window title and the application's name on the accessibility bus.
Prints one line per event: "platform xcb|wayland", "focus-in", "focus-out",
"key KEYNAME", "text PERCENT-ENCODED-TEXT", and "ready" once the line edit has
the keyboard focus with the selection made."""
import sys
from urllib.parse import quote

from PyQt6.QtCore import QEvent, QObject
from PyQt6.QtGui import QGuiApplication, QKeySequence
from PyQt6.QtWidgets import QApplication, QLineEdit


def say(*words):
    print(*words, flush=True)


class Reporter(QObject):
    def __init__(self, field, start, length):
        super().__init__()
        self.field, self.start, self.length = field, start, length
        self.ready = False

    def eventFilter(self, watched, event):
        kind = event.type()
        if kind == QEvent.Type.KeyPress:
            say("key", QKeySequence(event.key()).toString() or "0x%x" % event.key())
        elif kind == QEvent.Type.FocusIn:
            say("focus-in")
            if not self.ready:
                self.ready = True
                self.field.setSelection(self.start, self.length)
                say("ready")
        elif kind == QEvent.Type.FocusOut:
            say("focus-out")
        return False


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    name, text, start, length = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    app = QApplication(sys.argv[:1])
    app.setApplicationName(name)
    app.setDesktopFileName(name)
    say("platform", QGuiApplication.platformName())
    field = QLineEdit()
    field.setWindowTitle(name)
    field.setText(text)
    field.resize(480, 40)
    reporter = Reporter(field, start, length)
    field.installEventFilter(reporter)
    field.textChanged.connect(lambda value: say("text", quote(value, safe="")))
    field.show()
    field.activateWindow()
    return app.exec()


if __name__ == "__main__":
    sys.exit(main())
