#!/usr/bin/env bash
# Start-up cost of `vey help` (and of an argument error) against an empty C++ program.
# Usage: bench/startup.sh [build dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cmake --build "$build" --target vey bench-trivial >/dev/null
hyperfine -N --warmup 20 --runs 300 --export-json /tmp/vey-startup.json \
  "$build/bench/bench-trivial" \
  "$build/vey-launcher/vey help" \
  "$build/vey-launcher/vey --games"  -i
python3 - <<'PY'
import json
r = json.load(open('/tmp/vey-startup.json'))['results']
base = r[0]['mean']
for x in r:
    print(f"{x['command']:45s} {x['mean']*1e3:7.3f} ms  ×{x['mean']/base:5.2f}")
PY
