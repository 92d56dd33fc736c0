#!/bin/bash
# Orvalline in Qtractor 0.9.31 (Debian 12), a real CLAP and LV2 host, under Xvfb, openbox and a
# private JACK dummy server, driven by the scripts in ../shared/tools/qtractor-host (or
# ORVALLINE_QTRACTOR_HOST).
#   CLAP: a session holding Orvalline with a saved state opens, and the state arrives (what the
#         host saves back is the state as the plug-in constrained it; Qtractor ignores its own
#         parameter values for CLAP); the editor opens embedded and one click in it reaches the
#         host; saved, quit and reopened, the values come back; at a desktop scale of 2 the editor
#         opens at twice its size. Screenshots at 1x and 2x go to ORVALLINE_QTRACTOR_SHOTS.
#   LV2:  the scripts' own round trip: the editor opens embedded, one click in it reaches the
#         host, and save and reopen bring the values back.
# Usage: qtractor-roundtrip.sh CLAP_MODULE LV2_BUNDLE_FOLDER RENDER
# Exits 77 (skipped) when Qtractor or the scripts are missing. Bounded: every wait in the scripts
# has a timeout, and CTest stops the whole run after its TIMEOUT.
set -u
CLAP_MODULE=$(realpath "${1:?CLAP module}")
LV2_FOLDER=$(realpath "${2:?folder holding Orvalline.lv2}")
RENDER=${3:?orvalline-render}
HERE=$(cd "$(dirname "$0")" && pwd)
TOOLS=${ORVALLINE_QTRACTOR_HOST:-$HERE/../../../shared/tools/qtractor-host}
for needed in qtractor jackd Xvfb openbox xdotool import wmctrl; do
  command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
done
[ -f "$TOOLS/qtr-lib.sh" ] || { echo "skipped: no Qtractor scripts at $TOOLS"; exit 77; }

