#!/bin/bash
# Writes the factory presets, presets/factory/*.lspreset, from the settings below through the
# built plug-in, so each file holds exactly the state the plug-in saves for those settings.
# Usage: tools/make-factory-presets.sh [BUILD_DIR]   (default: build; needs orvalline-render and the VST3 bundle)
#
# The settings were chosen by measuring with orvalline-render's --reduction-data on vocal, drum, bass
# and mix material peaking at -6 dBFS; the comment after each description gives what they measured.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
render=$build/tools/render/orvalline-render
bundle=$build/Orvalline.vst3
out=presets/factory

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sox -n -r 48000 -c 2 -b 16 "$scratch/silence.wav" trim 0 0.1

# preset NAME DESCRIPTION SETTING...
preset() {
    local name=$1 description=$2
    shift 2
    local args=()
    for setting in "$@"; do args+=(--set "$setting"); done
    XDG_DATA_HOME=$scratch/data "$render" --quiet --bundle "$bundle" --in "$scratch/silence.wav" \
        --out "$scratch/out.wav" "${args[@]}" --save-preset "$name"
    local file=$scratch/data/Orvalline/Presets/$name.lspreset
    # The description goes after the name line; readers skip keys they do not know.
    sed "2a description=$description" "$file" > "$out/$name.lspreset"
}

rm -f "$out"/*.lspreset

# KR-2B alone: 5 dB on average, up to 11 dB on the loudest phrases of a vocal.
preset "Vocal Leveller" "Gentle levelling for a lead vocal: the KR-2B alone, evening out phrases" \
    "Left Bypass=on" "Peak Reduction=3.5"
# 5 dB on the hits, up to 8 dB; the crest factor grows from 6.7 to 8.5.
preset "Drum Bus Punch" "Slow attack and fast release on a drum bus: the hits come through harder" \
    "KR-2B Bypass=on" "Ratio=4" "Attack=3" "Release=6" "Drive=-2 dB"
# 1.7 dB on average, 5 dB at most on a full mix.
preset "Mix Bus Glue" "A couple of dB of slow KR-XT compression at ratio 2 to hold a mix together" \
    "KR-2B Bypass=on" "Left Model=KR-XT" "KR-XT Ratio=2" "KR-XT Drive=2" "KR-XT Attack=3" "KR-XT Release=6"
# KR-40 5 dB then KR-2B 2.6 dB on average on uneven bass notes.
preset "Bass Control" "Even bass notes: the KR-40 holds the peaks, the KR-2B smooths the sustain" \
    "Ratio=4" "Attack=4" "Release=3" "Drive=-6 dB" "Peak Reduction=3.5"
# 12 dB on average, 30 dB on the hits, blended at 35 %.
preset "Parallel Smash" "Drums crushed hard by the KR-40 at All, blended in under the dry signal" \
    "KR-2B Bypass=on" "Ratio=All" "Attack=7" "Release=7" "Drive=+18 dB" "Mix=35 %"
# KR-2B 2.3 dB and KR-40 1.2 dB on average; peaks 1 dB lower with the same loudness.
preset "Peak Catcher" "The KR-2B limiting first, then a fast KR-40 at 20 catching what gets past" \
    "KR-2B Mode=Limit" "Peak Reduction=3" "Order=KR-2B > KR-40" "Ratio=20" "Attack=7" "Release=6" "Drive=-6 dB"
# 2.4 dB on average on a full mix, with the saturation and warmth stages.
preset "XT Warm Colour" "KR-XT at ratio 4 with saturation and warmth: colour and density" \
    "KR-2B Bypass=on" "Left Model=KR-XT" "KR-XT Ratio=4" "KR-XT Drive=3" "KR-XT Attack=4" "KR-XT Release=5" \
    "KR-XT Saturation=on" "KR-XT Warmth=on"
# Fast KR-XT, 2.4 dB on average; the warmth shelf takes 6.6 dB off above 4.7 kHz.
preset "De-Harsh" "Fast KR-XT with the warmth shelf: tames harsh, bright sources" \
    "KR-2B Bypass=on" "Left Model=KR-XT" "KR-XT Ratio=6" "KR-XT Drive=3" "KR-XT Attack=8" "KR-XT Release=7" \
    "KR-XT Warmth=on"
# 8 dB on average with the distortion stage, at 40 %; the output 3 dB down keeps peaks below -2.8 dBFS.
preset "Room Crush" "KR-XT Nuke with distortion, blended in: room mics and drum ambience" \
    "KR-2B Bypass=on" "Left Model=KR-XT" "KR-XT Ratio=Nuke" "KR-XT Drive=6" "KR-XT Attack=9" "KR-XT Release=8" \
    "KR-XT Distortion=on" "Mix=40 %" "Output=-3 dB"
# KR-40 3.4 dB then KR-2B 0.8 dB on average.
preset "Acoustic Two-Stage" "Both stages working lightly: a slow KR-40 into the KR-2B for acoustic instruments" \
    "Ratio=4" "Attack=2" "Release=3" "Drive=-6 dB" "Peak Reduction=3"

ls "$out"
