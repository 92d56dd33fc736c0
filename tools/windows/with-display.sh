#!/usr/bin/env bash
# Runs a command with ORVALLINE_WINE_DISPLAY naming an X display for Wine's windows, which
# tools/windows/wine.sh hands to the Windows programs it runs: the display already named, else an
# Xvfb of its own for as long as the command runs.
#
#   tools/windows/with-display.sh COMMAND [ARGUMENT]...
set -euo pipefail
[ -z "${ORVALLINE_WINE_DISPLAY:-}" ] || exec "$@"
if ! command -v Xvfb > /dev/null; then
  echo "Xvfb is needed to open windows under Wine (tools/install-deps.sh installs it)" >&2
  exit 1
fi
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3> "$display_file" > /dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2> /dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
if [ ! -s "$display_file" ]; then
  echo "Xvfb did not start" >&2
  exit 1
fi
ORVALLINE_WINE_DISPLAY=":$(head -1 "$display_file")" "$@"
