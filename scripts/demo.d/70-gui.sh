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
