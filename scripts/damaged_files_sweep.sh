#!/usr/bin/env bash
# The damaged-file sweep: every data file of every program, and every file a
# program writes and reads back (main's set-up, save slots, intro marker,
# recordings and table cache on drive C: and in its folder, ztxb's saves,
# setup's settings), damaged one way at a time under a headless run of the
# program that walks the way that reads it. Data files are emptied, cut to
# half, flipped in a few bytes, replaced by random bytes, replaced by a folder
# or made unreadable; saved files also lengthened and found beside the copies
# an interrupted replace leaves (a fresh copy cut short, the file moved aside)
# and, for the files saved together, beside a commit record whole or cut.
#
# A run passes when the program ends by itself, as its user would end it,
# with no crash, no platform failure (exit code 126), no sanitizer report and
# no temporary folder left behind. A run that reaches its time limit (124) or
# whose script gives up waiting (125) fails: the script's way through did not
# end the program, so the damage was never really met. Each program's way
# through also runs on undamaged files (the case "- none"), where it must end
# as the program ends normally. Meant for the sanitizer build (make sweep); a
# failing case keeps its folder under the report folder, damaged file and
# output included.
#
# usage: scripts/damaged_files_sweep.sh [-j JOBS] [-p "main ztxb"] [-d "empty half"] [-f REGEX] [-q] [-o DIR] [-s DATA] BUILD
#        scripts/damaged_files_sweep.sh -t [-p "main ztxb"] [other options]
#   -p  programs (default all five)      -d  damages (default all)
#   -o  report folder (default BUILD/sweep)
#   -q  quick: one data file, and one saved file of each place saved to
#       (drive C:, each folder of the program's own); main's recording's
#       moves cut to half too
#   -f  only the files whose path matches the extended regular expression
#   -s  the sample data (default BUILD/sample, as the generators made it)
#   -t  only print the build targets the programs' runs need (each program,
#       main's hash-logging twin, each program's sample) and end; make sweep
#       builds these and nothing else
set -u
# Names sorted alike on every host, so a pass takes the same files everywhere.
export LC_ALL=C
jobs=$(nproc)
programs="main setup install ztxb kelvar"
all_damages="empty half flipped random longer folder unreadable fresh moved old record record-cut"
damages=$all_damages
quick=0
out=""
data=""
only=""
targets_only=0
while getopts "j:p:d:f:qo:s:t" o; do
  case $o in
    j) jobs=$OPTARG ;;
    p) programs=$OPTARG ;;
    d) damages=$OPTARG ;;
    f) only=$OPTARG ;;
    q) quick=1 ;;
    o) out=$OPTARG ;;
    s) data=$OPTARG ;;
    t) targets_only=1 ;;
    *) sed -n '/^# usage/,/^#       builds these/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $targets_only = 1 ]; then
  for p in $programs; do
    case $p in
      main) echo main main_hashlog ;;
      install) echo install_program ;;
      setup|ztxb|kelvar) echo "$p" ;;
      *) echo "there is no program \"$p\"; -p takes: main setup install ztxb kelvar" >&2; exit 2 ;;
    esac
    echo "${p}_sample"
  done
  exit 0
fi
[ $# -eq 1 ] || { echo "usage: $0 [-j JOBS] [-p PROGRAMS] [-d DAMAGES] [-f REGEX] [-q] [-o DIR] [-s DATA] BUILD" >&2; exit 2; }
build=$(cd "$1" && pwd) || exit 2
data=$(cd "${data:-$build/sample}" && pwd) || exit 2
out=${out:-$build/sweep}
rm -rf "$out"
mkdir -p "$out/failed"
# The runs go into other folders; a report folder given relative stays where it was meant.
out=$(cd "$out" && pwd)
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

# How each program ends when its way through goes as planned.
normal_exit() { case $1 in kelvar) echo 1 ;; *) echo 0 ;; esac; }

