#!/usr/bin/env bash
# The copy of a program's sample into its user's play folder, run as the build
# runs it, on folders of its own: a file the user changed survives a generator
# run again, a copy gone comes back, and a folder or an unreadable file in a
# generated file's place is passed by while the rest is copied.
# Usage: tools/check_sample_copy.sh SAMPLE_COPY [CMAKE]
set -uo pipefail
tool=$(realpath "$1") || exit 2
here=$(cd "$(dirname "$0")" && pwd)
cmake=${2:-cmake}
work=$(mktemp -d) || exit 2
trap 'chmod -R u+rwX "$work"; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL ($case_name): $*" >&2; failed=$((failed + 1)); }

# Every write below gets a time of its own, later than the last, so no two
# writes share a modification time however fast they follow each other.
clock=$(date +%s)
stamped() { clock=$((clock + 10)); touch -d "@$clock" "$1"; }

# gen PATH TEXT: the generator writes PATH of the sample. user PATH TEXT: the
# user writes PATH of the play folder.
gen() { mkdir -p "$(dirname "$sample/$1")"; printf '%s' "$2" >"$sample/$1"; stamped "$sample/$1"; }
user() { mkdir -p "$(dirname "$data/$1")"; printf '%s' "$2" >"$data/$1"; stamped "$data/$1"; }

# copy [PREFIX...]: the copy step as the build runs it; its output in $out. It
# must end with 0 whatever it finds in the play folder.
copy() {
  local rc=0
  out=$(timeout 60 "$@" "$tool" demo "$sample" "$data" "$record" 2>&1) || rc=$?
  [ "$rc" = 0 ] || fail "the copy ended with $rc: $out"
  if [ -n "$(find "$data" "$(dirname "$record")" -name '*.copying' -o -name '*.new' 2>/dev/null)" ]; then
    fail "a temporary file was left behind"
  fi
}

# has PATH TEXT: the play folder's PATH holds TEXT.
has() { [ "$(cat "$data/$1" 2>/dev/null)" = "$2" ] || fail "data/$1 holds '$(cat "$data/$1" 2>/dev/null)', not '$2'"; }
said() { grep -qF -- "$1" <<<"$out" || fail "the copy did not say '$1': '$out'"; }
silent() { [ -z "$out" ] || fail "the copy said '$out' with nothing to do"; }

# start NAME: a fresh sample, play folder and record for one case.
start() {
  case_name=$1
  sample=$work/$1/sample data=$work/$1/data record=$work/$1/record/demo_data.copied
  mkdir -p "$sample" "$(dirname "$record")"
}

# The build's own copy step (sample_data_copy), in a project of its own whose
# generator copies the files of in/ into its sample.
case_name=build
proj=$work/build
mkdir -p "$proj/in/MOVIE"
cat >"$proj/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(sample_copy_check NONE)
include($here/sample_data_copy.cmake)
set(in $proj/in)
set(sample \${CMAKE_BINARY_DIR}/sample)
add_custom_command(OUTPUT \${sample}/LEVEL.DAT \${sample}/MOVIE/MVI00000.DAT
  COMMAND \${CMAKE_COMMAND} -E copy_directory \${in} \${sample}
  DEPENDS \${in}/LEVEL.DAT \${in}/MOVIE/MVI00000.DAT)
add_custom_target(demo_gen DEPENDS \${sample}/LEVEL.DAT \${sample}/MOVIE/MVI00000.DAT)
sample_data_copy(demo SAMPLE \${sample} DATA \${CMAKE_BINARY_DIR}/data
  RECORD \${CMAKE_BINARY_DIR}/demo_data.copied TOOL $tool AFTER demo_gen)
