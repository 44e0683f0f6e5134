// A file crafted to have one event wider than any fixed buffer: 8200
// parameters of 8 bytes, 65,600 bytes an event. Select File, the series run
// and orvalent-stats, in process and as the real programs, load its first
// 20 parameters instead of writing past a buffer.

#include "app/form2.h"
#include "app/stats.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/text_files.h"
#include "ui/scripted_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace orv {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::Not;

constexpr int kParameters = 8200;
constexpr int kEvents = 40;

class WideEventsTest : public testing::Test {
protected:
    WideEventsTest() { test::writeStandardFcs(path_, test::wideEvents(kParameters, kEvents)); }

    // Channel of parameter p (from 1) of event e, as the file was written.
    static std::int32_t value(int p, int e) { return static_cast<std::int32_t>(test::wideEventValue(p, e)); }

    test::TempDir dir_;
    std::string path_ = dir_.file("c001.bin");
    std::ostringstream report_;
    ScriptedPlatform platform_{report_};
    TForm2 form_{platform_, "orvalent"};
};

TEST_F(WideEventsTest, SelectFileLoadsTheFirstTwentyParameters) {
    platform_.queueOpen(path_);
    ASSERT_TRUE(form_.click("Button1"));
    EXPECT_THAT(report_.str(), Not(HasSubstr("ERROR")));
    const TSampleStore& store = form_.store();
    EXPECT_EQ(store.eventCount, kEvents);
    EXPECT_EQ(store.parameterCount, 20);
    EXPECT_EQ(store.events[19][kEvents - 1], value(20, kEvents - 1));
    EXPECT_THAT(form_.Memo1.lines(), Contains("Only parameters 1 to 20 of 8200 are loaded"));
}

TEST_F(WideEventsTest, SeriesRunMeasuresIt) {
    platform_.queueOpen(path_);
    platform_.queueAnswer("1");
    platform_.queueAnswer("1");
    platform_.queueAnswer("20");
    ASSERT_TRUE(form_.click("Button8"));
    EXPECT_THAT(report_.str(), Not(HasSubstr("ERROR")));
    EXPECT_THAT(form_.Memo1.lines(), Contains(HasSubstr("        " + std::to_string(kEvents))));
    EXPECT_EQ(form_.store().parameterCount, 20);
}

TEST_F(WideEventsTest, OrvalentStatsMeasuresIt) {
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(statsProgram({"--parameter", "P20", path_}, out, err, {}), 0) << err.str();
    const std::string text = out.str();
    EXPECT_THAT(text, HasSubstr(path_ + "," + std::to_string(kEvents) + ",20,1024,"));
}

// The programs as the operator runs them: no crash, the row and the log.
TEST_F(WideEventsTest, ProgramsRunOnIt) {
    const std::string stats = std::string(ORVALENT_STATS_PROGRAM) + " " + path_ + " >" + dir_.file("stats.out");
    const int statsStatus = std::system(stats.c_str());
    ASSERT_TRUE(WIFEXITED(statsStatus));
    EXPECT_EQ(WEXITSTATUS(statsStatus), 0);
    EXPECT_THAT(test::readBytes(dir_.file("stats.out")), HasSubstr(path_ + "," + std::to_string(kEvents) + ",20,"));

    test::writeBytes(dir_.file("session.script"), "open " + path_ + "\nclick Button1\n");
    const std::string replay = std::string(ORVALENT_REPLAY_PROGRAM) + " " + dir_.file("session.script") + " --log " +
                               dir_.file("session.log") + " >" + dir_.file("replay.out");
    const int replayStatus = std::system(replay.c_str());
    ASSERT_TRUE(WIFEXITED(replayStatus));
    EXPECT_EQ(WEXITSTATUS(replayStatus), 0);
    EXPECT_THAT(test::readBytes(dir_.file("session.log")), HasSubstr("Only parameters 1 to 20 of 8200 are loaded"));
}

} // namespace
} // namespace orv
