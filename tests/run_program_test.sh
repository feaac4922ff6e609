#!/usr/bin/env bash
# run_program_test.sh RUN_PROGRAM MAIN: scripts/run_program.sh (make run's last
# step) words each ending as the program's own last line says, and ends with the
# code make should see. A stand-in program says a line on stderr and ends as
# told; the real main gives the lines a user meets most: no display, a bad
# host option, its time limit.
set -uo pipefail
runner=$1 main=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/bin"
for p in main setup install ztxb kelvar; do mkdir -p "$work/build/data/$p"; done
cat > "$work/stand_in" <<'EOF'
#!/usr/bin/env bash
ulimit -c 0
echo "on stdout"
[ -n "$SAYS" ] && printf '%b\n' "$SAYS" >&2
case $ENDS in
  signal:*) kill -s "${ENDS#signal:}" $$; sleep 5 ;;
  ctrl-c)  # as the host takes Ctrl-C: says so while it cleans up, then 130
    trap 'sleep 0.2; echo "main: stopped by the host (interrupted)" >&2; exit 130' INT
    echo ready >&2
    # Until the Ctrl-C comes, however long a loaded host takes to send it (the
    # bound only keeps a stand-in from outliving a test that died).
    for _ in $(seq 600); do sleep 1 & wait $!; done
    exit 0
    ;;
  *) exit "$ENDS" ;;
esac
EOF
chmod +x "$work/stand_in"

failures=0
# check <case> <expected words> <expected status>: the last run's words and status.
check() {
  local line
  line=$(grep " ended with exit code " "$work/out" | tail -n 1)
  if [[ $line != *"$2"* || $status != "$3" ]]; then
    echo "FAIL $1: got \"$line\" (status $status); expected \"$2\" (status $3)"
    failures=$((failures + 1))
  fi
}

# program | its stderr (\n between lines) | its end (code or signal:NAME) | words | make's status
cases=(
  "main|main: no display to open a window on (DISPLAY is not set); set DISPLAY, or run with --headless|126|could not open its window: there is no display|126"
  "main|main: cannot open a window: x11 not available (--headless runs without one)|126|could not open its window (see the message above)|126"
  "main|main: cannot draw in the window: no surface|126|could not open its window (see the message above)|126"
  "main|the display went away (X server connection lost); the program ends|126|its display went away|126"
  "main|main: no home folder for drive C: (set HOME, or give --drive C=DIR)|126|the host could not give it its folders|126"
  "main|main: platform failure: an address beyond the top of memory (at 1.250 s of virtual time)|126|stopped by a failure of the virtual PC|126"
  "main|main: power cut before file call 3 (write) (at 0.500 s of virtual time)|137|stopped as if its power had been cut|137"
  "main||signal:KILL|killed by signal 9 (KILL)|137"
  "setup|setup: no display to open a window on (DISPLAY is not set); set DISPLAY, or run with --headless|signal:SEGV|killed by signal 11 (SEGV)|139"
  "main||130|interrupted from the terminal|0"
  "main|main: stopped by the host (interrupted) at once: its program code reached no safe point for 0.5 s after the signal, so no screen dump or sound file was written|130|interrupted from the terminal while its program code was stuck: ended at once|0"
  "main|main: time limit reached (at 1.000 s of virtual time)|124|stopped at its --time-limit|124"
  "main|main: watchdog: no input event for 600 s of virtual time (at 600.000 s of virtual time)|125|stopped by the watchdog|125"
  "main|main: keys.txt line 3: gave up waiting for \"Deutsch\" after 10 s (at 12.000 s of virtual time)|125|its script gave up waiting|125"
  "main|main: unknown host option --bogus\nmain: --help lists the host options|2|refused its host options or its script|2"
  "main|main: a program line of its own|0|its normal end|0"
  "kelvar||1|its normal end|0"
  "setup||1|an error end|1"
  "ztxb||69|out of memory or no mouse driver|69"
  "kelvar|==42==ERROR: AddressSanitizer: heap-buffer-overflow\nSUMMARY: AddressSanitizer: heap-buffer-overflow|1|stopped by a sanitizer's report|1"
  "main|main: runtime error seen\nSUMMARY: UndefinedBehaviorSanitizer: undefined-behavior|0|stopped by a sanitizer's report|1"
)
for c in "${cases[@]}"; do
  IFS='|' read -r program says ends words want <<<"$c"
  cp "$work/stand_in" "$work/build/bin/$program"
  SAYS=$says ENDS=$ends "$runner" "$work/build" "$program" >"$work/out" 2>"$work/err"
  status=$?
  check "$program ending $ends after \"$says\"" "$words" "$want"
  # The program's own lines still reach the terminal, each on its stream.
  if ! grep -q "^on stdout$" "$work/out" || { [[ -n $says ]] && ! grep -qF "$(printf '%b' "$says" | tail -n 1)" "$work/err"; }; then
    echo "FAIL $program ending $ends: its own output did not come through"
    failures=$((failures + 1))
  fi
done

# Ctrl-C reaches every process of the terminal's group, the script's own
# among them: the program's lines while it cleans up still come through, and
# its 130 is no make error.
cp "$work/stand_in" "$work/build/bin/main"
set -m  # the run in a process group of its own, as a terminal's command is
ENDS=ctrl-c "$runner" "$work/build" main >"$work/out" 2>"$work/err" &
run=$!
set +m
# The Ctrl-C goes once the program says it is ready, however long that takes
# (the bound only ends a test whose program never starts).
for _ in $(seq 12000); do
  grep -q ready "$work/err" && break
  kill -0 "$run" 2>/dev/null || break
  sleep 0.05
done
kill -INT -- -"$run"
wait "$run"
status=$?
check "main interrupted by Ctrl-C" "interrupted from the terminal" 0
if ! grep -q "stopped by the host (interrupted)" "$work/err"; then
  echo "FAIL main interrupted by Ctrl-C: its last line did not come through"
  failures=$((failures + 1))
fi

# The real program, with the lines its host really says.
ln -sf "$main" "$work/build/bin/main"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$runner" "$work/build" main >"$work/out" 2>&1
status=$?
check "main without a display" "could not open its window: there is no display" 126
"$runner" "$work/build" main --bogus-option >"$work/out" 2>&1
status=$?
check "main with a host option it does not know" "refused its host options or its script" 2
"$runner" "$work/build" main --headless --time-limit 0.1 >"$work/out" 2>&1 </dev/null
status=$?
check "main at its time limit" "stopped at its --time-limit" 124

if ((failures)); then
  echo "$failures checks failed"
  exit 1
fi
echo "every ending worded as its program said"