# main's last resort, after the planned way, for a damage that changed the
# way (a menu whose mask is gone answers no pointer): whatever screen it
# stopped on, F1 leaves a flight, Escape a dialog or a list; then the quit
# item by Tab from no item (the top left corner is none), its question
# answered yes by Return.
main_way_out() {
  local t=$1
  printf 'at %s key F1\n' "$t"
  printf 'at %s key Escape\nat %s key Escape\n' "$((t + 2))" "$((t + 3))"
  printf 'at %s mouse 0 0 none\n' "$((t + 4))"
  printf 'at %s.%s key Tab\n' "$((t + 4))" 3 "$((t + 4))" 6 "$((t + 4))" 9
  printf 'at %s key Return\nat %s.5 key Return\n' "$((t + 6))" "$((t + 7))"
  printf 'at %s key F1\n' "$((t + 12))"
}

# ztxb's ways: the title, the demonstration left by its quit button, the
# goodbye screens; with a save, its load from the menu of the first puzzle
# and a save again into the same slot, then the menu's quit.
ztxb_to_first_puzzle='at 3.0 key Escape
at 6.0 keydown LeftCtrl
after 0.05 keydown LeftAlt
after 0.05 keydown n
after 2 keyup n
after 0.05 keyup LeftAlt
after 0.05 keyup LeftCtrl'
ztxb_answer_yes='after 1 key y
after 0.5 key Return
after 8 key Return
after 1 key Return
after 1 key Return
after 1 key Return'

