#!/usr/bin/env python3
"""A Tk window with a one-line text field. Tk has no accessibility bus; its
selection is offered as PRIMARY. Usage: tk_field.py TITLE TEXT
SELECTION_START SELECTION_LENGTH
Prints "ready" once the field has the keyboard focus with the text selected;
a line "select" on standard input selects it again and prints "selected"."""
import sys
import tkinter


def main():
    title, text = sys.argv[1], sys.argv[2]
    start, length = int(sys.argv[3]), int(sys.argv[4])

    root = tkinter.Tk()
    root.title(title)
    entry = tkinter.Entry(root, width=60)
    entry.insert(0, text)
    entry.pack()

    def select():
        # Claims PRIMARY: another program's selection since takes it away.
        entry.selection_range(start, start + length)
        entry.icursor(start + length)

    def ready():
        # None until the window manager gives the window the focus.
        if root.focus_get() is not entry:
            root.after(20, ready)
            return
        select()
        print("ready", flush=True)

    def command(stream, mask):
        line = stream.readline()
        if not line:
            root.destroy()
        elif line.strip() == "select":
            select()
            print("selected", flush=True)

    entry.focus_set()
    root.tk.createfilehandler(sys.stdin, tkinter.READABLE, command)
    root.after(20, ready)
    root.mainloop()


if __name__ == "__main__":
    main()
