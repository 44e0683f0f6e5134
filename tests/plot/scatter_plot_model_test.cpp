#include "plot/plots.h"

#include "base/real_math.h"
#include "base/wrap32.h"
#include "gating/gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace orv {
namespace {

// The scatter plot done the plain way, one step after the other over the
// whole grid, with the same canvas operations in the same order. The real
// plot counts and paints through its own shortcuts; on any sample both must
// leave the same picture and the same grid.
void modelPlot(TSampleStore& store, Canvas& canvas, std::int32_t p1, std::int32_t p2) {
    CanvasLock lock(canvas);
    const std::int32_t width = canvas.width();
    const std::int32_t height = canvas.height();
    canvas.setBrushColor(kWhite);
    canvas.fillRect(0, 0, width, height);
    const double stepX = toDouble(divide(width, 4.0L));
    const double stepY = toDouble(divide(height, 4.0L));
    for (int i = 0; i < 4; ++i) {
        canvas.moveTo(Trunc(static_cast<Real>(i) * static_cast<Real>(stepX)), 0);
        canvas.lineTo(Trunc(static_cast<Real>(i) * static_cast<Real>(stepX)), height);
    }
    for (int i = 0; i < 4; ++i) {
        canvas.moveTo(0, Trunc(static_cast<Real>(i) * static_cast<Real>(stepY)));
        canvas.lineTo(width, Trunc(static_cast<Real>(i) * static_cast<Real>(stepY)));
    }

    const std::int32_t channels = store.channelCount;
    auto& grid = store.densityGrid.rows();
    for (std::int32_t r = 0; r < channels; ++r)
        for (std::int32_t c = 0; c < channels; ++c)
            grid[r][c] = 0;
    for (std::int32_t e = 0; e < store.eventCount; ++e) {
        const std::int32_t a = store.events[p1 - 1][e];
        const std::int32_t b = store.events[p2 - 1][e];
        if (inGate1(store, a, b) && a >= 0 && a < kGridSize && b >= 0 && b < kGridSize)
            ++grid[b][a];
    }
    std::int32_t largest = 0;
    for (const auto& row : grid)
        for (const std::int32_t n : row)
            largest = std::max(largest, n);

    const double sx = toDouble(divide(width, channels));
    const double sy = toDouble(divide(height, channels));
    if (largest == 0)
        largest = 1;
    const double factor = toDouble(divide(16777215.0L, largest));
    for (std::int32_t r = 0; r < channels; ++r) {
        for (std::int32_t c = 0; c < channels; ++c) {
            const std::int32_t n = grid[r][c];
            if (n == 0)
                continue;
            canvas.setBrushColor(static_cast<Colour>(Trunc(static_cast<double>(n) * factor)));
            const std::int32_t left = Round(static_cast<Real>(r) * static_cast<Real>(sx));
            const std::int32_t right = Round(static_cast<Real>(r) * static_cast<Real>(sx) + 2.0L);
            const std::int32_t top = wrapSub(height, Round(static_cast<Real>(c) * static_cast<Real>(sy)));
            const std::int32_t bottom = wrapSub(height, Round(static_cast<Real>(c) * static_cast<Real>(sy) + 2.0L));
            canvas.rectangle(left, top, right, bottom);
            canvas.fillRect(left, top, right, bottom);
        }
    }
}

// The text in what also seeds the random values and names the test, so it must be unique, and
// changing it draws different events.
struct Sample {
    const char* what;
    std::int32_t channels;
    std::int32_t events;
    // Values are drawn from lowest .. highest; a spread below the channel
    // count gathers them in a corner, so that cells fill up.
    std::int32_t lowest;
    std::int32_t highest;
    bool narrowGate;
    bool staleGrid;
    int width;
    int height;
};

void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.what; }

class ScatterPlotModelTest : public testing::TestWithParam<Sample> {};

