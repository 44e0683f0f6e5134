// ISAC's Gating-ML 2.0 compliance suite (tests/data/gatingml, with its
// source and licence): every strategy applied to its one file, and every
// population checked event for event against its truth file. The events go
// through in blocks of several sizes, so that each seam between blocks is
// crossed too.

#include "app/stats_names.h"
#include "gating/gating_strategy.h"
#include "gating/strategy_run.h"
#include "sample/fcs_standard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orv::gml {
namespace {

namespace fs = std::filesystem;

// Reads each strategy in the gml folder, runs it over data1.fcs and compares the memberships and
// counts with the truth folder. applyToFile joins the blocks' results into one list per
// population, so the comparison itself does not depend on the block size. The names met on the way
// are collected and finally compared with the folder's contents, so a truth file that no
// population used is noticed.
const fs::path kSuite = fs::path(ORVALENT_TEST_SOURCE_DIR) / "data" / "gatingml";

// Opened in binary so that line ends reach the reader unchanged. A file that cannot be opened
// gives an empty string.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One entry per line that is not empty, 1 for exactly "1" and 0 for anything else. A missing file
// gives an empty list, which the test takes to mean that the population has no truth.
std::vector<std::uint8_t> truthOf(const std::string& name) {
    std::ifstream in(kSuite / "truth" / ("Results_" + name + ".txt"));
    std::vector<std::uint8_t> truth;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            truth.push_back(line == "1" ? 1 : 0);
    return truth;
}

struct Applied {
    std::string error;
    std::vector<std::vector<std::uint8_t>> members; // a population, an event
    std::vector<std::int64_t> counts;
};

// The run is built first because its inputs() tell ValueBlocks which columns to deliver. The block
// size goes to both, as the run receives the blocks that the reader cuts.
Applied applyToFile(const Strategy& strategy, const fs::path& file, std::int32_t blockEvents) {
    StandardFcsFile fcs(file.string());
    const fcs::Description& d = fcs.describe();
    const fcs::KeywordTable keywords = *fileKeywords(file.string());
    RunOptions options;
    options.blockEvents = static_cast<std::size_t>(blockEvents);
    StrategyRun run(strategy, d, keywords, options);
    BlockLimits limits;
    limits.events = blockEvents;
    ValueBlocks blocks(fcs, run.inputs(), limits);
    Applied out;
    out.members.resize(run.populations());
    while (blocks.next()) {
        // The membership covers the current block, so it is copied before the next one is added.
        // The last block may be shorter, hence count() and not blockEvents.
        run.addBlock(blocks.columns(), static_cast<std::size_t>(blocks.count()));
        for (std::size_t p = 0; p < run.populations(); ++p)
            out.members[p].insert(out.members[p].end(), run.membership(p), run.membership(p) + blocks.count());
    }
    if (const auto error = run.error())
        out.error = *error;
    for (std::size_t p = 0; p < run.populations(); ++p)
        out.counts.push_back(run.count(p));
    return out;
}

// The truth file of a population: its id, except the one the suite names
// differently.
std::string truthName(const std::string& document, const std::string& population) {
    // The document is compared too, so a ParRectangle1 in another document keeps its own id.
    if (document == "gml_parent_quadrant_rect_gate.xml" && population == "ParRectangle1")
        return "ParQuadRect";
    return population;
}

std::vector<std::string> documents() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kSuite / "gml"))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order; sorting makes failures appear in the same
    // order on each run.
    std::sort(names.begin(), names.end());
    return names;
}

class GatingSuite : public testing::TestWithParam<std::int32_t> {};

TEST_P(GatingSuite, EveryPopulationOfEveryStrategyMatchesItsTruthEventForEvent) {
    const std::int32_t blockEvents = GetParam();
    std::set<std::string> truthsChecked;
    std::set<std::string> withoutTruth;
    for (const std::string& document : documents()) {
        SCOPED_TRACE(document);
        const Strategy strategy = readStrategy(fileText(kSuite / "gml" / document));
        const Applied applied = applyToFile(strategy, kSuite / "data1.fcs", blockEvents);
        ASSERT_EQ(applied.error, "");
        for (std::size_t p = 0; p < strategy.populations.size(); ++p) {
            const std::string name = truthName(document, strategy.populations[p].id);
            const std::vector<std::uint8_t> truth = truthOf(name);
            if (truth.empty()) {
                withoutTruth.insert(name);
                continue;
            }
            // Guards against a shortened truth file, which would otherwise be compared over fewer
            // events.
            ASSERT_EQ(truth.size(), 13367U);
            ASSERT_EQ(applied.members[p].size(), truth.size()) << name;
            std::int64_t inside = 0;
            for (std::size_t e = 0; e < truth.size(); ++e) {
                // Stops at the first difference instead of reporting thousands; events are
                // numbered from one in the message.
                ASSERT_EQ(applied.members[p][e], truth[e]) << name << " event " << e + 1;
                inside += truth[e];
            }
            EXPECT_EQ(applied.counts[p], inside) << name;
            truthsChecked.insert(name);
        }
    }
    // Every truth file of the suite was checked; only the second ellipse
    // comes without one.
    std::set<std::string> truths;
    for (const auto& entry : fs::directory_iterator(kSuite / "truth")) {
        std::string stem = entry.path().stem().string();
        // Undoes the naming in truthOf: Results_X.txt has the stem Results_X, and dropping the
        // first 8 characters leaves X.
        truths.insert(stem.substr(std::string("Results_").size()));
    }
    EXPECT_EQ(truthsChecked, truths);
    EXPECT_EQ(withoutTruth, std::set<std::string>{"myEllipse2"});
}

// With 13367 events, 32000 takes the file in one block, 1000 gives 13 full blocks and one of 367,
// and 1 puts a seam after each event.
INSTANTIATE_TEST_SUITE_P(Blocks, GatingSuite, testing::Values(32000, 1000, 1),
                         [](const testing::TestParamInfo<std::int32_t>& row) {
                             return "Of" + std::to_string(row.param) + "Events";
                         });

} // namespace
} // namespace orv::gml
