#include "base/run_error.h"
#include "gating/gate.h"
#include "plot/plots.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orv {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The window's picture area. On it the vertical axis stands in column 64, the
// horizontal axis lies in row 288 and a bar is about a third of a pixel wide.
constexpr int kWidth = 361;
constexpr int kHeight = 321;
constexpr int kAxisColumn = 64;
constexpr int kAxisRow = 288;

// (channel, count) pairs of raw counts; every channel not listed holds 0.
using Counts = std::vector<std::pair<int, std::int32_t>>;

// What every histogram plot of this area shows under its bars.
Picture axesAndTicks() {
    Picture picture(kWidth, kHeight);
    for (int y = 1; y <= kAxisRow; ++y)
        picture.setPixel(kAxisColumn, y, kBlack);
    for (int x = kAxisColumn; x < kWidth; ++x)
        picture.setPixel(x, kAxisRow, kBlack);
    for (const int x : {64, 136, 208, 280})
        for (int y = 281; y <= 296; ++y)
            picture.setPixel(x, y, kBlack);
    return picture;
}

// A red bar in one column from row top down to the axis row.
void paintBar(Picture& picture, int x, int top) {
    for (int y = top; y <= kAxisRow; ++y)
        picture.setPixel(x, y, kRed);
}

// Names the first few differing pixels; the whole picture is too large to
// print usefully.
::testing::AssertionResult samePicture(const Picture& actual, const Picture& expected) {
    if (actual.width() != expected.width() || actual.height() != expected.height())
        return ::testing::AssertionFailure() << "size " << actual.width() << " x " << actual.height();
    std::ostringstream out;
    int differing = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y) && ++differing <= 12)
                out << "\n  (" << x << ", " << y << "): 0x" << std::hex << actual.pixel(x, y) << ", expected 0x"
                    << expected.pixel(x, y) << std::dec;
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ" << out.str();
}

class HistPlotTest : public ::testing::Test {
protected:
    void SetUp() override { resetGate(*store); }

    // Events inside the default gate whose parameter 3 gives these raw counts.
    void addCounts(const Counts& counts) {
        for (const auto& [channel, count] : counts)
            for (std::int32_t k = 0; k < count; ++k)
                store->events[2][store->eventCount++] = channel;
    }

    const Picture& plotParameter3() {
        plotHist(*store, canvas, 3);
        EXPECT_EQ(canvas.lockCount(), 0);
        return area.picture();
    }

    std::unique_ptr<TSampleStore> store = std::make_unique<TSampleStore>();
    PictureArea area{kWidth, kHeight};
    Canvas canvas{area};
};

TEST_F(HistPlotTest, BeforeAnySampleOnlyAxesAndTicksReplaceThePicture) {
    canvas.setBrushColor(0x123456);
    canvas.fillRect(0, 0, kWidth, kHeight);
    EXPECT_TRUE(samePicture(plotParameter3(), axesAndTicks()));
}

// A sample whose only count sits in its last channel: that channel is not
// smoothed, so its bar is the only one and, holding the maximum, reaches the
// top row if it paints at all.
struct LoneChannelCase {
    int channel;
    std::optional<int> column;
};

void PrintTo(const LoneChannelCase& c, std::ostream* os) { *os << "channel " << c.channel; }

class LoneChannelTest : public HistPlotTest, public ::testing::WithParamInterface<LoneChannelCase> {};

TEST_P(LoneChannelTest, PaintsOnlyWhereItsSpanCrossesAPixelBoundary) {
    const LoneChannelCase& c = GetParam();
    store->channelCount = c.channel + 1;
    addCounts({{c.channel, 1}});
    Picture expected = axesAndTicks();
    if (c.column)
        paintBar(expected, *c.column, 0);
    EXPECT_TRUE(samePicture(plotParameter3(), expected));
}

