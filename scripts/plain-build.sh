#!/usr/bin/env bash
# Builds the way a packager or a new contributor does, without a preset:
#   cmake -B DIR -DCMAKE_BUILD_TYPE=Release && cmake --build DIR
# first as if only a compiler and Qt's base development package were there
# (GoogleTest, Google Benchmark and Qt Test hidden from CMake): the window
# program and the replay driver must build. Then the same folder again with
# the suites and benchmarks, which the optimiser at -O3 checks for warnings of
# its own. Warnings are errors here, as everywhere in CI.
#   scripts/plain-build.sh [BUILD_DIR]      default build/plain
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build/plain}"

scripts/setup.sh
rm -rf "$dir"
cmake -B "$dir" -DCMAKE_BUILD_TYPE=Release -DORVALENT_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON
cmake --build "$dir" -j "$(nproc)"
for program in src/ui/qt/orvalent src/app/orvalent-replay; do
  [ -x "$dir/$program" ] || { echo "the plain build did not make $program"; exit 1; }
done

cmake -B "$dir" -DORVALENT_BUILD_TESTS=ON -DORVALENT_BUILD_BENCH=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=OFF
cmake --build "$dir" -j "$(nproc)"
echo "plain build: fine"