add_custom_target(data ALL)
add_dependencies(data demo_data_copy)
EOF
# input FILE TEXT: the generator's input changes. A moment passes first, so it
# is newer than what the last build made even on a coarse file clock.
input() { sleep 0.05; printf '%s' "$2" >"$proj/in/$1"; }
build() {
  local rc=0
  out=$("$cmake" --build "$proj/b" 2>&1) || rc=$?
  [ "$rc" = 0 ] || fail "the build ended with $rc: $out"
}
data=$proj/b/data
input LEVEL.DAT level-1
input MOVIE/MVI00000.DAT moves-1
"$cmake" -S "$proj" -B "$proj/b" >/dev/null || fail "the project does not configure"
build
has LEVEL.DAT level-1
has MOVIE/MVI00000.DAT moves-1
printf 'my own flight' >"$data/MOVIE/MVI00000.DAT"
input LEVEL.DAT level-2
input MOVIE/MVI00000.DAT moves-2
build
has LEVEL.DAT level-2
has MOVIE/MVI00000.DAT "my own flight"
said "demo: kept your $data/MOVIE/MVI00000.DAT"
rm "$data/LEVEL.DAT"
build
has LEVEL.DAT level-2
rm "$data/LEVEL.DAT" && mkdir "$data/LEVEL.DAT"
input LEVEL.DAT level-3
build
said "demo: warning: $data/LEVEL.DAT is a folder"
rmdir "$data/LEVEL.DAT"
build
has LEVEL.DAT level-3

start first-copy
gen LEVEL.DAT level-1
gen MOVIE/MVI00000.DAT moves-1
copy
has LEVEL.DAT level-1
has MOVIE/MVI00000.DAT moves-1
said "demo: 2 files of the sample copied into $data"
copy
silent

start untouched-copy-follows-the-generator
gen LEVEL.DAT level-1
copy
gen LEVEL.DAT level-2   # the same size: the time tells
copy
has LEVEL.DAT level-2
gen LEVEL.DAT level-three
copy
has LEVEL.DAT level-three
# The play folder copied away and back as it was is still the copy's.
cp -a "$data" "$work/away" && rm -rf "$data" && mv "$work/away" "$data"
gen LEVEL.DAT level-4
copy
has LEVEL.DAT level-4
# main dates its recording by the PC's clock: made anew, it has the size and
# date it had. The pause lets the system's change time move on.
gen MOVIE/MVI00000.DAT moves-1 && touch -d @812548806 "$sample/MOVIE/MVI00000.DAT"
copy
sleep 0.05
gen MOVIE/MVI00000.DAT moves-2 && touch -d @812548806 "$sample/MOVIE/MVI00000.DAT"
copy
has MOVIE/MVI00000.DAT moves-2

# A recording the user made over the sample's: all three files rewritten, one
# with the very bytes of the sample's; then main changes and records anew.
start user-recording-survives
for f in MVI GAM MAP; do gen MOVIE/${f}00000.DAT "sample-$f-1"; done
gen LEVEL.DAT level-1
copy
user MOVIE/MVI00000.DAT "mine-MVI"
user MOVIE/GAM00000.DAT "mine-GAM-longer"
user MOVIE/MAP00000.DAT "sample-MAP-1"
for f in MVI GAM MAP; do gen MOVIE/${f}00000.DAT "sample-$f-2"; done
gen LEVEL.DAT level-2
copy
has MOVIE/MVI00000.DAT "mine-MVI"
has MOVIE/GAM00000.DAT "mine-GAM-longer"
has MOVIE/MAP00000.DAT "sample-MAP-1"
has LEVEL.DAT level-2
said "demo: kept your $data/MOVIE/MVI00000.DAT; the generator's new one is $sample/MOVIE/MVI00000.DAT"
[ "$(grep -c 'MVI00000' <<<"$out")" = 1 ] || fail "not one line about the recording: '$out'"
copy
silent
has MOVIE/MVI00000.DAT "mine-MVI"
# The generator's run again with the same bytes still keeps the user's.
for f in MVI GAM MAP; do gen MOVIE/${f}00000.DAT "sample-$f-2"; done
copy
has MOVIE/MVI00000.DAT "mine-MVI"
said "kept your $data/MOVIE/MVI00000.DAT"

start bytes-changed-under-the-copys-time
gen LEVEL.DAT level-1
copy
cp -p "$data/LEVEL.DAT" "$work/time"
printf 'mine-01' >"$data/LEVEL.DAT"  # the size as copied
touch -r "$work/time" "$data/LEVEL.DAT"
gen LEVEL.DAT level-2
copy
has LEVEL.DAT mine-01

start missing-copies-come-back
gen LEVEL.DAT level-1
gen MOVIE/MVI00000.DAT moves-1
gen MOVIE/GAM00000.DAT game-1
copy
rm "$data/LEVEL.DAT"
copy
has LEVEL.DAT level-1
said "demo: 1 file of the sample copied"
user MOVIE/MVI00000.DAT mine
rm "$data/MOVIE/GAM00000.DAT"
copy
has MOVIE/GAM00000.DAT game-1
has MOVIE/MVI00000.DAT mine
rm -rf "$data"
copy
has LEVEL.DAT level-1
has MOVIE/MVI00000.DAT moves-1

