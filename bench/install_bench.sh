#!/usr/bin/env bash
# Whole-process comparisons for the install engine, side by side in one run, against the dev
# origin on 127.0.0.1:
#   - installing one 1 GiB file      vs  curl -o + openssl dgst -sha256 (and + sync, for fairness:
#                                        vey makes every build durable before it is moved in place)
#   - installing 5,000 files of 4 KiB vs  one curl process fetching the same URLs, kept alive
#   - reusing a 1 GiB file on disk    vs  cp (and cp + sync)
#   - verifying a 1 GiB build         vs  openssl dgst -sha256
#   - peak resident memory while installing the 1 GiB file (/usr/bin/time -v)
#   - vey list over 1,000 installed builds
#
#   bench/install_bench.sh [BUILD_DIR]    (default build/release; needs vey and dev-origin built)
#
# Fixtures are generated under ${TMPDIR:-/tmp} and removed afterwards. Never run by ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
vey=$PWD/$build/vey-launcher/vey
dev_origin=$PWD/$build/tools/dev-origin/dev-origin
. bench/lib.sh
bench_needs install_bench "$vey" "$dev_origin" -- hyperfine curl openssl /usr/bin/time
bench_workdir vey-install-bench
site=$work/site
games=$work/games
mkdir -p "$site/manifests" "$site/big/files" "$site/small/files"

sha_of() { openssl dgst -sha256 -r "$1" | cut -d' ' -f1; }

echo "== generating fixtures in $work"
head -c 1073741824 /dev/urandom > "$site/big/files/game.bin"
big_sha=$(sha_of "$site/big/files/game.bin")
big_depot() {
  cat <<EOF
{"slug": "big", "build": "$1", "root": "\${origin}/big/files",
 "files": [{"path": "game.bin", "sha256": "$big_sha", "bytes": 1073741824, "executable": true}],
 "launch": {"exec": "game.bin"}}
EOF
}
big_depot 1 > "$site/big/depot-1.json"
big_depot 2 > "$site/big/depot-2.json"
manifest() {
  echo "{\"slug\": \"$1\", \"name\": \"$1\", \"builds\": [{\"kind\": \"native\", \"platform\": \"any\", \"depot\": \"$2\"}]}"
}
manifest big /big/depot-1.json > "$site/manifests/big.json"
manifest big /big/depot-2.json > "$work/big-2.json"

head -c $((5000 * 4096)) /dev/urandom | split -b 4096 -a 4 -d - "$site/small/files/f"
(
  cd "$site/small/files"
  openssl dgst -sha256 -r f* | awk 'BEGIN { printf "{\"slug\": \"small\", \"build\": \"1\", \"root\": \"${origin}/small/files\", \"launch\": {\"exec\": \"f0000\"}, \"files\": [" }
    { sub(/^\*/, "", $2); printf "%s{\"path\": \"%s\", \"sha256\": \"%s\", \"bytes\": 4096}", (NR > 1 ? "," : ""), $2, $1 }
    END { print "]}" }'
) > "$site/small/depot-1.json"
manifest small /small/depot-1.json > "$site/manifests/small.json"

# 1,000 installed builds for `list`: a receipt of 20 files each.
receipt_files=$(for i in $(seq 0 19); do printf '%s{"bytes": 4096, "executable": false, "path": "data/f%d", "sha256": "%s"}' "$([ "$i" -gt 0 ] && echo ,)" "$i" "$big_sha"; done)
for i in $(seq 0 999); do
  d=$work/many/title-$((i / 10))/b$i
  mkdir -p "$d"
  printf '{"build": "b%d", "depot_digest": "0x%s", "files": [%s], "launch": {"args": [], "cwd": ".", "env": {}, "exec": "data/f0"}, "notary": null, "platform": "any", "root": "https://x", "slug": "title-%d", "total_bytes": 81920}\n' \
    "$i" "$big_sha" "$receipt_files" $((i / 10)) > "$d/.vey-install.json"
done

