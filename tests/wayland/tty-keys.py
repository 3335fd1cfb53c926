#!/usr/bin/python3
"""Runs inside a terminal emulator and records what the terminal sends it.
Usage:

    tty-keys.py LOG

Puts the terminal in raw mode, writes "ready" to LOG, then one line per byte
received: its value in hex ("16" for Ctrl+V)."""
import os
import sys
import termios
import tty


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    fd = sys.stdin.fileno()
    saved = termios.tcgetattr(fd)
    tty.setraw(fd)
    try:
        with open(sys.argv[1], "a", buffering=1) as log:
            log.write("ready\n")
            while True:
                data = os.read(fd, 64)
                if not data:
                    return 0
                for byte in data:
                    log.write(f"{byte:02x}\n")
    finally:
        termios.tcsetattr(fd, termios.TCSADRAIN, saved)


if __name__ == "__main__":
    sys.exit(main())
