#!/usr/bin/env bash
# `vey hive say` end to end (process start to the relay's OK) against the dev relay, beside a
# minimal client that does only the protocol: key, connect, authenticate, publish.
# Usage: bench/hive_say.sh [build dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cmake --build "$build" --target vey dev-origin dev-relay bench-hive-publish >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/vey-hive-bench.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/dev-relay/dev-relay" --port-file "$work/relay-port" --cert-file "$work/relay.pem" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/relay-port" ] && break; sleep 0.05; done
relay="wss://127.0.0.1:$(cat "$work/relay-port")/"
"$build/tools/dev-origin/dev-origin" --dir examples --port-file "$work/port" --relay "$relay" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
origin="http://127.0.0.1:$(cat "$work/port")"

export SSL_CERT_FILE="$work/relay.pem" VEY_VOICE_DIR="$work/voice" HOME="$work/home"
mkdir -p "$HOME"
"$build/vey-launcher/vey" hive voice-new >/dev/null

hyperfine -N --warmup 5 --runs "${RUNS:-100}" --export-json "$work/say.json" \
  "$build/bench/bench-hive-publish $relay $work/voice hello" \
  "$build/vey-launcher/vey --host $origin hive say hello"
python3 - "$work/say.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))['results']
base = r[0]['mean']
for x in r:
    print(f"{x['command'].split()[0].rsplit('/',1)[-1]:20s} {x['mean']*1e3:7.2f} ms ± {x['stddev']*1e3:5.2f}  ×{x['mean']/base:5.2f}")
PY
read -r anchor_ms vey_ms < <(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print("%.2f %.2f" % (r[0]["mean"] * 1e3, r[1]["mean"] * 1e3))' "$work/say.json")
bench/row "hive say, end to end" "$vey_ms" "minimal protocol client" "$anchor_ms" ms "—"
