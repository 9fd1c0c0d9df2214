#!/usr/bin/env bash
# The package install test's steps inside the new root, run by mmdebstrap's customize hook.
# Usage: in_root.sh VEY-DEB VEY-DEV-DEB DISPLAY X-CLOSE-WINDOW ROOT
set -euo pipefail
deb=$1 dev_deb=$2 display=$3 close_window=$4 root=$5

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

cp "$deb" "$dev_deb" "$root/tmp/"
name=$(basename "$deb") dev_name=$(basename "$dev_deb")
echo "-- apt install ./$name ./$dev_name"
in_root apt-get install -y -q --no-install-recommends "/tmp/$name" "/tmp/$dev_name" >"$root/tmp/apt-install.log" 2>&1 ||
  { cat "$root/tmp/apt-install.log" >&2; fail "apt could not install $name and $dev_name"; }
rm "$root/tmp/$name" "$root/tmp/$dev_name"
in_root dpkg -L vey vey-dev >"$root/tmp/vey.list"
for f in /usr/bin/vey /usr/bin/vey-pack /usr/bin/vey-dev-door /usr/bin/vey-dev-origin /usr/bin/vey-dev-relay \
  /usr/include/vey_door.h /usr/lib/python3/dist-packages/vey_door.py /usr/share/doc/vey-dev/making-a-game.md \
  /usr/share/man/man1/vey-pack.1.gz /usr/share/man/man1/vey-dev-door.1.gz; do
  grep -qx "$f" "$root/tmp/vey.list" || fail "dpkg -L vey vey-dev does not list $f"
done

echo "-- the guide's first steps, with the installed tools and the installed guide"
# Its sh blocks up to the account step: a build packed, served, installed, verified and played.
mkdir -p "$root/tmp/guide"
awk '/^## 6\./ { exit } /^```sh$/ { on = 1; next } /^```/ { on = 0 } on' \
  "$root/usr/share/doc/vey-dev/making-a-game.md" >"$root/tmp/guide.sh"
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/tmp/guide LANG=C.UTF-8 \
  /bin/bash -c 'set -euo pipefail; trap "kill \$(jobs -p) 2>/dev/null || true" EXIT; cd /tmp/guide; . /tmp/guide.sh' \
  >"$root/tmp/guide.log" 2>&1 || { cat "$root/tmp/guide.log" >&2; fail "the guide's first steps failed"; }
grep -q '^Wren, build 1: the tower has 2 floors$' "$root/tmp/guide.log" ||
  { cat "$root/tmp/guide.log" >&2; fail "the guide's game did not play"; }
rm -rf "$root/tmp/guide" "$root/tmp/guide.sh" "$root/tmp/guide.log"

echo "-- vey help"
help=$(in_root vey help) || fail "vey help exited $?"
grep -q '^  vey install <title>' <<<"$help" || fail "vey help printed no command list: $help"
for f in /usr/share/man/man1/vey.1.gz /usr/share/man/man1/vey-gui.1.gz \
  /usr/share/bash-completion/completions/vey /usr/share/zsh/vendor-completions/_vey \
  /usr/share/applications/vey.desktop /usr/share/applications/vey-gui.desktop \
  /usr/share/metainfo/example.vey.vey_gui.metainfo.xml; do
  [ -f "$root$f" ] || fail "$f is not installed"
done

echo "-- vey-gui on $display"
# No origin to reach: start-up reads fail at once, and the windows come up all the same.
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$display" \
  VEY_HOST=http://127.0.0.1:9 vey-gui >"$root/tmp/vey-gui.log" 2>&1 &
gui=$!
# Waits for the main window while the program runs, for at most 60 s.
window=
for _ in $(seq 600); do
  window=$(DISPLAY=$display xdotool search --onlyvisible --name '^vey$' 2>/dev/null | head -1) || true
  [ -n "$window" ] && break
  kill -0 "$gui" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  kill "$gui" 2>/dev/null || true
  wait "$gui" 2>/dev/null || true
  cat "$root/tmp/vey-gui.log" >&2
  fail "vey-gui showed no main window (it ended, or 60 s passed)"
fi
# Closed as a window manager's close button would; the program then ends by itself.
DISPLAY=$display "$close_window" "$window"
for _ in $(seq 100); do
  kill -0 "$gui" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$gui" 2>/dev/null; then
  kill "$gui"
  wait "$gui" 2>/dev/null || true
  fail "vey-gui did not end when its main window was closed"
fi
wait "$gui" || fail "vey-gui exited $? after its main window was closed: $(cat "$root/tmp/vey-gui.log")"

echo "-- apt purge vey vey-dev"
in_root apt-get purge -y -q vey vey-dev >"$root/tmp/apt-purge.log" 2>&1 ||
  { cat "$root/tmp/apt-purge.log" >&2; fail "apt could not purge vey and vey-dev"; }
for p in vey vey-dev; do
  in_root dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'ok installed' && fail "dpkg still has $p installed"
done
left=0
while IFS= read -r path; do
  [ -n "$path" ] && [ "$path" != "/." ] || continue
  if [ -d "$root$path" ] && [ ! -L "$root$path" ]; then
    # A directory stays only while another package owns it.
    in_root dpkg-query -S "$path" >/dev/null 2>&1 && continue
    echo "left behind: $path/" >&2
    left=$((left + 1))
  elif [ -e "$root$path" ] || [ -L "$root$path" ]; then
    echo "left behind: $path" >&2
    left=$((left + 1))
  fi
done <"$root/tmp/vey.list"
[ $left -eq 0 ] || fail "$left paths of the packages are left after apt purge"
echo "-- nothing of vey or vey-dev is left"
