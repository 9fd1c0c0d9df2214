# Browser pairing, with the dev origin's /dev/ endpoints playing the browser's part: claim the
# code, refuse one relayed signature, then forget the pairing. Then who signed two manifests.
echo
echo "— pairing with a browser wallet (the dev origin plays the browser)"
demo_wallet=0x2c7536E3605D9C16a7a3D7b1898e529396a65c23

# The first code the origin is waiting on, from its browser-side listing.
first_json_value() { python3 -c 'import json,sys; d=json.load(sys.stdin)[sys.argv[1]]; print(d[0] if d and isinstance(d[0], str) else (json.dumps(d[0]) if d else ""))' "$1"; }

# Runs `vey pair` into the file $1 while the dev origin's browser side claims the code for
# $demo_wallet, and waits for it to end. The pairing code is left in $code for the steps that
# answer asks as the browser.
pair_with_browser() {
  "$VEY" --host "$ORIGIN" pair >"$1" 2>&1 &
  local pair_pid=$!
  code=""
  for _ in $(seq 100); do
    code=$(curl -fsS "$ORIGIN/dev/pair/codes" | first_json_value codes)
    [ -n "$code" ] && break
    sleep 0.1
  done
  curl -fsS -d "{\"code\":\"$code\",\"address\":\"$demo_wallet\"}" "$ORIGIN/dev/pair/claim" >/dev/null
  wait "$pair_pid" || true
}

printf '\n\033[1m$ vey pair\033[0m   (in the background; the browser claims the code)\n'
pair_with_browser "$work/pair.out"
cat "$work/pair.out"

show pair show

printf '\n\033[1m$ vey account sign "hello from the demo"\033[0m   (the browser says no)\n'
"$VEY" --host "$ORIGIN" account sign "hello from the demo" >"$work/sign.out" 2>&1 &
sign_pid=$!
ask=""
for _ in $(seq 100); do
  ask=$(curl -fsS "$ORIGIN/dev/pair/asks" | first_json_value asks)
  [ -n "$ask" ] && break
  kill -0 "$sign_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -n "$ask" ]; then
  ask_id=$(printf '%s' "$ask" | python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
  curl -fsS -d "{\"code\":\"$code\",\"id\":\"$ask_id\",\"refusal\":\"not during the demo\"}" \
    "$ORIGIN/dev/pair/answer" >/dev/null
fi
wait "$sign_pid" || echo "(exit status $?)" >>"$work/sign.out"
cat "$work/sign.out"

show pair forget
show pair show || echo "(exit status $?)"

show publisher korvo || echo "(exit status $?)"
show publisher lantern || echo "(exit status $?)"
