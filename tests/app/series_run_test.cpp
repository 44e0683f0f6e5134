// "Process Data" over series built in code: what each file's reading mode
// does to the statistics, how a refused parameter ends the run, the last
// series numbers of the 32-bit range, and entries that are not files.

#include "app/form2.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/special_files.h"
#include "ui/scripted_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace orv {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAreArray;

const std::string kRule = "-----------------------------------------------";
const std::string kHeader = "       Sample  Mean          Mode      Median     Total";
const std::string kUnderline = "       ================================================";
const std::string kDefaultGate =
    "Gate area (x,y) -> (x2,y2) is (        0,        0) -> (     1023,     1023)";

// 400 events with every value in channel 512. Smoothing spreads them over
// channels 511 to 516 (100, 225, 56, 14, 4, 1) and keeps the mean at exactly
// 512, so the statistics read 512 in channel units and 100 on the decades.
test::FcsFile channel512(const std::string& mode) {
    test::FcsFile file;
    file.mode = mode;
    file.events.assign(400, std::vector<std::int64_t>(5, 512));
    return file;
}

class SeriesRunTest : public testing::Test {
protected:
    std::string name(const std::string& file) const { return dir_.file(file); }

    // Runs the series picked as s001.bin from start to end with the given
    // parameter answer; gives the log lines the run added.
    std::vector<std::string> run(const std::string& start, const std::string& end, const std::string& parameter) {
        platform_.queueOpen(name("s001.bin"));
        platform_.queueAnswer(start);
        platform_.queueAnswer(end);
        platform_.queueAnswer(parameter);
        const std::size_t before = form_.Memo1.lines().size();
        form_.click("Button8");
        const auto& lines = form_.Memo1.lines();
        return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    }

    std::string notFound(const std::string& file) const {
        return "File not found <" + name(file) + "> operation skipped";
    }

    test::TempDir dir_;
    std::ostringstream report_;
    ScriptedPlatform platform_{report_};
    TForm2 form_{platform_, "orvalent"};
};

// A multicolour file is measured on its compensated values, unless the
// program was started with compensation switched off. FL1 spills a quarter
// of its 800 into FL2, measured at 712: compensated, every FL2 value lies
// in channel 512.
TEST_F(SeriesRunTest, MeasuresCompensatedValuesUnlessSwitchedOff) {
    test::StandardFcs file;
    file.parameters = std::vector<test::StandardParameter>(2);
    file.integers.assign(400, {800, 712});
    file.keywords = {{"$P1N", "FL1"}, {"$P2N", "FL2"}, {"$SPILLOVER", "2,FL1,FL2,1,0.25,0,1"}};
    test::writeStandardFcs(name("s001.bin"), file);
    const std::string compensated = "        1    100.000     100.000      100.000        400";
    EXPECT_EQ(run("1", "1", "2").at(6), compensated);
    form_.setReadingOptions(ReadingOptions{false});
    EXPECT_NE(run("1", "1", "2").at(6), compensated);
}

// A file whose $MODE is not L keeps its statistics in channel units; the
// next file, in list mode, is mapped onto the decades again.
TEST_F(SeriesRunTest, FilesNotInListModeKeepChannelUnits) {
    test::writeFcs(name("s001.bin"), channel512("C"));
    test::writeFcs(name("s002.bin"), channel512("L"));
    test::writeFcs(name("s003.bin"), channel512("U"));

    EXPECT_THAT(run("1", "3", "1"),
                ElementsAreArray<std::string>({"", kRule, "Using Parameter         1", kDefaultGate, kHeader,
                                               kUnderline,
                                               "        1    512.000     512.000      512.000        400",
                                               "        2    100.000     100.000      100.000        400",
                                               "        3    512.000     512.000      512.000        400", ""}));
    EXPECT_EQ(report_.str(), "OPEN\tFCS (*.bin)|*.bin\t\nPROMPT\tEnter Start Series\t\nPROMPT\tEnter End Series \t\n"
                             "PROMPT\tEnter Parameter 1 -        5\t\n");
}

// The parameter is asked once and passed on unchecked; one without a column
// in the event matrix ends the run at the first file, after the header and
// before any table line or the closing empty line.
TEST_F(SeriesRunTest, ParameterOutOfRangeEndsTheRun) {
    test::writeFcs(name("s001.bin"), channel512("L"));
    test::writeFcs(name("s002.bin"), channel512("L"));
    for (const std::string parameter : {"0", "-1", "21", ""}) {
        SCOPED_TRACE("parameter answer \"" + parameter + "\"");
        report_.str("");
        const std::string shown = parameter.empty() ? "0" : parameter;
        EXPECT_THAT(run("1", "2", parameter),
                    ElementsAreArray<std::string>({"", kRule, "Using Parameter " + std::string(9 - shown.size(), ' ') +
                                                                  shown,
                                                   kDefaultGate, kHeader, kUnderline}));
        EXPECT_THAT(report_.str(), testing::EndsWith("ERROR\torvalent\tParameter " + shown +
                                                     " is out of range (1 to 20)\n"));
    }
}

// The loop counts past the last number it may print: an end of 2147483647
// still ends the run, after the file of that very number.
TEST_F(SeriesRunTest, EndsAtTheLargestSeriesNumber) {
    test::writeFcs(name("s2147483647.bin"), channel512("L"));
    EXPECT_THAT(run("2147483646", "2147483647", "1"),
                ElementsAreArray<std::string>({"", kRule, notFound("s2147483646.bin"), "Using Parameter         1",
                                               kDefaultGate, kHeader, kUnderline,
                                               "2147483647    100.000     100.000      100.000        400", ""}));
    EXPECT_THAT(run("2147483647", "2147483647", "1"), testing::Contains("2147483647    100.000     100.000      "
                                                                         "100.000        400"));
    EXPECT_EQ(form_.Memo1.lines().back(), "");
}

// Only regular files take part: a FIFO nobody writes to, a socket and a
// folder under a series name are reported missing, and the run goes on
// without waiting on any of them.
TEST_F(SeriesRunTest, EntriesThatAreNotFilesCountAsMissing) {
    test::makeFifo(name("s001.bin"));
    test::makeSocket(name("s002.bin"));
    fs::create_directory(name("s003.bin"));
    test::writeFcs(name("s004.bin"), channel512("L"));
    EXPECT_THAT(run("1", "4", "1"),
                ElementsAreArray<std::string>({"", kRule, notFound("s001.bin"), notFound("s002.bin"),
                                               notFound("s003.bin"), "Using Parameter         1", kDefaultGate,
                                               kHeader, kUnderline,
                                               "        4    100.000     100.000      100.000        400", ""}));
}

} // namespace
} // namespace orv
