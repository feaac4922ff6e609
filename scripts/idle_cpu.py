#!/usr/bin/env python3
"""Host CPU of the five programs waiting for input in a window, and of a
minute of kelvar's fighting headless, each beside its goal.

Each program runs on its sample data in a window (under xvfb-run when there is
no display: scripts/idle_cpu.py runs itself there) with its sound going to
SDL's dummy device (which takes it as speakers would, so the sound chips
run). main first gets its sound set up as a user sets it up on a first run
(a headless run answers its set-up screen: Sound Blaster 16 and FM music).
Each is led to the screen it waits on. A headless run of the same keys
pictures that screen every REFERENCE_STEP seconds through the whole
measurement (longer where the screen takes longer to go round its looks);
it knows nothing of the host's time, so a window's run that strays from the
screen is told apart from it. The screen is one still look (setup's,
install's and kelvar's menus) or a few (ztxb's demonstration: two cards and
a board), one of which may move inside named boxes (main's globe, ztxb's
board and its panel's controls): a headless picture that changes anything
else means the program does not wait on one screen, and it is not measured.
The window's run is pictured every PICTURE_STEP seconds from the start of
the measurement to its end, and every picture must be one of those looks,
byte for byte outside its boxes, or a still look caught being drawn from
the top over the look the headless run shows before it (ztxb draws its
cards row by row): a single picture that is neither, and the program is not
measured. main's sound must also be heard during the measurement: what its
sound devices played in that stretch (--audio-out) is not silence in any
second. For --seconds seconds the program's CPU time and its threads'
sleeps are read from /proc: the figures printed are CPU seconds per wall
second (1.00 is a whole core; the goal for a program that waits is under
0.01) and host wakes per second (the times its threads slept and woke
again; the goal at most 90; --verbose gives them by thread), with the
host's load. Then kelvar plays a minute of a fight headless (one player
against the computer; the round and the high scores after it): its CPU seconds,
goal under 0.25 (a run to the fight's start, power-on, title and menu, is
measured too and taken off).

  scripts/idle_cpu.py [BUILD] [--seconds S] [--only main,setup] [--no-fight] [--verbose]

--pictures traces the window runs instead (their figures are then not the
waiting ones: the trace costs) and gives the pictures made a second and the
processor time each took to make (drawn from video memory and compared with
the one shown) and to show (scaled and handed to the X server), from the
trace's `present` lines in the measured stretch. IDLE_EXTRA in the
environment adds options of its own to the window runs.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time


class Waits:
    """How a program is led to the screen it waits on: `keys` (script lines)
    lead there, by `ready` virtual seconds it is up. The headless run of the
    keys pictures it for `span` seconds from there at least (a screen that
    goes round its looks needs a round of them). `moving`: the boxes of what
    animates on it (left, top, right, bottom, inclusive, in the characters
    or pixels of its mode), where one of its looks may change; `looks`: how
    many looks it has, each still but for that one's boxes."""

    def __init__(self, screen, keys="", ready=4.0, span=0.0, moving=(), looks=1):
        self.screen, self.keys, self.ready, self.span = screen, keys, ready, span
        self.moving, self.looks = moving, looks


# main: its set-up screen (at its summary, since the set-up files exist)
# waits for Escape once it has faded in, some 5 s from the start and later on
# a loaded host, where a key before it is lost; so Escape comes every 2 s,
# the later ones falling on the demonstration information, which takes no
# key and ends after 6 s, or on the menu, where Escape only closes a list.
# Left alone for 40 s the menu starts its attract cycle: the measurement
# ends well before, and so do its headless pictures, which see its globe's
# whole turn (some 16 s); the globe is all that moves on the menu. ztxb: a
# key leaves the title for the demonstration, the screen it waits on: some
# 21 s round a card, a board played under its menu, another card and the
# board again (its headless pictures see more than a round). The board's
# scene moves and its panel's controls light up as they are played (the
# place, swap and drop buttons, the arrows, the slider and its count, the
# two S buttons, the clock's seconds); the cards keep still. A key before
# the title reads keys is lost, so Space comes every second; the
# demonstration takes no Space. kelvar's title takes no key and fades for
# some ten seconds before its menu. Nothing moves on setup's, install's and
# kelvar's menus.
ZTXB_BOARD = ((0, 0, 319, 152), (6, 159, 36, 185), (128, 158, 190, 193), (275, 158, 287, 186),
              (225, 184, 236, 197), (66, 193, 78, 199))
