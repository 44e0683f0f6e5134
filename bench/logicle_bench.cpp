// The logicle scale's cost beside the four decades it replaces, on the same
// files but for the sign of some values: Select File of 32000 events x 20
// floats, a tenth of them below 0 on every parameter, against the same
// values all above 0; and every load of a file of 1,000,000 such events, as
// orvalent-stats walks them, against the same walk on the four decades.
// Run with --benchmark_repetitions and --benchmark_enable_random_interleaving
// for figures to quote.

#include "base/log_sink.h"
#include "sample/fcs_reader.h"
#include "sample/fcs_standard.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using orv::TSampleStore;

constexpr int kParameters = 20;

orv::test::TempDir& folder() {
    static orv::test::TempDir dir;
    return dir;
}

// Values spread over four decades below 262144; with `negative`, every
// tenth value is instead a compensated value's noise below 0.
std::string writeFloats(const std::string& name, int events, bool negative) {
    orv::test::StandardFcs file;
    file.dataType = 'F';
    file.parameters = std::vector<orv::test::StandardParameter>(kParameters, {"32", "262144", ""});
    std::uint32_t state = 12345;
    for (int e = 0; e < events; ++e) {
        std::vector<double> values;
        for (int p = 0; p < kParameters; ++p) {
            state = state * 1664525U + 1013904223U;
            const double channel = static_cast<double>(state >> 22);
            const bool below = negative && (state >> 8) % 10 == 0;
            values.push_back(below ? -channel : 262144 * std::pow(10.0, channel / 256 - 4));
        }
        file.reals.push_back(values);
    }
    const std::string path = folder().file(name);
    orv::test::writeStandardFcs(path, file);
    return path;
}

const std::string& fileOf(int events, bool negative) {
    static const std::string small[2] = {writeFloats("decades_32000.fcs", 32000, false),
                                         writeFloats("logicle_32000.fcs", 32000, true)};
    if (events <= 32000)
        return small[negative ? 1 : 0];
    static const std::string large[2] = {writeFloats("decades_1000000.fcs", 1000000, false),
                                         writeFloats("logicle_1000000.fcs", 1000000, true)};
    return large[negative ? 1 : 0];
}

void selectFile(benchmark::State& state, bool negative) {
    const std::string& path = fileOf(32000, negative);
    auto store = std::make_unique<TSampleStore>();
    orv::NullLog log;
    store->fileSelected = true;
    orv::readFcs3(*store, path, log);
    if (store->eventCount != 32000 || (store->logicleTop[0] > 0) != negative) {
        state.SkipWithError("the file did not load on the scale it should");
        return;
    }
    for (auto _ : state) {
        store->fileSelected = true;
        orv::readFcs3(*store, path, log);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 32000 * kParameters);
}

void everyLoad(benchmark::State& state, bool negative) {
    const std::string& path = fileOf(1000000, negative);
    auto store = std::make_unique<TSampleStore>();
    for (auto _ : state) {
        orv::StandardFcsFile file(path);
        file.describe();
        orv::EventBlocks blocks(file);
        std::int64_t events = 0;
        while (blocks.next(*store))
            events += blocks.count();
        benchmark::DoNotOptimize(events);
        if ((store->logicleTop[0] > 0) != negative) {
            state.SkipWithError("the file was not read on the scale it should");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000000 * kParameters);
}

} // namespace

BENCHMARK_CAPTURE(selectFile, four_decades_32000x20F, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(selectFile, logicle_32000x20F, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(everyLoad, four_decades_1000000x20F, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(everyLoad, logicle_1000000x20F, true)->Unit(benchmark::kMillisecond);
