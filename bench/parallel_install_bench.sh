#!/usr/bin/env bash
# The install engine against the network and the disk, side by side in one run:
#   - 5,000 files of 4 KiB through bench-delay-proxy (10 ms each way, a 20 ms round trip):
#       vey install (default and 16 downloads at once)  vs  curl --parallel --parallel-max 16
#   - one 1 GiB file over loopback             vs  curl -o + openssl dgst -sha256
#   - reusing a 1 GiB file (plan + copy)       vs  cp, openssl dgst -sha256
#   - verifying a build of 64 files (1 GiB)    vs  openssl dgst -sha256 over the files in turn
#   - a resumed install after kill -9 at about half of a 1 GiB / 5,000-file build: bytes fetched
#     the second time
#   - planning a 200,000-file build with a warm stat cache (vey status, and the plan alone with
#     bench/plan_bench.cpp) against find -printf of the same tree
#
#   [ONLY=small] bench/parallel_install_bench.sh [BUILD_DIR]   (default build/release, configured with
#                                                  -DVEY_BENCH=ON; needs vey, dev-origin and
#                                                  bench-delay-proxy built)
# Fixtures live under ${TMPDIR:-/tmp} and are removed afterwards. Never run by ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
vey=$PWD/$build/vey-launcher/vey
dev_origin=$PWD/$build/tools/dev-origin/dev-origin
proxy=$PWD/$build/bench/bench-delay-proxy
. bench/lib.sh
bench_needs parallel_install_bench "$vey" "$dev_origin" "$proxy" -- hyperfine curl openssl python3
bench_workdir vey-parallel-bench
site=$work/site
games=$work/games
export VEY_STATE=$work/state
mkdir -p "$site/manifests"

manifest() {
  echo "{\"slug\": \"$1\", \"name\": \"$1\", \"builds\": [{\"kind\": \"native\", \"platform\": \"any\", \"depot\": \"$2\"}]}"
}
# depot SLUG BUILD DIR FIRST: a depot of every file in $site/DIR/files
depot() {
  (
    cd "$site/$3/files"
    find . -type f | sed 's|^\./||' | sort | xargs openssl dgst -sha256 -r | awk -v slug="$1" -v build="$2" -v dir="$3" -v first="$4" \
      'BEGIN { printf "{\"slug\": \"%s\", \"build\": \"%s\", \"root\": \"${origin}/%s/files\", \"launch\": {\"exec\": \"%s\"}, \"files\": [", slug, build, dir, first }
      { sub(/^\*/, "", $2); cmd = "stat -c %s " $2; cmd | getline size; close(cmd);
        printf "%s{\"path\": \"%s\", \"sha256\": \"%s\", \"bytes\": %d}", (NR > 1 ? "," : ""), $2, $1, size }
      END { print "]}" }'
  )
}
# Faster for many files of one size.
depot_sized() {
  (
    cd "$site/$3/files"
    ls | sort | xargs openssl dgst -sha256 -r | awk -v slug="$1" -v build="$2" -v dir="$3" -v first="$4" -v size="$5" \
      'BEGIN { printf "{\"slug\": \"%s\", \"build\": \"%s\", \"root\": \"${origin}/%s/files\", \"launch\": {\"exec\": \"%s\"}, \"files\": [", slug, build, dir, first }
      { sub(/^\*/, "", $2); printf "%s{\"path\": \"%s\", \"sha256\": \"%s\", \"bytes\": %d}", (NR > 1 ? "," : ""), $2, $1, size }
      END { print "]}" }'
  )
}

echo "== generating fixtures in $work"
mkdir -p "$site/small/files" "$site/big/files" "$site/v64/files" "$site/resume/files"
head -c $((5000 * 4096)) /dev/urandom | split -b 4096 -a 4 -d - "$site/small/files/f"
depot_sized small 1 small f0000 4096 > "$site/small/depot-1.json"
manifest small /small/depot-1.json > "$site/manifests/small.json"

if [ "${ONLY:-}" != small ]; then
head -c 1073741824 /dev/urandom > "$site/big/files/game.bin"
depot big 1 big game.bin > "$site/big/depot-1.json"
depot big 2 big game.bin > "$site/big/depot-2.json"
manifest big /big/depot-1.json > "$site/manifests/big.json"
manifest big /big/depot-2.json > "$work/big-2.json"

head -c 1073741824 /dev/urandom | split -b $((16 << 20)) -a 2 -d - "$site/v64/files/p"
depot_sized v64 1 v64 p00 $((16 << 20)) > "$site/v64/depot-1.json"
manifest v64 /v64/depot-1.json > "$site/manifests/v64.json"

