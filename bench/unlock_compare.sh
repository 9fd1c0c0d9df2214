#!/usr/bin/env bash
# Whole-process comparison: `vey account sign --local` (one keystore unlock at N = 2^18, r = 8,
# p = 1, then one signature) against openssl's own scrypt with the same parameters and salt, and
# the peak memory of each. The unlock should stay within 1.1× of the bare scrypt and need about
# the 256 MiB scrypt itself needs.
#
#   bench/unlock_compare.sh [BUILD_DIR | path/to/vey]    (default build/release)
set -euo pipefail
vey=${1:-build/release}
[ -d "$vey" ] && vey=$vey/vey-launcher/vey
work=$(mktemp -d "${TMPDIR:-/tmp}/vey-unlock.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" VEY_KEYSTORE="$work/keystore.json"
unset VEY_PAIRING
pass="bench passphrase"

# A throwaway key that lives only in this run's temporary keystore.
printf '%s\n%s\n%s\n' "$(openssl rand -hex 32)" "$pass" "$pass" | "$vey" account import >/dev/null 2>&1
salt=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["crypto"]["kdfparams"]["salt"])' "$VEY_KEYSTORE")

unlock="printf '%s\n' '$pass' | '$vey' account sign --local hello >/dev/null 2>&1"
scrypt="openssl kdf -keylen 32 -kdfopt 'pass:$pass' -kdfopt hexsalt:$salt -kdfopt n:262144 -kdfopt r:8 -kdfopt p:1 -kdfopt maxmem_bytes:300000000 SCRYPT >/dev/null"

# On a busy machine compare the User + System times: the wall clock also counts other people's work.
hyperfine --warmup 1 --runs "${RUNS:-10}" --export-csv "$work/unlock.csv" -n "vey unlock + sign" "$unlock" -n "openssl scrypt" "$scrypt"

peak() { /usr/bin/time -f '%M' bash -c "$1" 2>&1 >/dev/null | tail -n 1; }
echo "peak memory, vey unlock + sign: $(peak "$unlock") KiB"
echo "peak memory, openssl scrypt:    $(peak "$scrypt") KiB"
mean() { awk -F, -v row="$1" 'NR == row + 1 { printf "%.3f", $2 }' "$work/unlock.csv"; }
"$(dirname "$0")/row" "unlock + sign (scrypt 2^18)" "$(mean 1)" "openssl scrypt" "$(mean 2)" s "<= 1.1"
