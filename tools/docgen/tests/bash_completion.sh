#!/usr/bin/env bash
# The bash completion as bash runs it: COMP_WORDS and COMP_CWORD set as readline would, _vey
# called, COMPREPLY compared.
# Usage: bash_completion.sh DOCS-DIR
set -uo pipefail
docs=$1
# shellcheck source=/dev/null
source "$docs/vey.bash"
# Outside a completion compopt fails; the completion already ignores that.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# An install root: two titles with receipts, a title whose only build is still staging, a
# staging directory beside a real build, and a directory with no receipt at all.
for build in korvo/1.0.0 korvo/1.2.0 moss-tide/7; do
  mkdir -p "$work/games/$build" && echo '{}' >"$work/games/$build/.vey-install.json"
done
mkdir -p "$work/games/korvo/.korvo-1.3.0-a1b2c3" "$work/games/halfway/.halfway-1-zz9zz9" "$work/games/empty/1"
echo '{}' >"$work/games/korvo/.korvo-1.3.0-a1b2c3/.vey-install.json"
echo '{}' >"$work/games/halfway/.halfway-1-zz9zz9/.vey-install.json"
mkdir -p "$work/data/vey/games/from-xdg/1" "$work/home/.local/share/vey/games/from-home/1" "$work/dirs/alpha" "$work/dirs/beta"
echo '{}' >"$work/data/vey/games/from-xdg/1/.vey-install.json"
echo '{}' >"$work/home/.local/share/vey/games/from-home/1/.vey-install.json"
touch "$work/dirs/file"

failures=0
cases=0
# complete LINE EXPECTED: LINE is the command line up to the cursor; a trailing space starts a new
# word. EXPECTED is the sorted replies joined by spaces.
complete_line() {
  local line=$1 expected=$2
  # shellcheck disable=SC2206
  COMP_WORDS=($line)
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vey
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  cases=$((cases + 1))
  if [[ $got != "$expected" ]]; then
    echo "FAIL: '$line' completes to '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}
# contains LINE WORD...: the replies include each WORD.
contains() {
  local line=$1; shift
  # shellcheck disable=SC2206
  COMP_WORDS=($line)
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vey
  cases=$((cases + 1))
  local w
  for w in "$@"; do
    # grep reads every reply: with -q it could stop at the first match and, under pipefail, fail
    # the pipeline through printf's broken pipe.
    if ! printf '%s\n' "${COMPREPLY[@]}" | grep -xF -- "$w" >/dev/null; then
      echo "FAIL: '$line' does not offer '$w' (got: ${COMPREPLY[*]})"
      failures=$((failures + 1))
    fi
  done
}

export HOME="$work/home" XDG_DATA_HOME="" VEY_GAMES="$work/games"
unset XDG_DATA_HOME

# Commands and subcommands.
contains "vey " help check install play account pair hive dev mcp
complete_line "vey ins" "install"
complete_line "vey acc" "account"
complete_line "vey account " "import new sign"
complete_line "vey pair " "forget show"
complete_line "vey hive v" "voice voice-new"
complete_line "vey dev po" "post posts"
complete_line "vey account new " ""
complete_line "vey --json acc" "account"
complete_line "vey --host http://127.0.0.1:8080 acc" "account"
# Flags: the global ones and the command's own.
complete_line "vey install --" "--allow-insecure --dry-run --games --host --json --no-reuse --platform"
complete_line "vey --" "--allow-insecure --games --host --json --platform"
complete_line "vey signin --no" "--no-watch"
complete_line "vey hive --st" "--status"
# Values: a directory, a choice, free text.
complete_line "vey --games $work/dirs/" "$work/dirs/alpha $work/dirs/beta"
complete_line "vey hive presence --status " "away online"
complete_line "vey --host " ""
complete_line "vey dev post x --kind re" "release"
# "=" breaks words by default: "--games=" arrives as three words.
COMP_WORDS=(vey --games = "$work/dirs/a"); COMP_CWORD=3; COMPREPLY=(); _vey
cases=$((cases + 1))
[[ "${COMPREPLY[*]}" == "$work/dirs/alpha" ]] || { echo "FAIL: --games = completes to '${COMPREPLY[*]}'"; failures=$((failures + 1)); }
# Installed titles and builds, never staging or receipt-less directories.
complete_line "vey play " "korvo moss-tide"
complete_line "vey verify k" "korvo"
complete_line "vey prune " "korvo moss-tide"
complete_line "vey uninstall korvo " "1.0.0 1.2.0"
complete_line "vey verify --json korvo 1." "1.0.0 1.2.0"
complete_line "vey uninstall korvo 1.0.0 " ""
complete_line "vey install " ""
# A title may be a manifest's path; a slug may not.
complete_line "vey play $work/dirs/f" "$work/dirs/file"
complete_line "vey verify $work/dirs/f" ""
# The install root: --games on the line wins, then VEY_GAMES, then XDG_DATA_HOME, then HOME.
complete_line "vey --games $work/data/vey/games play " "from-xdg"
complete_line "vey play --games=$work/data/vey/games " "from-xdg"
unset VEY_GAMES
export XDG_DATA_HOME="$work/data"
complete_line "vey play " "from-xdg"
export XDG_DATA_HOME=""
complete_line "vey play " "from-home"
unset XDG_DATA_HOME
complete_line "vey play " "from-home"
# dotglob or failglob in the user's shell change nothing.
shopt -s dotglob failglob
VEY_GAMES="$work/games" complete_line "vey play " "korvo moss-tide"
shopt -u dotglob failglob

echo "bash completion: $((cases - failures)) passed, $failures failed"
[ $failures -eq 0 ]
