#!/usr/bin/env python3
"""The FM cores of libadplug on the programs' own songs: speed and distance
from Nuked OPL3 (the measurement behind docs/status.md's table of cores).

Each song is a headless run's FM register writes (--trace), taken where a
user hears FM music: main's menu with its sound set up as a Sound Blaster 16
and FM music (as scripts/idle_cpu.py sets it up), ztxb's demonstration, and
setup's sound test playing test.mid on the card's OPL3. build/bin/fm_cores
replays each into every core and prints the table; with --wav DIR it also
keeps each rendering there to be listened to.

  scripts/fm_cores.py [BUILD] [--seconds S] [--wav DIR] [--keep DIR]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import idle_cpu  # noqa: E402  (main's sound set-up and the keys that lead to each screen)

SETUP_SDRIVE = "blaster=A220 I5 D1 H5 T6\r\nawe=0\r\nfmspeed=128\r\n16bit=1\r\nmidi=blaster\r\nwave=blaster\r\n"


def param_cfg():
    """setup's stored parameters: English, the default keys, sound state A."""
    record = bytearray(572)
    record[0] = record[1] = 1
    record[2:8] = bytes([0x48, 0x50, 0x4B, 0x4D, 0x38, 0x1D])
    record[0x08:0x18] = b"\xff" * 16
    record[0x18] = ord("A")
    record[0x1C:0x34] = b"\xff" * 24
    record[0x48] = 1
    record[0x4C] = 0x2A
    return bytes(record)


def traced(exe, cwd, env, options, script, seconds, trace):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(script)
    try:
        return subprocess.run([exe, "--headless", "--time-limit", str(seconds), "--script", f.name,
                               "--trace", trace] + options, cwd=cwd, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    finally:
        os.unlink(f.name)


def songs(build, seconds, out):
    """The songs' traces in `out`: their paths."""
    made = []
    home = tempfile.mkdtemp()
    env = dict(os.environ, XDG_DATA_HOME=home)
    try:
        exe = os.path.abspath(os.path.join(build, "bin", "main"))
        data = os.path.join(build, "data", "main")
        drive = os.path.join(home, "c")
        os.makedirs(drive)
        why = idle_cpu.set_up_main_sound(exe, data, env, drive)
        if why:
            sys.exit(f"fm_cores.py: main: {why}")
        w = idle_cpu.WAITS["main"]
        path = os.path.join(out, "main_menu.trace")
        traced(exe, data, env, ["--drive", f"C={drive}"], w.keys, w.ready + seconds, path)
        made.append(path)

        exe = os.path.abspath(os.path.join(build, "bin", "ztxb"))
        w = idle_cpu.WAITS["ztxb"]
        path = os.path.join(out, "ztxb_demo.trace")
        traced(exe, os.path.join(build, "data", "ztxb"), env, [], w.keys, w.ready + seconds, path)
        made.append(path)

        game = os.path.join(home, "setup")
        shutil.copytree(os.path.join(build, "data", "setup"), game)
        with open(os.path.join(game, "sdrive.cfg"), "w", newline="") as f:
            f.write(SETUP_SDRIVE)
        with open(os.path.join(game, "param.cfg"), "wb") as f:
            f.write(param_cfg())
        path = os.path.join(out, "setup_test_mid.trace")
        traced(os.path.abspath(os.path.join(build, "bin", "setup")), game, env,
               ["--sound", "sb16:220:5:1:5,opl3:388,mpu:330"],
               "at 0.5 key Return\nwait-text \"Main menu\" 30\n"
               "after 0.2 key Down\nafter 0.2 key Down\nafter 0.2 key Down\nafter 0.2 key Return\n"
               "wait-text \"Play WAV\" 30\nafter 0.5 key Return\n", 8 + seconds, path)
        made.append(path)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return made


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build")
    ap.add_argument("--seconds", type=float, default=20, help="seconds of each song")
    ap.add_argument("--wav", default=None, help="keep each rendering here")
    ap.add_argument("--keep", default=None, help="keep the songs' traces here")
    ap.add_argument("--runs", default="5", help="renderings timed of each (the least time counts)")
    a = ap.parse_args()
    out = a.keep or tempfile.mkdtemp()
    os.makedirs(out, exist_ok=True)
    try:
        paths = songs(a.build, a.seconds, out)
        cmd = [os.path.join(a.build, "bin", "fm_cores"), "--runs", a.runs] + (["--wav", a.wav] if a.wav else [])
        sys.exit(subprocess.run(cmd + paths).returncode)
    finally:
        if not a.keep:
            shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
