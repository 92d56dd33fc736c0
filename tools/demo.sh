#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds the release bundles, installs
# them to ~/.vst3/Orvalline.vst3, ~/.lv2/Orvalline.lv2 and ~/.clap/Orvalline.clap, makes a short
# demo signal, runs it through the installed VST3 bundle and draws the pictures of docs/ that the
# README and the guide show.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

echo "== building the release bundles and orvalline-render"
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DORVALLINE_TESTS=OFF -DORVALLINE_BENCH=OFF > /dev/null
cmake --build build-demo -j"$(nproc)" --target orvalline_vst3_resources orvalline_lv2_bundle Orvalline_clap orvalline-render

# Copied next to the old bundle and swapped in, so a host never sees half a bundle.
install_bundle() {
  local built=$1 folder=$2 name
  name=$(basename "$built")
  echo "== installing to $folder/$name"
  mkdir -p "$folder"
  rm -rf "$folder/$name.new"
  cp -r "$built" "$folder/$name.new"
  rm -rf "$folder/$name"
  mv "$folder/$name.new" "$folder/$name"
}
install_bundle build-demo/Orvalline.vst3 "$HOME/.vst3"
install_bundle build-demo/lv2/Orvalline.lv2 "$HOME/.lv2"
install_bundle build-demo/Orvalline.clap "$HOME/.clap"

mkdir -p out
echo "== generating out/demo-in.wav (8 s stereo, 48 kHz: drum-like hits under a sustained chord)"
python3 - out/demo-in.wav <<'PY'
import math, random, struct, sys, wave
rate, seconds = 48000, 8
random.seed(7)
frames = []
for i in range(rate * seconds):
    t = i / rate
    beat = t % 0.5
    kick = math.exp(-beat * 18) * math.sin(2 * math.pi * (50 + 90 * math.exp(-beat * 30)) * beat)
    snare = (math.exp(-(t - 0.25) % 1.0 * 25) * random.uniform(-1, 1)) if (t % 1.0) >= 0.25 else 0.0
    chord = sum(math.sin(2 * math.pi * f * t) for f in (220.0, 277.2, 329.6)) / 3
    left = 0.55 * kick + 0.25 * snare + 0.20 * chord
    right = 0.55 * kick + 0.20 * snare + 0.25 * chord
    frames.append(struct.pack('<hh', int(32767 * max(-1, min(1, left))), int(32767 * max(-1, min(1, right)))))
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(b''.join(frames))
PY

render=build-demo/tools/render/orvalline-render
settings=(--set "Drive=+12 dB" --set "Ratio=8" --set "Peak Reduction=4" --set "Mix=80 %")
echo "== processing with the installed bundle:"
echo "   Drive +12 dB, Ratio 8, Peak Reduction 4, Mix 80 %; at 4 s the left stage switches to the KR-XT model"
"$render" --in out/demo-in.wav --out out/demo-out.wav "${settings[@]}" \
  --set-at 4 "Left Model=KR-XT" --set-at 4 "KR-XT Drive=6" \
  --state-out out/demo.state --reduction docs/reduction.png

# The pictures in the README and the guide: what the render did, and the static curves of the demo's
# settings and of the other model with the KR-2B stage limiting.
echo "== drawing docs/reduction.png, docs/curve.png and docs/curve-krxt-limit.png"
"$render" --quiet "${settings[@]}" --curve docs/curve.png
"$render" --quiet --set "Left Model=KR-XT" --set "KR-XT Drive=6" --set "KR-XT Ratio=4" \
  --set "KR-2B Mode=Limit" --set "Peak Reduction=6" --curve docs/curve-krxt-limit.png
echo "== done: out/demo-in.wav -> out/demo-out.wav; the instance's state is in out/demo.state"