ROOT=$(mktemp -d)
OWN_HOME=$HOME
# Screenshots of the editor in Qtractor land here (kept when ORVALLINE_QTRACTOR_SHOTS names a folder).
SHOTS=${ORVALLINE_QTRACTOR_SHOTS:-$ROOT/shots}
mkdir -p "$SHOTS"
# Displays of our own, one per run: the first two free numbers from 60 up.
DISPLAYS=()
for n in $(seq 60 99); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || DISPLAYS+=(":$n")
  [ ${#DISPLAYS[@]} -eq 2 ] && break
done
[ ${#DISPLAYS[@]} -eq 2 ] || { echo "FAIL: no free displays"; exit 1; }
export QH_DISPLAY=${DISPLAYS[0]}
export QH_ROOT=$ROOT/clap
mkdir -p "$QH_ROOT/sess" "$ROOT/clap-path"
. "$TOOLS/qtr-lib.sh"
trap 'qh_stop_stack; [ -n "${ORVALLINE_KEEP:-}" ] || rm -rf "$ROOT"' EXIT

PASS=0 FAIL=0
check() { if eval "$2"; then echo "PASS: $1"; PASS=$((PASS + 1)); else echo "FAIL: $1"; FAIL=$((FAIL + 1)); fi; }
# The CLAP state a session holds, as hex.
state_of() {
  python3 - "$1" <<'PY'
import base64, struct, sys, zlib
import xml.etree.ElementTree as ET
for config in ET.parse(sys.argv[1]).getroot().iter("config"):
    if config.get("key") == "state":
        raw = base64.b64decode("".join((config.text or "").split()))
        data = zlib.decompress(raw[4:])
        assert len(data) == struct.unpack(">I", raw[:4])[0]
        print(data.hex())
PY
}

# The editor: found by its title; opened by a double click in the track's plug-in list unless the
# session opened it again.
open_editor() {
  ED=$(qh_wait_win "Orvalline - Track 1" 2)
  if [ -z "$ED" ]; then
    qh_open_editor 1 0
    ED=$(qh_wait_win "Orvalline - Track 1" 15)
  fi
  sleep 2
}
editor_size() {
  [ -n "$ED" ] && xdotool getwindowgeometry "$ED" | sed -n 's/.*Geometry: //p'
}
# A CLAP parameter's value as the host saved it in its parameter list.
param_of() {
  python3 - "$1" "$2" <<'PY'
import sys
import xml.etree.ElementTree as ET
for param in ET.parse(sys.argv[1]).getroot().iter("param"):
    if param.get("index") == sys.argv[2]:
        print(param.text)
PY
}

# ---- CLAP
cp "$CLAP_MODULE" "$ROOT/clap-path/Orvalline.clap"
export CLAP_PATH=$ROOT/clap-path
# The saved state: settings far from the defaults, made by the CLAP module itself, with "Mix" then
# written out of range (150 %). The plug-in constrains what it loads, so the state Qtractor saves
# back is the constrained one only if the state went through the plug-in.
sox -n -r 48000 -c 2 -b 16 "$ROOT/in.wav" synth 0.1 sine 440 2>/dev/null
"$RENDER" --format clap --bundle "$CLAP_MODULE" --in "$ROOT/in.wav" --out "$ROOT/out.wav" \
  --set "Drive=+9.5 dB" --set "Ratio=12" --set "KR-XT Drive=4" --set "Mix=61" --set "KR-2B Mode=Limit" \
  --state-out "$ROOT/made.state" > /dev/null || { echo "FAIL: no state to start from"; exit 1; }
python3 - "$ROOT/made.state" "$ROOT/saved.state" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
name_length = struct.unpack_from("<i", data, 20)[0]
struct.pack_into("<d", data, 32 + name_length + 8 * 20, 150.0)  # "Mix", parameter 20
open(sys.argv[2], "wb").write(data)
PY
"$RENDER" --format clap --bundle "$CLAP_MODULE" --in "$ROOT/in.wav" --out "$ROOT/out.wav" \
  --state-in "$ROOT/saved.state" --state-out "$ROOT/constrained.state" > /dev/null || exit 1
ESCAPED=$(python3 -c "import sys; print(''.join('\\\\x%02x' % b for b in open(sys.argv[1], 'rb').read()))" \
  "$ROOT/saved.state")
SESS=$QH_ROOT/sess/clap.qtr
python3 "$TOOLS/make_session.py" "$SESS" --name clap --clap "$ROOT/clap-path/Orvalline.clap" --label Orvalline \
  --clap-state-bytes "$ESCAPED"
check "the session holds the state as written" "[ '$(state_of "$SESS")' = '$(od -An -v -tx1 "$ROOT/saved.state" | tr -d ' \n')' ]"
WANTED=$(od -An -v -tx1 "$ROOT/constrained.state" | tr -d ' \n')
check "the plug-in constrains that state" "[ '$WANTED' != '$(state_of "$SESS")' ]"

T0=$(qh_now)
qh_start_stack || exit 1
qh_qtractor_start "$SESS" first || { echo "FAIL: Qtractor did not open the CLAP session"; exit 1; }
qh_save "$SESS"
check "the saved state arrived (Qtractor saves back what the plug-in loaded)" "[ '$(state_of "$SESS")' = '$WANTED' ]"
open_editor
check "the editor opens embedded at 720 x 508" "[ '$(editor_size)' = '720x508' ]"
[ -n "$ED" ] && import -window "$ED" "$SHOTS/qtractor-clap-editor-1x.png"
# The "8" of the KR-40's ratios (the state above has "12").
xdotool mousemove --window "$ED" 208 176 click 1
sleep 1
qh_save "$SESS"
CLICKED=$(state_of "$SESS")
check "one click reaches the host (its parameter list holds the new ratio)" \
  "[ '$(param_of "$SESS" 2)' = '1' ] && [ '$CLICKED' != '$WANTED' ]"
qh_quit; RC=$?
check "Qtractor exited cleanly (rc=$RC)" "[ $RC -eq 0 ]"
qh_qtractor_start "$SESS" second || { echo "FAIL: Qtractor did not reopen the CLAP session"; exit 1; }
qh_save "$SESS"
check "values come back after save and reopen" "[ '$(state_of "$SESS")' = '$CLICKED' ]"
qh_quit; RC=$?
check "Qtractor exited cleanly after the reopen (rc=$RC)" "[ $RC -eq 0 ]"
# At a desktop text scale of 2 (Xft.dpi 192) the editor opens at twice its size. Qtractor itself
# stays at 96 dpi, so that its track list keeps the place the double click aims at.
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	192
"
QT_FONT_DPI=96 qh_qtractor_start "$SESS" scaled || { echo "FAIL: Qtractor did not open the CLAP session at 2x"; exit 1; }
open_editor
check "the editor opens at 1440 x 1016 at 2x" "[ '$(editor_size)' = '1440x1016' ]"
[ -n "$ED" ] && import -window "$ED" "$SHOTS/qtractor-clap-editor-2x.png"
# The editor's new size counts as a change of the session: saved, so that quitting asks nothing.
qh_save "$SESS"
qh_quit; RC=$?
check "Qtractor exited cleanly after the 2x editor (rc=$RC)" "[ $RC -eq 0 ]"
qh_stop_stack
echo "CLAP round trip: $(qh_since "$T0") s"

# ---- LV2, with the scripts' own round trip on our display and in a folder of ours, in a clean
# environment (what the CLAP run exported would mislead it)
T0=$(qh_now)
if env -i PATH="$PATH" HOME="$OWN_HOME" MOORBECKLE_UPDATES_URL="${MOORBECKLE_UPDATES_URL:-}" QH_ROOT="$ROOT/lv2" QH_DISPLAY="${DISPLAYS[1]}" LV2_PATH="$LV2_FOLDER:/usr/lib/lv2" \
  "$TOOLS/run-lv2-roundtrip.sh" https://moorbeckle.example/plugins/orvalline Orvalline click:208,176; then
  echo "PASS: LV2 round trip"; PASS=$((PASS + 1))
else
  echo "FAIL: LV2 round trip"; FAIL=$((FAIL + 1))
fi
echo "LV2 round trip: $(qh_since "$T0") s"

echo "$PASS passed, $FAIL failed"
[ "$FAIL" -eq 0 ]
