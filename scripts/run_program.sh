#!/usr/bin/env bash
# run_program.sh BUILD PROGRAM [ARGS...]: runs one of the five programs in its
# build/data folder (what `make run` does) and says in words how it ended. The
# codes a program gives on its normal end (kelvar's is 1) end this script with
# 0, so make reads them as success; any other code is passed on.
set -uo pipefail
build=$1 program=$2
shift 2
cd "$build/data/$program" || exit 2
"../../bin/$program" "$@"
code=$?

# The codes each program gives when its user ends it as it is meant to end.
case $program in
  kelvar) normal=" 0 1 " ;;  # 1 after its closing text; 0 when the window is closed
  *) normal=" 0 " ;;
esac
case $code in
  124) why="stopped at its --time-limit" ;;
  125) why="stopped by the watchdog (no input for too long)" ;;
  126) why="stopped by a failure of the virtual PC (see the message above)" ;;
  130) why="interrupted from the terminal" ;;
  137) why="stopped as if its power had been cut" ;;
  *)
    if [[ $normal == *" $code "* ]]; then
      why="its normal end"
    elif [[ $program == ztxb && $code == 69 ]]; then
      why="out of memory or no mouse driver"
    else
      why="an error end (see the message above)"
    fi
    ;;
esac
echo "$program ended with exit code $code: $why."
[[ $normal == *" $code "* || $code == 130 ]] && exit 0
exit "$code"
