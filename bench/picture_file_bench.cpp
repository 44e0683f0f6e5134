// Saving a picture: encoding the area's 361 x 321 picture of a scatter plot
// as PNG, against the plain zlib compression of the same rows at the same
// level (what any PNG writer must at least do), and the bitmap beside them.
// All three in one run, on the same picture; compare the medians of a run
// with its repetitions interleaved, as the README shows for plot_bench.

#include "gating/gate.h"
#include "image/bitmap_writer.h"
#include "image/png_writer.h"
#include "plot/plots.h"
#include "ui/canvas.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

// The scatter plot of 32000 events in two populations, as a real sample
// gathers, with the default gate: what Save Image is given most often.
const orv::Picture& plotPicture() {
    static const orv::Picture picture = [] {
        auto store = std::make_unique<orv::TSampleStore>();
        store->channelCount = 1024;
        store->parameterCount = 2;
        store->eventCount = orv::kMaxEvents;
        std::mt19937 random(20240602);
        std::normal_distribution<double> low(250.0, 40.0);
        std::normal_distribution<double> high(700.0, 60.0);
        for (int e = 0; e < orv::kMaxEvents; ++e) {
            auto& spread = e % 3 == 0 ? high : low;
            store->events[0][e] = std::clamp(static_cast<std::int32_t>(spread(random)), 0, 1023);
            store->events[1][e] = std::clamp(static_cast<std::int32_t>(spread(random)), 0, 1023);
        }
        orv::resetGate(*store);
        orv::PictureArea area(361, 321);
        orv::Canvas canvas(area);
        orv::plot(*store, canvas, 1, 2);
        return *area.existingPicture();
    }();
    return picture;
}

// The rows as the PNG file holds them before compression: a filter byte
// (none) and red, green, blue for each pixel.
std::vector<std::uint8_t> rawRows(const orv::Picture& picture) {
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < picture.height(); ++y) {
        rows.push_back(0);
        for (int x = 0; x < picture.width(); ++x) {
            const orv::Colour colour = picture.pixel(x, y);
            rows.push_back(static_cast<std::uint8_t>(colour));
            rows.push_back(static_cast<std::uint8_t>(colour >> 8));
            rows.push_back(static_cast<std::uint8_t>(colour >> 16));
        }
    }
    return rows;
}

void pngOfThePlot(benchmark::State& state) {
    const orv::Picture& picture = plotPicture();
    std::size_t size = 0;
    for (auto _ : state) {
        const auto bytes = orv::pngBytes(picture);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

// The baseline: zlib alone over rows already laid out, at deflate's default
// level as the PNG writer uses it.
void zlibOfTheRawRows(benchmark::State& state) {
    const auto rows = rawRows(plotPicture());
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(rows.size())));
    uLongf size = 0;
    for (auto _ : state) {
        size = static_cast<uLongf>(out.size());
        if (compress2(out.data(), &size, rows.data(), static_cast<uLong>(rows.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
            state.SkipWithError("compress2 failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void bitmapOfThePlot(benchmark::State& state) {
    const orv::Picture& picture = plotPicture();
    std::size_t size = 0;
    for (auto _ : state) {
        const auto bytes = orv::bitmapBytes(picture);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

} // namespace

BENCHMARK(zlibOfTheRawRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(pngOfThePlot)->Unit(benchmark::kMicrosecond);
BENCHMARK(bitmapOfThePlot)->Unit(benchmark::kMicrosecond);
