#!/usr/bin/env bash
# Every path and name that docs/design.md puts in backticks (outside its diagrams) must exist in the tree,
# so the map of the code cannot drift from the code. Where a sentence (a table row, a list item) names files
# or folders, each name it puts beside them must be in one of those, so "`replace_file()` in
# `platform/kits/file_replace.h`" fails once the function moves; a sentence naming no file is checked against
# the whole tree, as is a host option (`--trace`). Placeholders (<...>, *) and phrases are skipped.
# Usage: scripts/check_design_names.sh [source-dir]
set -uo pipefail
export LC_ALL=C
cd "${1:-$(dirname "$0")/..}" || exit 2
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||' >"$work/files"
code=(--include='*.h' --include='*.cpp' --include='*.txt' --include=Makefile --exclude-dir='build*' --exclude-dir=.git)
missing=0

# One line per sentence: its backticked words, tab-separated. A paragraph, a list item, a heading and a
# table row are each split at ". ", "? " or "! " before a capital, a backtick or a bracket.
sentences() {
  awk '
    function flush(   u, s, t, out) {
      u = unit; unit = ""
      while (u != "") {
        if (match(u, /[.?!] +[A-Z`("]/)) { s = substr(u, 1, RSTART); u = substr(u, RSTART + RLENGTH - 1) }
        else { s = u; u = "" }
        out = ""
        while (match(s, /`[^`]*`/)) {
          t = substr(s, RSTART + 1, RLENGTH - 2); s = substr(s, RSTART + RLENGTH)
          out = out (out == "" ? "" : "\t") t
        }
        if (out != "") print out
      }
    }
    /^```/ { flush(); f = !f; next }
    f { next }
    /^[[:space:]]*$/ { flush(); next }
    /^\|/ { flush(); unit = $0; flush(); next }
    /^[[:space:]]*([-*] |[0-9]+\. )/ || /^#/ { flush() }
    { unit = unit " " $0 }
    END { flush() }
  ' docs/design.md
}

declare -A reported
say() {
  [ -n "${reported[$1]:-}" ] || echo "$1"
  reported[$1]=1
  missing=1
}

: >"$work/anywhere"
while IFS=$'\t' read -r -a tokens; do
  scope=()
  names=()
  for t in "${tokens[@]}"; do
    case $t in
      *" "*|*"<"*|*"*"*|"") continue ;;
      */*|*.cpp|*.h|*.md|*.txt|*.sh|*.py|Makefile)
        if [ -e "$t" ]; then
          scope+=("$t")
        else
          # A file named without its folder (`command_line.cpp`) stands for the files of that name.
          mapfile -t found < <(grep -E -- "(^|/)${t//./\\.}\$" "$work/files")
          if [ ${#found[@]} -gt 0 ]; then scope+=("${found[@]}")
          elif ! grep -qF -- "$t" "$work/files"; then say "missing path: $t"
          fi
        fi ;;
      *) names+=("$t") ;;
    esac
  done
  for t in "${names[@]}"; do
    n=${t%%(*}; n=${n##*::}
    if [ ${#scope[@]} -gt 0 ] && [ "${n#-}" = "$n" ]; then
      grep -rqw --exclude-dir='build*' -- "$n" "${scope[@]}" || say "missing name: $t (not in ${scope[*]})"
    elif [[ $n =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]]; then
      printf '%s\t%s\n' "$n" "$t" >>"$work/anywhere"
    else
      grep -rqw "${code[@]}" -- "$n" . || say "missing name: $t"
    fi
  done
done < <(sentences)

# The names looked for anywhere, against every word of the code at once.
grep -rhoE "${code[@]}" -- '[A-Za-z_][A-Za-z0-9_]*' . | sort -u >"$work/words"
while IFS=$'\t' read -r n t; do
  say "missing name: $t"
done < <(sort -u "$work/anywhere" | join -t $'\t' -v 1 - "$work/words")
[ $missing = 0 ] && echo "every name in docs/design.md exists"
exit $missing
