#!/usr/bin/env python3
"""Host CPU of the five programs waiting for input in a window, and of a
minute of kelvar's fighting headless, each beside its goal.

Each program runs on its sample data in a window (under xvfb-run when there is
no display: scripts/idle_cpu.py runs itself there) with its sound going to
SDL's dummy device (which takes it as speakers would, so the sound chips
run), is left alone for a few
seconds to reach its menu, and then for MEASURE seconds its CPU time and its
threads' sleeps are read from /proc: the figures printed are CPU seconds per
wall second (1.00 is a whole core; the goal for a program that waits is under
0.03) and host wakes per second (the times its threads slept and woke again).
Then kelvar plays a minute of a fight headless (one player against the
computer; the round and the high scores after it): its CPU seconds, goal
under 0.25 (a run to the fight's start, power-on, title and menu, is measured
too and taken off).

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

# What each program is given to reach a menu that waits for a key.
PROGRAMS = {
    "main": ["main"],
    "setup": ["setup"],
    "install": ["install"],
    "ztxb": ["ztxb"],
    "kelvar": ["kelvar"],
}
DATA = {"install": "install"}
# Keys that lead from a title to the menu (main: Escape leaves the first
# run's sound questions, once their screen has faded in, some 5 seconds from
# the start; its title cards then lead to the menu, whose globe turns until,
# left alone for 40 seconds, it shows its cards again).
SCRIPTS = {"ztxb": "at 2 key Space\n", "main": "at 6 key Escape\n"}
# kelvar's title takes no key and fades for some ten seconds before its menu.
SETTLE = {"kelvar": 12, "main": 14}
IDLE_GOAL = 0.03
# kelvar's fight: the title, the menu's first item (one player), the first
# character; then the fight runs on its own to the time limit.
FIGHT_SCRIPT = "at 3.0 key Return\nat 3.5 key Return\n"
FIGHT_START = 4
FIGHT_GOAL = 0.25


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


def measure(build, name, settle, seconds, extra):
    exe = os.path.abspath(os.path.join(build, "bin", PROGRAMS[name][0]))
    data = os.path.join(build, "data", DATA.get(name, name))
    if not os.path.exists(exe):
        return None
    home = tempfile.mkdtemp()
    # SDL's dummy sound device takes the sound as a real one does, so the
    # chips run and the figure is what a user with speakers pays.
    env = dict(os.environ, XDG_DATA_HOME=home, SDL_AUDIODRIVER="dummy")
    if name in SCRIPTS:
        with open(os.path.join(home, "keys.txt"), "w") as f:
            f.write(SCRIPTS[name])
        extra = extra + ["--script", os.path.join(home, "keys.txt")]
    p = subprocess.Popen([exe] + extra + ["--"] + PROGRAMS[name][1:], cwd=data, env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(max(settle, SETTLE.get(name, 0)))
        if p.poll() is not None:
            return None
        c0, w0, t0 = cpu_seconds(p.pid), sleeps(p.pid), time.monotonic()
        time.sleep(seconds)
        if p.poll() is not None:
            return None
        c1, w1, t1 = cpu_seconds(p.pid), sleeps(p.pid), time.monotonic()
        return (c1 - c0) / (t1 - t0), (w1 - w0) / (t1 - t0)
    finally:
        if p.poll() is None:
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
    ap.add_argument("--settle", type=float, default=4)
    ap.add_argument("--only", default=",".join(PROGRAMS))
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
        r = measure(a.build, name, a.settle, a.seconds, extra)
        if r is None:
            print(f"  {name:8} did not keep running")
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
