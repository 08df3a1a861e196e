#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh DIR BUILD_TYPE [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; type=$2; shift 2
jobs=${JOBS:-$(nproc)}
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DCORVANE_WERROR="$werror" "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$jobs"
