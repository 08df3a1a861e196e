#!/usr/bin/env bash
# Scans the bundle with Debian's Ardour VST3 scanner (a real host's loader)
# and checks that it finds CorvaneEQ with a stereo input and output.
set -euo pipefail
bundle=$1
libdir=$(dirname "$(dpkg -L ardour | grep '/ardour-vst3-scanner$' | head -n 1)")
scanner="$libdir/ardour-vst3-scanner"
[ -x "$scanner" ] || { echo "ardour-vst3-scanner not found (install ardour)"; exit 1; }

cache=$(mktemp -d)
trap 'rm -rf "$cache"' EXIT
XDG_CACHE_HOME="$cache" HOME="$cache" LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    "$scanner" -f "$bundle"
info=$(find "$cache" -name '*.v3i' -exec cat {} +)
echo "$info"
grep -q 'name="CorvaneEQ"' <<<"$info" || { echo "the scanner did not find CorvaneEQ"; exit 1; }
grep -q 'n_inputs="2"' <<<"$info" || { echo "expected 2 inputs"; exit 1; }
grep -q 'n_outputs="2"' <<<"$info" || { echo "expected 2 outputs"; exit 1; }
echo "ardour-vst3-scanner: CorvaneEQ found with 2 inputs and 2 outputs"
