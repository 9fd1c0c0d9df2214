#!/usr/bin/env bash
# The zsh completion parses, and its install-root and installed-title helpers answer as the bash
# ones do (the completion widgets themselves need an interactive zsh).
# Usage: zsh_completion.sh DOCS-DIR
set -euo pipefail
docs=$1
if ! command -v zsh >/dev/null; then
  echo "SKIP: zsh is not installed (scripts/setup installs it)"
  exit 77
fi
zsh -n "$docs/_vey"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for build in korvo/1.0.0 korvo/1.2.0 moss-tide/7; do
  mkdir -p "$work/vey/games/$build" && echo '{}' >"$work/vey/games/$build/.vey-install.json"
done
mkdir -p "$work/vey/games/korvo/.korvo-1.3.0-a1b2c3" "$work/vey/games/empty/1"
echo '{}' >"$work/vey/games/korvo/.korvo-1.3.0-a1b2c3/.vey-install.json"
# Everything above the final call to _vey defines functions only.
got=$(HOME="$work/home" VEY_GAMES="" XDG_DATA_HOME="$work" zsh -f -c '
  source <(sed "\$d" "$1")
  _vey_install_root ""; print -r -- $REPLY
  _vey_installed "$REPLY"; print -r -- ${(o)reply}
  _vey_installed "$REPLY" korvo; print -r -- ${(o)reply}
  HOME=/h XDG_DATA_HOME= _vey_install_root ""; print -r -- $REPLY
  _vey_install_root "~/g"; print -r -- $REPLY
' zsh "$docs/_vey")
expected="$work/vey/games
korvo moss-tide
1.0.0 1.2.0
/h/.local/share/vey/games
$work/home/g"
if [ "$got" != "$expected" ]; then
  echo "FAIL: zsh helpers answered:"
  echo "$got"
  echo "expected:"
  echo "$expected"
  exit 1
fi
echo "ok: _vey parses and finds the installed titles"
