#!/usr/bin/env bash
# The digest of a depot at the file cap (200,000 files, about 34 MB of JSON) fetched from the dev
# origin, side by side with fetching the same bytes with curl and hashing them with sha256sum
# (the floor: one read of the document, no parsing), and with the digest of the same file on disk.
# Also the peak resident memory of the fetched digest.
#
#   bench/digest_fetch_bench.sh [BUILD_DIR]    (default build/release; needs vey and dev-origin)
#
# Fixtures are generated under ${TMPDIR:-/tmp} and removed afterwards. Never run by ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
vey=$PWD/$build/vey-launcher/vey
dev_origin=$PWD/$build/tools/dev-origin/dev-origin
. bench/lib.sh
bench_needs digest_fetch_bench "$vey" "$dev_origin" -- hyperfine curl sha256sum python3 /usr/bin/time
bench_workdir vey-digest-bench
mkdir -p "$work/site/manifests"

python3 - "$work/site/depot.json" <<'PY'
import hashlib, json, sys
files = [{"path": f"content/pack-{i // 1000}/asset-{i}.bin",
          "sha256": hashlib.sha256(str(i).encode()).hexdigest(),
          "bytes": 4096 + i, "executable": False} for i in range(200000)]
doc = {"slug": "korvo", "build": "200k", "root": "https://cdn.example/korvo/200k",
       "files": files, "launch": {"exec": "content/pack-0/asset-0.bin"}}
with open(sys.argv[1], "w") as f:
    json.dump(doc, f, indent=2)
PY
echo "== depot: $(stat -c %s "$work/site/depot.json") bytes, 200000 files"

bench_start "$work/port" "$dev_origin" --dir "$work/site" --port-file "$work/port" 2>/dev/null
url="http://127.0.0.1:$(cat "$work/port")/depot.json"

export HOME=$work XDG_DATA_HOME=$work XDG_STATE_HOME=$work XDG_CONFIG_HOME=$work
echo "== digest: $("$vey" digest "$url")"
hyperfine --warmup 1 --runs "${RUNS:-5}" --export-csv "$work/digest.csv" \
  -n "vey digest (fetched)" "$vey digest $url" \
  -n "vey digest (file)" "$vey digest $work/site/depot.json" \
  -n "curl | sha256sum (anchor)" "curl -s $url | sha256sum"
echo "== peak memory of the fetched digest"
rss=$(/usr/bin/time -f '%M' "$vey" digest "$url" 2>&1 >/dev/null | tail -n 1)
echo "Maximum resident set size (kbytes): $rss"
mean() { awk -F, -v row="$1" 'NR == row + 1 { printf "%.3f", $2 }' "$work/digest.csv"; }
bench/row "digest, 200,000-file depot fetched" "$(mean 1)" "curl | sha256sum" "$(mean 3)" s "<= 1.5"
bench/row "digest, 200,000-file depot fetched: peak RSS" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "limit" 64 MiB "<= 1"
