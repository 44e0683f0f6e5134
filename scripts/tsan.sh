#!/usr/bin/env bash
# The threaded code under the thread sanitizer: the ordered parallel map's
# own tests and orvalent-stats' --jobs tests, built with clang. Only those
# suites are built, so it takes a couple of minutes. Any report of the
# sanitizer fails the test it appears in.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset tsan
cmake --build --preset tsan --target orvalent_base_tests orvalent_app_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
ctest --preset tsan --output-on-failure -j "$(nproc)" --no-tests=error \
  -R '^(Edges/OrderedMapWindow\.|OrderedMap\.|StatsTest\.(JobsGiveTheSameBytesAndStatus|ProgressCountsTheFilesDoneWithJobs)$)'