WAITS = {
    "main": Waits("the main menu", "".join(f"at {t} key Escape\n" for t in range(5, 17, 2)), 24, span=24,
                  moving=((51, 32, 108, 87),)),
    "setup": Waits("the language menu"),
    "install": Waits("the language menu"),
    "ztxb": Waits("the demonstration", "".join(f"at {t} key Space\n" for t in range(2, 10)), 12, span=32,
                  moving=ZTXB_BOARD, looks=3),
    "kelvar": Waits("the main menu", "", 14),
}
IDLE_GOAL = 0.01
WAKES_GOAL = 90
# main's first run: the set-up screen's Sound Blaster 16 (220, interrupt 5,
# DMA 1) and FM music, confirmed; the demonstration information clicked
# away; the menu's quit, answered yes.
MAIN_SOUND_SETUP = """at 1.5 mouse 300 190 none
at 2 mouse 80 84 left
at 2.5 mouse 80 72 left
at 3 mouse 80 66 left
at 3.5 mouse 80 78 left
at 4 mouse 80 72 left
at 4.5 mouse 80 66 left
at 5 mouse 290 130 left
at 6 mouse 160 100 left
at 8 mouse 60 180 left
at 9.5 mouse 74 110 left
"""
# kelvar's fight: the title, the menu's first item (one player), the first
# character; then the fight runs on its own to the time limit.
FIGHT_SCRIPT = "at 3.0 key Return\nat 3.5 key Return\n"
FIGHT_START = 4
FIGHT_GOAL = 0.25
# The window's run is pictured every PICTURE_STEP seconds of the measurement,
# so a change of the screen that lasts that long is seen; each picture is a
# screen dump the program pays for (twenty a second added 0.003-0.008 of a
# core, so two add some 0.001 at most). The headless run pictures the screen
# every REFERENCE_STEP seconds.
PICTURE_STEP = 0.5
REFERENCE_STEP = 0.25
# main's sound in the measured stretch: its loudness (root mean square, of
# full scale) in each second must reach this; -60 dB is far below music
# and far above the rounding noise of a silent mixer.
HEARD_LEVEL = 0.001
AUDIO_RATE = 44100
VERBOSE = False
PICTURES = False


def note(text):
    if VERBOSE:
        print(f"    {text}", flush=True)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


def sleeps(pid):
    """Times each of the process's threads has gone to sleep of its own
    accord, by thread (its id and name)."""
    n = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                name = f.readline().split(None, 1)[1].strip()
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        n[(task, name)] = int(line.split()[1])
        except (OSError, IndexError):
            pass  # a thread that ended meanwhile
    return n


