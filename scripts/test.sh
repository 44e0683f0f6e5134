#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#   scripts/test.sh            the normal build (g++)
#   scripts/test.sh sanitize   clang with the address and undefined-behaviour
#                              sanitizers, and the fuzz targets (scripts/fuzz.sh)
# Tests run side by side, one per processor; each owns its temporary files.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

scripts/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" --output-on-failure -j "$(nproc)"
