#!/usr/bin/env python3
"""Host CPU of the five programs waiting for input in a window.

Each program runs on its sample data in a window (under xvfb-run when there is
no display: scripts/idle_cpu.py runs itself there), is left alone for a few
seconds to reach its first menu, and then for MEASURE seconds its CPU time is
read from /proc: the figure printed is CPU seconds per wall second (1.00 is a
whole core). The goal for a program that waits is under 0.03.

  scripts/idle_cpu.py [BUILD] [--seconds S] [--only main,setup]
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# What each program is given to reach a menu that waits for a key (main has
# no menu yet: it plays level 1, computing without a pause as it always does).
PROGRAMS = {
    "setup": ["setup"],
    "kelvar": ["kelvar"],
    "ztxb": ["ztxb"],
    "main": ["main", "-custom", "-level", "1"],
    "install": ["install"],
}
DATA = {"install": "install"}
# Keys that lead from a title to the menu.
SCRIPTS = {"ztxb": "at 2 key Space\n"}
# kelvar's title takes no key and fades for some ten seconds before its menu.
SETTLE = {"kelvar": 12}


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


def measure(build, name, settle, seconds, extra):
    exe = os.path.abspath(os.path.join(build, "bin", PROGRAMS[name][0]))
    data = os.path.join(build, "data", DATA.get(name, name))
    if not os.path.exists(exe):
        return None
    home = tempfile.mkdtemp()
    env = dict(os.environ, XDG_DATA_HOME=home)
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
        c0, t0 = cpu_seconds(p.pid), time.monotonic()
        time.sleep(seconds)
        if p.poll() is not None:
            return None
        c1, t1 = cpu_seconds(p.pid), time.monotonic()
        return (c1 - c0) / (t1 - t0)
    finally:
        if p.poll() is None:
            p.send_signal(signal.SIGINT)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build")
    ap.add_argument("--seconds", type=float, default=15)
    ap.add_argument("--settle", type=float, default=4)
    ap.add_argument("--only", default=",".join(PROGRAMS))
    ap.add_argument("--speed", default=None, help="--speed for the programs")
    a = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        if not shutil.which("xvfb-run"):
            sys.exit("idle_cpu.py: no display and no xvfb-run (apt-get install xvfb)")
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable] + sys.argv)
    extra = ["--speed", a.speed] if a.speed else []
    for name in a.only.split(","):
        r = measure(a.build, name, a.settle, a.seconds, extra)
        if r is None:
            print(f"{name:8} did not keep running")
        else:
            print(f"{name:8} {r:6.3f} of a core per wall second (goal 0.030: {'met' if r < 0.03 else 'missed'})")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
