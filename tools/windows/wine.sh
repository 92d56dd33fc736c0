#!/usr/bin/env bash
# Runs a Windows program under Wine, bounded: a program that hangs under Wine does so silently.
# WINEPREFIX defaults to one prefix per user under ~/.cache; CI gives each run its own.
# ORVALLINE_WINE_TIMEOUT sets the bound in seconds (600 by default).
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/orvalline-wine}
# Windows programs here need no display, except the editor's window tests: they get the one in
# ORVALLINE_WINE_DISPLAY (tools/windows/test.sh starts an Xvfb for them), never the user's.
unset DISPLAY WAYLAND_DISPLAY
[ -z "${ORVALLINE_WINE_DISPLAY:-}" ] || export DISPLAY=$ORVALLINE_WINE_DISPLAY
exec timeout --kill-after=10 "${ORVALLINE_WINE_TIMEOUT:-600}" wine "$@"
