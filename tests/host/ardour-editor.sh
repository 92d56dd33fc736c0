#!/usr/bin/env bash
# The editor inside Ardour 7's GUI, driven as a user drives it: Xvfb with a window manager,
# Ardour on its Dummy backend with a track that holds the plug-in, transport rolling. Opens the
# editor from the mixer strip, types a value into a read-out, saves a preset under a typed name,
# and scales the window 1.5x -> 1x -> 0.75x from the settings menu, checking Ardour's window
# size each time. Positions are taken relative to the windows that xdotool finds.
#
# usage: ardour-editor.sh BUNDLE   (exit 0: passed, 77: Ardour or a tool is missing)
set -euo pipefail

bundle=$(readlink -f "$1")
for tool in Xvfb openbox xdotool xwininfo ardour ardour7-lua; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share
export MOORBECKLE_UPDATES_URL=https://127.0.0.1:9/updates.json
mkdir -p "$XDG_CONFIG_HOME/ardour7" "$XDG_DATA_HOME"
touch "$XDG_CONFIG_HOME/ardour7/.a7"  # not a first run: no welcome wizard
cat >"$XDG_CONFIG_HOME/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
EOF

step() { echo "== $*"; }
fail() { echo "FAILED: $*"; [ -z "${ORVALLINE_HOST_SCREENSHOT:-}" ] || $ORVALLINE_HOST_SCREENSHOT; exit 1; }
# Waits up to $2 seconds for a window whose name matches $1; prints its id.
window() {
  local id=""
  for _ in $(seq 1 $(($2 * 4))); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.25
  done
  return 1
}
# Clicks at ($2, $3) inside window $1; $4: button (1), $5: repeat (1).
# (xwininfo, since xdotool's geometry counts the window manager's frame twice.)
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF}
    END{print "X=" x "; Y=" y "; WIDTH=" w "; HEIGHT=" h}'
}
click() {
  eval "$(geometry "$1")"
  xdotool mousemove $((X + $2)) $((Y + $3)) click --repeat "${5:-1}" --delay 80 "${4:-1}"
  sleep 0.6
}
size() { eval "$(geometry "$1")"; echo "${WIDTH}x${HEIGHT}"; }
# Waits up to $1 seconds until the command after it succeeds.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}
size_is() { [ "$(size "$1")" = "$2" ]; }

step "scanning the bundle and making a session"
sleep 1  # the scanner's cache must be newer than the module, in whole seconds
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$bundle" >/dev/null 2>&1
cat >"$work/session.lua" <<EOF
local s = create_session("$work/session", "session", 48000)
local t = s:new_audio_track(2, 2, nil, 1, "Vox", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
t:add_processor_by_index(ARDOUR.LuaAPI.new_plugin(s, "ACE Noise", ARDOUR.PluginType.Lua, ""), 0, nil, true)
t:add_processor_by_index(ARDOUR.LuaAPI.new_plugin(s, "Orvalline", ARDOUR.PluginType.VST3, ""), 1, nil, true)
s:save_state("")
close_session()
EOF
VST3_PATH=$(dirname "$bundle") timeout 120 ardour7-lua "$work/session.lua" >/dev/null 2>&1
grep -q Orvalline "$work/session/session.ardour" || fail "Ardour did not add the plug-in to the session"

step "starting Xvfb, openbox and Ardour"
# A display number of the server's own choosing, so that parallel tests never share one.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 1 40); do [ -s "$work/display" ] && break; sleep 0.25; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -1 "$work/display")
openbox >/dev/null 2>&1 & pids+=($!)
VST3_PATH=$(dirname "$bundle") ardour -n -a "$work/session" >"$work/ardour.log" 2>&1 & pids+=($!)

step "choosing the Dummy backend"
setup=$(window "Audio/MIDI Setup" 60) || fail "no Audio/MIDI Setup dialog"
click "$setup" 287 51          # Audio System
xdotool key Down Down Return   # ALSA, JACK, None (Dummy)
sleep 1
eval "$(geometry "$setup")"
click "$setup" $((WIDTH - 60)) $((HEIGHT - 30))  # Start
main=$(window " - Ardour" 60) || fail "Ardour's main window did not open"

step "rolling the transport and opening the editor from the mixer strip"
sleep 2
eval "$(geometry "$main")"
click "$main" $((WIDTH - 22)) 75   # "Mix"
click "$main" $((WIDTH / 2)) $((HEIGHT - 100))
xdotool key space
sleep 1
click "$main" 329 231 1 2   # the strip's second processor: Orvalline
editor=$(window "Orvalline" 20) || fail "the editor window did not open"
wait_for 5 size_is "$editor" "720x542" || echo "note: editor window $(size "$editor")"
toolbar=$(( $(size "$editor" | cut -dx -f2) - 508 ))

step "typing a value into the input read-out"
click "$editor" 62 $((toolbar + 429))
xdotool type --delay 60 -- "-6.5"
xdotool key Return
sleep 0.5

step "saving a preset under a typed name"
click "$editor" 391 $((toolbar + 16))
xdotool type --delay 60 -- "Ardour Lead"
xdotool key Return
wait_for 10 test -f "$XDG_DATA_HOME/Orvalline/Presets/Ardour Lead.lspreset" || fail "no preset file"

step "scaling 1.5x -> 1x -> 0.75x"
menu_item() {  # opens the settings menu and picks the item at row $1 (pixels below the button at 1x)
  local scale=$2
  click "$editor" "$(awk "BEGIN{print int(691*$scale)}")" $((toolbar + $(awk "BEGIN{print int(16*$scale)}")))
  click "$editor" "$(awk "BEGIN{print int(560*$scale)}")" $((toolbar + $(awk "BEGIN{print int($1*$scale)}")))
}
menu_item 233 1    # Window 1.5x
wait_for 10 size_is "$editor" "1080x$((762 + toolbar))" || fail "1.5x: $(size "$editor")"
menu_item 214 1.5  # Window 1x
wait_for 10 size_is "$editor" "720x$((508 + toolbar))" || fail "1x: $(size "$editor")"
menu_item 193 1    # Window 0.75x
wait_for 10 size_is "$editor" "540x$((381 + toolbar))" || fail "0.75x: $(size "$editor")"
echo "passed"
