#!/usr/bin/env bash
# Runs check_client.mjs (the official MCP client library) against `vey mcp` and a dev origin
# serving examples/. Skipped, with a message, when node is not installed.
#   tests/mcp/run.sh <vey> <dev-origin>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
vey=$1 dev_origin=$2
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "skipped: node and npm are needed for the MCP client check"
  exit 77
fi
if [ ! -d "$here/node_modules/@modelcontextprotocol/sdk" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --silent)
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vey-mcp.XXXXXX")
origin_pid=""
cleanup() {
  [ -n "$origin_pid" ] && { kill "$origin_pid" 2>/dev/null || true; wait "$origin_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
"$dev_origin" --dir "$top/examples" --port-file "$work/port" 2>"$work/origin.log" &
origin_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { cat "$work/origin.log" >&2; exit 1; }
origin="http://127.0.0.1:$(cat "$work/port")"
mkdir -p "$work/home" "$work/games" "$work/state"
# Something installed and played, so the library, status and sessions reads have rows to show.
HOME="$work/home" VEY_GAMES="$work/games" VEY_STATE="$work/state" \
  "$vey" --host "$origin" install korvo --allow-insecure >/dev/null
HOME="$work/home" VEY_GAMES="$work/games" VEY_STATE="$work/state" \
  "$vey" --host "$origin" play korvo --quiet >/dev/null 2>&1 || true
HOME="$work/home" node "$here/check_client.mjs" "$vey" "$origin" "$work/games" "$work/state"
