#!/usr/bin/env bash
# `vey status` of a 200,000-file build against the same build published again (the same files):
# the whole command — receipt scan, depot fetch and read, the plan with a warm stat cache —
# beside `find -printf` of the same tree (one stat of every file, the floor any plan pays).
# Also its peak resident memory.
#
#   bench/status_bench.sh [BUILD_DIR]    (default build/release; needs vey and dev-origin)
#
# Fixtures are generated under ${TMPDIR:-/tmp} and removed afterwards. Never run by ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
vey=$PWD/$build/vey-launcher/vey
dev_origin=$PWD/$build/tools/dev-origin/dev-origin
. bench/lib.sh
bench_needs status_bench "$vey" "$dev_origin" -- hyperfine python3 /usr/bin/time
bench_workdir vey-status-bench
site=$work/site
games=$work/games
export VEY_STATE=$work/state HOME=$work XDG_DATA_HOME=$work XDG_STATE_HOME=$work XDG_CONFIG_HOME=$work
mkdir -p "$site/manifests" "$site/huge"

python3 - "$site/huge" "$games/huge/1" <<'PY'
import hashlib, json, os, sys
site, installed = sys.argv[1], sys.argv[2]
files = []
for i in range(200000):
    path = "d%03d/f%06d" % (i // 1000, i)
    data = ("%d\n" % i).encode()
    os.makedirs(os.path.join(installed, os.path.dirname(path)), exist_ok=True)
    with open(os.path.join(installed, path), "wb") as f:
        f.write(data)
    files.append({"path": path, "sha256": hashlib.sha256(data).hexdigest(), "bytes": len(data), "executable": False})
receipt = {"build": "1", "depot_digest": "0x0", "files": files, "launch": {"args": [], "cwd": ".", "env": {}, "exec": files[0]["path"]},
           "notary": None, "platform": "any", "root": "https://x", "slug": "huge", "total_bytes": sum(f["bytes"] for f in files)}
with open(os.path.join(installed, ".vey-install.json"), "w") as f:
    json.dump(receipt, f, indent=2)
depot = {"slug": "huge", "build": "2", "root": "${origin}/huge/files", "files": [{k: f[k] for k in ("path", "sha256", "bytes")} for f in files],
         "launch": {"exec": files[0]["path"]}}
with open(os.path.join(site, "depot-2.json"), "w") as f:
    json.dump(depot, f, indent=2)
PY
echo '{"slug": "huge", "name": "huge", "builds": [{"kind": "native", "platform": "any", "depot": "/huge/depot-2.json"}]}' \
  > "$site/manifests/huge.json"

bench_start "$work/port" "$dev_origin" --dir "$site" --port-file "$work/port" 2>"$work/origin.log"
V="$vey --host http://127.0.0.1:$(cat "$work/port") --games $games"

$V status huge --allow-insecure || true  # fills the stat cache
hyperfine --style basic --warmup 1 --runs "${RUNS:-5}" --export-csv "$work/status.csv" \
  -n "vey status 200000 files warm stat cache" "$V status huge --allow-insecure || true" \
  -n "find -printf of the same tree (anchor)" "find $games/huge/1 -type f -printf '%s %T@ %C@\\n' > /dev/null"
# vey status exits 10 when a newer build is published.
rss=$({ /usr/bin/time -f '%M' $V status huge --allow-insecure 2>&1 >/dev/null || true; } | tail -n 1)
echo "== peak memory of vey status: $rss KiB"
awk -F, 'NR == 2 { v = $2 } NR == 3 { a = $2 } END { printf "status: vey %.3f s, find -printf %.3f s, ratio %.2f (goal <= 2)\n", v, a, v / a }' \
  "$work/status.csv"
mean() { awk -F, -v row="$1" 'NR == row + 1 { printf "%.3f", $2 }' "$work/status.csv"; }
bench/row "status, 200,000-file build, warm stat cache" "$(mean 1)" "find -printf" "$(mean 2)" s "<= 2"
bench/row "status, 200,000-file build: peak RSS" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" "no anchor" "—" MiB "—"
