// Integer values carry instrument flags in the bits above their range. A
// parameter beyond the loaded twenty that a spillover matrix names is masked
// like any other before it is compensated, whichever way the file is read:
// picked by the operator, measured in a series run, or measured in blocks by
// orvalent-stats.

#include "sample/fcs_reader.h"
#include "sample/sample_store.h"
#include "sample/series_file.h"

#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/recording_log.h"
#include "support/stats_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv {
namespace {

// 21 parameters of 16 bits and range 1024. Parameter 1 holds 150 and
// parameter 21 holds 100 with the top bit set as a flag; with a matrix,
// parameter 21's dye spills half into parameter 1, so that compensated
// parameter 1 is 150 - 50 = 100 in every event. The twin without a matrix
// holds 100 in parameter 1 directly.
test::StandardFcs flagged(int events, bool withMatrix) {
    test::StandardFcs f;
    f.parameters = std::vector<test::StandardParameter>(21);
    std::vector<std::uint64_t> event(21, 7);
    event[0] = withMatrix ? 150 : 100;
    event[20] = 0x8000 + 100;
    f.integers.assign(static_cast<std::size_t>(events), event);
    f.keywords = {{"$P1N", "FL1"}, {"$P21N", "FL21"}};
    if (withMatrix)
        f.keywords.emplace_back("$SPILLOVER", "2,FL1,FL21,1,0,0.5,1");
    return f;
}

class FlagsAboveTwenty : public testing::Test {
protected:
    std::string write(const std::string& name, int events, bool withMatrix) {
        const std::string path = dir.file(name);
        test::writeStandardFcs(path, flagged(events, withMatrix));
        return path;
    }

    // The row of one file without its name.
    static std::string rowOf(const std::string& path) {
        const test::StatsOutcome run = test::stats({path});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string& text = run.out;
        std::string row = text.substr(text.find('\n') + 1);
        if (!row.empty() && row.back() == '\n')
            row.pop_back();
        return row.substr(row.find(','));
    }

    test::TempDir dir;
    std::unique_ptr<TSampleStore> store = std::make_unique<TSampleStore>();
    test::RecordingLog log;
};

TEST_F(FlagsAboveTwenty, AreMaskedWhenThePickedFileIsCompensated) {
    store->fileSelected = true;
    readFcs3(*store, write("picked.fcs", 10, true), log);
    EXPECT_THAT(log.lines, testing::Contains("Compensated by $SPILLOVER of 2 parameters"));
    EXPECT_THAT(log.lines, testing::Not(testing::Contains(testing::HasSubstr("lie outside"))));
    EXPECT_EQ(store->events[0][0], 100);
    EXPECT_EQ(store->events[0][9], 100);
}

TEST_F(FlagsAboveTwenty, AreMaskedInTheSeriesRun) {
    readSeriesFile(*store, write("series1.fcs", 10, true));
    EXPECT_EQ(store->eventCount, 10);
    EXPECT_EQ(store->events[0][0], 100);
}

// 10 events in one load, and 32001 in two loads of the reader's blocks.
TEST_F(FlagsAboveTwenty, AreMaskedInTheRowsOfOrvalentStats) {
    for (const int events : {10, 32001}) {
        const std::string row = rowOf(write("compensated.fcs", events, true));
        EXPECT_EQ(row, rowOf(write("twin.fcs", events, false))) << events << " events";
        EXPECT_THAT(row, testing::EndsWith(",")) << "an error row: " << row;
    }
}

} // namespace
} // namespace orv
