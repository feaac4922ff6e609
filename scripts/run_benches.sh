#!/usr/bin/env bash
# Runs every benchmark program of a build tree (BUILD/bin/bench_*), each to
# its end whatever the others did, and fails after the last one when any of
# them failed: it stopped at its output check (its work made other output
# than its golden, so its figure would not be the work's), exited otherwise
# than with 0, reported an error of the benchmark library, or ran past its
# time limit (work that turned nearly free can make the library run it
# without end). The failed ones are named at the end.
#
# Each program runs with TMPDIR set to a folder of its own under TMPDIR,
# removed when it ends. A bench removes its temporary files itself, also
# when its check stops it, and one that leaves any there fails; one killed
# at its time limit cannot remove them, and the folder's removal does.
#
# usage: scripts/run_benches.sh BUILD [--short] [--limit S] [benchmark options...]
#   --limit S  each program's limit in seconds of wall time (default 900, or
#            300 with --short: some ten times what one takes on a busy host)
#   --short  the form CI runs, a few seconds a program: each benchmark timed
#            for a tenth of a second, which the library reaches from one run
#            through a longer one, so every output check is met at more than
#            one count of runs; twice, so a second repetition in the same
#            process must do the same work as the first.
#   Other options go to every program (e.g. --benchmark_filter=Frame).
set -u
usage="usage: scripts/run_benches.sh BUILD [--short] [--limit S] [benchmark options...]"
build=
options=()
limit=
short=0
while [ $# -gt 0 ]; do
  case $1 in
    --short) short=1; options+=(--benchmark_min_time=0.1 --benchmark_repetitions=2) ;;
    --limit) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; limit=$2; shift ;;
    -*) options+=("$1") ;;
    *) [ -z "$build" ] || { echo "$usage" >&2; exit 2; }; build=$1 ;;
  esac
  shift
done
[ -n "$limit" ] || { [ $short = 1 ] && limit=300 || limit=900; }
case $limit in *[!0-9]*|'') echo "$usage" >&2; exit 2 ;; esac
[ -n "$build" ] || { echo "$usage" >&2; exit 2; }

benches=()
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] && benches+=("$b")
done
if [ ${#benches[@]} -eq 0 ]; then
  echo "run_benches: no benchmark programs in $build/bin (build the benchmarks target)" >&2
  exit 1
fi

log=$(mktemp "${TMPDIR:-/tmp}/run_benches_XXXXXX")
tmp=
trap 'rm -f "$log"; [ -z "$tmp" ] || rm -rf "$tmp"' EXIT
failed=()
for b in "${benches[@]}"; do
  name=$(basename "$b")
  echo "== $(date +%T) $name"
  start=$(date +%s)
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/${name}_XXXXXX")
  TMPDIR=$tmp timeout --kill-after=10 "$limit" "$b" "${options[@]}" 2>&1 | tee "$log"
  code=${PIPESTATUS[0]}
  left=$(cd "$tmp" && ls -A)
  rm -rf "$tmp"
  tmp=
  if [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then
    echo "run_benches: $name ran past its limit of $limit s and was stopped" >&2
    failed+=("$name (ran past its limit of $limit s)")
  else
    if [ "$code" -ne 0 ]; then
      failed+=("$name (exit code $code)")
    elif grep -q "ERROR OCCURRED" "$log"; then
      failed+=("$name (a benchmark reported an error)")
    fi
    if [ -n "$left" ]; then
      echo "run_benches: $name left in TMPDIR: $(echo $left)" >&2
      failed+=("$name (left files in TMPDIR)")
    fi
  fi
  echo "== $name: $(($(date +%s) - start)) s"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "run_benches: ${#failed[@]} of ${#benches[@]} benchmark programs failed:" >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "run_benches: all ${#benches[@]} benchmark programs ran to their end"
