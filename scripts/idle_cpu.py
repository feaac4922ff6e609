#!/usr/bin/env python3
"""Host CPU of the five programs waiting for input in a window, and of a
minute of kelvar's fighting headless, each beside its goal.

Each program runs on its sample data in a window (under xvfb-run when there is
no display: scripts/idle_cpu.py runs itself there) with its sound going to
SDL's dummy device (which takes it as speakers would, so the sound chips
run). main first gets its sound set up as a user sets it up on a first run
(a headless run answers its set-up screen: Sound Blaster 16 and FM music).
Each is led to the screen it waits on, and a picture of that screen is taken
before and after the measurement and told apart from what else the program
could be showing (a headless run of the same keys gives the picture to
match); a program that is not there is not measured. For MEASURE seconds its
CPU time and its threads' sleeps are read from /proc: the figures printed are
CPU seconds per wall second (1.00 is a whole core; the goal for a program
that waits is under 0.03) and host wakes per second (the times its threads
slept and woke again). Then kelvar plays a minute of a fight headless (one
player against the computer; the round and the high scores after it): its
CPU seconds, goal under 0.25 (a run to the fight's start, power-on, title
and menu, is measured too and taken off).

  scripts/idle_cpu.py [BUILD] [--seconds S] [--only main,setup] [--no-fight]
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
    """How a program is led to the screen it waits on and how that screen is
    known: `keys` (script lines) lead there, by `ready` virtual seconds it
    is up; its picture then matches the headless run of the same keys (but
    for a tenth of it, so an animation may turn), or with `unlike_keys` it
    differs in most of it from the headless run of those keys instead."""

    def __init__(self, screen, keys="", ready=4.0, unlike_keys=None):
        self.screen, self.keys, self.ready, self.unlike_keys = screen, keys, ready, unlike_keys


# main: its set-up screen (at its summary, since the set-up files exist)
# waits for Escape once it has faded in, some 5 s from the start and later on
# a loaded host, where a key before it is lost; so Escape comes every 2 s,
# the later ones falling on the demonstration information, which takes no
# key and ends after 6 s, or on the menu, where Escape only closes a list.
# Left alone for 40 s the menu starts its attract cycle: the measurement
# ends well before. ztxb: a key leaves the title for the demonstration, the
# screen it waits on, whose pictures change all the time: it is known by not
# being the title (in the same mode, and not blank). A key before the title
# reads keys is lost, so Space comes every second; the demonstration takes
# no Space. kelvar's title takes no key and fades for some ten seconds
# before its menu.
WAITS = {
    "main": Waits("the main menu", "".join(f"at {t} key Escape\n" for t in range(5, 17, 2)), 24),
    "setup": Waits("the language menu"),
    "install": Waits("the language menu"),
    "ztxb": Waits("the demonstration", "".join(f"at {t} key Space\n" for t in range(2, 10)), 12, unlike_keys=""),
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
# A picture's bytes that may differ from the one it matches (the menu's
# turning globe is some 3 %); one it must not match differs in most.
MATCH_SHARE = 0.10
UNLIKE_SHARE = 0.50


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


def share_differing(path, like):
    """The share of a screen dump's bytes (.bin: mode, picture, colours) that
    differ from another's; None when their modes or sizes differ."""
    with open(path, "rb") as f:
        a = f.read()
    with open(like, "rb") as f:
        b = f.read()
    if len(a) != len(b) or a[:16] != b[:16]:
        return None
    return sum(x != y for x, y in zip(a, b)) / len(a)


def blank(path):
    """Whether a screen dump's picture is all one colour."""
    with open(path, "rb") as f:
        b = f.read()
    body = b[24:24 + int.from_bytes(b[20:24], "little")]
    return len(set(body)) <= 1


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


def not_there(picture, like, w):
    """Why the picture is not of the screen `w` waits on, or None."""
    share = share_differing(picture, like)
    if share is None:
        return f"not on {w.screen}: another display mode"
    if w.unlike_keys is None and share > MATCH_SHARE:
        return f"not on {w.screen}: {share:.0%} of the picture differs from it"
    if w.unlike_keys is not None and (share < UNLIKE_SHARE or blank(picture)):
        return f"not on {w.screen}: the picture is still the one before it ({share:.0%} differs) or blank"
    return None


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
        reference_options = []
        if name == "main":
            drive = os.path.join(home, "vorlan-pc", "c")  # the window run's drive C: (XDG_DATA_HOME)
            os.makedirs(drive)
            why = set_up_main_sound(exe, data, env, drive)
            if why:
                return why
            shutil.copytree(drive, os.path.join(home, "reference-c"))
            reference_options = ["--drive", "C=" + os.path.join(home, "reference-c")]
        at = max(ready, w.ready)
        reference = os.path.join(home, "reference.bin")
        keys = w.keys if w.unlike_keys is None else w.unlike_keys
        headless(exe, data, env, reference_options, keys + f"at {at} screenshot {reference}\n", at + 1)
        if not os.path.exists(reference):
            return f"its headless run took no picture of {w.screen}"
        before, after = os.path.join(home, "before.bin"), os.path.join(home, "after.bin")
        with open(os.path.join(home, "keys.txt"), "w") as f:
            f.write(w.keys + f"at {at} screenshot {before}\nat {at + seconds + 1} screenshot {after}\n")
        p = subprocess.Popen([exe] + extra + ["--script", os.path.join(home, "keys.txt"), "--"], cwd=data, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(before, p, at + 60):
            return "it ended before it was measured" if p.poll() is not None else f"no picture after {at + 60:g} s"
        why = not_there(before, reference, w)
        if why:
            return why
        c0, w0, t0 = cpu_seconds(p.pid), sleeps(p.pid), time.monotonic()
        time.sleep(seconds)
        if p.poll() is not None:
            return "it ended while it was measured"
        c1, w1, t1 = cpu_seconds(p.pid), sleeps(p.pid), time.monotonic()
        if not wait_for(after, p, 60):
            return "no picture after the measurement"
        why = not_there(after, reference, w)
        if why:
            return why + " (after the measurement)"
        return (c1 - c0) / (t1 - t0), (w1 - w0) / (t1 - t0)
    finally:
        if p is not None and p.poll() is None:
            p.send_signal(signal.SIGINT)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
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
    a = ap.parse_args()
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