resume_size=214748
head -c $((5000 * resume_size)) /dev/urandom | split -b $resume_size -a 4 -d - "$site/resume/files/r"
depot_sized resume 1 resume r0000 $resume_size > "$site/resume/depot-1.json"
manifest resume /resume/depot-1.json > "$site/manifests/resume.json"
fi

bench_start "$work/port" "$dev_origin" --dir "$site" --port-file "$work/port" 2>"$work/origin.log"
port=$(cat "$work/port")
origin=http://127.0.0.1:$port
# The small files come from a plain threaded file server (a thread per connection, kept alive)
# behind the relay, so neither client waits for a server thread. It sends with TCP_NODELAY, as
# production servers do: it writes the head and the body of a response separately, and with
# Nagle's algorithm the body would wait for the relay's delayed ACK of the head (about 40 ms a
# response, twice the round trip the relay adds), whichever client asks.
python3 - "$site" "$work/files-port" <<'PY' &
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
with open(sys.argv[2], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
PY
bench_pids+=($!)
for _ in $(seq 100); do [ -s "$work/files-port" ] && break; sleep 0.05; done
proxy_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
bench_start "$work/proxy.out" "$proxy" "$proxy_port" "$(cat "$work/files-port")" 10 > "$work/proxy.out"
far=http://127.0.0.1:$proxy_port

cp "$site/small/depot-1.json" "$site/small/depot-https.json"
sed -i "s|\${origin}/small/files|$far/small/files|" "$site/small/depot-1.json"
(cd "$site/small/files" && ls) | awk -v o="$far" -v w="$work" '{ printf "url = \"%s/small/files/%s\"\noutput = \"%s/curl-out/%s\"\n", o, $0, w, $0 }' > "$work/small.curl"

results=$work/results
mkdir -p "$results"
run() {  # name, hyperfine arguments…
  local name=$1; shift
  echo; echo "== $name"
  hyperfine --style basic --export-csv "$results/$name.csv" "$@"
}
mean() { awk -F, -v row="$2" 'NR == row + 1 { print $2 }' "$results/$1.csv"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

run small-far --runs 3 \
  --prepare "rm -rf $games/small $work/curl-out; mkdir -p $work/curl-out" \
  -n "vey install 5000 x 4 KiB 20 ms RTT 8 at once" "$vey --host $origin --games $games install small --allow-insecure" \
  -n "vey install (16 at once)" "VEY_PARALLEL_DOWNLOADS=16 $vey --host $origin --games $games install small --allow-insecure" \
  -n "curl --parallel --parallel-max 16" "curl -s --parallel --parallel-max 16 -K $work/small.curl" \
  -n "curl --parallel --parallel-max 8" "curl -s --parallel --parallel-max 8 -K $work/small.curl"
echo "5,000 x 4 KiB, 20 ms RTT: vey $(mean small-far 1)s (8 at once), $(mean small-far 2)s (16), curl --parallel-max 16 $(mean small-far 3)s, --parallel-max 8 $(mean small-far 4)s"
bench/row "install 5,000 x 4 KiB at a 20 ms round trip, 16 at once" "$(mean small-far 2)" "curl --parallel-max 16" \
  "$(mean small-far 3)" s "<= 1.2"

# The same 5,000 files over https from the dev origin (loopback), 16 at once, beside curl over the
# same https. Needs a build configured with -DVEY_TRUST_DEV_CA=ON: the dev origin's certificate is
# trusted through the roots embedded at build time, never through SSL_CERT_FILE.
dev_ca=$PWD/$build/dev-ca
if [ -s "$dev_ca/cert.pem" ]; then
  bench_start "$work/https-port" "$dev_origin" --dir "$site" --port-file "$work/https-port" --https "$dev_ca" \
    2>"$work/https-origin.log"
  secure=https://127.0.0.1:$(cat "$work/https-port")
  manifest smalls /small/depot-https.json > "$site/manifests/smalls.json"
  (cd "$site/small/files" && ls) | awk -v o="$secure" -v w="$work" '{ printf "url = \"%s/small/files/%s\"\noutput = \"%s/curl-out/%s\"\n", o, $0, w, $0 }' > "$work/small-https.curl"
  Vs="env VEY_PARALLEL_DOWNLOADS=16 $vey --host $secure --games $work/games-https"
  run small-https --runs 3 \
    --prepare "rm -rf $work/games-https $work/curl-out; mkdir -p $work/curl-out" \
    -n "vey install 5000 x 4 KiB over https 16 at once" "$Vs install smalls" \
    -n "curl --parallel-max 16 over https" "curl -s --cacert $dev_ca/cert.pem --parallel --parallel-max 16 -K $work/small-https.curl"
  rm -rf "$work/games-https"
  rss_https=$(/usr/bin/time -f '%M' $Vs install smalls 2>&1 >/dev/null | tail -n 1)
  echo "5,000 x 4 KiB over https: vey $(mean small-https 1)s, curl $(mean small-https 2)s; vey peak memory $rss_https KiB"
  bench/row "install 5,000 x 4 KiB over https, 16 at once" "$(mean small-https 1)" "curl --parallel-max 16 over https" \
    "$(mean small-https 2)" s "<= 1.2"
  bench/row "install 5,000 files over https, 16 at once: peak RSS" "$(awk -v k="$rss_https" 'BEGIN { printf "%.1f", k / 1024 }')" \
    "limit" 32 MiB "<= 1"
else
  echo "== https: not measured ($dev_ca/cert.pem is missing: configure the build with -DVEY_TRUST_DEV_CA=ON)"
fi
# ONLY=small stops here (the quick part).
[ "${ONLY:-}" = small ] && exit 0

V="$vey --host $origin --games $games"
run install-1gib --runs 3 \
  --prepare "rm -rf $games/big $work/dl.bin; sync" \
  -n "vey install (1 GiB)" "$V install big --allow-insecure" \
  -n "curl -o + openssl dgst" "curl -s -o $work/dl.bin $origin/big/files/game.bin && openssl dgst -sha256 $work/dl.bin"

echo; echo "== peak memory, vey install (1 GiB) and (5000 x 4 KiB, 20 ms RTT)"
rm -rf "$games/big"; sync
/usr/bin/time -v $V install big --allow-insecure 2>"$work/time.txt" >/dev/null
rss_big=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
rm -rf "$games/small"
VEY_PARALLEL_DOWNLOADS=16 /usr/bin/time -v $vey --host $origin --games $games install small --allow-insecure 2>"$work/time.txt" >/dev/null
rss_small=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
echo "1 GiB: $rss_big KiB, 5000 files: $rss_small KiB"

rm -f "$VEY_STATE/stat-cache"
run reuse-1gib --runs 3 \
  --prepare "rm -rf $games/big/2 $work/cp.bin; rm -f $VEY_STATE/stat-cache; sync" \
  -n "vey install reusing 1 GiB - plan + copy with a cold stat cache" "$V install $work/big-2.json --allow-insecure" \
  -n "cp" "cp $games/big/1/game.bin $work/cp.bin" \
  -n "openssl dgst -sha256" "openssl dgst -sha256 $games/big/1/game.bin" \
  -n "cp && sync (the copy made durable as the install does)" "cp $games/big/1/game.bin $work/cp.bin && sync"
$vey --games $games verify big 1 > /dev/null  # fills the stat cache
run reuse-1gib-warm --runs 3 \
  --prepare "rm -rf $games/big/2; sync" \
  -n "vey install reusing 1 GiB (warm stat cache)" "$V install $work/big-2.json --allow-insecure"

$V install v64 --allow-insecure > /dev/null
run verify-64 --runs 5 --warmup 1 \
  -n "vey verify 64 files of 1 GiB" "$vey --games $games verify v64" \
  -n "openssl dgst -sha256 (one file after another)" "openssl dgst -sha256 $games/v64/1/p*"

echo; echo "== resume after kill -9 at about half of 1 GiB / 5,000 files"
rm -rf "$games/resume"
$V install resume --allow-insecure > "$work/resume-1.out" 2>&1 &
install_pid=$!
while :; do
  staged=$(du -sb "$games/resume" 2>/dev/null | cut -f1 || echo 0)
  [ "${staged:-0}" -ge $((512 << 20)) ] && break
  sleep 0.02
done
kill -9 "$install_pid"; wait "$install_pid" 2>/dev/null || true
echo "staged when killed: $staged bytes"
$V status resume --allow-insecure || true
$V install resume --allow-insecure > "$work/resume-2.out"
resume_line=$(grep '^build 1 — ' "$work/resume-2.out")
fetched_lines=$(grep -c '^  \[.*[^)]$' "$work/resume-2.out" || true)
echo "$resume_line"
echo "downloaded the second time: $fetched_lines files, $((fetched_lines * resume_size)) bytes; left over staging: $(ls -A "$games/resume" | grep -c '^\.' || true)"

echo; echo "== plan of a 200,000-file build with a warm stat cache"
mkdir -p "$site/huge/files"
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
    json.dump(receipt, f)
depot = {"slug": "huge", "build": "2", "root": "${origin}/huge/files", "files": [{k: f[k] for k in ("path", "sha256", "bytes")} for f in files],
         "launch": {"exec": files[0]["path"]}}
with open(os.path.join(site, "depot-2.json"), "w") as f:
    json.dump(depot, f)
PY
manifest huge /huge/depot-2.json > "$site/manifests/huge.json"
rm -f "$VEY_STATE/stat-cache"
run plan-200k --runs 3 \
  --prepare "rm -f $VEY_STATE/stat-cache" \
  -n "vey status 200000 files cold stat cache" "$V status huge --allow-insecure || true"
$V status huge --allow-insecure > /dev/null || true
run plan-200k-warm --runs 5 --warmup 1 \
  -n "vey status 200000 files warm stat cache" "$V status huge --allow-insecure || true" \
  -n "find -printf of the same tree (one stat of every file)" "find $games/huge/1 -type f -printf '%s %T@ %C@\\n' > /dev/null"
# The plan alone (no process start, no depot fetch or parse), in process: plan_bench.
plan_bench=$PWD/$build/bench/plan_bench
if [ -x "$plan_bench" ]; then
  echo; echo "== plan alone, 200,000 files (bench/plan_bench.cpp)"
  VEY_BENCH_DIR=$work "$plan_bench" --benchmark_min_time=1 --benchmark_format=csv 2>/dev/null > "$results/plan-alone.csv"
  cat "$results/plan-alone.csv"
fi
plan_ms() { awk -F, -v n="\"$1/real_time\"" '$1 == n { printf "%.0f", $3 }' "$results/plan-alone.csv" 2>/dev/null; }

echo
echo "== summary"
echo "5,000 x 4 KiB, 20 ms RTT: vey $(mean small-far 1)s (8 at once), $(mean small-far 2)s (16), curl --parallel-max 16 $(mean small-far 3)s (ratio at 16 $(ratio "$(mean small-far 2)" "$(mean small-far 3)"), target <= 1.2)"
echo "install 1 GiB:            vey $(mean install-1gib 1)s, curl+openssl $(mean install-1gib 2)s (ratio $(ratio "$(mean install-1gib 1)" "$(mean install-1gib 2)"), target <= 1.1)"
echo "peak memory:              $((rss_big / 1024)) MiB (1 GiB), $((rss_small / 1024)) MiB (5,000 files) (target < 32 MiB)"
big_tool=$(awk -v a="$(mean reuse-1gib 2)" -v b="$(mean reuse-1gib 3)" 'BEGIN { print (a > b ? a : b) }')
echo "reuse 1 GiB:              vey $(mean reuse-1gib 1)s cold, $(mean reuse-1gib-warm 1)s warm; cp $(mean reuse-1gib 2)s, openssl $(mean reuse-1gib 3)s (ratio to the larger, cold $(ratio "$(mean reuse-1gib 1)" "$big_tool"), warm $(ratio "$(mean reuse-1gib-warm 1)" "$big_tool"), target <= 1.2); cp && sync $(mean reuse-1gib 4)s"
echo "verify 64 files, 1 GiB:   vey $(mean verify-64 1)s, openssl $(mean verify-64 2)s (speed-up $(ratio "$(mean verify-64 2)" "$(mean verify-64 1)"), target >= 1.8)"
echo "plan 200,000 files:       vey status $(mean plan-200k 1)s cold, $(mean plan-200k-warm 1)s warm; find -printf $(mean plan-200k-warm 2)s"
echo "                          the plan alone: $(plan_ms PlanWarmCache200k) ms warm cache, $(plan_ms PlanReceiptOnly200k) ms no cache (receipt); one stat of every file $(plan_ms StatEveryFile200k) ms; cache load $(plan_ms StatCacheLoad200k) ms, scan $(plan_ms ScanInstalls200k) ms"
bench/row "install 1 GiB over loopback" "$(mean install-1gib 1)" "curl -o + openssl dgst" "$(mean install-1gib 2)" s "<= 1.1"
bench/row "reuse 1 GiB, cold stat cache" "$(mean reuse-1gib 1)" "the larger of cp, openssl dgst" "$big_tool" s "<= 1.2"
bench/row "verify 64 files, 1 GiB" "$(mean verify-64 1)" "openssl dgst one after another" "$(mean verify-64 2)" s \
  "<= 0.56 (a 1.8x speed-up)"
bench/row "install 5,000 files: peak RSS" "$(awk -v k="$rss_small" 'BEGIN { printf "%.1f", k / 1024 }')" "limit" 32 MiB "<= 1"
