#!/usr/bin/python3
"""From the shortcut's key press to the panel focused and drawn, on Wayland and
on X11 (the same program under Xwayland) in the same KWin session: a field
holds a selection, KWin's fake input presses Ctrl+Alt+T (the GlobalShortcuts
portal on Wayland, the program's own key grab on X11), and the program's log
says when it had read the selection, when the panel had the keyboard and
when its first frame was drawn. Run inside the KDE lane:

    scripts/wayland-session.sh kde bench/panel-focus.py BUILD_DIR [ROUNDS]

Prints, per platform, the first show and the median and worst of the later
ones, and whether showing (the first frame less the selection's reading)
stays within 50 ms, first show and later median, as on X11 with Xvfb. A
missed target is printed as MISSED; the exit status says only whether the
measurement could be made."""
import datetime
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = 12
TARGET_MS = 50
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIELD = os.path.join(ROOT, "tests", "wayland", "gtk-field.py")
# evdev codes: Ctrl, Alt, T, Escape.
SHORTCUT = ["press:29", "press:56", "stamp:key", "press:20", "release:20", "release:56", "release:29"]
ESCAPE = ["press:1", "release:1"]


class Failure(Exception):
    pass


def log_time(line):
    """The wall-clock milliseconds QT_MESSAGE_PATTERN put at the start of line."""
    stamp = line.split(" ", 1)[0]
    moment = datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%f").replace(tzinfo=datetime.timezone.utc)
    return moment.timestamp() * 1000


class Log:
    """The resident program's output, read as it grows."""

    def __init__(self, path):
        self.file = open(path)

    def skip(self):
        self.file.seek(0, os.SEEK_END)

    def wait_for(self, needles, seconds):
        """{needle: line} for each needle seen within seconds."""
        seen = {}
        deadline = time.time() + seconds
        while len(seen) < len(needles) and time.time() < deadline:
            line = self.file.readline()
            if not line:
                time.sleep(0.005)
                continue
            for needle in needles:
                if needle in line and needle not in seen:
                    seen[needle] = line.strip()
        return seen


def fake_input(steps):
    done = subprocess.run([os.environ["TRALVENTO_FAKE_INPUT"]] + steps, capture_output=True, text=True, timeout=20)
    if done.returncode != 0:
        raise Failure("fake input failed: " + done.stderr.strip())
    return done.stdout


class Lines:
    """A child's standard output as lines, read without blocking."""

    def __init__(self, stream):
        self.stream = stream
        self.pending = b""

    def wait_for(self, prefix, seconds):
        deadline = time.time() + seconds
        while True:
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                if line.startswith(prefix):
                    return True
            left = deadline - time.time()
            if left <= 0 or not select.select([self.stream], [], [], left)[0]:
                return False
            chunk = os.read(self.stream.fileno(), 4096)
            if not chunk:
                return False
            self.pending += chunk


