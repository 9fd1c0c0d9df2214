#!/usr/bin/env bash
# Installs the packages into a fresh, minimal Debian 12 root, as a player and a game developer
# would with apt, and uses them there: `vey help`, vey-gui until its main window is shown (on an
# Xvfb display of this machine), the first steps of the game makers' guide with vey-dev's tools,
# then `apt purge` and a check that none of the packages' files is left.
# Usage: tests/package/install_test.sh VEY-DEB VEY-DEV-DEB
# Before that, the AppStream metadata in the package is validated as software centres read it.
# Exits 77 (skipped) with a message where it cannot run: no appstreamcli, not root, no mmdebstrap, no Xvfb or
# xdotool, or the Debian mirror out of reach.
set -euo pipefail
[ $# -eq 2 ] && [ -f "$1" ] && [ -f "$2" ] ||
  { echo "usage: tests/package/install_test.sh VEY-DEB VEY-DEV-DEB" >&2; exit 2; }
deb=$(realpath "$1")
dev_deb=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

skip() {
  echo "SKIP: package install test: $*"
  exit 77
}
command -v appstreamcli >/dev/null || skip "appstreamcli is not installed (scripts/setup installs appstream)"
unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
metainfo=("$unpacked"/usr/share/metainfo/*.metainfo.xml)
[ -f "${metainfo[0]}" ] || { echo "FAIL: the package holds no /usr/share/metainfo/*.metainfo.xml" >&2; exit 1; }
echo "package install test: appstreamcli validate --no-net ${metainfo[*]#"$unpacked"}"
appstreamcli validate --no-net "${metainfo[@]}" || { echo "FAIL: the AppStream metadata does not validate" >&2; exit 1; }
rm -rf "$unpacked"

[ "$(id -u)" -eq 0 ] || skip "needs root to build a root file system and chroot into it"
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (scripts/setup installs it)"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || skip "Xvfb and xdotool are needed for vey-gui"

# The Debian mirror this machine's apt uses, else Debian's own.
mirror=$(awk '/^URIs:/ {uri = $2} /^Suites:/ && / bookworm( |$)/ {print uri; exit}' \
  /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $3 == "bookworm" {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
mirror=${mirror:-http://deb.debian.org/debian}
curl -fsS --max-time 20 -o /dev/null "$mirror/dists/bookworm/InRelease" ||
  skip "the Debian mirror $mirror cannot be reached"

# The display lives on this machine; the root shares its network namespace, so vey-gui reaches the
# server through its abstract socket and nothing needs to be bind-mounted into the root.
xpid_file=$(mktemp)
cleanup() {
  [ -s "$xpid_file" ] && kill "$(cat "$xpid_file")" 2>/dev/null
  rm -f "$xpid_file"
}
trap cleanup EXIT
display=$("$repo/scripts/x-display" "$xpid_file")

started=$SECONDS
echo "package install test: a Debian 12 root from $mirror"
# The root is made, used and thrown away in one go; every step runs in the customize hook.
hook=$(printf '%q ' "$here/in_root.sh" "$deb" "$dev_deb" "$display" "$repo/scripts/x-close-window")
mmdebstrap --quiet --variant=minbase --mode=root \
  --customize-hook="$hook \"\$1\"" \
  bookworm /dev/null "$mirror"
echo "package install test: passed in $((SECONDS - started)) s"
