#!/usr/bin/env bash
# Builds the plug-in (Release), installs the bundle into ~/.vst3/ and plays a short
# phrase through it into build/demo.wav.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build"

bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWQ10_BUILD_PLUGIN=ON
cmake --build "$build" --target WQ10_VST3 wq10-host

bundle="$build/plugin/WQ10_artefacts/Release/VST3/VORLEK WQ-10.vst3"
dest="$HOME/.vst3"
mkdir -p "$dest"
rm -rf "$dest/VORLEK WQ-10.vst3"
cp -R "$bundle" "$dest/"
echo "installed $dest/VORLEK WQ-10.vst3"

# Load the installed bundle the way a host does and render the built-in phrase.
"$build/tests/host/wq10-host" "$dest/VORLEK WQ-10.vst3" --play "$build/demo.wav"
echo "listen: $build/demo.wav"
