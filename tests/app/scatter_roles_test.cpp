// Forward and side scatter take the roles of parameters 1 and 2 in the
// histogram rows of orvalent-stats: a gate is tested on each file's own
// scatter signals, wherever the file keeps them, in one load and in blocks.

#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/stats_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orv {
namespace {

// Forward scatter, side scatter and a fluorescence of `events` events: in
// that order, or with a clock first and the forward scatter last.
test::StandardFcs scatterFile(int events, bool clockFirst) {
    test::StandardFcs f;
    f.parameters = std::vector<test::StandardParameter>(clockFirst ? 4 : 3);
    for (int e = 0; e < events; ++e) {
        const auto forward = static_cast<std::uint64_t>((e * 37) % 1024);
        const auto side = static_cast<std::uint64_t>((e * 91) % 1024);
        const auto fluorescence = static_cast<std::uint64_t>((e * 13) % 1024);
        if (clockFirst)
            f.integers.push_back({static_cast<std::uint64_t>(e % 1024), side, fluorescence, forward});
        else
            f.integers.push_back({forward, side, fluorescence});
    }
    if (clockFirst)
        f.keywords = {{"$P1N", "Time"}, {"$P2N", "SSC-A"}, {"$P3N", "FL1-A"}, {"$P4N", "FSC-A"}};
    else
        f.keywords = {{"$P1N", "FSC-A"}, {"$P2N", "SSC-A"}, {"$P3N", "FL1-A"}};
    return f;
}

std::string rowOf(const std::string& path) {
    const test::StatsOutcome run = test::stats({"--parameter", "FL1-A", "--gate", "100:500,200:900", path});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string& text = run.out;
    std::string row = text.substr(text.find('\n') + 1);
    row = row.substr(row.find(','));
    // Events, parameters and channels differ by the clock: compare from mean on.
    for (int field = 0; field < 3; ++field)
        row = row.substr(row.find(',', 1));
    return row;
}

TEST(ScatterRoles, GateTheRowsOfOrvalentStatsOnEachFilesScatter) {
    test::TempDir dir;
    for (const int events : {3000, 32001}) {
        const std::string elsewhere = dir.file("elsewhere.fcs");
        const std::string first = dir.file("first.fcs");
        test::writeStandardFcs(elsewhere, scatterFile(events, true));
        test::writeStandardFcs(first, scatterFile(events, false));
        const std::string row = rowOf(elsewhere);
        EXPECT_EQ(row, rowOf(first)) << events << " events";
        EXPECT_THAT(row, testing::EndsWith(",\n")) << "an error row: " << row;
    }
}

} // namespace
} // namespace orv
