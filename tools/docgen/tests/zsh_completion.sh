#!/usr/bin/env bash
# The zsh completion as zsh runs it: words and CURRENT set as the completion system would, _vey
# called with compadd, _describe and the file completers replaced by recorders, and what it
# offered compared. (The real completers need an interactive shell; the choices are all _vey's.)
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
mkdir -p "$work/vey/games/korvo/.korvo-1.3.0-a1b2c3" "$work/vey/games/empty/1" "$work/other/solo/1"
echo '{}' >"$work/vey/games/korvo/.korvo-1.3.0-a1b2c3/.vey-install.json"
echo '{}' >"$work/other/solo/1/.vey-install.json"

HOME="$work/home" XDG_DATA_HOME="$work" WORK="$work" zsh -f -c '
  # Everything above the final call to _vey defines functions only.
  source <(sed "\$d" "$1")
  typeset -ga offered
  compadd() {
    local arrays=0
    while (( $# )); do
      case $1 in -a) arrays=1; shift ;; --) shift; break ;; -*) shift ;; *) break ;; esac
    done
    if (( arrays )); then local a; for a in "$@"; do offered+=("${(@P)a}"); done; else offered+=("$@"); fi
  }
  _describe() { local e; for e in "${(@P)${@[-1]}}"; do offered+=("${e%%:*}"); done }
  _files() { offered+=("<files>") }
  _directories() { offered+=("<directories>") }
  _command_names() { offered+=("<commands>") }
  _message() { offered+=("<message>") }
  compset() { [[ $1 == -P ]] && PREFIX=${PREFIX#*=} }
  failures=0 cases=0
  # expect LINE EXPECTED: what completing LINE offers (as compadd would filter it), sorted.
  expect() {
    words=(${(z)1}); [[ $1 == *" " ]] && words+=("")
    CURRENT=$#words PREFIX=$words[CURRENT] offered=()
    _vey
    local -a kept; local o
    for o in $offered; do [[ $o == "<"* || $o == ${PREFIX}* ]] && kept+=($o); done
    local got=${(j: :)${(ou)kept}}
    (( ++cases ))
    if [[ $got != $2 ]]; then
      print -r -- "FAIL: \"$1\" offers \"$got\", expected \"$2\""
      (( ++failures ))
    fi
  }
  expect "vey che" "check"
  expect "vey acc" "account"
  expect "vey dev po" "post posts"
  expect "vey account " "import new sign"
  expect "vey hive v" "voice voice-new"
  expect "vey --json acc" "account"
  expect "vey --host http://127.0.0.1:8080 acc" "account"
  expect "vey install --" "--allow-insecure --dry-run --games --host --json --no-reuse --platform"
  expect "vey --" "--allow-insecure --games --host --json --platform"
  expect "vey --games " "<directories>"
  expect "vey --games=/tm" "<directories>"
  expect "vey dev edit x --from " "<files>"
  expect "vey play --browser " "<commands>"
  expect "vey hive presence --status " "away online"
  expect "vey --host " "<message>"
  expect "vey play " "korvo moss-tide"
  expect "vey play ./" "<files>"
  expect "vey verify ./" ""
  expect "vey uninstall korvo " "1.0.0 1.2.0"
  expect "vey uninstall korvo 1.0.0 " ""
  expect "vey --games $WORK/other play " "solo"
  expect "vey play --games=$WORK/other " "solo"
  VEY_GAMES=$WORK/other expect "vey prune " "solo"
  print -r -- "zsh completion: $(( cases - failures )) passed, $failures failed"
  (( failures == 0 ))
' zsh "$docs/_vey"