def picture_costs(trace, t0, t1):
    """The pictures a second made between host times t0 and t1 (seconds of
    the monotonic clock, which the trace's host times count in microseconds)
    and the processor time each took to make and to show, in microseconds:
    (count a second, (made median, 90th percentile), (shown median, 90th))."""
    made, shown = [], []
    with open(trace, errors="replace") as f:
        for line in f:
            if " present host " not in line:
                continue
            m = re.search(r"present host (\d+) us, .* drew (\d+) us, made (\d+) us", line)
            if m and t0 * 1e6 <= int(m.group(1)) <= t1 * 1e6:
                made.append(int(m.group(3)))
                shown.append(int(m.group(2)) - int(m.group(3)))
    if not made:
        return None

    def spread(a):
        a = sorted(a)
        return a[len(a) // 2], a[int(len(a) * 0.9)]
    return len(made) / (t1 - t0), spread(made), spread(shown)


def wakes_between(before, after, seconds):
    """Wakes a second in all, and by thread name, between two sleeps()."""
    by_name = {}
    for key, count in after.items():
        by_name[key[1]] = by_name.get(key[1], 0) + (count - before.get(key, 0)) / seconds
    return sum(by_name.values()), by_name


class Picture:
    """A screen dump (.bin): its mode (the header's first bytes, with the
    width and height) and its body; the colours after it are left out, so a
    fade is not a change."""

    def __init__(self, path):
        with open(path, "rb") as f:
            b = f.read()
        self.mode = b[:16]
        self.width, self.height = int.from_bytes(b[12:14], "little"), int.from_bytes(b[14:16], "little")
        self.body = b[24:24 + int.from_bytes(b[20:24], "little")]

    def where(self, differences):
        """Where the first of `differences` (as differing() gives them) lies,
        in the mode's characters or pixels."""
        first = ((differences & -differences).bit_length() - 1) // 8
        unit = max(1, len(self.body) // max(1, self.width * self.height))
        x, y = first // unit % self.width, first // unit // self.width
        if self.mode[10] == 0:
            return f"line {y + 1}, column {x + 1}"
        return f"pixel ({x}, {y})"


# A set of byte offsets is an integer with bit 8 * i set for offset i, so
# that whole pictures are compared at once.
ONE = bytes([0] + [1] * 255)


def differing(a, b):
    """The offsets at which the byte strings `a` and `b` differ."""
    x = int.from_bytes(a, "little") ^ int.from_bytes(b, "little")
    return int.from_bytes(x.to_bytes(len(a), "little").translate(ONE), "little")


def outside(picture, boxes):
    """The offsets of the picture that lie outside the boxes."""
    unit = max(1, len(picture.body) // max(1, picture.width * picture.height))
    row = picture.width * unit
    keep = bytearray([1]) * len(picture.body)
    for left, top, right, bottom in boxes:
        for y in range(top, min(bottom, picture.height - 1) + 1):
            x0, x1 = y * row + left * unit, y * row + min(right + 1, picture.width) * unit
            keep[x0:x1] = bytes(x1 - x0)
    return int.from_bytes(keep, "little")


def highest(offsets):
    """The last of the offsets (-1 for none)."""
    return (offsets.bit_length() - 1) // 8


def lowest(offsets):
    """The first of the offsets."""
    return ((offsets & -offsets).bit_length() - 1) // 8


def wait_for(path, p, seconds):
    """Until the file is there (True), the program has ended or the wait is up."""
    end = time.monotonic() + seconds
    while not os.path.exists(path):
        if p.poll() is not None or time.monotonic() > end:
            return False
        time.sleep(0.1)
    return True


def headless(exe, data, env, options, script, time_limit):
    """A headless run of the program on `script`, to `time_limit` virtual
    seconds: its exit code."""
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(script)
    try:
        return subprocess.run([exe, "--headless", "--time-limit", str(time_limit), "--script", f.name] + options,
                              cwd=data, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    finally:
        os.unlink(f.name)


def set_up_main_sound(exe, data, env, drive):
    """main's first run on drive C: `drive`, its sound set up on the set-up
    screen; why not, or None."""
    code = headless(exe, data, env, ["--drive", f"C={drive}"], MAIN_SOUND_SETUP, 30)
    if code != 0:
        return f"its first run, setting up sound, ended with exit code {code}"
    folder = os.path.join(drive, "VORLAN.CD")
    names = {n.upper(): n for n in os.listdir(folder)} if os.path.isdir(folder) else {}
    if "SNDSETUP.INF" not in names:
        return "its first run wrote no sndsetup.inf"
    with open(os.path.join(folder, names["SNDSETUP.INF"]), errors="replace") as f:
        settings = f.read()
    if "SB16" not in settings or "ADLIB" not in settings:
        return "its first run did not set up sound: sndsetup.inf holds " + " / ".join(settings.split("\n")[:2])
    return None


class Look:
    """One look of a screen: its first picture in the headless run, when it
    was taken, and whether it moves (changes in the screen's boxes)."""

    def __init__(self, picture, at, boxes):
        self.picture, self.at, self.moves = picture, at, False
        self.outside = outside(picture, boxes)
        self.everywhere = int.from_bytes(bytes([1]) * len(picture.body), "little")

    def same_mode(self, picture):
        return picture.mode == self.picture.mode and len(picture.body) == len(self.picture.body)

    def differences(self, picture):
        """The offsets at which the picture is not this look: anywhere for a
        still look, outside the boxes for the one that moves."""
        return differing(picture.body, self.picture.body) & (self.outside if self.moves else self.everywhere)


class Screen:
    """The screen a program waits on, as the headless run's pictures show it:
    its looks, each the pictures that are the same outside the screen's boxes,
    and the changes from one look to the next that the run shows. `why_not`
    tells why those pictures are not of one screen that waits, or is None."""

    def __init__(self, w, pictures, times, start):
        self.w, self.start, self.looks, self.changes, self.why_not = w, start, [], set(), None
        last = None
        for t, picture in zip(times, pictures):
            if len(set(picture.body)) <= 1:
                self.why_not = f"its headless run shows {w.screen} blank {self.when(t)}"
                return
            look = next((k for k in self.looks
                         if k.same_mode(picture) and not differing(picture.body, k.picture.body) & k.outside), None)
            if look is None:
                if len(self.looks) == w.looks:
                    self.why_not = f"its headless run shows {w.screen} changing {self.when(t)}: " + self.unlike(picture)
                    return
                look = Look(picture, t, w.moving)
                self.looks.append(look)
            elif not look.moves and differing(picture.body, look.picture.body):
                look.moves = True
                others = [k for k in self.looks if k.moves and k is not look]
                if others:
                    self.why_not = (f"its headless run shows {w.screen} changing {self.when(t)}: the look of "
                                    f"{look.at:g} s moves as well as that of {others[0].at:g} s")
                    return
            if last is not None and last is not look:
                self.changes.add((last, look))
            last = look

    def when(self, t):
        return f"at {t:g} s ({t - self.start:g} s into the measurement)"

    def unlike(self, picture):
        """How the picture differs from the look it is nearest."""
        near = [(k.differences(picture), k) for k in self.looks if k.same_mode(picture)]
        if not near:
            return f"in another mode than at {self.looks[0].at:g} s" if self.looks else "no picture"
        d, k = min(near, key=lambda n: n[0].bit_count())
        n = d.bit_count()
        return (f"{n} byte{'s' if n > 1 else ''} differ{'' if n > 1 else 's'} from the picture at {k.at:g} s, "
                f"the first at {picture.where(d)}")

    def not_there(self, path, t):
        """Why the picture at `path`, taken at `t`, is not of this screen, or
        None."""
        if not os.path.exists(path):
            return f"no picture of it {self.when(t)}"
        picture = Picture(path)
        for k in self.looks:
            if k.same_mode(picture) and not k.differences(picture):
                note(f"{t:g} s: the look of {k.at:g} s")
                return None
        # A still look caught being drawn from the top over the one before
        # it (ztxb's cards are drawn row by row): the picture is the new look
        # above some offset and the old one from there on.
        for old, new in self.changes:
            if not new.moves and old.same_mode(picture) and new.same_mode(picture):
                d_old, d_new = old.differences(picture), new.differences(picture)
                if highest(d_old) < lowest(d_new):
                    note(f"{t:g} s: the look of {new.at:g} s drawn over that of {old.at:g} s "
                         f"down to {picture.where(d_new)}")
                    return None
        return f"not on {self.w.screen} {self.when(t)}: " + self.unlike(picture)


def sound_heard(wav, start, end):
    """Why the WAV file's stretch from `start` to `end` seconds is silent in
    some second of it, or None."""
    with open(wav, "rb") as f:
        f.seek(44 + int(start) * AUDIO_RATE * 4)  # 16-bit stereo after the header
        data = f.read(int((end - start) * AUDIO_RATE) * 4)
    samples = memoryview(data).cast("h")
    if len(samples) < int(end - start) * AUDIO_RATE * 2:
        return f"its sound stops before {end:g} s"
    second = AUDIO_RATE * 2
    for n in range(0, len(samples) - second + 1, second):
        part = samples[n:n + second]
        level = (sum(x * x for x in part) / len(part)) ** 0.5 / 32768
        note(f"sound from {start + n // second:g} s: {level:.4f} of full scale")
        if level < HEARD_LEVEL:
            return f"its sound is silent in the second from {start + n // second:g} s (level {level:.5f} of full scale)"
    return None


def stop(p):
    if p is not None and p.poll() is None:
        p.send_signal(signal.SIGINT)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def measure(build, name, ready, seconds, extra):
    """(CPU seconds per wall second, wakes per second) of the program waiting
    in a window, or why it was not measured."""
    w = WAITS[name]
    exe = os.path.abspath(os.path.join(build, "bin", name))
    data = os.path.join(build, "data", name)
    if not os.path.exists(exe):
        return "not built"
    home = tempfile.mkdtemp()
    # SDL's dummy sound device takes the sound as a real one does, so the
    # chips run and the figure is what a user with speakers pays.
    env = dict(os.environ, XDG_DATA_HOME=home, SDL_AUDIODRIVER="dummy")
    p = None
    try:
        reference_options, sound_options = [], []
        if name == "main":
            drive = os.path.join(home, "vorlan-pc", "c")  # the window run's drive C: (XDG_DATA_HOME)
            os.makedirs(drive)
            why = set_up_main_sound(exe, data, env, drive)
            if why:
                return why
            shutil.copytree(drive, os.path.join(home, "reference-c"))
            reference_options = ["--drive", "C=" + os.path.join(home, "reference-c")]
            sound_options = ["--audio-out", os.path.join(home, "sound.wav")]
        at = max(ready, w.ready)
        end = at + seconds + 1
        # The headless pictures cover the whole measurement, and a round of
        # the screen's looks where that takes longer.
        cover = max(w.span, end - at)
        steps = int(round(cover / REFERENCE_STEP))
        reference_times = [at + i * REFERENCE_STEP for i in range(steps + 1)]
        references = [os.path.join(home, f"reference{i}.bin") for i in range(steps + 1)]
        headless(exe, data, env, reference_options,
                 w.keys + "".join(f"at {t:g} screenshot {path}\n" for t, path in zip(reference_times, references)),
                 at + cover + 1)
        if not all(os.path.exists(path) for path in references):
            return f"its headless run took no pictures of {w.screen}"
        screen = Screen(w, [Picture(path) for path in references], reference_times, at)
        if screen.why_not:
            return screen.why_not
        note(f"{len(screen.looks)} looks, from " + ", ".join(
            f"{k.at:g} s ({'moving' if k.moves else 'still'})" for k in screen.looks))
        times = [at + i * PICTURE_STEP for i in range(int((end - at) / PICTURE_STEP) + 1)]
        if times[-1] < end:
            times.append(end)
        pictures = [os.path.join(home, f"picture{i}.bin") for i in range(len(times))]
        with open(os.path.join(home, "keys.txt"), "w") as f:
            f.write(w.keys + "".join(f"at {t:g} screenshot {path}\n" for t, path in zip(times, pictures)))
        trace = os.path.join(home, "trace.txt")
        if PICTURES:
            extra = extra + ["--trace", trace]
        p = subprocess.Popen([exe] + extra + sound_options + ["--script", os.path.join(home, "keys.txt"), "--"],
                             cwd=data, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(pictures[0], p, at + 60):
            return "it ended before it was measured" if p.poll() is not None else f"no picture after {at + 60:g} s"
        c0, w0, t0 = cpu_seconds(p.pid), sleeps(p.pid), time.monotonic()
        time.sleep(seconds)
        if p.poll() is not None:
            return "it ended while it was measured"
        c1, w1, t1 = cpu_seconds(p.pid), sleeps(p.pid), time.monotonic()
        if not wait_for(pictures[-1], p, 60):
            return "no picture after the measurement"
        stop(p)
        # Every picture must be of the screen: one that is not, however
        # short, is a run that strayed from it.
        for t, path in zip(times, pictures):
            why = screen.not_there(path, t)
            if why:
                return why
        if sound_options:
            why = sound_heard(sound_options[1], at, at + seconds)
            if why:
                return why
        wakes, by_thread = wakes_between(w0, w1, t1 - t0)
        note("wakes a second by thread: " + ", ".join(f"{k} {v:.0f}" for k, v in sorted(by_thread.items())))
        return (c1 - c0) / (t1 - t0), wakes, picture_costs(trace, t0, t1) if PICTURES else None
    finally:
        stop(p)
        shutil.rmtree(home, ignore_errors=True)


def kelvar_run(build, seconds):
    """CPU seconds of a headless kelvar run to `seconds` of virtual time on the
    fight script, or None when it did not last that long."""
    exe = os.path.abspath(os.path.join(build, "bin", "kelvar"))
    if not os.path.exists(exe):
        return None
    home = tempfile.mkdtemp()
    try:
        script = os.path.join(home, "fight.txt")
        with open(script, "w") as f:
            f.write(FIGHT_SCRIPT)
        p = subprocess.Popen([exe, "--headless", "--time-limit", str(seconds), "--script", script],
                             cwd=os.path.join(build, "data", "kelvar"), env=dict(os.environ, XDG_DATA_HOME=home),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 124:  # the time limit ends the run
            return None
        return usage.ru_utime + usage.ru_stime
    finally:
        shutil.rmtree(home, ignore_errors=True)


def fight_minute(build):
    """(the minute's CPU seconds, the whole run's): the run to the fight's
    start (power-on, title, menu) is taken off the whole run's."""
    # The least of three runs each: a loaded host adds to a run, never takes off.
    whole = [kelvar_run(build, FIGHT_START + 60) for _ in range(3)]
    start = [kelvar_run(build, FIGHT_START) for _ in range(3)]
    if None in whole or None in start:
        return None
    return max(0.0, min(whole) - min(start)), min(whole)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build")
    ap.add_argument("--seconds", type=float, default=15)
    ap.add_argument("--settle", type=float, default=4, help="virtual seconds at least before measuring")
    ap.add_argument("--only", default=",".join(WAITS))
    ap.add_argument("--speed", default=None, help="--speed for the programs")
    ap.add_argument("--no-fight", action="store_true", help="leave out kelvar's headless fight minute")
    ap.add_argument("--verbose", action="store_true", help="how far each picture and second of sound is from the limits")
    ap.add_argument("--pictures", action="store_true", help="trace the window runs: each picture's cost")
    a = ap.parse_args()
    global VERBOSE, PICTURES
    VERBOSE = a.verbose
    PICTURES = a.pictures
    if not os.environ.get("DISPLAY"):
        if not shutil.which("xvfb-run"):
            sys.exit("idle_cpu.py: no display and no xvfb-run (apt-get install xvfb)")
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable] + sys.argv)
    extra = ["--speed", a.speed] if a.speed else []
    extra += os.environ.get("IDLE_EXTRA", "").split()
    print(f"idle in a window, {a.seconds:g} s each: CPU seconds per wall second (goal under {IDLE_GOAL}), "
          f"host wakes a second (goal at most {WAKES_GOAL}); load {os.getloadavg()[0]:.1f}")
    for name in a.only.split(","):
        if name not in WAITS:
            sys.exit(f"idle_cpu.py: no program {name!r} (the programs: {', '.join(WAITS)})")
        r = measure(a.build, name, a.settle, a.seconds, extra)
        if isinstance(r, str):
            print(f"  {name:8} not measured: {r}")
        else:
            cpu, wakes, pictures = r
            verdict = "met" if cpu < IDLE_GOAL else "missed"
            woke = "met" if wakes <= WAKES_GOAL else "missed"
            print(f"  {name:8} {cpu:6.3f} of a core (goal < {IDLE_GOAL}: {verdict})  {wakes:6.0f} wakes/s "
                  f"(goal <= {WAKES_GOAL}: {woke})  load {os.getloadavg()[0]:.1f}")
            if pictures:
                rate, made, shown = pictures
                print(f"  {'':8} {rate:.0f} pictures a second, each made in {made[0]} us and shown in {shown[0]} us "
                      f"(medians; 90th percentiles {made[1]} and {shown[1]} us; traced)")
        sys.stdout.flush()
    if not a.no_fight:
        r = fight_minute(a.build)
        if r is None:
            print("kelvar's headless fight minute: the run did not last its minute")
        else:
            cpu, whole = r
            verdict = "met" if cpu < FIGHT_GOAL else "missed"
            print(f"kelvar's headless fight minute: {cpu:.2f} s of CPU (goal < {FIGHT_GOAL}: {verdict}); "
                  f"the whole run with power-on, title and menu {whole:.2f} s")


if __name__ == "__main__":
    main()
