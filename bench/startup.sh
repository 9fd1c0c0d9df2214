#!/usr/bin/env bash
# Start-up cost of `vey help`, `vey list` (an empty install root) and an argument error
# (`vey --games` without its value) against an empty C++ program.
# Usage: bench/startup.sh [build dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cmake --build "$build" --target vey bench-trivial >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/vey-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config
mkdir -p "$work/games"
hyperfine -N --warmup 20 --runs "${RUNS:-300}" --export-json "$work/startup.json" \
  "$build/bench/bench-trivial" \
  "$build/vey-launcher/vey help" \
  "$build/vey-launcher/vey --games $work/games list" \
  "$build/vey-launcher/vey --games" -i
python3 - "$work/startup.json" <<'PY'
import json, subprocess, sys
r = json.load(open(sys.argv[1]))['results']
base = r[0]['mean']
for x in r:
    print(f"{x['command'].replace(sys.argv[1].rsplit('/', 1)[0], '$work'):45s} {x['mean']*1e3:7.3f} ms  ×{x['mean']/base:5.2f}")
names = ["vey help start", "vey list start (nothing installed)", "vey argument error start"]
for name, x in zip(names, r[1:]):
    subprocess.run(["bench/row", name, f"{x['mean']*1e3:.3f}", "empty C++ program", f"{base*1e3:.3f}", "ms", "<= 3"], check=True)
PY
