#!/usr/bin/env bash
# Runs a Windows program under Wine, bounded: a program that hangs under Wine does so silently.
# WINEPREFIX defaults to one prefix per user under ~/.cache; CI gives each run its own.
# ORVALLINE_WINE_TIMEOUT sets the bound in seconds (600 by default).
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/orvalline-wine}
# Windows programs here need no display; a display would only let Wine open windows.
unset DISPLAY WAYLAND_DISPLAY
exec timeout --kill-after=10 "${ORVALLINE_WINE_TIMEOUT:-600}" wine "$@"
