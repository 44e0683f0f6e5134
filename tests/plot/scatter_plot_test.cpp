#include "plot/plots.h"

#include "base/run_error.h"
#include "gating/gate.h"
#include "support/ascii_picture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

// The pixels of a box of the picture, as a picture of its own.
Picture crop(const Picture& picture, int x0, int y0, int width, int height) {
    Picture part(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            part.setPixel(x, y, picture.pixel(x0 + x, y0 + y));
    return part;
}

// White with black lines at the quarter marks, and nothing else.
::testing::AssertionResult showsOnlyTheGrid(const Picture& picture, const std::vector<int>& xs,
                                            const std::vector<int>& ys) {
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const bool onLine = std::count(xs.begin(), xs.end(), x) + std::count(ys.begin(), ys.end(), y) > 0;
            const Colour expected = onLine ? kBlack : kWhite;
            if (picture.pixel(x, y) != expected)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << std::hex << picture.pixel(x, y);
        }
    }
    return ::testing::AssertionSuccess();
}

class ScatterPlotTest : public testing::Test {
protected:
    explicit ScatterPlotTest(int width = 361, int height = 321, std::int32_t channels = 1024)
        : area(width, height), canvas(area) {
        resetGate(*store);
        store->channelCount = channels;
    }

    // One more event with value a of parameter 1 and b of parameter 2.
    void addEvent(std::int32_t a, std::int32_t b, int times = 1) {
        for (int i = 0; i < times; ++i) {
            store->events[0][store->eventCount] = a;
            store->events[1][store->eventCount] = b;
            ++store->eventCount;
        }
    }

    const Picture& picture() const { return *area.existingPicture(); }

    std::int64_t gridTotal() const {
        std::int64_t total = 0;
        for (const auto& row : store->densityGrid.rows())
            for (const std::int32_t n : row)
                total += n;
        return total;
    }

    std::unique_ptr<TSampleStore> store = std::make_unique<TSampleStore>();
    PictureArea area;
    Canvas canvas;
};

TEST_F(ScatterPlotTest, NothingToCountLeavesBackgroundAndGrid) {
    struct Case {
        const char* what;
        bool withEvents;
        bool emptyGate;
    };
    for (const Case& c : {Case{"no events", false, false}, Case{"gate admits nothing", true, true}}) {
        SCOPED_TRACE(c.what);
        store->eventCount = 0;
        if (c.withEvents) {
            addEvent(0, 0);
            addEvent(500, 600, 3);
        }
        if (c.emptyGate) {
            store->gateX1 = 600;
            store->gateX2 = 400;
        }
        // Whatever the picture showed before is painted over.
        canvas.setBrushColor(0x00FF00);
        canvas.fillRect(0, 0, 361, 321);

        plot(*store, canvas, 1, 2);
        EXPECT_TRUE(showsOnlyTheGrid(picture(), {0, 90, 180, 270}, {0, 80, 160, 240}));
        EXPECT_EQ(gridTotal(), 0);
        EXPECT_EQ(canvas.lockCount(), 0);
    }
}

class SmallScatterPlotTest : public ScatterPlotTest {
protected:
    // Three pixels a channel each way and grid lines every three pixels.
    SmallScatterPlotTest() : ScatterPlotTest(12, 12, 4) {}
};

TEST_F(SmallScatterPlotTest, MarksGrowUpFromTheFirstParameterAndRightWithTheSecond) {
    addEvent(0, 0);
    addEvent(1, 1, 3);
    addEvent(1, 2);
    addEvent(3, 3, 2);
    // Values from the channel count up to 1023 have cells but no marks.
    addEvent(5, 1);
    addEvent(2, 6);
    plot(*store, canvas, 1, 2);
    // Counts 1 and 2 of 3 come out as 'a' and 'b'; the fullest cell is white
    // and shows only its black top row.
    const test::Legend greys{{'a', 0x555555}, {'b', 0xAAAAAA}};
    EXPECT_TRUE(test::pictureMatches(picture(), {
        "############",
        "#..#..#..##.",
        "#..#..#..bb.",
        "#########bb#",
        "#..#..#..#..",
        "#..#..#..#..",
        "############",
        "#..##.##.#..",
        "#.....aa.#..",
        "###..#aa####",
        "##.#..#..#..",
        "aa.#..#..#..",
    }, greys));
    EXPECT_EQ(store->densityGrid.at(1, 1), 3);
    EXPECT_EQ(store->densityGrid.at(2, 1), 1);
    EXPECT_EQ(store->densityGrid.at(1, 2), 0);
    EXPECT_EQ(store->densityGrid.at(1, 5), 1);
    EXPECT_EQ(store->densityGrid.at(6, 2), 1);
}

