#!/usr/bin/env bash
# vey-pack beside its anchor, in one run: packing a 1 GiB folder of 5,000 files against
# `find -type f | xargs -P2 sha256sum` over the same folder. Both read every byte once and hash it
# on two cores; the target is vey-pack within 1.2 times the anchor's time.
#
#   bench/pack_bench.sh [BUILD_DIR]    (default build/release; needs vey-pack built; RUNS=5 timed runs each)
#
# The folder is generated under ${TMPDIR:-/tmp} and removed afterwards. The page cache is warm for
# both (a warm-up run each), so the figures compare hashing and walking, not the disk. Never run
# by ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
pack=$PWD/$build/tools/pack/vey-pack
[ -x "$pack" ] || { echo "pack_bench: $pack is not built" >&2; exit 1; }
for tool in hyperfine sha256sum xargs; do
  command -v "$tool" >/dev/null || { echo "pack_bench: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vey-pack-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
dir=$work/build
mkdir -p "$dir"

echo "== generating 5,000 files, 1 GiB in all, in $dir"
# Sizes spread from a few KiB to about 1 MiB, as a game's data is; the last file takes what is
# left so the total is exactly 1 GiB. 100 folders of 50 files.
python3 - "$dir" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(7)
total, count = 1 << 30, 5000
weights = [random.uniform(0.02, 1.98) for _ in range(count)]
scale = total / sum(weights)
sizes = [int(w * scale) for w in weights]
sizes[-1] += total - sum(sizes)
block = os.urandom(1 << 20)
for i, size in enumerate(sizes):
    folder = os.path.join(root, "data%02d" % (i // 50))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "part%04d.pak" % i), "wb") as f:
        left = size
        while left > 0:
            n = min(left, len(block))
            f.write(block[:n] if i % 2 else block[len(block) - n:])
            left -= n
PY
mkdir -p "$dir/bin" && printf '#!/bin/sh\n' > "$dir/bin/game" && chmod +x "$dir/bin/game"
echo "   $(find "$dir" -type f | wc -l) files, $(du -sb "$dir" | cut -f1) bytes"

hyperfine --style basic --warmup 1 --runs "${RUNS:-5}" --export-csv "$work/pack.csv" \
  -n "find | xargs -P2 sha256sum" "find $dir -type f | xargs -P2 sha256sum > /dev/null" \
  -n "vey-pack" "$pack $dir --slug bench --build 1 --root https://cdn.example/bench/1 -o $work/depot.json"

anchor=$(awk -F, 'NR == 2 { print $2 }' "$work/pack.csv")
ours=$(awk -F, 'NR == 3 { print $2 }' "$work/pack.csv")
echo
printf '== vey-pack %.3f s, anchor %.3f s: %.2f× the anchor (target ≤ 1.20×)\n' "$ours" "$anchor" \
  "$(awk -v a="$anchor" -v b="$ours" 'BEGIN { print b / a }')"
bench/row "pack, 1 GiB in 5,000 files" "$(printf %.3f "$ours")" "find | xargs -P2 sha256sum" "$(printf %.3f "$anchor")" s "<= 1.2"
