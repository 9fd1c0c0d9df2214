#!/usr/bin/env bash
# `man vey` shows every command and every flag of `vey help`: each column of each help line is
# found in the rendered page (white space, hyphenation and typographic dashes set aside).
# Usage: man_shows_help.sh DOCS-DIR VEY
set -euo pipefail
docs=$1 vey=$2
if ! command -v groff >/dev/null; then
  echo "SKIP: groff is not installed (scripts/setup installs it)"
  exit 77
fi
# One long line: no hyphenation, UTF-8 dashes and quotes back to ASCII, runs of spaces squeezed.
rendered=$(groff -man -Tutf8 -rHY=0 -rLL=200n -P-cbou "$docs/vey.1" 2>/dev/null |
  sed -e 's/‐/-/g; s/−/-/g; s/’/'"'"'/g; s/‘/`/g' | tr -s ' \n' '  ')
missing=0
checked=0
# The help lines are "  vey USAGE   HELP", "  --flag VALUE   HELP" and continuation lines.
while IFS= read -r line; do
  case $line in
    "  "*) ;;
    *) continue ;;
  esac
  # Columns are separated by two spaces or more.
  while IFS= read -r column; do
    [ -n "$column" ] || continue
    checked=$((checked + 1))
    if [[ $rendered != *"$column"* ]]; then
      echo "FAIL: the manual lacks: $column"
      missing=$((missing + 1))
    fi
  done < <(printf '%s\n' "$line" | sed -e 's/^ *//' -e 's/   */\n/g' | sed -e 's/ *$//')
done < <("$vey" help)
echo "$checked columns of vey help checked, $missing missing"
[ $checked -gt 60 ] || { echo "FAIL: too few help lines read — did vey help change shape?"; exit 1; }
[ $missing -eq 0 ]
