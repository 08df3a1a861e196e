#!/usr/bin/env bash
# Sets up a fresh machine, then builds and runs every test: the release
# build, the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the concurrency tests under
# ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh"

jobs=${JOBS:-$(nproc)}
out=${BUILD_ROOT:-$root/build}
mkdir -p "$out"

echo "== release build and tests"
"$root/scripts/build.sh" "$out/release" Release -DCORVANE_BUILD_BENCH=ON
ctest --test-dir "$out/release" -j "$jobs" --output-on-failure

echo "== address and undefined-behaviour sanitizers"
"$root/scripts/build.sh" "$out/asan" RelWithDebInfo -DCORVANE_SANITIZE=address,undefined -DCORVANE_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$out/asan" -j "$jobs" --output-on-failure -LE no-sanitizer

echo "== thread sanitizer (concurrency tests)"
"$root/scripts/build.sh" "$out/tsan" RelWithDebInfo -DCORVANE_SANITIZE=thread -DCORVANE_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$out/tsan" -j "$jobs" --output-on-failure -R Concurrency -LE no-sanitizer

echo "== all tests passed"
