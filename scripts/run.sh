#!/usr/bin/env bash
# Installs what is missing, builds and starts the window program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default
cmake --build --preset default --target orvalent
exec build/default/src/qt/orvalent "$@"