# Prepares the copy of a program's files, writes its script to $game/sweep.txt
# and prints the host options of its run, one a line. $drive is the folder
# of drive C: when the case brings one (main's saved files), else empty.
prepare() {
  local program=$1 game=$2 file=$3 drive=$4
  local drive_option=()
  [ -n "$drive" ] && drive_option=(--drive "C=$drive")
  case $program in
    main)
      # The results' files are read only after a won level: main_hashlog
      # places a world that is won when the level is left.
      case $file in
        data/screens/pperf.*|data/screens/sfont2.*)
          {
            cat <<'EOF'
at 2.0 key Escape
at 3.5 mouse 160 100 left
at 5.0 mouse 60 104 left
at 16.0 key Escape
at 22.0 mouse 160 100 left
at 24.0 mouse 60 180 left
at 25.5 mouse 74 110 left
EOF
            main_way_out 28
          } >"$game/sweep.txt"
          printf '%s\n' --via main_hashlog 4 --hash-log "$game/hash.log" --world winner \
            --time-limit 50 --script "$game/sweep.txt" -- -level 1
          return ;;
        [Mm][Oo][Vv][Ii][Ee]/*)
          # Recording 0 is played by the menu left alone, at its third step
          # (40 s of idling each, some 143 s in), and the menu comes back
          # after it. The menu's picture is taken before the cycle and again
          # while it should be back; a replay that went on live, or that ran
          # past the second picture, shows something else there (screen_check).
          { printf 'at 2.0 key Escape\nat 3.5 mouse 160 100 left\nat 20 screenshot menu-before.bin\n'
            printf 'at 169 screenshot menu-after.bin\nat 170 mouse 60 180 left\nat 171.5 mouse 74 110 left\n'
            main_way_out 175; } >"$game/sweep.txt"
          printf '%s\n' --time-limit 200 --script "$game/sweep.txt" "${drive_option[@]}" -- -level 0
          return ;;
      esac
      # A first run (or, with drive C: brought along, a later one): the
      # set-up screen left as it is, the demonstration information, slot 2
      # loaded from the load list (a notice it cannot be is closed by a
      # click on nothing), the name dialog over the scroll, the quit dialog
      # answered no, then yes.
      {
        cat <<'EOF'
at 2.0 key Escape
at 3.5 mouse 160 100 left
at 5.0 mouse 230 55 left
at 6.0 mouse 230 55 left
at 7.5 mouse 300 190 left
at 9.0 mouse 60 142 left
at 10.0 type "Sweep"
at 11.0 key Return
at 11.5 type "Sw"
at 12.0 key Return
at 13.0 mouse 60 180 left
at 14.5 mouse 245 110 left
at 16.0 mouse 60 180 left
at 17.5 mouse 74 110 left
EOF
        main_way_out 20
      } >"$game/sweep.txt"
      printf '%s\n' --time-limit 40 --script "$game/sweep.txt" "${drive_option[@]}" ;;
    setup)
      [ -e "$game/param.cfg" ] || setup_settings "$game"
      # The UltraSound's MIDI set is read when the library starts on the board.
      local sound=()
      if [ "${file%%/*}" = ULTRASND ]; then
        patch_bytes "$game/param.cfg" 24 'D'
        printf 'ultrasnd=240,1,1,11,7\r\nultradir=d:\\ultrasnd\r\nultramid=-c-l-m110\r\nfmspeed=128\r\n16bit=1\r\nmidi=gravis\r\nwave=gravis\r\n' >"$game/sdrive.cfg"
        sound=(--sound gus)
      fi
      # The language, a key for a notice a damaged file may bring (none
      # comes with whole files, and the main menu takes no F12), the sound
      # test's WAV and MIDI, the quit question answered yes; then, for a
      # damage that changed the way, Escape and yes again, and Enter for a
      # notice that settings could not be saved. Timed, not waited
      # for: a wait that gives up would stop the run on a screen the damage
      # brought, where the program was never made to end.
      cat >"$game/sweep.txt" <<'EOF'
at 0.5 key Return
at 3.0 key F12
at 4.0 key Down
at 4.2 key Down
at 4.4 key Down
at 4.6 key Return
at 7.0 key Return
at 9.0 key Return
at 9.5 key Down
at 9.7 key Return
at 11.2 key Return
at 11.7 key Escape
at 13.0 key Escape
at 13.5 type "y"
at 16.0 key Return
at 17.0 key Escape
at 17.5 type "y"
at 19.0 key Escape
at 19.5 type "y"
at 21.0 key Return
at 22.0 key Escape
at 22.5 type "y"
at 24.0 key Return
EOF
      printf '%s\n' --time-limit 40 --script "$game/sweep.txt" "${sound[@]}" ;;
    install)
      # The full installation: English, the full installation, the folder
      # offered, its end answered after a while (it is done in a few
      # seconds). Timed, not waited for: a damaged SETUP.LID brings its
      # notice in place of the menu, and a damaged archive notices and the
      # menu again; Escape closes a notice, cancels the folder prompt,
      # leaves the menu, and "y" answers a question, whichever comes.
      { printf 'at 1 key Return\nat 3 key Return\nat 5 key Return\nat 17 key Return\n'
        printf 'after 2 key Escape\nafter 1 type "y"\n%.0s' 1 2 3 4
      } >"$game/sweep.txt"
      printf '%s\n' --time-limit 60 --script "$game/sweep.txt" ;;
    ztxb)
      case ${file^^} in
        SAVE*.ZTX|TMP\$\$\$.ZTX)
          { echo "$ztxb_to_first_puzzle"
            printf 'at 31 key o\nat 33 key l\nat 34 key Return\nat 36 key 2\nat 37 key Return\nat 37.3 key o\n'
            printf 'at 47 key s\nat 48 key Return\nat 50 key 2\nat 51 key Return\nat 52 type "SWEEP"\nat 54 key Return\n'
            printf 'at 57 key q\nat 58 key Return\n'
            echo "$ztxb_answer_yes"
            # A slot that cannot be loaded keeps its dialog open: Escape
            # leaves it for the puzzle, which is quit as above.
            printf 'at 72 key Escape\nat 74 key q\nat 75 key Return\n'
            echo "$ztxb_answer_yes"; } >"$game/sweep.txt"
          printf '%s\n' --time-limit 110 --script "$game/sweep.txt" ;;
        *)
          # The title waits for a key; the demonstration's quit button, yes,
          # and the goodbye screens.
          printf 'at 3.0 key Escape\nat 14.0 mouse 10 70 left\nafter 1 mouse 10 70 left\nafter 1 mouse 10 70 left\n' >"$game/sweep.txt"
          printf 'after 8 key Return\nafter 1 key Return\nafter 1 key Return\nafter 1 key Return\n' >>"$game/sweep.txt"
          printf '%s\n' --time-limit 40 --script "$game/sweep.txt" ;;
      esac ;;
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

# What a run's pictures must show, beyond its ending: empty when they show
# it, else why not. main's recording cases: the menu back before the quit
# keys, its picture the one it showed before its attract cycle (but for its
# turning globe: a tenth of the picture may differ; one of the cycle's cards
# or a flight differs in most of it).
screen_check() {
  local program=$1 file=$2 game=$3
  case $program:$file in
    main:[Mm][Oo][Vv][Ii][Ee]/*)
      local before=$game/menu-before.bin after=$game/menu-after.bin size differ
      [ -s "$before" ] || { echo "the menu never showed"; return; }
      [ -s "$after" ] || { echo "it ended before the menu was to be back"; return; }
      size=$(stat -c %s "$before")
      [ "$(stat -c %s "$after")" = "$size" ] || { echo "the menu did not come back: another mode on screen"; return; }
      differ=$(cmp -l "$before" "$after" | wc -l)
      [ $((differ * 10)) -le "$size" ] ||
        echo "the menu did not come back: the replay went on (live?), $differ of $size bytes of the picture differ" ;;
  esac
}

# --- what the programs write and read back --------------------------------------

# A program's files after runs that write what it saves, in $out/seed/PROGRAM
# (game: its folder; c: its drive C:), made once before the cases. main sets
# up its sound, saves a game into slot 2 and records recording 0; ztxb saves
# a half-solved first puzzle into slot 2. setup's settings are made with
# each case's copy.
make_seed() {
  local program=$1 seed=$out/seed/$1
  mkdir -p "$seed/c" "$seed/tmp"
  cp -r "$data/$program" "$seed/game"
  local run=(env TMPDIR="$seed/tmp" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$build/bin/$program" --headless)
  case $program in
    main)
      # Soundblaster 16, Adlib fm, 220, 5, 1, yes; then the save.
      printf '%s\n' 'at 1.5 mouse 300 190 none' 'at 2 mouse 80 84 left' 'at 2.5 mouse 80 72 left' \
        'at 3 mouse 80 66 left' 'at 3.5 mouse 80 78 left' 'at 4 mouse 80 72 left' 'at 4.5 mouse 80 66 left' \
        'at 5 mouse 290 130 left' 'at 6 mouse 160 100 left' 'at 8 mouse 230 20 left' 'at 9 mouse 230 55 left' \
        'at 10.5 mouse 74 110 left' 'at 12 mouse 60 180 left' 'at 13.5 mouse 74 110 left' >"$seed/first.txt"
      printf '%s\n' 'at 1 mouse 160 100 none' 'at 1.5 key LeftAlt+r' 'at 2 mouse 230 80 none' \
        'at 3.5 key LeftShift+q' >"$seed/record.txt"
      (cd "$seed/game" && "${run[@]}" --drive "C=$seed/c" --time-limit 30 --script "$seed/first.txt" &&
        "${run[@]}" --drive "C=$seed/c" --time-limit 30 --script "$seed/record.txt" -- -custom -level 0) \
        >"$seed/output.txt" 2>&1 || return 1
      [ -s "$seed/c/VORLAN.CD/SAVE/VORLAN01.GAM" ] && [ -d "$seed/game/MOVIE" ] ;;
    ztxb)
      { echo "$ztxb_to_first_puzzle"
        printf 'at 31 mouse 160 60 right\nat 34 key o\nat 36 key s\nat 37 key Return\nat 39 key 2\n'
        printf 'at 40 key Return\nat 41 type "HALF 2"\nat 43 key Return\nat 46 key Escape\nat 50 key Escape\n'
        echo "$ztxb_answer_yes"; } >"$seed/save.txt"
      (cd "$seed/game" && "${run[@]}" --time-limit 90 --script "$seed/save.txt") >"$seed/output.txt" 2>&1 || return 1
      [ -s "$seed/game/SAVE2.ZTX" ] ;;
  esac
}

# The files a program writes and reads back, one a line: those in its folder
# after the seed runs that were not among its data, and those on drive C:
# as "C:PATH"; setup's settings, which each case makes.
saved_files() {
  local program=$1 seed=$out/seed/$1
  case $program in
    setup) printf '%s\n' param.cfg sdrive.cfg ;;
    # Rewritten over their sample: ztxb's settings, main's table cache.
    ztxb) echo CONFIG.DAT ;;&
    main) echo data/tables.dat ;;&
    main|ztxb)
      # The recording in movie/ is among the sample data too; the seed
      # runs record over it.
      (cd "$seed/game" && find . -type f ! -name '*.txt' ! -name '*.log' | sed 's|^\./||' | sort) |
        while IFS= read -r f; do
          [ -e "$data/$program/$f" ] && [[ ${f^^} != MOVIE/* ]] || echo "$f"
        done
      [ -d "$seed/c" ] && (cd "$seed/c" && find . -type f | sed 's|^\./|C:|' | sort) ;;
  esac
}

# The files saved together with FILE when it is the first of them (the one
# whose name the commit record takes), one a line, as FILE is given, each
# with "|" and the name the program writes for it in the record.
unit_of() {
  local program=$1 file=$2 dir=${2%/*} base=${2##*/}
  [ "$dir" = "$file" ] && dir="" || dir="$dir/"
  case $program:${base^^} in
    main:SNDSETUP.INF)
      printf '%s\n' "$file|c:\\vorlan.cd\\sndsetup.inf" "${dir}SNDSETUP.DAT|c:\\vorlan.cd\\sndsetup.dat" ;;
    main:GAM[0-9][0-9][0-9][0-9][0-9].DAT)
      local n=${base:3:5}
      printf '%s\n' "$file|movie/gam$n.dat" "${dir}MAP$n.DAT|movie/map$n.dat" "${dir}MVI$n.DAT|movie/mvi$n.dat" ;;
    ztxb:SAVENAME.ZTX) printf '%s\n' "$file|SAVENAME.ZTX" "${dir}SAVE2.ZTX|SAVE2.ZTX" ;;
    setup:PARAM.CFG) printf '%s\n' "$file|param.cfg" "${dir}sdrive.cfg|sdrive.cfg" ;;
  esac
}

