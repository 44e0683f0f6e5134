// Golden replay sessions: every sessions/NAME.script runs through the replay
// driver against fixture files made in code; its report, log and picture must
// match NAME.stdout, NAME.log and NAME.bmp byte for byte (no NAME.bmp: no
// picture may exist); NAME.args, when there is one, holds further arguments
// of the driver, such as --no-compensation. "@DIR@" in a script and in the expected files stands for
// the fixture folder.
//
// To rewrite the expected files on purpose after a deliberate change:
//   ORVALENT_UPDATE_GOLDEN=1 build/default/tests/orvalent_app_tests --gtest_filter='Golden/Sessions.*'
// then read the diff before committing it.

#include "app/replay.h"
#include "support/comma_locale.h"
#include "support/fcs_writer.h"
#include "support/session_fixtures.h"
#include "support/text_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orv {
namespace {

namespace fs = std::filesystem;

const fs::path kSessions = fs::path(ORVALENT_TEST_SOURCE_DIR) / "app" / "sessions";

using test::readBytes;
using test::replaceAll;

std::vector<std::string> sessionNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kSessions))
        if (entry.path().extension() == ".script")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct SessionOutput {
    std::string report;
    std::string log;
    std::optional<std::string> picture;
};

// Runs sessions/NAME.script against fresh fixtures; the fixture folder reads
// "@DIR@" in what comes back.
SessionOutput replaySession(const std::string& name) {
    const fs::path dir = makeSessionFixtures();
    const std::string dirText = dir.string();

    const std::string script = replaceAll(readBytes(kSessions / (name + ".script")), "@DIR@", dirText);
    const fs::path logFile = dir / "session.log";
    const fs::path pictureFile = dir / "session.bmp";
    // NAME.args: further arguments of the driver, blank-separated.
    std::vector<std::string> arguments{name + ".script", "--log", logFile.string(), "--picture", pictureFile.string()};
    if (fs::exists(kSessions / (name + ".args"))) {
        std::istringstream words(readBytes(kSessions / (name + ".args")));
        for (std::string word; words >> word;)
            arguments.push_back(word);
    }
    std::vector<const char*> argv{"orvalent-replay"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    const ReplayCommandLine line = parseReplayCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.action, ReplayCommandLine::Action::Run);
    std::ostringstream out;
    std::ostringstream err;
    const int status = runReplay(script, out, err, line.options);
    EXPECT_EQ(status, 0) << err.str();

    SessionOutput output{replaceAll(out.str(), dirText, "@DIR@"), replaceAll(readBytes(logFile), dirText, "@DIR@"),
                         std::nullopt};
    if (fs::exists(pictureFile))
        output.picture = readBytes(pictureFile);
    fs::remove_all(dir);
    return output;
}

void expectGolden(const std::string& name, const SessionOutput& output) {
    EXPECT_EQ(output.report, readBytes(kSessions / (name + ".stdout")));
    EXPECT_EQ(output.log, readBytes(kSessions / (name + ".log")));
    const fs::path expectedPicture = kSessions / (name + ".bmp");
    ASSERT_EQ(output.picture.has_value(), fs::exists(expectedPicture));
    if (output.picture) {
        EXPECT_TRUE(*output.picture == readBytes(expectedPicture)) << "picture differs from " << expectedPicture;
    }
}

class Sessions : public testing::TestWithParam<std::string> {};

TEST_P(Sessions, MatchGoldenFiles) {
    const std::string name = GetParam();
    const SessionOutput output = replaySession(name);
    if (std::getenv("ORVALENT_UPDATE_GOLDEN")) {
        test::writeBytes((kSessions / (name + ".stdout")).string(), output.report);
        test::writeBytes((kSessions / (name + ".log")).string(), output.log);
        fs::remove(kSessions / (name + ".bmp"));
        if (output.picture)
            test::writeBytes((kSessions / (name + ".bmp")).string(), *output.picture);
    } else {
        expectGolden(name, output);
    }
}

// The window runs under the operator's locale. Under a German one the series
// table keeps its decimal points and the save error its reason in the C
// library's own words, exactly as the driver gives them.
TEST(CommaDecimalLocale, SessionsMatchGoldenFiles) {
    const test::CommaDecimalLocale locale;
    ASSERT_EQ(locale.problem(), "");
    for (const char* name : {"series_run", "save_image"}) {
        SCOPED_TRACE(name);
        expectGolden(name, replaySession(name));
    }
}

INSTANTIATE_TEST_SUITE_P(Golden, Sessions, testing::ValuesIn(sessionNames()),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

} // namespace
} // namespace orv