def measure(build, platform, rounds, home):
    environment = dict(os.environ)
    environment["XDG_CONFIG_HOME"] = os.path.join(home, "config")
    environment["XDG_DATA_HOME"] = os.path.join(home, "data")
    environment["QT_LOGGING_RULES"] = "tralvento.panel.debug=true\ntralvento.hotkeys.debug=true\ntralvento.capture.debug=true"
    environment["QT_MESSAGE_PATTERN"] = "%{time yyyy-MM-ddTHH:mm:ss.zzz} %{category}: %{message}"
    environment["TZ"] = "UTC"
    environment["TRALVENTO_PLATFORM"] = platform
    path = os.path.join(home, platform + ".log")
    with open(path, "w") as written:
        resident = subprocess.Popen([os.path.join(build, "bin", "tralvento")], env=environment, stderr=written,
                                    stdout=subprocess.DEVNULL)
    log = Log(path)
    field_environment = dict(os.environ)
    field_environment["GDK_BACKEND"] = platform
    field = subprocess.Popen(["/usr/bin/python3", FIELD, "tralvento-bench-" + platform, "we leverage synergies today", "3", "8"],
                             env=field_environment, stdout=subprocess.PIPE, bufsize=0)
    lines_of_field = Lines(field.stdout)
    try:
        if "registered" not in log.wait_for(["registered"], 30):
            raise Failure("%s: the shortcut was not registered" % platform)
        if not lines_of_field.wait_for(b"ready", 20):
            raise Failure("%s: the field does not get the keyboard" % platform)
        # A user's first press comes once start-up is over.
        time.sleep(2)
        shows = []
        for round_number in range(rounds):
            log.skip()
            stamped = fake_input(SHORTCUT)
            pressed = int(stamped.split()[2])
            lines = log.wait_for(["characters through", "panel focused at", "panel drawn at"], 10)
            if "panel drawn at" not in lines:
                raise Failure("%s, show %d: the panel was not drawn" % (platform, round_number + 1))
            show = {
                "drawn": int(lines["panel drawn at"].rsplit(" ", 1)[1]) - pressed,
                "focused": int(lines["panel focused at"].rsplit(" ", 1)[1]) - pressed if "panel focused at" in lines else None,
                "read": log_time(lines["characters through"]) - pressed if "characters through" in lines else None,
            }
            shows.append(show)
            fake_input(ESCAPE)
            # On X11 the panel grabs the keyboard and the field keeps the focus.
            if platform == "wayland":
                lines_of_field.wait_for(b"focus-in", 5)
            time.sleep(0.3)
        return shows
    finally:
        field.kill()
        field.wait(10)
        resident.terminate()
        resident.wait(10)


def summary(values):
    values = [value for value in values if value is not None]
    if not values:
        return "not seen"
    return "median %.0f, worst %.0f ms" % (statistics.median(values), max(values))


def report(platform, shows):
    first, later = shows[0], shows[1:]

    def showing(show):
        return show["drawn"] - show["read"] if show["read"] is not None else None

    def one(value):
        return "%.0f ms" % value if value is not None else "not seen"

    print("%-8s first show: key -> selection read %s, panel focused %s, drawn %s; showing %s"
          % (platform, one(first["read"]), one(first["focused"]), one(first["drawn"]), one(showing(first))))
    print("%-8s later shows (%d): key -> selection read %s; panel focused %s; drawn %s; showing %s"
          % (platform, len(later), summary([s["read"] for s in later]), summary([s["focused"] for s in later]),
             summary([s["drawn"] for s in later]), summary([showing(s) for s in later])))
    later_showing = [showing(s) for s in later if showing(s) is not None]
    met = showing(first) is not None and showing(first) <= TARGET_MS and later_showing and statistics.median(later_showing) <= TARGET_MS
    print("%-8s target: showing <= %d ms, first show and later median: %s" % (platform, TARGET_MS, "met" if met else "MISSED"),
          flush=True)


def main():
    if len(sys.argv) < 2 or os.environ.get("TRALVENTO_WAYLAND_LANE") != "kde":
        print(__doc__, file=sys.stderr)
        return 2
    build = sys.argv[1]
    rounds = max(int(sys.argv[2]) if len(sys.argv) > 2 else ROUNDS, 2)
    home = tempfile.mkdtemp(prefix="tralvento-bench-")
    config = os.path.join(home, "config", "Tralvento")
    os.makedirs(config)
    with open(os.path.join(config, "Tralvento.conf"), "w") as settings:
        settings.write("[General]\nhasLaunchedBefore=true\nprovider=openAICompatible\nendpointURL=http://127.0.0.1:9/v1\n")
    print("Shortcut -> panel on KWin, %s build, %d rounds per platform" % (os.path.basename(os.path.normpath(build)), rounds))
    try:
        for platform in ("wayland", "x11"):
            report(platform, measure(build, platform, rounds, home))
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("panel-focus: %s" % failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
