// Golden replay sessions: every sessions/NAME.script runs through the replay
// driver against fixture files made in code; its report, log and picture must
// match NAME.stdout, NAME.log and NAME.bmp byte for byte (no NAME.bmp: no
// picture may exist). "@DIR@" in a script and in the expected files stands for
// the fixture folder.
//
// To rewrite the expected files on purpose after a deliberate change:
//   ORVALENT_UPDATE_GOLDEN=1 build/default/tests/orvalent_app_tests --gtest_filter='Sessions*'
// then read the diff before committing it.

#include "app/replay.h"
#include "support/fcs_writer.h"
#include "support/session_fixtures.h"
#include "support/text_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

class Sessions : public testing::TestWithParam<std::string> {};

TEST_P(Sessions, MatchGoldenFiles) {
    const std::string name = GetParam();
    const fs::path dir = makeSessionFixtures();
    const std::string dirText = dir.string();

    const std::string script = replaceAll(readBytes(kSessions / (name + ".script")), "@DIR@", dirText);
    const fs::path logFile = dir / "session.log";
    const fs::path pictureFile = dir / "session.bmp";
    std::ostringstream out;
    std::ostringstream err;
    const int status = runReplay(script, out, err, {logFile.string(), pictureFile.string()});
    ASSERT_EQ(status, 0) << err.str();

    const std::string report = replaceAll(out.str(), dirText, "@DIR@");
    const std::string log = replaceAll(readBytes(logFile), dirText, "@DIR@");
    const bool hasPicture = fs::exists(pictureFile);

    if (std::getenv("ORVALENT_UPDATE_GOLDEN")) {
        test::writeBytes((kSessions / (name + ".stdout")).string(), report);
        test::writeBytes((kSessions / (name + ".log")).string(), log);
        fs::remove(kSessions / (name + ".bmp"));
        if (hasPicture)
            fs::copy_file(pictureFile, kSessions / (name + ".bmp"));
    } else {
        EXPECT_EQ(report, readBytes(kSessions / (name + ".stdout")));
        EXPECT_EQ(log, readBytes(kSessions / (name + ".log")));
        const fs::path expectedPicture = kSessions / (name + ".bmp");
        ASSERT_EQ(hasPicture, fs::exists(expectedPicture));
        if (hasPicture) {
            EXPECT_TRUE(readBytes(pictureFile) == readBytes(expectedPicture)) << "picture differs from " << expectedPicture;
        }
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Golden, Sessions, testing::ValuesIn(sessionNames()),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

} // namespace
} // namespace orv
