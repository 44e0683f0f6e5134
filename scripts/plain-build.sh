#!/usr/bin/env bash
# Builds the way a packager or a new contributor does, without a preset:
#   cmake -B DIR -DCMAKE_BUILD_TYPE=Release && cmake --build DIR
# in two passes over one folder, the second adding to the first:
#   1. as if only a compiler and Qt's base development package were there
#      (GoogleTest, Google Benchmark and Qt Test hidden from CMake): the
#      window program and the replay driver must build, at -O3, whose
#      optimiser finds warnings of its own;
#   2. with Google Benchmark: the benchmarks must build without the suites.
# The suites themselves are built and run by scripts/test.sh, with g++ and
# with clang under the sanitizers.
# Warnings are errors here, as everywhere in CI.
#   scripts/plain-build.sh [BUILD_DIR]      default build/plain
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build/plain}"

scripts/setup.sh
rm -rf "$dir"
cmake --no-warn-unused-cli -B "$dir" -DCMAKE_BUILD_TYPE=Release -DORVALENT_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON
cmake --build "$dir" -j "$(nproc)"
for program in src/qt/orvalent src/app/orvalent-replay; do
  [ -x "$dir/$program" ] || { echo "the plain build did not make $program"; exit 1; }
done

cmake --no-warn-unused-cli -B "$dir" -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=OFF -DORVALENT_BUILD_BENCH=ON
cmake --build "$dir" -j "$(nproc)"
echo "plain build: fine"
