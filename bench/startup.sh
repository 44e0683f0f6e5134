#!/usr/bin/env bash
# Start-up of the replay driver as whole processes, timed with hyperfine in
# one run beside a program that does nothing (linked against the same
# standard library): an empty session, and a session that opens a
# 20,000-event file and draws a scatter plot and a histogram plot.
#
#   bench/startup.sh                 the default preset's build
#   bench/startup.sh COMMIT          the same, and the replay driver of an
#                                    earlier commit as a baseline in the same run
#
# The baseline is built from a copy of that commit under build/startup-COMMIT.
# Not part of CI: timings on a shared machine belong in a note, not a gate.
set -euo pipefail
cd "$(dirname "$0")/.."
baseline="${1:-}"

if ! command -v hyperfine >/dev/null; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq hyperfine
fi

cmake --preset default >/dev/null
cmake --build build/default --target orvalent-replay startup_trivial startup_files
replay=build/default/src/app/orvalent-replay

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build/default/bench/startup_files "$work"

commands=(
  -n "trivial program" build/default/bench/startup_trivial
  -n "empty session" "$replay $work/empty.script"
  -n "open, scatter plot, histogram plot" "$replay $work/plots.script"
)

if [ -n "$baseline" ]; then
  commit="$(git rev-parse --short "$baseline")"
  source="build/startup-$commit/source"
  if [ ! -d "$source" ]; then
    mkdir -p "$source"
    git archive "$commit" | tar -x -C "$source"
  fi
  cmake -S "$source" -B "build/startup-$commit/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVALENT_BUILD_GUI=OFF -DORVALENT_BUILD_TESTS=OFF -DORVALENT_BUILD_BENCH=OFF >/dev/null
  cmake --build "build/startup-$commit/build" --target orvalent-replay
  old="build/startup-$commit/build/src/app/orvalent-replay"
  commands+=(
    -n "empty session ($commit)" "$old $work/empty.script"
    -n "open, scatter plot, histogram plot ($commit)" "$old $work/plots.script"
  )
fi

hyperfine --shell=none --warmup 20 --min-runs 200 "${commands[@]}"
