#!/usr/bin/env bash
# The damaged-file sweep: every data file of every program, damaged one way at
# a time (emptied, cut to half, bytes flipped, random bytes, a folder in its
# place, unreadable), under a headless run of the program that walks the way
# that reads it. A run passes when it ends by itself, at its time limit or at
# a script wait, with no crash, no platform failure (exit code 126), no
# sanitizer report and no temporary folder left behind. Meant for the
# sanitizer build (make sweep); a failing case keeps its folder under the
# report folder, damaged file and output included.
#
# usage: scripts/damaged_files_sweep.sh [-j JOBS] [-p "main ztxb"] [-d "empty half"] [-q] [-o DIR] [-s DATA] BUILD
#   -p  programs (default all five)      -d  damages (default all six)
#   -q  one file of each program only    -o  report folder (default BUILD/sweep)
#   -s  the sample data (default BUILD/data)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
programs="main setup install ztxb kelvar"
damages="empty half flipped random folder unreadable"
quick=0
out=""
data=""
while getopts "j:p:d:qo:s:" o; do
  case $o in
    j) jobs=$OPTARG ;;
    p) programs=$OPTARG ;;
    d) damages=$OPTARG ;;
    q) quick=1 ;;
    o) out=$OPTARG ;;
    s) data=$OPTARG ;;
    *) sed -n '/^# usage/,/^#   -s/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "usage: $0 [-j JOBS] [-p PROGRAMS] [-d DAMAGES] [-q] [-o DIR] [-s DATA] BUILD" >&2; exit 2; }
build=$(cd "$1" && pwd) || exit 2
data=$(cd "${data:-$build/data}" && pwd) || exit 2
out=${out:-$build/sweep}
rm -rf "$out"
mkdir -p "$out/failed"
for p in $programs; do
  [ -x "$build/bin/$p" ] || { echo "$build has no bin/$p (build the programs there)" >&2; exit 2; }
  [ -d "$data/$p" ] || { echo "$data has no $p (build sample_data)" >&2; exit 2; }
done

# As root a mode of 000 reads all the same; the run then goes without the
# capabilities that override it (when they cannot be given up, not at all).
unreadable_prefix=()
if [ "$(id -u)" = 0 ]; then
  if setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-all true 2>/dev/null; then
    unreadable_prefix=(setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-all)
  else
    damages=${damages/unreadable/}
    echo "note: running as root without the right to drop capabilities; no unreadable files" >&2
  fi
fi

# --- what each program is given and how it is driven -------------------------

# param.cfg as setup writes it (a Sound Blaster, keyboard control) and sdrive.cfg.
setup_settings() {
  local dir=$1
  head -c 572 /dev/zero >"$dir/param.cfg"
  patch_bytes "$dir/param.cfg" 0 '\001\001\110\120\113\115\070\035'
  patch_bytes "$dir/param.cfg" 8 "$(printf '\\377%.0s' $(seq 16))"
  patch_bytes "$dir/param.cfg" 24 'A'
  patch_bytes "$dir/param.cfg" 28 "$(printf '\\377%.0s' $(seq 24))"
  patch_bytes "$dir/param.cfg" 72 '\001\000\000\000\052'
  printf 'blaster=A220 I5 D1 H5 T6\r\nawe=0\r\nfmspeed=128\r\n16bit=1\r\nmidi=blaster\r\nwave=blaster\r\n' >"$dir/sdrive.cfg"
}

patch_bytes() {  # file offset printf-escaped-bytes
  printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# Prepares the copy of a program's data, writes its script to $2 and prints
# the host options of its run, one a line.
prepare() {
  local program=$1 game=$2 file=$3
  case $program in
    main)
      # The results' files are read only after a won level: main_hashlog
      # places a world that is won when the level is left.
      case $file in
        data/screens/pperf.*|data/screens/sfont2.*)
          cat >"$game/sweep.txt" <<'EOF'
