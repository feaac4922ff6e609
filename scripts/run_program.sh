#!/usr/bin/env bash
# run_program.sh BUILD PROGRAM [ARGS...]: runs one of the five programs in its
# build/data folder (what `make run` does) and says in words how it ended. The
# codes a program gives on its normal end (kelvar's is 1) end this script with
# 0, so make reads them as success; any other code is passed on.
#
# The words follow the program's own last line on stderr, which this script
# shows as it comes and keeps a copy of: one exit code covers several endings
# (126 is both a window that could not open and a failure of the virtual PC;
# 137 both a power cut and a kill).
set -uo pipefail
build=$1 program=$2
shift 2
cd "$build/data/$program" || exit 2
said=$(mktemp) || exit 2
trap 'rm -f "$said"' EXIT
# tee ignores the terminal's Ctrl-C, so the program's lines while it cleans up
# still come through.
{ "../../bin/$program" "$@" 2>&1 >&3 3>&- | tee -i "$said" >&2; } 3>&1
code=${PIPESTATUS[0]}

# The host's lines begin with the program's name; the one its X server's loss
# leaves does not.
last=$(grep -E "^$program: |^the display went away" "$said" | tail -n 1)
said_it() { [[ $last == *"$1"* ]]; }

# The codes each program gives when its user ends it as it is meant to end.
case $program in
  kelvar) normal=" 0 1 " ;;  # 1 after its closing text; 0 when the window is closed
  *) normal=" 0 " ;;
esac
# A sanitizer's report ends the run with a code a program may give on its own.
sanitizer=false
grep -qE "^==[0-9]+==ERROR: |^SUMMARY: [A-Za-z]+Sanitizer" "$said" && sanitizer=true
if $sanitizer; then
  why="stopped by a sanitizer's report (see the message above)"
else
  case $code in
    124) why="stopped at its --time-limit" ;;
    125)
      if said_it "gave up waiting"; then
        why="stopped: its script gave up waiting (see the message above)"
      else
        why="stopped by the watchdog (no input for too long)"
      fi
      ;;
    126)
      if said_it "no display to open a window on"; then
        why="could not open its window: there is no display (set DISPLAY, or run it with --headless)"
      elif said_it "cannot open a window" || said_it "cannot draw in the window"; then
        why="could not open its window (see the message above)"
      elif said_it "the display went away"; then
        why="its display went away"
      elif said_it "drive C:" || said_it "cannot read the current directory"; then
        why="could not start: the host could not give it its folders (see the message above)"
      else
        why="stopped by a failure of the virtual PC (see the message above)"
      fi
      ;;
    130)
      if said_it "(interrupted) at once"; then
        why="interrupted from the terminal while its program code was stuck: ended at once, without its screen dump or sound file"
      else
        why="interrupted from the terminal"
      fi
      ;;
    137)
      if said_it "power cut before file call"; then
        why="stopped as if its power had been cut"
      else
        why="killed by signal 9 (KILL)"
      fi
      ;;
    *)
      if [[ $normal == *" $code "* ]]; then
        why="its normal end"
      elif ((code > 128 && code < 128 + 65)); then
        # No program here ends with such a code of its own.
        why="killed by signal $((code - 128)) ($(kill -l $((code - 128))))"
      elif [[ $code == 2 && -n $last ]]; then
        why="refused its host options or its script (see the message above)"
      elif [[ $program == ztxb && $code == 69 ]]; then
        why="out of memory or no mouse driver"
      else
        why="an error end (see the message above)"
      fi
      ;;
  esac
fi
echo "$program ended with exit code $code: $why."
$sanitizer && exit $((code == 0 ? 1 : code))
[[ $normal == *" $code "* || $code == 130 ]] && exit 0
exit "$code"
