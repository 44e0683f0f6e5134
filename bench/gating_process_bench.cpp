// orvalent-stats --gates as whole processes over the ISAC compliance suite's
// file (tests/data/gatingml/data1.fcs: 13,367 events of 8 parameters),
// beside the baseline of one plain orvalent-stats row over the same file in
// the same run:
//   - the suite's strategies, one process each, one after the other (the
//     time of an iteration is that of all of them);
//   - gml_all_gates.xml, every gate of the suite in one document, as one
//     process;
//   - the plain row (the histogram of parameter 1), as one process.
//
//   build/default/bench/gating_process_bench --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include "support/fcs_writer.h"

#include "stats_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSuite = fs::path(ORVALENT_SOURCE_DIR) / "tests" / "data" / "gatingml";

std::vector<std::string> strategies() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kSuite / "gml"))
        names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

const orv::test::TempDir& scratch() {
    static const orv::test::TempDir dir;
    return dir;
}

void runAll(benchmark::State& state, const std::vector<std::vector<std::string>>& runs) {
    for (auto _ : state) {
        for (const std::vector<std::string>& arguments : runs) {
            if (!orv::bench::runStatsProcess(arguments)) {
                state.SkipWithError("a run failed");
                return;
            }
        }
    }
    state.counters["processes"] = static_cast<double>(runs.size());
}

void BM_SuiteStrategiesOneProcessEach(benchmark::State& state) {
    std::vector<std::vector<std::string>> runs;
    for (const std::string& strategy : strategies())
        runs.push_back({"--gates", strategy, "--output", scratch().file("rows.csv"), (kSuite / "data1.fcs").string()});
    runAll(state, runs);
}
BENCHMARK(BM_SuiteStrategiesOneProcessEach)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AllGatesOneProcess(benchmark::State& state) {
    runAll(state, {{"--gates", (kSuite / "gml" / "gml_all_gates.xml").string(), "--output",
                    scratch().file("all.csv"), (kSuite / "data1.fcs").string()}});
}
BENCHMARK(BM_AllGatesOneProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRowOneProcess(benchmark::State& state) {
    runAll(state, {{"--output", scratch().file("plain.csv"), (kSuite / "data1.fcs").string()}});
}
BENCHMARK(BM_PlainRowOneProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
