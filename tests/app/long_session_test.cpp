// A long random session (shortened here; the benchmark runs the full length):
// whatever the operator does, the run ends normally and every error box shows
// one of the program's documented messages.

#include "support/random_session.h"
#include "app/replay.h"
#include "support/session_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

namespace orv {
namespace {

TEST(LongSession, RunsToItsEndWithDocumentedErrorsOnly) {
    const std::filesystem::path dir = makeSessionFixtures();
    const std::regex documented(
        "ERROR\torvalent\t(File not found|Invalid filename|File access denied|Read beyond end of file|"
        "Invalid floating point operation|Floating point division by zero|"
        "Parameter -?[0-9]+ is out of range \\(1 to 20\\)|Cannot create file \".*\"\\. .*)\\.?");
    for (std::uint32_t seed : {1U, 2U, 3U}) {
        std::ostringstream out;
        std::ostringstream err;
        const std::string script = randomSession(seed, 600, dir);
        ASSERT_EQ(runReplay(script, out, err, {}), 0) << "seed " << seed << ": " << err.str();
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("ERROR", 0) == 0) {
                EXPECT_TRUE(std::regex_match(line, documented)) << "seed " << seed << ": " << line;
            }
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace orv