# --- the damages ---------------------------------------------------------------

# A number from the case's name, so that each case damages the same bytes every time.
case_seed() { printf '%s' "$1" | cksum | cut -d' ' -f1; }

# The name of the copy an interrupted replace leaves beside NAME: the first
# letter of its extension replaced by $ (the fresh copy), ~ (the old one) or
# ! (the commit record of files saved together); ".$" and so on without one.
copy_name() {
  local path=$1 mark=$2 dir="" base=$1
  case $path in */*) dir=${path%/*}/ base=${path##*/} ;; esac
  case $base in
    *.?*) echo "$dir${base%.*}.$mark${base##*.}" | sed "s/\.$mark./.$mark/" ;;
    *.) echo "$dir$base$mark" ;;
    *) echo "$dir$base.$mark" ;;
  esac
}

# Random bytes as many as asked, from a generator seeded by the case.
random_bytes() {
  local size=$1 seed=$2
  head -c "$size" /dev/zero | openssl enc -aes-128-ctr -K "$(printf '%032x' "$seed")" -iv 0 -nosalt 2>/dev/null ||
    head -c "$size" /dev/urandom
}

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
      # As long as the file was.
      random_bytes "$size" "$seed" >"$path.new"
      mv "$path.new" "$path" ;;
    longer) random_bytes 4096 "$seed" >>"$path" ;;
    folder) rm -f "$path" && mkdir "$path" ;;
    unreadable) chmod 000 "$path" ;;
    # A replace cut short: the fresh copy half written beside the file.
    fresh) head -c $((size / 2)) "$path" >"$(copy_name "$path" '$')" ;;
    # Cut between its moves: the file moved aside, a fresh copy (cut short
    # though it was committed) beside it.
    moved) head -c $((size / 2)) "$path" >"$(copy_name "$path" '$')" && mv "$path" "$(copy_name "$path" '~')" ;;
    # Cut while a move back was undone: only the old copy.
    old) mv "$path" "$(copy_name "$path" '~')" ;;
  esac
}

