#!/usr/bin/env bash
# Sets up a fresh machine, builds the plug-in, installs CorvaneEQ.vst3 into
# ~/.vst3 (where Linux VST3 hosts look) and renders a test signal through
# the installed bundle.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh"

out=${BUILD_ROOT:-$root/build}
mkdir -p "$out"
"$root/scripts/build.sh" "$out/release" Release -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF
cmake --build "$out/release" --target install-bundle

bundle="$HOME/.vst3/CorvaneEQ.vst3"
mkdir -p "$out/render"
"$out/release/host/corvaneeq-render" --module "$bundle" --generate sweep --seconds 2 \
    --write-input "$out/render/input.wav" --out "$out/render/output.wav" "$@"
