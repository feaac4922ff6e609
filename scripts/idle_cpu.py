#!/usr/bin/env python3
"""Host CPU of the five programs waiting for input in a window, and of a
minute of kelvar's fighting headless, each beside its goal.

Each program runs on its sample data in a window (under xvfb-run when there is
no display: scripts/idle_cpu.py runs itself there) with its sound going to
SDL's dummy device (which takes it as speakers would, so the sound chips
run). main first gets its sound set up as a user sets it up on a first run
(a headless run answers its set-up screen: Sound Blaster 16 and FM music).
Each is led to the screen it waits on and pictures of its screen are taken
from the start of the measurement to its end, every PICTURE_STEP seconds:
no two in a row may be off that screen (one caught as a look gives way to
the next may fit none), or the program is not measured. A headless run
of the same keys gives the pictures to match: what stays the same all
through them (what does not animate), or through those of one of its looks
(a demonstration's cards, its board), must be the same in each picture of
the window but for MATCH_SHARE of it, less than a text screen's line; the
headless run knows nothing of the host's time, so a window's run that
strays from the screen with it is told apart. main's sound must also be
heard during the measurement: what its sound devices played in that
stretch (--audio-out) is not silence in any second. For MEASURE seconds the
program's CPU time and its threads' sleeps are read from /proc: the figures
printed are CPU seconds per wall second (1.00 is a whole core; the goal for
a program that waits is under 0.03) and host wakes per second (the times its
threads slept and woke again). Then kelvar plays a minute of a fight
headless (one player against the computer; the round and the high scores
after it): its CPU seconds, goal under 0.25 (a run to the fight's start,
power-on, title and menu, is measured too and taken off).

  scripts/idle_cpu.py [BUILD] [--seconds S] [--only main,setup] [--no-fight] [--verbose]
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


class Waits:
    """How a program is led to the screen it waits on: `keys` (script lines)
    lead there, by `ready` virtual seconds it is up. The headless run of the
    keys pictures it for `span` seconds from there: what it shows then is
    what the window's pictures must show (a screen that goes round its
    looks needs a round of them)."""

    def __init__(self, screen, keys="", ready=4.0, span=8.0):
        self.screen, self.keys, self.ready, self.span = screen, keys, ready, span


# main: its set-up screen (at its summary, since the set-up files exist)
# waits for Escape once it has faded in, some 5 s from the start and later on
# a loaded host, where a key before it is lost; so Escape comes every 2 s,
# the later ones falling on the demonstration information, which takes no
# key and ends after 6 s, or on the menu, where Escape only closes a list.
# Left alone for 40 s the menu starts its attract cycle: the measurement
# ends well before, and so do its headless pictures, which see its globe's
# whole turn (some 16 s). ztxb: a key leaves the title for the
# demonstration, the screen it waits on: some 21 s round two cards and a
# board that turns under its menu, a new board each round (its headless
# pictures see five rounds). A key before the title reads keys is lost, so
# Space comes every second; the demonstration takes no Space. kelvar's
# title takes no key and fades for some ten seconds before its menu.
WAITS = {
    "main": Waits("the main menu", "".join(f"at {t} key Escape\n" for t in range(5, 17, 2)), 24, span=24),
    "setup": Waits("the language menu"),
    "install": Waits("the language menu"),
    "ztxb": Waits("the demonstration", "".join(f"at {t} key Space\n" for t in range(2, 10)), 12, span=100),
    "kelvar": Waits("the main menu", "", 14),
}
IDLE_GOAL = 0.03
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
# The screen is pictured every PICTURE_STEP seconds of the measurement, and
# may be off it in no two pictures in a row; the headless run that shows
# what stays still on it every REFERENCE_STEP.
PICTURE_STEP = 1.0
REFERENCE_STEP = 0.5
# Of what stays still, the share a picture of the screen may differ in: 16
# of an 80 by 25 text screen's 4000 bytes, so that a line of it rewritten,
# or a highlight moved to the next line, is too much. The headless pictures
# of a whole turn or round leave no difference at all. Pictures keep one
# look while a sixth of them at least stays still (ztxb's demonstration
# keeps its menu and its panel, a fifth, while its board turns).
MATCH_SHARE = 0.004
STILL_LEAST = 0.15
# main's sound in the measured stretch: its loudness (root mean square, of
# full scale) in each second must reach this; -60 dB is far below music
# and far above the rounding noise of a silent mixer.
HEARD_LEVEL = 0.001
AUDIO_RATE = 44100
VERBOSE = False


def note(text):
    if VERBOSE:
        print(f"    {text}", flush=True)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


def sleeps(pid):
    """Times the process's threads have gone to sleep of their own accord."""
    n = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        n += int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    return n