bench_start "$work/port" "$dev_origin" --dir "$site" --port-file "$work/port" 2>"$work/origin.log"
origin=http://127.0.0.1:$(cat "$work/port")
awk -v o="$origin" '{ printf "url = \"%s/small/files/%s\"\noutput = \"%s/curl-out/%s\"\n", o, $0, w, $0 }' w="$work" \
  < <(cd "$site/small/files" && ls) > "$work/small.curl"

V="$vey --host $origin --games $games"
results=$work/results
mkdir -p "$results"
run() {  # name, hyperfine arguments…
  local name=$1; shift
  echo; echo "== $name"
  hyperfine --style basic --export-csv "$results/$name.csv" "$@"
}
mean() { awk -F, -v row="$2" 'NR == row + 1 { print $2 }' "$results/$1.csv"; }

run install-1gib --runs 3 \
  --prepare "rm -rf $games/big $work/dl.bin; sync" \
  -n "vey install (1 GiB)" "$V install big --allow-insecure" \
  -n "curl -o + openssl dgst" "curl -s -o $work/dl.bin $origin/big/files/game.bin && openssl dgst -sha256 $work/dl.bin" \
  -n "curl -o + openssl dgst + sync" "curl -s -o $work/dl.bin $origin/big/files/game.bin && openssl dgst -sha256 $work/dl.bin && sync -f $work/dl.bin"

echo; echo "== peak memory, vey install (1 GiB)"
rm -rf "$games/big"; sync
/usr/bin/time -v $V install big --allow-insecure 2>"$work/time.txt" >/dev/null
rss_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
echo "maximum resident set size: $rss_kb KiB"

run verify-1gib --runs 5 --warmup 1 \
  -n "vey verify (1 GiB)" "$vey --games $games verify big" \
  -n "openssl dgst -sha256" "openssl dgst -sha256 $games/big/1/game.bin"

run reuse-1gib --runs 3 \
  --prepare "rm -rf $games/big/2 $work/cp.bin; sync" \
  -n "vey install reusing 1 GiB" "$V install $work/big-2.json --allow-insecure" \
  -n "cp" "cp $games/big/1/game.bin $work/cp.bin" \
  -n "cp + sync" "cp $games/big/1/game.bin $work/cp.bin && sync -f $work/cp.bin"

run small-5000 --runs 5 --warmup 1 \
  --prepare "rm -rf $games/small $work/curl-out; mkdir -p $work/curl-out; sync" \
  -n "vey install (5000 x 4 KiB)" "$V install small --allow-insecure" \
  -n "curl (one process kept alive)" "curl -s -K $work/small.curl"

run list-1000 --runs 10 --warmup 2 \
  -n "vey list (1000 builds)" "$vey --games $work/many list"

echo
echo "== summary"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "install 1 GiB:   vey $(mean install-1gib 1)s, curl+openssl $(mean install-1gib 2)s (ratio $(ratio "$(mean install-1gib 1)" "$(mean install-1gib 2)"), target <= 1.3); with sync $(mean install-1gib 3)s (ratio $(ratio "$(mean install-1gib 1)" "$(mean install-1gib 3)"))"
echo "peak memory:     $((rss_kb / 1024)) MiB (target < 32 MiB)"
echo "verify 1 GiB:    vey $(mean verify-1gib 1)s, openssl $(mean verify-1gib 2)s (throughput ratio $(ratio "$(mean verify-1gib 2)" "$(mean verify-1gib 1)"), target >= 0.9)"
echo "reuse 1 GiB:     vey $(mean reuse-1gib 1)s, cp $(mean reuse-1gib 2)s (ratio $(ratio "$(mean reuse-1gib 1)" "$(mean reuse-1gib 2)"), target <= 1.2); cp+sync $(mean reuse-1gib 3)s (ratio $(ratio "$(mean reuse-1gib 1)" "$(mean reuse-1gib 3)"))"
echo "5,000 small:     vey $(awk -v t="$(mean small-5000 1)" 'BEGIN { printf "%.0f", 5000 / t }') files/s, curl $(awk -v t="$(mean small-5000 2)" 'BEGIN { printf "%.0f", 5000 / t }') files/s (target >= 3000)"
echo "list 1,000:      $(mean list-1000 1)s"
