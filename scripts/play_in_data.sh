#!/usr/bin/env bash
# Plays each program in its build/data folder as a user of the README does, and
# leaves there what they leave: the README's example runs and their screenshots,
# a ztxb game saved into slot 1, setup's saved settings, main's sound set-up, a
# saved game and a recording over the sample's, kelvar's high scores and an
# installation. Fails when a play leaves less than that. The suite run after it
# shows that the tests take only the generated sample (build/sample).
# usage: scripts/play_in_data.sh [BUILD]   (default: build; programs and sample_data built)
# The plays are scripted for the data as generated: to play again,
#   rm -rf build/data && cmake --build build --target sample_data
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
data=$build/data
if ! diff -rq "$build/sample" "$data" >/dev/null; then
  echo "$data is not as generated: the plays are scripted for a fresh one" >&2
  echo "(rm -rf $data && cmake --build $build --target sample_data)" >&2
  exit 2
fi
scripts=$(mktemp -d)
trap 'rm -rf "$scripts"' EXIT

# play FOLDER PROGRAM EXIT_CODE SCRIPT [ARGS...]: a headless run in data/FOLDER
# under the input script given as text, ending with EXIT_CODE.
play() {
  local folder=$1 program=$2 want=$3 script=$4
  shift 4
  printf '%s' "$script" >"$scripts/$folder.txt"
  local rc=0
  (cd "$data/$folder" && "$build/bin/$program" --headless --time-limit 300 --script "$scripts/$folder.txt" "$@") \
    >"$scripts/out" 2>&1 || rc=$?
  if [ "$rc" != "$want" ]; then
    echo "$program in $data/$folder ended with $rc, not $want:" >&2
    cat "$scripts/out" >&2
    exit 1
  fi
}

# left FOLDER PATH...: each path is in data/FOLDER, in any case of letters.
left() {
  local folder=$1
  shift
  for f in "$@"; do
    [ -n "$(cd "$data/$folder" && find . -ipath "./$f" -print -quit)" ] ||
      { echo "the play in $data/$folder left no $f" >&2; exit 1; }
  done
}

# changed FOLDER FILE: data/FOLDER/FILE is no longer the generated one.
changed() {
  cmp -s "$build/sample/$1/$2" "$data/$1/$2" && { echo "the play left $data/$1/$2 as generated" >&2; exit 1; }
  return 0
}