# A folder where a file goes, a file where a folder goes and a pipe (which
# nothing writes to) where a file goes: each passed by with a warning naming
# it; everything else is copied and the build goes on.
start folders-in-the-way
gen LEVEL.DAT level-1
gen MOVIE/MVI00000.DAT moves-1
gen SAVE.DAT save-1
gen OTHER.DAT other-1
gen PIPE.DAT pipe-1
mkdir -p "$data/LEVEL.DAT" && echo keep >"$data/LEVEL.DAT/inside"
user MOVIE "a file where a folder goes"
mkfifo "$data/PIPE.DAT"
copy
said "demo: warning: $data/LEVEL.DAT is a folder: the sample's LEVEL.DAT is not copied there"
said "demo: warning: $data/MOVIE is not a folder: the sample's MOVIE/MVI00000.DAT is not copied there"
said "demo: warning: $data/PIPE.DAT is not a file: the sample's PIPE.DAT is not copied there"
[ -p "$data/PIPE.DAT" ] || fail "the pipe was replaced"
has LEVEL.DAT/inside keep
has MOVIE "a file where a folder goes"
has SAVE.DAT save-1
gen OTHER.DAT other-2
copy
has OTHER.DAT other-2
said "LEVEL.DAT is a folder"
rm -rf "$data/LEVEL.DAT"
copy
has LEVEL.DAT level-1

# DOS names match without regard to case: a user's "movie/mvi00000.dat" is the
# place of the sample's "MOVIE/MVI00000.DAT", so no twin the program would see
# instead appears beside it; a copy left alone there follows the generator
# under the user's spelling.
start names-without-regard-to-case
gen MOVIE/MVI00000.DAT moves-1
gen LEVEL.DAT level-1
user movie/mvi00000.dat mine
user level.dat level-1
copy
has movie/mvi00000.dat mine
[ ! -e "$data/MOVIE" ] && [ ! -e "$data/LEVEL.DAT" ] || fail "a twin in other letters was made: $(ls "$data")"
gen LEVEL.DAT level-2
gen MOVIE/MVI00000.DAT moves-2
copy
has level.dat level-2
has movie/mvi00000.dat mine
said "kept your $data/movie/mvi00000.dat"
[ ! -e "$data/LEVEL.DAT" ] || fail "a twin in other letters was made: $(ls "$data")"

# A record lost or damaged leaves every file that differs from the sample to
# the user; one with the sample's bytes is taken as a copy again.
start damaged-record
gen LEVEL.DAT level-1
gen SAVE.DAT save-1
copy
user SAVE.DAT mine
{ head -c 3000 /dev/urandom; printf '\nffffffffffffffff 1 2 3 4 5\n- x y z w 1 LEVEL.DAT\n%0300d\n' 0; } >"$record"
gen SAVE.DAT save-2
copy
has SAVE.DAT mine
said "kept your $data/SAVE.DAT"
gen LEVEL.DAT level-2
copy
has LEVEL.DAT level-2
rm -f "$record"
gen SAVE.DAT save-3
copy
has SAVE.DAT mine

# An unreadable file: as root only where the rights that read past a mode of
# 000 can be given up.
prefix=()
if [ "$(id -u)" = 0 ]; then
  if setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-all true 2>/dev/null; then
    prefix=(setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-all)
  else
    prefix=(skip)
  fi
fi
if [ "${prefix[*]-}" != skip ]; then
  start unreadable-file
  gen LEVEL.DAT level-1
  gen SAVE.DAT save-1
  copy
  user SAVE.DAT mine
  chmod 000 "$data/SAVE.DAT"
  gen SAVE.DAT save-2
  gen LEVEL.DAT level-2
  copy "${prefix[@]}"
  said "demo: warning: cannot read $data/SAVE.DAT: the sample's SAVE.DAT is not copied there"
  chmod 644 "$data/SAVE.DAT"
  has SAVE.DAT mine
  has LEVEL.DAT level-2
else
  echo "note: running as root without the right to drop capabilities; no unreadable file" >&2
fi

[ "$failed" = 0 ] || { echo "$failed checks failed" >&2; exit 1; }
echo "sample copy: every case held"