TEST_F(SmallScatterPlotTest, EventsCountedOutsideTheBlockTakePartInTheMaximum) {
    // A value beyond the channel count has a cell but no mark; its count of
    // 3 still scales the colour of the one event that does get a mark.
    addEvent(1, 1);
    addEvent(6, 2, 3);
    plot(*store, canvas, 1, 2);
    EXPECT_EQ(store->densityGrid.at(2, 6), 3);
    EXPECT_EQ(picture().pixel(3, 8), 0x555555U);
    EXPECT_EQ(picture().pixel(4, 9), 0x555555U);
}

TEST_F(SmallScatterPlotTest, ColourScalesTheCountAgainstTheFullestCell) {
    struct Case {
        std::vector<std::int32_t> counts;
        std::vector<Colour> colours;
    };
    const std::vector<Case> cases{
        {{1, 2, 3}, {0x555555, 0xAAAAAA, 0xFFFFFF}},
        {{1, 2}, {0x7FFFFF, 0xFFFFFF}},
        {{1, 10}, {0x199999, 0xFFFFFF}},
        {{1, 1, 1}, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
        // The product in double precision falls just short of white for 11
        // and reaches it for 23; in extended precision both would miss it.
        {{11, 1}, {0xFFFFFE, 0x1745D1}},
        {{23, 1}, {0xFFFFFF, 0x0B2164}},
        {{31999, 1}, {0xFFFFFF, 0x00020C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.counts));
        store->eventCount = 0;
        for (std::size_t i = 0; i < c.counts.size(); ++i)
            addEvent(2, static_cast<std::int32_t>(i), c.counts[i]);
        plot(*store, canvas, 1, 2);
        // Channel 2 of the first parameter puts the colour on rows 5 and 6.
        for (std::size_t i = 0; i < c.colours.size(); ++i) {
            EXPECT_EQ(picture().pixel(3 * static_cast<int>(i), 5), c.colours[i]) << "cell " << i;
            EXPECT_EQ(picture().pixel(3 * static_cast<int>(i) + 1, 6), c.colours[i]) << "cell " << i;
        }
    }
}

TEST_F(ScatterPlotTest, MarkOfTheOriginLiesOnTheBottomEdge) {
    addEvent(0, 0);
    addEvent(500, 500, 2);
    plot(*store, canvas, 1, 2);
    EXPECT_TRUE(test::pictureMatches(crop(picture(), 0, 317, 3, 4), {
        "#..",
        "#..",
        "##.",
        "oo.",
    }, {{'o', 0x7FFFFF}}));
}

TEST_F(ScatterPlotTest, ExactHalvesRoundToEven) {
    // 128 x 361 / 256 = 180.5 and 128 x 321 / 256 = 160.5: the mark starts
    // at column 180 and its colour rows end at 321 - 160.
    store->channelCount = 256;
    addEvent(128, 128);
    addEvent(0, 0, 2);
    plot(*store, canvas, 1, 2);
    EXPECT_TRUE(test::pictureMatches(crop(picture(), 178, 157, 6, 7), {
        "..#...",
        "..#...",
        "..##..",
        "##oo##",
        "..oo..",
        "..#...",
        "..#...",
    }, {{'o', 0x7FFFFF}}));
}

TEST_F(ScatterPlotTest, LaterMarksCoverEarlierOnes) {
    // At 1024 channels neighbouring cells share their pixels. Rows of the
    // grid (values of the second parameter) are painted in order, and within
    // one, the cells bottom to top.
    addEvent(1, 0, 2);
    addEvent(0, 1, 1);
    addEvent(0, 5, 2);
    addEvent(1, 5, 1);
    addEvent(500, 500, 3);
    plot(*store, canvas, 1, 2);
    EXPECT_EQ(picture().pixel(0, 320), 0x555555U);
    EXPECT_EQ(picture().pixel(2, 320), 0x555555U);
    EXPECT_EQ(picture().pixel(0, 319), kBlack);
}

TEST_F(ScatterPlotTest, CountsTheChosenParametersOfGatedEvents) {
    store->eventCount = 1;
    for (int p = 1; p <= kMaxParameters; ++p)
        store->events[p - 1][0] = 10 * p;
    struct Case {
        std::int32_t p1, p2;
    };
    for (const Case& c : {Case{1, 2}, Case{3, 5}, Case{20, 1}, Case{2, 2}}) {
        SCOPED_TRACE(testing::Message() << "plot(" << c.p1 << ", " << c.p2 << ")");
        plot(*store, canvas, c.p1, c.p2);
        EXPECT_EQ(store->densityGrid.at(10 * c.p2, 10 * c.p1), 1);
        EXPECT_EQ(gridTotal(), 1);
    }

    // The gate tests the first parameter against X and the second against Y.
    store->eventCount = 0;
    addEvent(10, 500);
    addEvent(500, 10);
    store->gateX1 = 0;
    store->gateX2 = 100;
    plot(*store, canvas, 1, 2);
    EXPECT_EQ(store->densityGrid.at(500, 10), 1);
    EXPECT_EQ(gridTotal(), 1);
}

TEST_F(ScatterPlotTest, GatedValuesWithoutACellAreLeftOut) {
    store->gateX1 = INT_MIN;
    store->gateX2 = INT_MAX;
    store->gateY1 = INT_MIN;
    store->gateY2 = INT_MAX;
    addEvent(-1, 5);
    addEvent(5, -1);
    addEvent(1024, 5);
    addEvent(5, 1024);
    addEvent(INT_MIN, INT_MAX);
    addEvent(7, 9);
    plot(*store, canvas, 1, 2);
    EXPECT_EQ(store->densityGrid.at(9, 7), 1);
    EXPECT_EQ(gridTotal(), 1);
}

TEST_F(ScatterPlotTest, CountsLeftOutsideTheClearedBlockStillSetTheMaximum) {
    struct Case {
        const char* what;
        std::int32_t a, b, count;
        Colour single;
    };
    // A single event's colour is 16777215 over the stale count, truncated.
    const std::vector<Case> cases{
        {"below the block", 600, 700, 4, 0x3FFFFF},
        {"beside the block", 900, 5, 6, 0x2AAAAA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->channelCount = 1024;
        store->eventCount = 0;
        addEvent(c.a, c.b, c.count);
        addEvent(5, 5, 3);
        plot(*store, canvas, 1, 2);

        // A smaller sample clears and counts only its own 256 x 256 block,
        // however often it is plotted.
        store->channelCount = 256;
        store->eventCount = 0;
        addEvent(20, 10);
        plot(*store, canvas, 1, 2);
        plot(*store, canvas, 1, 2);
        EXPECT_EQ(store->densityGrid.at(c.b, c.a), c.count);
        EXPECT_EQ(store->densityGrid.at(5, 5), 0);
        EXPECT_EQ(store->densityGrid.at(10, 20), 1);
        // Left is Round(10 x 361 / 256), the colour rows end at
        // 321 - Round(20 x 321 / 256).
        EXPECT_EQ(picture().pixel(14, 296), c.single);
        EXPECT_EQ(picture().pixel(15, 295), c.single);
    }
}

TEST_F(ScatterPlotTest, NoChannelsBeforeAnyFileStopsAfterTheGrid) {
    store->channelCount = 0;
    EXPECT_THAT([&] { plot(*store, canvas, 1, 2); },
                ThrowsMessage<RunError>(StrEq("Floating point division by zero")));
    EXPECT_TRUE(showsOnlyTheGrid(picture(), {0, 90, 180, 270}, {0, 80, 160, 240}));
    EXPECT_EQ(canvas.lockCount(), 0);
}

TEST_F(ScatterPlotTest, ParameterOutOfRangeChangesNothing) {
    struct Case {
        std::int32_t p1, p2;
        const char* message;
    };
    const std::vector<Case> cases{
        {0, 2, "Parameter 0 is out of range (1 to 20)"},
        {1, 21, "Parameter 21 is out of range (1 to 20)"},
        {21, 0, "Parameter 21 is out of range (1 to 20)"},
        {-3, 1, "Parameter -3 is out of range (1 to 20)"},
        {1, INT_MIN, "Parameter -2147483648 is out of range (1 to 20)"},
    };
    addEvent(5, 5);

    // Before anything was drawn, not even the picture comes into being.
    EXPECT_THAT([&] { plot(*store, canvas, 0, 1); },
                ThrowsMessage<RunError>(StrEq("Parameter 0 is out of range (1 to 20)")));
    EXPECT_FALSE(area.hasPicture());
    EXPECT_EQ(gridTotal(), 0);

    plot(*store, canvas, 1, 2);
    const Picture before = picture();
    // A count the refused plot would have cleared.
    store->densityGrid.cell(3, 3) = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_THAT([&] { plot(*store, canvas, c.p1, c.p2); }, ThrowsMessage<RunError>(StrEq(c.message)));
        EXPECT_EQ(picture(), before);
        EXPECT_EQ(store->densityGrid.at(3, 3), 9);
        EXPECT_EQ(gridTotal(), 10);
        EXPECT_EQ(canvas.lockCount(), 0);
    }
}

} // namespace
} // namespace orv
