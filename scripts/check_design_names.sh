#!/usr/bin/env bash
# Every path and name that docs/design.md puts in backticks (outside its diagrams) must exist in the tree,
# so the map of the code cannot drift from the code. Placeholders (<...>, *) and phrases are skipped.
# Usage: scripts/check_design_names.sh [source-dir]
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 2
files=$(find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||')
missing=0
while read -r t; do
  case $t in
    *" "*|*"<"*|*"*"*|"") continue ;;
  esac
  n=${t%%(*}; n=${n##*::}
  case $t in
    */*|*.cpp|*.h|*.md) grep -qF -- "$t" <<<"$files" || { echo "missing path: $t"; missing=1; } ;;
    *) grep -rqw --include='*.h' --include='*.cpp' --include='*.txt' --include=Makefile --exclude-dir='build*' \
         --exclude-dir=.git -- "$n" . || { echo "missing name: $t"; missing=1; } ;;
  esac
done < <(awk '/^```/ { f = !f; next } !f' docs/design.md | grep -o '`[^`]*`' | tr -d '`' | sort -u)
[ $missing = 0 ] && echo "every name in docs/design.md exists"
exit $missing
