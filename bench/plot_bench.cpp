#include "gating/gate.h"
#include "plot/plots.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>

namespace {

// The largest sample the store can hold: 32000 events at 1024 channels, the
// two plotted parameters spread evenly over every channel value, so nearly
// every event gets a cell and a mark of its own.
std::unique_ptr<orv::TSampleStore> largestSample() {
    auto store = std::make_unique<orv::TSampleStore>();
    store->channelCount = 1024;
    store->parameterCount = 2;
    store->eventCount = orv::kMaxEvents;
    std::mt19937 random(20240601);
    std::uniform_int_distribution<std::int32_t> channel(0, 1023);
    for (int e = 0; e < orv::kMaxEvents; ++e) {
        store->events[0][e] = channel(random);
        store->events[1][e] = channel(random);
    }
    orv::resetGate(*store);
    return store;
}

// The same number of events gathered in two populations, as cells of a real
// sample gather: far fewer distinct cells, so far fewer marks to paint.
std::unique_ptr<orv::TSampleStore> clusteredSample() {
    auto store = largestSample();
    std::mt19937 random(20240602);
    std::normal_distribution<double> low(250.0, 40.0);
    std::normal_distribution<double> high(700.0, 60.0);
    for (int e = 0; e < orv::kMaxEvents; ++e) {
        auto& spread = e % 3 == 0 ? high : low;
        store->events[0][e] = std::clamp(static_cast<std::int32_t>(spread(random)), 0, 1023);
        store->events[1][e] = std::clamp(static_cast<std::int32_t>(spread(random)), 0, 1023);
    }
    return store;
}

void plotRepeatedly(benchmark::State& state, orv::TSampleStore& store) {
    orv::PictureArea area(361, 321);
    orv::Canvas canvas(area);
    for (auto _ : state) {
        orv::plot(store, canvas, 1, 2);
        benchmark::ClobberMemory();
    }
}

void scatterPlotOfClusteredSample(benchmark::State& state) { plotRepeatedly(state, *clusteredSample()); }

void scatterPlotOfLargestSample(benchmark::State& state) { plotRepeatedly(state, *largestSample()); }

// What any plot of this sample has to do with the grid whatever it draws:
// clear the C x C block and read every cell once for the maximum.
void clearAndScanBaseline(benchmark::State& state) {
    const auto store = largestSample();
    const std::int32_t channels = store->channelCount;
    for (auto _ : state) {
        for (std::int32_t r = 0; r < channels; ++r)
            std::fill_n(store->densityGrid.rows()[r], channels, 0);
        benchmark::ClobberMemory();
        const std::int32_t* cell = &store->densityGrid.rows()[0][0];
        std::int32_t largest = 0;
        for (int i = 0; i < orv::kGridSize * orv::kGridSize; ++i)
            largest = std::max(largest, cell[i]);
        benchmark::DoNotOptimize(largest);
    }
}

} // namespace

BENCHMARK(clearAndScanBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(scatterPlotOfLargestSample)->Unit(benchmark::kMicrosecond);
BENCHMARK(scatterPlotOfClusteredSample)->Unit(benchmark::kMicrosecond);
