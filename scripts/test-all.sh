#!/usr/bin/env bash
# Builds and runs every test: the release build (g++), the sanitizer build
# (g++ with AddressSanitizer and UndefinedBehaviorSanitizer) and the clang++
# release build, whose end-to-end outputs must match the g++ build's bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# As many jobs as the machine has processors, unless JOBS says otherwise.
jobs="${JOBS:-$(nproc)}"

for preset in release debug clang-release; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$jobs"
  ctest --preset "$preset" --parallel "$jobs"
done
