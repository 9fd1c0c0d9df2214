# The window client: vey-gui on a private X server against the same dev origin, with the main
# window, Games, Store and Servers photographed into the demo's output folder, then closed the
# way a window manager's close button would.
gui_out=${VEY_DEMO_OUT:-$top/build/demo}
mkdir -p "$gui_out"
cmake --build build/release --target vey-gui >/dev/null
echo
printf '\033[1m$ vey-gui\033[0m  (on a private X display)\n'
gui_display=$(scripts/x-display "$work/xvfb.pid")
DISPLAY=$gui_display VEY_HOST=$ORIGIN build/release/vey-ui/vey-gui 2>"$work/gui.err" &
gui_pid=$!
gui_window() { DISPLAY=$gui_display xdotool search --sync --onlyvisible --name "$1" | head -n 1; }
main_window=$(gui_window '^vey$')
# The start-up reads are done once the Games line is out.
for _ in $(seq 200); do grep -q 'install(s) under' "$work/gui.err" && break; sleep 0.05; done
# Without an account the Account window opens over the main one; let it appear before pressing.
for _ in $(seq 40); do DISPLAY=$gui_display xdotool search --onlyvisible --name 'account$' >/dev/null && break; sleep 0.05; done
shoot() {
  # No window manager and no compositing: a covered window photographs as what covers it.
  DISPLAY=$gui_display xdotool windowraise "$1"
  sleep 0.3
  DISPLAY=$gui_display import -window "$1" "$2"
}
shoot "$main_window" "$gui_out/gui-main.png"
row=0
for name in games store servers; do
  DISPLAY=$gui_display xdotool windowraise "$main_window"
  DISPLAY=$gui_display xdotool mousemove --sync --window "$main_window" 90 $((64 + row * 38 + 15)) click 1
  row=$((row + 1))
  w=$(gui_window "$name\$")
  shoot "$w" "$gui_out/gui-$name.png"
done
DISPLAY=$gui_display scripts/x-close-window "$main_window"
wait "$gui_pid" && echo "(vey-gui closed, exit status 0)" || echo "(vey-gui exit status $?)"
kill "$(cat "$work/xvfb.pid")" 2>/dev/null || true
cat "$work/gui.err"
echo "screenshots: $gui_out/gui-main.png gui-games.png gui-store.png gui-servers.png"

# The account side: the same window client over the account made earlier. The lock screen comes
# first and takes the passphrase; then a game (a few lines of Python on the door's socket) asks for
# a signature, and the consent prompt is answered "Allow 25" with xdotool.
echo
printf '\033[1m$ vey-gui\033[0m  (with the account made above; a game asks it to sign)\n'
gui_display=$(scripts/x-display "$work/xvfb.pid")
door="$work/door.sock"
DISPLAY=$gui_display VEY_HOST=$ORIGIN VEY_KEYSTORE="$demo_keystore" VEY_LAUNCHER_SOCKET="$door" \
  build/release/vey-ui/vey-gui 2>"$work/gui2.err" &
gui_pid=$!
locked=$(gui_window 'locked$')
shoot "$locked" "$gui_out/gui-locked.png"
DISPLAY=$gui_display xdotool windowfocus --sync "$locked" type --delay 20 'demo passphrase'
DISPLAY=$gui_display xdotool key Return
main_window=$(gui_window '^vey$')
for _ in $(seq 200); do grep -q 'install(s) under' "$work/gui2.err" && break; sleep 0.05; done
DISPLAY=$gui_display xdotool windowraise "$main_window"
DISPLAY=$gui_display xdotool mousemove --sync --window "$main_window" 90 $((64 + 3 * 38 + 15)) click 1
shoot "$(gui_window 'account$')" "$gui_out/gui-account.png"
python3 - "$door" >"$work/game.out" <<'PY' &
import json, socket, sys
door = socket.socket(socket.AF_UNIX)
door.connect(sys.argv[1])
replies = door.makefile("r")
def ask(request):
    door.sendall((json.dumps(request) + "\n").encode())
    return json.loads(replies.readline())
ask({"op": "hello", "game": "korvo"})
print(json.dumps(ask({"op": "sign", "text": "vey chat\nthe tower has seven windows", "why": "post to the korvo room"})))
PY
game_pid=$!
prompt=$(gui_window 'wants to sign$')
shoot "$prompt" "$gui_out/gui-consent.png"
eval "$(DISPLAY=$gui_display xdotool getwindowgeometry --shell "$prompt")"
DISPLAY=$gui_display xdotool mousemove --sync --window "$prompt" $((WIDTH - 16 - 110 - 10 - 50)) \
  $((HEIGHT - 8 - 36 - 12 - 15))
# The prompt takes no allowance until it has been in view for a second, as a player's hand would.
sleep 1.2
DISPLAY=$gui_display xdotool click 1
wait "$game_pid"
echo "the game's reply to sign, after Allow 25:"
cat "$work/game.out"
DISPLAY=$gui_display xdotool windowraise "$main_window"
DISPLAY=$gui_display xdotool mousemove --sync --window "$main_window" 90 $((64 + 4 * 38 + 15)) click 1
shoot "$(gui_window 'signing$')" "$gui_out/gui-signing.png"
DISPLAY=$gui_display scripts/x-close-window "$main_window"
wait "$gui_pid" && echo "(vey-gui closed, exit status 0)" || echo "(vey-gui exit status $?)"
kill "$(cat "$work/xvfb.pid")" 2>/dev/null || true
cat "$work/gui2.err"
echo "screenshots: $gui_out/gui-locked.png gui-account.png gui-consent.png gui-signing.png"
