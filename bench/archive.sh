#!/usr/bin/env bash
# orvalent-stats over an archive as whole processes, timed with hyperfine in
# one run beside its baseline:
#   - 10,000 small files named in a --files-from list, against the same
#     files given as arguments (at most 1.05x is the aim);
#   - 1,000 small files with two --keyword columns, against the run without
#     them (at most 1.1x);
#   - the peak resident memory over a list of 1,000 and of 100,000 names
#     (GNU time; it should not grow with the list).
#
#   bench/archive.sh        the default preset's build
#
# Not part of CI: timings on a shared machine belong in a note, not a gate.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v hyperfine >/dev/null || [ ! -x /usr/bin/time ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq hyperfine time
fi

cmake --preset default >/dev/null
cmake --build build/default --target orvalent-stats orvalent_make_archive
stats=$PWD/build/default/src/app/orvalent-stats

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# One small file of the older benchtop family with instrument and date,
# copied: each copy has its own pages in the cache, as a day's files would.
build/default/tests/orvalent_make_archive "$work/made" >/dev/null
mkdir "$work/small"
for i in $(seq 1 10000); do
  cp "$work/made/plate/well 3.fcs" "$work/small/well-$i.fcs"
  echo "$work/small/well-$i.fcs"
done >"$work/list.txt"
# A single argument of hyperfine holds at most 128 KiB, so each run is a
# small script that execs the program; both sides pay the same shell.
script() {
  local name=$1
  shift
  {
    echo '#!/bin/bash'
    printf 'exec'
    printf ' %q' "$@"
    echo
  } >"$work/$name"
  chmod +x "$work/$name"
}
mapfile -t all <"$work/list.txt"
script args.sh "$stats" --output /dev/null "${all[@]}"
script list.sh "$stats" --output /dev/null --files-from "$work/list.txt"
script plain1000.sh "$stats" --output /dev/null "${all[@]:0:1000}"
script keywords1000.sh "$stats" --output /dev/null --keyword '$CYT' --keyword '$DATE' "${all[@]:0:1000}"

hyperfine --shell=none --warmup 3 --min-runs 20 \
  -n "10,000 files as arguments" "$work/args.sh" \
  -n "10,000 files from a list" "$work/list.sh"
hyperfine --shell=none --warmup 3 --min-runs 30 \
  -n "1,000 files" "$work/plain1000.sh" \
  -n "1,000 files, --keyword \$CYT --keyword \$DATE" "$work/keywords1000.sh"

# Names of files that are not there: the rows cost little, so what the names
# take shows.
for count in 1000 100000; do
  for i in $(seq 1 "$count"); do
    echo "/archive/facility/2024/instrument-3/study-0417/user-m/sample_$i.fcs"
  done >"$work/names.txt"
  /usr/bin/time -f "$count names listed: peak %M KiB" "$stats" --output /dev/null --files-from "$work/names.txt" || true
done
