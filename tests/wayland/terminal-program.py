#!/usr/bin/python3
"""Runs in a terminal as a program that Ctrl+C would end: shows TEXT, writes
"pid N" to LOG, then one line per byte the terminal sends it (its value in
hex). The terminal keeps its interrupt key (Ctrl+C ends the program); only
line editing and echo are off, so pasted bytes arrive at once. Usage:

    terminal-program.py LOG TEXT"""
import os
import sys
import tty


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    log_path, text = sys.argv[1], sys.argv[2]
    print(text, flush=True)
    fd = sys.stdin.fileno()
    tty.setcbreak(fd)
    with open(log_path, "a", buffering=1) as log:
        log.write(f"pid {os.getpid()}\n")
        while True:
            data = os.read(fd, 64)
            if not data:
                return 0
            for byte in data:
                log.write(f"{byte:02x}\n")


if __name__ == "__main__":
    sys.exit(main())
