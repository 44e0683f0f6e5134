#!/usr/bin/env bash
# Start-up of the replay driver as whole processes, timed with hyperfine in
# one run beside a program that does nothing (linked against the same
# standard library): an empty session, and a session that opens a
# 20,000-event file and draws a scatter plot and a histogram plot.
#
#   bench/startup.sh                 the default preset's build
#   bench/startup.sh COMMIT          the same, and the replay driver of an
#                                    earlier commit as a baseline in the same run
#   bench/startup.sh COMMIT|- FILE...  also a session on each FILE (its first
#                                    picture, a scatter plot of parameters 1
#                                    and 2, a histogram of 3) beside the
#                                    trivial program reading that file
#
# The baseline is built from a copy of that commit under build/startup-COMMIT.
# Not part of CI: timings on a shared machine belong in a note, not a gate.
set -euo pipefail
cd "$(dirname "$0")/.."
baseline="${1:-}"
if [ "$baseline" = "-" ]; then baseline=""; fi
shift || true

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
  -n "trivial program reading the file" "build/default/bench/startup_trivial $work/events.fcs"
  -n "empty session" "$replay $work/empty.script"
  -n "open, scatter plot, histogram plot" "$replay $work/plots.script"
  -n "trivial program reading the multicolour file" "build/default/bench/startup_trivial $work/multicolour.fcs"
  -n "multicolour file: open, scatter plot, histogram plot" "$replay $work/multicolour.script"
)
sessions=()
for file in "$@"; do
  name="$(basename "$file")"
  script="$work/session-$name.script"
  printf 'open %s\nclick Button1\nanswer 1\nanswer 2\nclick Button4\nanswer 3\nclick Button5\n' "$(realpath "$file")" >"$script"
  commands+=(-n "trivial program reading $name" "build/default/bench/startup_trivial $(realpath "$file")"
             -n "$name: open, scatter plot, histogram plot" "$replay $script")
  sessions+=("$name" "$script")
done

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
    -n "multicolour file: open, scatter plot, histogram plot ($commit)" "$old $work/multicolour.script"
  )
  for ((k = 0; k < ${#sessions[@]}; k += 2)); do
    commands+=(-n "${sessions[k]}: open, scatter plot, histogram plot ($commit)" "$old ${sessions[k + 1]}")
  done
fi

# The machine's speed drifts over a minute: the commands are run in rounds,
# all of them each round, and each one's figure is its median over every
# round, quoted with the load.
rounds="${ROUNDS:-6}"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= rounds; ++r)); do
  hyperfine --shell=none --warmup 5 --runs 40 --style none --export-json "$work/round-$r.json" "${commands[@]}" >/dev/null 2>&1
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work" "$rounds" <<'SUMMARY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times = {}
for r in range(1, rounds + 1):
    for result in json.load(open(f"{work}/round-{r}.json"))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
medians = {name: statistics.median(t) * 1000 for name, t in times.items()}
for name, median in medians.items():
    print(f"{median:8.3f} ms  {name}")
SUMMARY