# The README's examples, as written there.
grep -E '^cd build/data/[a-z]+ +&& .*--headless' "$repo/README.md" | while read -r line; do
  line=${line%%#*}
  line=${line/cd build\//cd $build/}
  line=${line//..\/..\/..\/examples\//$repo/examples/}
  (eval "$line") >"$scripts/out" 2>&1 || true
done
left setup setup-menu.txt setup-settings.txt
left install install-menu.txt install-done.txt
left kelvar kelvar-title.png kelvar-round.png
left ztxb ztxb-demo.png ztxb-end.txt

# ztxb: the first puzzle by its hidden step, a piece placed, the game saved
# into slot 1 as MINE, and out through the question and the goodbye screens.
play ztxb ztxb 0 "at 3.0 key Escape
at 6.0 keydown LeftCtrl
after 0.05 keydown LeftAlt
after 0.05 keydown n
after 2 keyup n
after 0.05 keyup LeftAlt
after 0.05 keyup LeftCtrl
at 31 mouse 160 60 right
at 34 key o
at 36 key s
at 37 key Return
at 39 key 1
at 40 key Return
at 41 type \"MINE\"
at 43 key Return
at 46 key Escape
at 50 key Escape
after 1 key y
after 0.5 key Return
after 8 key Return
after 1 key Return
after 1 key Return
after 1 key Return
"
left ztxb SAVE1.ZTX SAVENAME.ZTX

# setup: English; the Sound Blaster as the sound card (the top of the list),
# each of its questions answered as offered; then "Save and quit".
play setup setup 0 "wait-text \"Deutsch\" 10
key Return
wait-text \"Main menu\" 20
after 0.5 key Return
wait-text \"Sound device\" 10
$(for i in $(seq 12); do echo "after 0.1 key Up"; done)
$(for i in $(seq 7); do echo "after 1 key Return"; done)
wait-text \"Main menu\" 10
after 0.5 key Down
key Down
key Down
key Down
key Down
key Return
after 2 quit
"
left setup PARAM.CFG SDRIVE.CFG
grep -q "wave=blaster" "$data/setup/SDRIVE.CFG" || { echo "setup saved no Sound Blaster" >&2; exit 1; }

# kelvar: one player, CORVAN, against the ladder's first opponent: in each
# round a shot, then walking in and punching. The computer wins, and the
# player's 1000 points put PLAYER ONE on the high-score table.
kelvar_script=$(awk 'function f(s, k) { return s + 0.0225 + 0.045 * k }
  function key(t, what) { n++; at[n] = t; ev[n] = what }
  function round(s, end,   i, k, held, name) {
    m = 0
    k = 10
    split(f(s,k) " keydown Down;" f(s,k+2) " keydown Left;" f(s,k+4) " keyup Down;" f(s,k+6) " keyup Left;" \
          f(s,k+6) " keydown Period;" f(s,k+8) " keyup Period", shot, ";")
    for (i = 1; i <= 6; i++) { m++; rk[m] = shot[i] }
    for (k = 60; k < 600; k += 16) {
      m++; rk[m] = f(s,k) " keydown Left"; m++; rk[m] = f(s,k+6) " keyup Left"
      m++; rk[m] = f(s,k+6) " keydown Period"; m++; rk[m] = f(s,k+9) " keyup Period"
    }
    for (i = 1; i <= m; i++) {
      split(rk[i], w, " ")
      if (w[1] >= end - 0.04) continue
      key(w[1], w[2] " " w[3])
      if (w[2] == "keydown") held[w[3]] = 1; else delete held[w[3]]
    }
    for (name in held) key(end - 0.05, "keyup " name)
  }
  BEGIN {
    key(3.0, "key Return"); key(3.5, "key Down"); key(3.6, "key Return")
    round(3.909, 13.329); round(13.61, 21.217)
    key(29.5, "type \"PLAYER ONE\""); key(32.1, "key Return"); key(33.5, "key Space"); key(34.5, "key Escape")
    for (i = 1; i <= n; i++) printf "%d at %.4f %s\n", i, at[i], ev[i]
  }' | sort -k3,3n -k1,1n | cut -d' ' -f2-)
play kelvar kelvar 1 "$kelvar_script"
grep -qa "PLAYER ONE" "$(find "$data/kelvar" -maxdepth 1 -iname hiscores.dat)" ||
  { echo "kelvar's high scores have no PLAYER ONE" >&2; exit 1; }

# install: a full installation into C:\VANTLE, drive C: a folder beside the medium.
mkdir -p "$data/install/C"
play install install 0 "$(cat "$repo/examples/install-full.txt")" --drive "C=$data/install/C"
left install C/VANTLE/README.TXT C/VANTLE/SETUP.LID

# main, drive C: its own data folder: the first run's sound set-up (Sound
# Blaster 16, Adlib FM, 220, 5, 1, yes), a game saved into slot 2, quit; then
# a flight recorded with Alt+R over the sample's recording.
play main main 0 "at 1.5 mouse 300 190 none
at 2 mouse 80 84 left
at 2.5 mouse 80 72 left
at 3 mouse 80 66 left
at 3.5 mouse 80 78 left
at 4 mouse 80 72 left
at 4.5 mouse 80 66 left
at 5 mouse 290 130 left
at 6 mouse 160 100 left
at 7.5 mouse 230 20 left
at 8.5 mouse 230 55 left
at 10 mouse 74 110 left
at 11.5 mouse 60 180 left
at 13 mouse 74 110 left
" --drive "C=$data/main" -- -level 2
left main VORLAN.CD/SNDSETUP.INF VORLAN.CD/SNDSETUP.DAT VORLAN.CD/SAVE/VORLAN01.GAM
play main main 0 "at 1 mouse 160 100 none
at 1.5 key LeftAlt+r
at 2 mouse 230 80 none
at 4 mouse 100 130 none
at 6 key LeftShift+q
" -- -custom -level 0
changed main MOVIE/MVI00000.DAT
echo "played and saved in $data: $(diff -rq "$build/sample" "$data" | wc -l) differences from the generated sample"