at 2.0 key Escape
at 3.5 mouse 160 100 left
at 5.0 mouse 60 104 left
at 16.0 key Escape
at 22.0 mouse 160 100 left
at 24.0 mouse 60 180 left
at 25.5 mouse 74 110 left
EOF
          printf '%s\n' --via main_hashlog 4 --hash-log "$game/hash.log" --world winner \
            --time-limit 30 --script "$game/sweep.txt" -- -level 1
          return ;;
      esac
      # The recording is read when the menu, left alone, replays it as the
      # third step of its attract cycle.
      case $file in
        MOVIE/*)
          printf 'at 2.0 key Escape\nat 3.5 mouse 160 100 left\nat 5.0 mouse 300 190 none\n' >"$game/sweep.txt"
          printf '%s\n' --time-limit 175 --script "$game/sweep.txt"
          return ;;
      esac
      # A first run: the set-up screen left as it is, the demonstration
      # information, the name dialog over the scroll, the quit dialog
      # answered no, then yes.
      cat >"$game/sweep.txt" <<'EOF'
at 2.0 key Escape
at 3.5 mouse 160 100 left
at 5.0 mouse 60 142 left
at 6.0 type "Sweep"
at 7.0 key Return
at 7.5 type "Sw"
at 8.0 key Return
at 9.0 mouse 60 180 left
at 10.5 mouse 245 110 left
at 12.0 mouse 60 180 left
at 13.5 mouse 74 110 left
EOF
      printf '%s\n' --time-limit 20 --script "$game/sweep.txt" ;;
    setup)
      setup_settings "$game"
      # The UltraSound's MIDI set is read when the library starts on the board.
      local sound=()
      if [ "${file%%/*}" = ULTRASND ]; then
        patch_bytes "$game/param.cfg" 24 'D'
        printf 'ultrasnd=240,1,1,11,7\r\nultradir=d:\\ultrasnd\r\nultramid=-c-l-m110\r\nfmspeed=128\r\n16bit=1\r\nmidi=gravis\r\nwave=gravis\r\n' >"$game/sdrive.cfg"
        sound=(--sound gus)
      fi
      cat >"$game/sweep.txt" <<'EOF'
at 0.5 key Return
wait-text "Main menu" 20
after 0.2 key Down
after 0.2 key Down
after 0.2 key Down
after 0.2 key Return
wait-text "Play WAV" 20
after 0.5 key Return
after 2.0 key Return
after 0.5 key Down
after 0.2 key Return
after 1.5 key Return
after 0.5 key Escape
wait-text "Main menu" 10
after 0.5 key Escape
after 0.5 type "y"
EOF
      printf '%s\n' --time-limit 40 --script "$game/sweep.txt" "${sound[@]}" ;;
    install)
      cp "$here/examples/install-full.txt" "$game/sweep.txt"
      printf '%s\n' --time-limit 60 --script "$game/sweep.txt" ;;
    ztxb)
      # The title waits for a key; the last Escape leaves at the first play.
      printf 'at 3.0 key Escape\nat 6.0 key Escape\nat 9.0 key Escape\n' >"$game/sweep.txt"
      printf '%s\n' --time-limit 30 --script "$game/sweep.txt" ;;
    kelvar)
      # A fighter's own files are read when that fighter is chosen; the others
      # on the way through the information pages, the high scores and a round.
      local name=${file%%.*} n=0 fighter=-1 line
      while IFS= read -r line; do
        line=${line%$'\r'}
        [ "${line^^}" = "${name^^}" ] && fighter=$n
        n=$((n + 1))
      done <"$data/kelvar/PLAYERS.CHR"
      {
        if [ $fighter -ge 0 ]; then
          echo "at 3.0 key Return"
          if [ $fighter -eq 0 ]; then echo "after 0.3 key Up"; fi
          for ((i = 1; i < fighter; i++)); do echo "after 0.2 key Down"; done
          echo "after 0.5 key Return"
          echo "after 4.0 key Escape"
          echo "after 2.0 key Escape"
        else
          printf '%s\n' "at 3.0 key Down" "key Down" "key Down" "key Down" "key Return" \
            "after 1.0 key Space" "after 1.0 key Space" "after 1.0 key Space" "after 1.0 key Escape" \
            "after 1.0 key Down" "key Return" "after 1.5 key Space" "after 1.0 key Up" "key Up" "key Up" "key Up" \
            "after 0.5 key Return" "after 4.0 key Escape" "after 2.0 key Escape"
        fi
      } >"$game/sweep.txt"
      printf '%s\n' --time-limit 30 --script "$game/sweep.txt" ;;
  esac
}

# --- the damages ---------------------------------------------------------------

# A number from the case's name, so that each case damages the same bytes every time.
case_seed() { printf '%s' "$1" | cksum | cut -d' ' -f1; }

damage() {
  local how=$1 path=$2 seed=$3 size
  size=$(stat -c %s "$path")
  case $how in
    empty) : >"$path" ;;
    half) truncate -s $((size / 2)) "$path" ;;
    flipped)
      # A few bytes in every part of the file, each turned to its complement.
      local count=$((size / 512 + 4)) i at byte
      [ $count -gt 64 ] && count=64
      for ((i = 0; i < count && size > 0; i++)); do
        seed=$(((seed * 1103515245 + 12345) % 2147483648))
        at=$(((size * i / count + seed % (size / count + 1)) % size))
        byte=$(od -An -tu1 -j "$at" -N1 "$path" | tr -d ' ')
        patch_bytes "$path" "$at" "$(printf '\\%03o' $((255 - byte)))"
      done ;;
    random)
      # As long as the file was, from a generator seeded by the case.
      local key
      key=$(printf '%032x' "$seed")
      head -c "$size" /dev/zero | openssl enc -aes-128-ctr -K "$key" -iv 0 -nosalt 2>/dev/null >"$path.new" ||
        head -c "$size" /dev/urandom >"$path.new"
      mv "$path.new" "$path" ;;
    folder) rm -f "$path" && mkdir "$path" ;;
    unreadable) chmod 000 "$path" ;;
  esac
}

# --- one case ------------------------------------------------------------------

run_case() {
  local program=$1 file=$2 how=$3
  local id="$program/${file//\//_}/$how"
  local work
  work=$(mktemp -d "$out/run.XXXXXX")
  local game=$work/game
  mkdir -p "$work/tmp"
  cp -r "$data/$program" "$game"
  local -a options
  mapfile -t options < <(prepare "$program" "$game" "$file")
  # "--via EXE N" first: another executable of the build, with N options of
  # its own before the host's.
  local exe=$program
  local -a own=()
  if [ "${options[0]:-}" = --via ]; then
    exe=${options[1]}
    own=("${options[@]:3:${options[2]}}")
    options=("${options[@]:$((3 + options[2]))}")
  fi
  [ -e "$game/$file" ] || { rm -rf "$work"; return 0; }
  damage "$how" "$game/$file" "$(case_seed "$id")"
  local -a prefix=()
  [ "$how" = unreadable ] && prefix=("${unreadable_prefix[@]}")
  (cd "$game" && TMPDIR="$work/tmp" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy SDL_NO_SIGNAL_HANDLERS=1 \
    timeout -s KILL 300 "${prefix[@]}" "$build/bin/$exe" "${own[@]}" --headless "${options[@]}" \
    </dev/null >"$work/stdout" 2>"$work/stderr")
  local rc=$? why=""
  if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: [A-Za-z]*Sanitizer' "$work/stderr"; then
    why="sanitizer report"
  elif [ $rc -eq 126 ]; then
    why="platform failure"
  elif [ $rc -eq 137 ]; then
    why="no end within 300 s of host time"
  elif [ $rc -gt 128 ]; then
    why="killed by signal $((rc - 128))"
  elif [ -n "$(ls -A "$work/tmp")" ]; then
    why="temporary files left behind"
  fi
  if [ -n "$why" ]; then
    local keep="$out/failed/${id//\//.}"
    chmod -R u+rwX "$work"
    rm -rf "$keep"
    mv "$work" "$keep"
    echo "FAIL $id: $why (exit code $rc; $keep)"
  else
    chmod -R u+rwX "$work"
    rm -rf "$work"
    echo "ok   $id: exit code $rc"
  fi
}
unreadable_prefix_text="${unreadable_prefix[*]}"
export -f run_case prepare damage case_seed patch_bytes setup_settings
export build data out here unreadable_prefix_text

# --- the cases -------------------------------------------------------------------

cases=$out/cases.txt
: >"$cases"
for p in $programs; do
  files=$( (cd "$data/$p" && find . -type f | sed 's|^\./||' | sort) )
  [ "$p" = setup ] && files=$(printf '%s\nparam.cfg\nsdrive.cfg' "$files")
  [ $quick = 1 ] && files=$(echo "$files" | head -n 1)
  for f in $files; do
    for d in $damages; do echo "$p $f $d" >>"$cases"; done
  done
done

echo "$(wc -l <"$cases") cases, $jobs at a time; report in $out"
xargs -P "$jobs" -L 1 bash -c 'unreadable_prefix=($unreadable_prefix_text); run_case "$@"' _ <"$cases" |
  tee "$out/results.txt" | grep -v '^ok' || true
total=$(wc -l <"$out/results.txt")
failed=$(grep -c '^FAIL' "$out/results.txt")
echo "$total runs, $failed failed"
[ "$failed" -eq 0 ]
