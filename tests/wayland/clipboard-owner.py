#!/usr/bin/python3
"""Puts one item with several types on the Wayland clipboard and serves it
for as long as it runs. Usage:

    clipboard-owner.py TYPE=FILE...

Each TYPE gets the bytes of its FILE as they are. A Wayland client may set
the clipboard only while it has the keyboard, so a small window is shown
and the clipboard set once it has the focus; prints "owned" then."""
import sys

from PyQt6.QtCore import QEvent, QMimeData, QObject, Qt
from PyQt6.QtGui import QGuiApplication
from PyQt6.QtWidgets import QApplication, QLabel


class Owner(QObject):
    def __init__(self, formats):
        super().__init__()
        self.formats = formats
        self.owned = False

    def eventFilter(self, watched, event):
        if event.type() == QEvent.Type.FocusIn and not self.owned:
            self.owned = True
            data = QMimeData()
            for kind, payload in self.formats:
                data.setData(kind, payload)
            QGuiApplication.clipboard().setMimeData(data)
            print("owned", flush=True)
        return False


def main():
    if len(sys.argv) < 2 or any("=" not in argument for argument in sys.argv[1:]):
        print(__doc__, file=sys.stderr)
        return 2
    formats = []
    for argument in sys.argv[1:]:
        kind, path = argument.rsplit("=", 1)
        with open(path, "rb") as source:
            formats.append((kind, source.read()))
    app = QApplication(sys.argv[:1])
    window = QLabel("clipboard owner")
    window.setFocusPolicy(Qt.FocusPolicy.StrongFocus)
    owner = Owner(formats)
    window.installEventFilter(owner)
    window.show()
    window.activateWindow()
    return app.exec()


if __name__ == "__main__":
    sys.exit(main())