INSTANTIATE_TEST_SUITE_P(
    Channels, LoneChannelTest,
    ::testing::Values(LoneChannelCase{0, {}}, LoneChannelCase{1, {}}, LoneChannelCase{2, 64}, LoneChannelCase{3, {}},
                      LoneChannelCase{4, {}}, LoneChannelCase{5, 65}, LoneChannelCase{8, 66},
                      LoneChannelCase{11, 67}, LoneChannelCase{14, 68}, LoneChannelCase{17, 69},
                      LoneChannelCase{18, {}}, LoneChannelCase{19, 70}, LoneChannelCase{20, {}},
                      LoneChannelCase{22, 71}, LoneChannelCase{255, 153}, LoneChannelCase{842, 360},
                      // From here on the bars lie right of the picture.
                      LoneChannelCase{843, {}}, LoneChannelCase{1023, {}}),
    [](const auto& testInfo) { return "Channel" + std::to_string(testInfo.param.channel); });

struct BarsCase {
    const char* name;
    std::int32_t channels;
    Counts raw;
    std::vector<std::pair<int, int>> bars; // (column, top row)
};

void PrintTo(const BarsCase& c, std::ostream* os) { *os << c.name; }

class BarsTest : public HistPlotTest, public ::testing::WithParamInterface<BarsCase> {};

TEST_P(BarsTest, BarsStandOnTheAxisRow) {
    const BarsCase& c = GetParam();
    store->channelCount = c.channels;
    addCounts(c.raw);
    Picture expected = axesAndTicks();
    for (const auto& [x, top] : c.bars)
        paintBar(expected, x, top);
    EXPECT_TRUE(samePicture(plotParameter3(), expected));
}

std::vector<std::pair<int, int>> fullColumns(int from, int to) {
    std::vector<std::pair<int, int>> bars;
    for (int x = from; x <= to; ++x)
        bars.emplace_back(x, 0);
    return bars;
}

Counts uniform256() {
    Counts counts;
    for (int channel = 0; channel < 256; ++channel)
        counts.emplace_back(channel, 4);
    // Beyond the sample's channels: neither drawn nor part of the maximum.
    counts.emplace_back(300, 100);
    return counts;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, BarsTest,
    ::testing::Values(
        // Smoothed: 0: 12, 1: 5, 2: 8. Channel 0 holds the most but does not
        // set the scale, so channel 2 still reaches the top.
        BarsCase{"Channel0LeftOutOfTheMaximum", 3, {{0, 12}, {2, 8}}, {{64, 0}}},
        // Smoothed: 2: 1, 4: 250, 5: 1000. One count stands 0.321 pixels
        // high and still covers the axis row in its column.
        BarsCase{"BarBelowOnePixel", 6, {{2, 2}, {5, 1000}}, {{64, 288}, {65, 0}}},
        // Smoothed: 2: 7, 3: 2, 4: 6, 5: 21. 7 x (321 / 21) taken in
        // extended precision lies just above 107, so the bottom is row 180.
        BarsCase{"ExtendedPrecisionBottom", 6, {{2, 12}, {5, 21}}, {{64, 181}, {65, 0}}},
        BarsCase{"Channels256EndAtColumn153", 256, uniform256(), fullColumns(64, 153)}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(HistPlotTest, ParameterOutOfRangeDrawsNothing) {
    store->channelCount = 256;
    addCounts({{10, 5}});
    EXPECT_THAT([&] { plotHist(*store, canvas, 0); },
                ThrowsMessage<RunError>(StrEq("Parameter 0 is out of range (1 to 20)")));
    EXPECT_FALSE(area.hasPicture());

    canvas.setBrushColor(0x123456);
    canvas.fillRect(0, 0, kWidth, kHeight);
    const Picture before = area.picture();
    EXPECT_THAT([&] { plotHist(*store, canvas, 21); },
                ThrowsMessage<RunError>(StrEq("Parameter 21 is out of range (1 to 20)")));
    EXPECT_TRUE(samePicture(area.picture(), before));
    EXPECT_EQ(canvas.lockCount(), 0);
}

} // namespace
} // namespace orv
