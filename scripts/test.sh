#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#   scripts/test.sh            the normal build (g++)
#   scripts/test.sh clang      the suites built with clang
#   scripts/test.sh asan       the build with address and undefined-behaviour sanitizers
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

scripts/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" --output-on-failure
