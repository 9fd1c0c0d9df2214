#!/usr/bin/env bash
# vey-gui start-up: process start until the main window is mapped and painted, against a bare
# FLTK program that opens one window of the same size and colour, in the same run on a private
# Xvfb; the peak memory of vey-gui idle with every window built; and how soon vey-gui ends after
# a close request while its origin accepts connections and never answers.
# Usage: bench/gui_startup.sh [build dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${RUNS:-20}
cmake --build "$build" --target vey-gui bench-fltk-window bench-window-timer dev-origin >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/vey-gui-bench.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

DISPLAY=$(scripts/x-display "$work/xvfb.pid")
export DISPLAY
pids+=("$(cat "$work/xvfb.pid")")
"$build/tools/dev-origin/dev-origin" --dir examples --port-file "$work/port" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done

# A listener that takes every connection and never says a word.
python3 -c '
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(64)
print(s.getsockname()[1], flush=True)
held = []
while True:
    held.append(s.accept()[0])
' >"$work/mute-port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/mute-port" ] && break; sleep 0.05; done

export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
mkdir -p "$HOME"
timer="$build/bench/bench-window-timer"
origin="http://127.0.0.1:$(cat "$work/port")"
echo "start-up to the main window mapped and painted ($runs runs each, alternating):"
VEY_HOST=$origin "$timer" --title vey --runs "$runs" -- "$build/bench/bench-fltk-window" \
  --- "$build/bench/bench-fltk-window" --label --- "$build/vey-ui/vey-gui" 2>/dev/null | tee "$work/times.txt"
python3 - "$work/times.txt" <<'PY'
import re, sys
med = [float(m) for m in re.findall(r"median ([0-9.]+)", open(sys.argv[1]).read())]
print(f"vey-gui / bare FLTK window: x{med[2] / med[0]:.2f} (target <= 1.5); "
      f"against the window with one line of text: x{med[2] / med[1]:.2f}")
import subprocess
subprocess.run(["bench/row", "vey-gui start to the first paint", f"{med[2]:.1f}", "bare FLTK window", f"{med[0]:.1f}",
                "ms", "<= 1.5"], check=True)
PY
echo
echo "peak memory, idle with every window built (3 s after the first paint):"
VEY_HOST=$origin "$timer" --title vey --runs 1 --settle-ms 3000 -- "$build/bench/bench-fltk-window" \
  --- "$build/vey-ui/vey-gui" 2>/dev/null | grep peak
echo
echo "an origin that accepts connections and never answers: close requested at the first paint:"
VEY_HOST="http://127.0.0.1:$(cat "$work/mute-port")" "$timer" --title vey --runs 3 --close -- "$build/vey-ui/vey-gui" 2>/dev/null