# Files saved together, cut after their fresh copies: each fresh copy random
# bytes as long as its file, and the commit record listing them as the
# program names them, whole, or cut short. The arguments after the first two
# are unit_of's lines.
damage_unit() {
  local how=$1 seed=$2 line path record="" names=()
  shift 2
  for line in "$@"; do
    path=${line%%|*}
    names+=("${line#*|}")
    [ -n "$record" ] || record=$(copy_name "$path" '!')
    [ -e "$path" ] || continue
    random_bytes "$(stat -c %s "$path")" "$seed" >"$(copy_name "$path" '$')"
    seed=$((seed + 1))
  done
  case $how in
    record) printf '%s\n' "${names[@]}" '*' >"$record" ;;
    record-cut) printf '%s\n' "${names[@]}" | head -c 10 >"$record" ;;
  esac
}

# --- one case ------------------------------------------------------------------

run_case() {
  local program=$1 file=$2 how=$3
  local id="$program/${file//\//_}/$how"
  local work
  work=$(mktemp -d "$out/run.XXXXXX")
  local game=$work/game drive=""
  mkdir -p "$work/tmp"
  local seed=$out/seed/$program
  # A saved file is damaged in the state the seed runs left; a data file
  # meets a first run, as the sample data stands.
  if [ "$how" != none ] && [ -d "$seed" ] && saved_files "$program" | grep -qxF "$file"; then
    cp -r "$seed/game" "$game"
    if [ -d "$seed/c" ]; then
      drive=$work/c
      cp -r "$seed/c" "$drive"
    fi
  else
    cp -r "$data/$program" "$game"
  fi
  local -a options
  mapfile -t options < <(prepare "$program" "$game" "$file" "$drive")
  # "--via EXE N" first: another executable of the build, with N options of
  # its own before the host's.
  local exe=$program
  local -a own=()
  if [ "${options[0]:-}" = --via ]; then
    exe=${options[1]}
    own=("${options[@]:3:${options[2]}}")
    options=("${options[@]:$((3 + options[2]))}")
  fi
  if [ "$how" != none ]; then
    local target=$game/$file
    [ "${file:0:2}" = C: ] && target=$drive/${file:2}
    [ -e "$target" ] || { rm -rf "$work"; return 0; }
    case $how in
      record|record-cut)
        local -a unit
        mapfile -t unit < <(unit_of "$program" "$target")
        [ ${#unit[@]} -gt 0 ] || { rm -rf "$work"; return 0; }
        damage_unit "$how" "$(case_seed "$id")" "${unit[@]}" ;;
      *) damage "$how" "$target" "$(case_seed "$id")" ;;
    esac
  fi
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
  elif [ $rc -eq 124 ]; then
    why="ran to its time limit: its way through never ended it"
  elif [ $rc -eq 125 ]; then
    why="stopped by the watchdog or a script wait: its way through never ended it"
  elif [ "$how" = none ] && [ "$rc" != "$(normal_exit "$program")" ]; then
    why="undamaged, it did not end as it should"
  elif [ -n "$(ls -A "$work/tmp")" ]; then
    why="temporary files left behind"
  else
    why=$(screen_check "$program" "$file" "$game")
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
export -f run_case prepare screen_check damage damage_unit copy_name random_bytes case_seed patch_bytes setup_settings \
  normal_exit main_way_out saved_files unit_of
export build data out unreadable_prefix_text ztxb_to_first_puzzle ztxb_answer_yes

# --- the cases -------------------------------------------------------------------

for p in $programs; do
  case $p in
    main|ztxb)
      make_seed "$p" || { echo "the runs that save $p's files failed: $out/seed/$p/output.txt" >&2; exit 1; } ;;
  esac