TEST_P(ScatterPlotModelTest, SamePictureAndGridAsThePlainWay) {
    const Sample& sample = GetParam();
    std::mt19937 random(std::hash<std::string>{}(sample.what));
    auto store = std::make_unique<TSampleStore>();
    resetGate(*store);
    store->channelCount = sample.channels;
    store->eventCount = sample.events;
    std::uniform_int_distribution<std::int32_t> value(sample.lowest, sample.highest);
    for (int p = 0; p < 3; ++p)
        for (std::int32_t e = 0; e < sample.events; ++e)
            store->events[p][e] = value(random);
    if (sample.narrowGate) {
        store->gateX1 = 40;
        store->gateX2 = 700;
        store->gateY1 = 10;
        store->gateY2 = 200;
    } else {
        // Wide open, so that values without a cell reach the counting.
        store->gateX1 = INT_MIN;
        store->gateX2 = INT_MAX;
        store->gateY1 = INT_MIN;
        store->gateY2 = INT_MAX;
    }
    if (sample.staleGrid) {
        // Counts an earlier, larger sample left all over the grid.
        std::uniform_int_distribution<std::int32_t> stale(0, 3);
        for (auto& row : store->densityGrid.rows())
            for (std::int32_t& n : row)
                n = stale(random) == 3 ? stale(random) : 0;
    }
    auto expected = std::make_unique<TSampleStore>(*store);

    // The same events read again on the other channel count between plots:
    // a plot over all 1024 channels keeps only its filled cells, and a plot
    // over fewer after it must find the whole grid it left.
    const std::int32_t other = sample.channels == 1024 ? 256 : 1024;
    const struct {
        std::int32_t p1, p2, channels;
    } plots[] = {{1, 2, sample.channels}, {3, 1, sample.channels}, {2, 2, sample.channels},
                 {1, 2, other},           {2, 3, sample.channels}, {3, 3, other}};
    for (const auto& [p1, p2, channels] : plots) {
        SCOPED_TRACE(testing::Message() << "plot(" << p1 << ", " << p2 << ") over " << channels << " channels");
        store->channelCount = channels;
        expected->channelCount = channels;
        PictureArea area(sample.width, sample.height);
        Canvas canvas(area);
        PictureArea expectedArea(sample.width, sample.height);
        Canvas expectedCanvas(expectedArea);
        plot(*store, canvas, p1, p2);
        modelPlot(*expected, expectedCanvas, p1, p2);
        EXPECT_TRUE(*area.existingPicture() == *expectedArea.existingPicture());
        // Written out in a copy, so that a grid of only filled cells stays
        // so for the next plot.
        const auto copy = std::make_unique<TSampleStore>(*store);
        const auto& cells = copy->densityGrid.rows();
        EXPECT_TRUE(std::equal(&cells[0][0], &cells[0][0] + kGridSize * kGridSize,
                               &expected->densityGrid.rows()[0][0]));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ScatterPlotModelTest,
    testing::Values(Sample{"largest", 1024, kMaxEvents, 0, 1023, false, false, 361, 321},
                    Sample{"dense corner", 1024, kMaxEvents, 0, 40, false, false, 361, 321},
                    Sample{"gated", 1024, 5000, 0, 1023, true, false, 361, 321},
                    Sample{"values without cells", 1024, 3000, -50, 1100, false, true, 361, 321},
                    Sample{"small sample over stale counts", 256, 4000, 0, 255, false, true, 361, 321},
                    Sample{"values beyond a small block", 256, 4000, 0, 1023, false, true, 361, 321},
                    Sample{"gated beyond a small block", 256, 4000, 0, 600, true, true, 361, 321},
                    Sample{"one event", 1024, 1, 0, 1023, false, false, 361, 321},
                    Sample{"marks larger than the picture", 256, 2000, 0, 255, false, false, 9, 7}),
    [](const testing::TestParamInfo<Sample>& param) {
        std::string name = param.param.what;
        // GoogleTest does not accept spaces in test names.
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace
} // namespace orv
