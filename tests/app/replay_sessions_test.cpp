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
#include "support/session_fixtures.h"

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

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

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

    const std::string script = replaceAll(readAll(kSessions / (name + ".script")), "@DIR@", dirText);
    const fs::path logFile = dir / "session.log";
    const fs::path pictureFile = dir / "session.bmp";
    std::ostringstream out;
    std::ostringstream err;
    const int status = runReplay(script, out, err, {logFile.string(), pictureFile.string()});
    ASSERT_EQ(status, 0) << err.str();

    const std::string report = replaceAll(out.str(), dirText, "@DIR@");
    const std::string log = replaceAll(readAll(logFile), dirText, "@DIR@");
    const bool hasPicture = fs::exists(pictureFile);

    if (std::getenv("ORVALENT_UPDATE_GOLDEN")) {
        writeAll(kSessions / (name + ".stdout"), report);
        writeAll(kSessions / (name + ".log"), log);
        fs::remove(kSessions / (name + ".bmp"));
        if (hasPicture)
            fs::copy_file(pictureFile, kSessions / (name + ".bmp"));
    } else {
        EXPECT_EQ(report, readAll(kSessions / (name + ".stdout")));
        EXPECT_EQ(log, readAll(kSessions / (name + ".log")));
        const fs::path expectedPicture = kSessions / (name + ".bmp");
        ASSERT_EQ(hasPicture, fs::exists(expectedPicture));
        if (hasPicture) {
            EXPECT_TRUE(readAll(pictureFile) == readAll(expectedPicture)) << "picture differs from " << expectedPicture;
        }
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Golden, Sessions, testing::ValuesIn(sessionNames()),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

} // namespace
} // namespace orv
