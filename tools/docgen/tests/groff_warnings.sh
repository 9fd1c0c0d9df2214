#!/usr/bin/env bash
# The manual pages as man(1) hands them to groff: no warning of any kind.
# Usage: groff_warnings.sh DOCS-DIR
set -euo pipefail
docs=$1
if ! command -v groff >/dev/null; then
  echo "SKIP: groff is not installed (scripts/setup installs it)"
  exit 77
fi
status=0
for page in vey.1 vey-gui.1 vey-pack.1 vey-dev-door.1 vey-dev-origin.1 vey-dev-relay.1; do
  warnings=$(groff -ww -z -man "$docs/$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL: groff warns about $page:"
    echo "$warnings"
    status=1
  fi
  # The same through man, from the compressed page that is installed.
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings=w -l "$docs/$page.gz" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
      echo "FAIL: man -l warns about $page.gz:"
      echo "$warnings"
      status=1
    fi
  fi
done
[ $status -eq 0 ] && echo "ok: every page renders without warnings"
exit $status
