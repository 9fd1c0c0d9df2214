#!/usr/bin/env bash
# Runs every `sh` block of a guide, in order, as one script in an empty folder with a fresh HOME,
# against the built tools under the names the packages install them as. A block that fails fails
# the test, so the guide cannot drift from the programs.
#
#   tests/docs/guide_test.sh GUIDE BIN_DIR SDK_DIR
#
# BIN_DIR holds vey, vey-dev-origin, vey-dev-door and vey-pack (or links to them); SDK_DIR holds
# c/vey_door.h and python/vey_door.py, found as the installed header and module would be.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: tests/docs/guide_test.sh GUIDE BIN_DIR SDK_DIR" >&2; exit 2; }
[ -f "$1" ] || { echo "guide_test: no guide at $1" >&2; exit 1; }
# Absolute, since the guide runs in a folder of its own.
guide=$(realpath "$1") bin=$(realpath "$2") sdk=$(realpath "$3")

work=$(mktemp -d "${TMPDIR:-/tmp}/vey-guide.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/play"

# The blocks, each opening line exactly ```sh and closing at the next ```.
{
  echo 'set -euo pipefail'
  # Background servers the guide starts end with it.
  echo 'trap '"'"'kill $(jobs -p) 2>/dev/null || true'"'"' EXIT'
  awk '/^```sh$/ { on = 1; next } /^```/ { on = 0 } on' "$guide"
} > "$work/guide.sh"
blocks=$(grep -c '^```sh$' "$guide")
echo "guide_test: running $blocks blocks of $guide"

cd "$work/play"
env -i \
  HOME="$work/home" \
  PATH="$bin:/usr/local/bin:/usr/bin:/bin" \
  LANG=C.UTF-8 \
  TMPDIR="$work" \
  C_INCLUDE_PATH="$sdk/c" \
  PYTHONPATH="$sdk/python" \
  timeout 300 bash -x "$work/guide.sh"
echo "guide_test: every block ran"
