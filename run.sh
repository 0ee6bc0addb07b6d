#!/usr/bin/env bash
# Builds everything in release mode, runs the demo, installs the VST3 bundle and renders the
# demo signal through it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh linux
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
./build/release/tools/duvant_demo

# The VST3 plug-in: install the bundle where Linux hosts look (~/.vst3), then render the demo
# signal through the installed bundle with our offline host.
cmake --install build/release >/dev/null
bundle="$HOME/.vst3/DUVANT.vst3"
echo "== VST3 bundle installed: $bundle"
./build/release/tools/duvant_make_demo_signal build/release/demo-in.wav
./build/release/tools/duvant_host "$bundle" --in build/release/demo-in.wav \
  --out build/release/demo-out.wav --set "VCA Internal=1" --set "Threshold Int=-10" \
  --set "Ratio Int=8" --set "FET Int/Ext=1" --set "Threshold Int/Ext=-5"