done

data_damages="empty half flipped random folder unreadable"
saved_damages="empty half flipped random longer folder unreadable fresh moved old"
unit_damages="record record-cut"
# What -d leaves of a list.
chosen() {
  local d out=""
  for d in $1; do [[ " $damages " == *" $d "* ]] && out="$out $d"; done
  echo "$out"
}

cases=$out/cases.txt
: >"$cases"
for p in $programs; do
  echo "$p - none" >>"$cases"
  files=$( (cd "$data/$p" && find . -type f | sed 's|^\./||' | sort) )
  saved=$(saved_files "$p")
  all_saved=$saved
  if [ -n "$only" ]; then
    files=$(echo "$files" | grep -E -- "$only")
    saved=$(echo "$saved" | grep -E -- "$only")
  fi
  matching_saved=$saved
  if [ $quick = 1 ]; then
    # The first data file the program only reads, and one saved file of each
    # place it saves to: drive C:, and each folder of its own (main's data/
    # and movie/, the top folder); of a place's files, the first of files
    # saved together when there are such, so their commit record is damaged
    # too.
    files=$(grep -vxF -f <(echo "$all_saved") <<<"$files" | head -n 1)
    saved=$(for f in $saved; do echo "$([ -n "$(unit_of "$p" "$f")" ] && echo 0 || echo 1) $f"; done |
      sort -s -k1,1 | cut -d' ' -f2- |
      awk '{ p = /^C:/ ? "C:" : index($0, "/") ? substr($0, 1, index($0, "/")) : "." }
           !(p in seen) { seen[p]; print }')
  fi
  for f in $files; do
    # A data file the program also saves is swept as a saved file.
    grep -qxF -- "$f" <<<"$all_saved" && continue
    for d in $(chosen "$data_damages"); do echo "$p $f $d" >>"$cases"; done
  done
  for f in $saved; do
    for d in $(chosen "$saved_damages"); do echo "$p $f $d" >>"$cases"; done
    if [ -n "$(unit_of "$p" "$f")" ]; then
      for d in $(chosen "$unit_damages"); do echo "$p $f $d" >>"$cases"; done
    fi
  done
  if [ $quick = 1 ] && [ "$p" = main ]; then
    # main's recording's moves cut to half too: only moves cut short bring
    # a replay to the end of its data before its stop, where it must end,
    # not play on live. The snapshot's cases never get there.
    for f in $(grep -ixE 'movie/mvi00000\.dat' <<<"$matching_saved"); do
      for d in $(chosen half); do echo "$p $f $d" >>"$cases"; done
    done
  fi
done

echo "$(wc -l <"$cases") cases, $jobs at a time; report in $out"
xargs -P "$jobs" -L 1 bash -c 'unreadable_prefix=($unreadable_prefix_text); run_case "$@"' _ <"$cases" |
  tee "$out/results.txt" | grep -v '^ok' || true
total=$(wc -l <"$out/results.txt")
failed=$(grep -c '^FAIL' "$out/results.txt")
echo "$total runs, $failed failed"
[ "$failed" -eq 0 ]
