# The machine check, then the developer desk: a fresh local account claims korvo's listing on the
# dev origin with a signed edit, uploads art, posts an update and delegates posting to a browser
# wallet, which then posts through the pairing (the dev origin plays the browser, and the demo
# signs in its place with a copy of that wallet's key).
echo
echo "— the machine check and the developer desk"
show check

desk_keystore="$work/desk-keystore.json"
desk() {
  printf '\n\033[1m$ vey %s\033[0m\n' "$*"
  printf 'desk passphrase\n' | VEY_KEYSTORE="$desk_keystore" "$VEY" --host "$ORIGIN" "$@"
}
printf 'desk passphrase\ndesk passphrase\n' | VEY_KEYSTORE="$desk_keystore" "$VEY" account new >/dev/null 2>&1
VEY_KEYSTORE="$desk_keystore" "$VEY" --host "$ORIGIN" check | tail -n 2

desk dev help
desk dev
desk dev korvo
desk dev edit korvo --set 'tags=["survival"]' --set blurb="A raven and a tower." --dry-run
desk dev edit korvo --set 'tags=["survival"]' --set blurb="A raven and a tower."
desk dev
desk dev show korvo

python3 -c 'import struct,sys; sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + struct.pack(">II", 920, 430) + bytes(9))' \
  >"$work/korvo capsule.png"
desk dev image korvo "$work/korvo capsule.png" --slot capsule
desk dev post korvo --title "The raven counts" --body "Windows are counted now." --kind patch
desk dev delegate korvo "$demo_wallet" --scope post --days 7
desk dev edit lantern --set name=Mine || echo "(exit status $?)"

# The browser wallet of the pairing step, claimed again, now posts for korvo.
printf '\n\033[1m$ vey pair\033[0m   (the browser claims the code)\n'
pair_with_browser "$work/pair2.out"
tail -n 3 "$work/pair2.out"

# That wallet's key, in a keystore of its own (the passphrase is "hunter22"), signs for the browser.
wallet_keystore="$work/wallet-keystore.json"
cat >"$wallet_keystore" <<'KEY'
{"address":"2c7536e3605d9c16a7a3d7b1898e529396a65c23","crypto":{"cipher":"aes-128-ctr","cipherparams":{"iv":"22222222222222222222222222222222"},"ciphertext":"a0a7a8324c0f3cf5ed85c7cfc3c2928ec0ed9152187228310e070c871007318d","kdf":"scrypt","kdfparams":{"dklen":32,"n":16,"p":1,"r":8,"salt":"1111111111111111111111111111111111111111111111111111111111111111"},"mac":"8c9a0e3c95b4222576122078b1c951625a25fed6d28273b031a17c606155939a"},"id":"33333333-3333-4333-b333-333333333333","version":3}
KEY

printf '\n\033[1m$ vey dev post korvo --title "From the browser" --body "…"\033[0m   (the browser approves)\n'
"$VEY" --host "$ORIGIN" dev post korvo --title "From the browser" --body "Posted by a delegate." >"$work/post.out" 2>&1 &
post_pid=$!
ask=""
for _ in $(seq 100); do
  ask=$(curl -fsS "$ORIGIN/dev/pair/asks" | first_json_value asks)
  [ -n "$ask" ] && break
  kill -0 "$post_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -n "$ask" ]; then
  ask_id=$(printf '%s' "$ask" | python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
  ask_text=$(printf '%s' "$ask" | python3 -c 'import json,sys; print(json.load(sys.stdin)["text"], end="")')
  signature=$(printf 'hunter22\n' | VEY_KEYSTORE="$wallet_keystore" "$VEY" account sign --local "$ask_text" 2>/dev/null | head -n 1)
  curl -fsS -d "{\"code\":\"$code\",\"id\":\"$ask_id\",\"signature\":\"$signature\"}" "$ORIGIN/dev/pair/answer" >/dev/null
fi
wait "$post_pid" || echo "(exit status $?)" >>"$work/post.out"
cat "$work/post.out"

desk dev posts korvo
desk dev revoke korvo "$demo_wallet"
"$VEY" pair forget >/dev/null
