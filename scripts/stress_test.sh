#!/usr/bin/env bash
# The plain suite and every benchmark's short run on a host with every core
# busy, as CI may meet it (two cores beside busy ones): stress-ng keeps a
# spinning worker on each core for as long as the script runs, the suite runs
# RUNS times in a row with ctest on half the cores, then
# scripts/run_benches.sh runs every bench's short form under the same load.
# It fails when any run of the suite or any bench failed, and names them at
# the end. Run it before a stop that touches tests or benches (make
# stress-test).
#
# usage: scripts/stress_test.sh BUILD [--runs N] [--jobs J] [--per-core W] [--no-benches] [-- ctest options...]
#   --runs N      the suite's runs in a row (default 3)
#   --jobs J      ctest's jobs (default half the cores, at least one)
#   --per-core W  stress-ng's spinning workers a core (default 1; 3 with
#                 the suite's own makes some four runnable threads a core)
#   --no-benches  the suite alone
#   After --, options to ctest (e.g. -- -R 'NbtWire|AudioRing' for a few tests).
set -u
usage="usage: scripts/stress_test.sh BUILD [--runs N] [--jobs J] [--per-core W] [--no-benches] [-- ctest options...]"
build=
runs=3
jobs=$(( $(nproc) / 2 ))
[ "$jobs" -ge 1 ] || jobs=1
benches=1
per_core=1
ctest_options=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; runs=$2; shift ;;
    --jobs) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; jobs=$2; shift ;;
    --per-core) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; per_core=$2; shift ;;
    --no-benches) benches=0 ;;
    --) shift; ctest_options=("$@"); break ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) [ -z "$build" ] || { echo "$usage" >&2; exit 2; }; build=$1 ;;
  esac
  shift
done
case $runs$jobs$per_core in *[!0-9]*|'') echo "$usage" >&2; exit 2 ;; esac
[ -n "$build" ] && [ -f "$build/CTestTestfile.cmake" ] || { echo "stress_test: no built tree at '$build'" >&2; exit 2; }
command -v stress-ng >/dev/null || { echo "stress_test: stress-ng is missing (scripts/install-deps.sh test installs it)" >&2; exit 2; }
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy SDL_NO_SIGNAL_HANDLERS=1

# Spinning workers on every core; stopped by their own id when the script ends.
stress-ng --cpu $(( $(nproc) * per_core )) --cpu-method int64 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null' EXIT
sleep 2
load() { cut -d' ' -f1-3 /proc/loadavg; }

failed=()
for run in $(seq 1 "$runs"); do
  echo "== $(date +%T) the suite, run $run of $runs (ctest -j$jobs; load $(load))"
  start=$(date +%s)
  if (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 "${ctest_options[@]}"); then
    result=passed
  else
    result=failed
    failed+=("the suite's run $run")
  fi
  echo "== the suite's run $run $result in $(($(date +%s) - start)) s (load $(load))"
done
if [ "$benches" = 1 ]; then
  echo "== $(date +%T) every bench's short run (load $(load))"
  start=$(date +%s)
  "$(dirname "$0")/run_benches.sh" "$build" --short || failed+=("the benches' short run")
  echo "== the benches' short run took $(($(date +%s) - start)) s (load $(load))"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "stress_test: failed under load:" >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "stress_test: every run passed with every core busy"
