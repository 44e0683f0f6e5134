#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, sanitizers) in the sanitizer
# preset's tree, writes their seed corpora from the test fixtures and runs
# each target for a bounded time. Any finding fails the run; the input that
# caused it is left in build/sanitize/fuzz-findings.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [CORPUS_DIR]
# Without CORPUS_DIR each run starts from the seeds alone. With it, the inputs
# each target found worth keeping stay in CORPUS_DIR/<target> and the next run
# starts from them, so that long runs build on each other.
set -euo pipefail
seconds="${1:-60}"
corpus_root="${2:+$(realpath -m -- "$2")}"
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize --target fuzz_fcs fuzz_replay fuzz_text fuzz_gatingml make_seeds

tree=build/sanitize
out=$tree/fuzz-run
findings=$tree/fuzz-findings
rm -rf "$out"
mkdir -p "$out" "$findings"
$tree/fuzz/make_seeds "$out/seeds"

# Scripts longer than 4 KiB are refused by the replay target anyway. FCS
# inputs may reach 1 MiB: a file of 9000 parameters (an event of 72 KB,
# wider than any fixed buffer, and some 250 KB of TEXT) must fit whole, with
# room for the fuzzer to grow it; numbers stay short.
max_len() {
  case "$1" in
    fuzz_replay) echo -max_len=4096 ;;
    fuzz_fcs) echo -max_len=1048576 ;;
    *) echo -max_len=65536 ;;
  esac
}

status=0
for target in fuzz_fcs fuzz_replay fuzz_text fuzz_gatingml; do
  seeds="$out/seeds/${target#fuzz_}"
  [ "$target" = fuzz_fcs ] && seeds="$out/seeds/fcs"
  corpus="$out/corpus-$target"
  [ -n "$corpus_root" ] && corpus="$corpus_root/$target"
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s, corpus $corpus ($(find "$corpus" -type f | wc -l) inputs)"
  if ! $tree/fuzz/$target "$corpus" "$seeds" \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -detect_leaks=0 $(max_len "$target") \
        -artifact_prefix="$findings/" -print_final_stats=1 2>"$out/$target.log"; then
    echo "$target found a fault:"; tail -n 60 "$out/$target.log"
    status=1
  else
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$out/$target.log" || true
  fi
done
exit $status