def read_picture(path):
    """A screen dump (.bin) as its mode (the header's first bytes) and its
    picture: the colours after it are left out, so a fade is not a change."""
    with open(path, "rb") as f:
        b = f.read()
    return b[:16], b[24:24 + int.from_bytes(b[20:24], "little")]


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
    """Pictures of one look of a screen and what stays the same in all of
    them (an offset each)."""

    def __init__(self, mode, picture):
        self.mode, self.picture = mode, picture
        self.still = range(len(picture))

    def take(self, mode, picture):
        """Takes the picture in when what then stays still is enough to know
        the look by; whether it did."""
        if mode != self.mode or len(picture) != len(self.picture):
            return False
        still = [i for i in self.still if picture[i] == self.picture[i]]
        if len(still) < STILL_LEAST * len(picture):
            return False
        self.still = still
        return True

    def share_differing(self, mode, picture):
        """The share of what stays still that the picture differs in; 1 in
        another mode."""
        if mode != self.mode or len(picture) != len(self.picture):
            return 1.0
        return sum(picture[i] != self.picture[i] for i in self.still) / len(self.still)


class Screen:
    """The screen a program waits on, as the headless run's pictures show it:
    its looks (a demonstration's board and its cards between rounds), each
    the pictures that keep enough of one another still. A blank picture is
    none of them."""

    def __init__(self, paths):
        self.looks = []
        for path in paths:
            mode, picture = read_picture(path)
            if len(set(picture)) <= 1:
                continue
            if not any(look.take(mode, picture) for look in self.looks):
                self.looks.append(Look(mode, picture))

    def not_there(self, path, w):
        """Why the picture at `path` is not of this screen, or None."""
        if not os.path.exists(path):
            return "no picture of it"
        mode, picture = read_picture(path)
        share = min((look.share_differing(mode, picture) for look in self.looks), default=1.0)
        note(f"{os.path.basename(path)}: {share:.2%} of what stays still differs")
        if share > MATCH_SHARE:
            return f"not on {w.screen}: {share:.2%} of what stays still on it differs"
        return None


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
        steps = int(round(w.span / REFERENCE_STEP))
        references = [os.path.join(home, f"reference{i}.bin") for i in range(steps + 1)]
        headless(exe, data, env, reference_options,
                 w.keys + "".join(f"at {at + i * REFERENCE_STEP:g} screenshot {path}\n"
                                  for i, path in enumerate(references)), at + w.span + 1)
        if not all(os.path.exists(path) for path in references):
            return f"its headless run took no pictures of {w.screen}"
        screen = Screen(references)
        note(f"{len(screen.looks)} looks, still: " +
             ", ".join(f"{len(look.still) / len(look.picture):.0%}" for look in screen.looks))
        if not screen.looks:
            return f"its headless run shows {w.screen} blank"
        times = [at + i * PICTURE_STEP for i in range(int((end - at) / PICTURE_STEP) + 1)]
        if times[-1] < end:
            times.append(end)
        pictures = [os.path.join(home, f"picture{i}.bin") for i in range(len(times))]
        with open(os.path.join(home, "keys.txt"), "w") as f:
            f.write(w.keys + "".join(f"at {t:g} screenshot {path}\n" for t, path in zip(times, pictures)))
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
        # A picture caught as one look gives way to the next (the first half
        # second of ztxb's board) may fit none: the one after it must.
        strays = [(t, screen.not_there(path, w)) for t, path in zip(times, pictures)]
        for (t, why), (_, next_why) in zip(strays, strays[1:] + [(end, "the end")]):
            if why and next_why:
                return f"{why} (at {t - at:g} s of the measurement and {PICTURE_STEP:g} s later)"
        if sound_options:
            why = sound_heard(sound_options[1], at, at + seconds)
            if why:
                return why
        return (c1 - c0) / (t1 - t0), (w1 - w0) / (t1 - t0)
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
    a = ap.parse_args()
    global VERBOSE
    VERBOSE = a.verbose
    if not os.environ.get("DISPLAY"):
        if not shutil.which("xvfb-run"):
            sys.exit("idle_cpu.py: no display and no xvfb-run (apt-get install xvfb)")
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable] + sys.argv)
    extra = ["--speed", a.speed] if a.speed else []
    print(f"idle in a window, {a.seconds:g} s each: CPU seconds per wall second (goal under {IDLE_GOAL}), host wakes a second")
    for name in a.only.split(","):
        if name not in WAITS:
            sys.exit(f"idle_cpu.py: no program {name!r} (the programs: {', '.join(WAITS)})")
        r = measure(a.build, name, a.settle, a.seconds, extra)
        if isinstance(r, str):
            print(f"  {name:8} not measured: {r}")
        else:
            cpu, wakes = r
            verdict = "met" if cpu < IDLE_GOAL else "missed"
            print(f"  {name:8} {cpu:6.3f} of a core (goal < {IDLE_GOAL}: {verdict})  {wakes:6.0f} wakes/s")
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
