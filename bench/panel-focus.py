#!/usr/bin/python3
"""How long `tralvento service TEXT` takes until the panel has the keyboard
and its first frame is drawn, on Wayland and on X11 (Xwayland) in the same
session. Run inside a lane: scripts/wayland-session.sh kde bench/panel-focus.py
BUILD_DIR [ROUNDS]. Prints one line per platform: the median and the worst
of the rounds, in milliseconds, for "focused" and "drawn"."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = 15


def measure(build, platform, rounds, home):
    tralvento = os.path.join(build, "bin", "tralvento")
    environment = dict(os.environ)
    environment["XDG_CONFIG_HOME"] = os.path.join(home, "config")
    environment["XDG_DATA_HOME"] = os.path.join(home, "data")
    environment["QT_LOGGING_RULES"] = "tralvento.panel=true"
    if platform == "wayland":
        environment["TRALVENTO_PLATFORM"] = "wayland"
    else:
        environment.pop("TRALVENTO_PLATFORM", None)
    path = os.path.join(home, platform + ".log")
    written = open(path, "w")
    resident = subprocess.Popen([tralvento], env=environment, stderr=written, stdout=subprocess.DEVNULL)
    # A description of its own: the program's writes move the other's offset.
    log = open(path)
    try:
        time.sleep(3)
        focused, drawn = [], []
        for _ in range(rounds):
            log.seek(0, os.SEEK_END)
            start = time.time() * 1000
            subprocess.run([tralvento, "service", "Circle back on this"], env=environment, check=True)
            moments = {}
            deadline = time.time() + 5
            while len(moments) < 2 and time.time() < deadline:
                line = log.readline()
                if not line:
                    time.sleep(0.005)
                    continue
                for what in ("focused", "drawn"):
                    if "panel %s at " % what in line and what not in moments:
                        moments[what] = int(line.rsplit(" ", 1)[1]) - start
            if "focused" in moments:
                focused.append(moments["focused"])
            if "drawn" in moments:
                drawn.append(moments["drawn"])
            subprocess.run(os.environ["TRALVENTO_KEY_INJECTOR"].split() + ["key:Escape"], check=False)
            time.sleep(0.5)
        return focused, drawn
    finally:
        resident.terminate()
        resident.wait(10)


def summary(values):
    if not values:
        return "none seen"
    return "median %.0f ms, worst %.0f ms (%d rounds)" % (statistics.median(values), max(values), len(values))


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else ROUNDS
    home = tempfile.mkdtemp(prefix="tralvento-bench-")
    config = os.path.join(home, "config", "Tralvento")
    os.makedirs(config)
    with open(os.path.join(config, "Tralvento.conf"), "w") as settings:
        settings.write("[General]\nhasLaunchedBefore=true\nprovider=openAICompatible\nendpointURL=http://127.0.0.1:9/v1\n")
    for platform in ("wayland", "x11"):
        focused, drawn = measure(build, platform, rounds, home)
        print("%-8s service -> panel focused: %s; first frame drawn: %s" % (platform, summary(focused), summary(drawn)), flush=True)


if __name__ == "__main__":
    sys.exit(main())
