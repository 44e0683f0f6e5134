// Any bytes as an operator script for the replay driver, over a folder of
// fixture files. Paths must stay inside that folder (written as @DIR@/...),
// and typed numbers are kept small so that a series run cannot walk billions
// of names; everything else is as the operator could do it.

#include "app/replay.h"
#include "support/session_fixtures.h"
#include "support/text_files.h"
#include "text/parse_int.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kMaxScript = 4096;
constexpr int kMaxActions = 200;
constexpr std::int32_t kMaxNumber = 2000;

const std::string& fixtureDir() {
    static const std::string dir = orv::makeSessionFixtures().string();
    return dir;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Keeps the script to what can run safely and quickly here.
bool acceptable(std::string_view script) {
    int actions = 0;
    std::size_t position = 0;
    while (position < script.size()) {
        auto end = script.find('\n', position);
        if (end == std::string_view::npos)
            end = script.size();
        const std::string_view line = script.substr(position, end - position);
        position = end + 1;
        if (++actions > kMaxActions)
            return false;
        if (startsWith(line, "open ") || startsWith(line, "save ")) {
            const std::string_view path = line.substr(5);
            if (!startsWith(path, "@DIR@/") || path.find("..") != std::string_view::npos)
                return false;
        }
        if (startsWith(line, "answer ")) {
            const std::int32_t value = orv::parseInt(line.substr(7));
            if (value > kMaxNumber || value < -kMaxNumber)
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxScript)
        return -1;
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    if (!acceptable(raw))
        return -1;
    std::ostringstream out;
    std::ostringstream err;
    const int status = orv::runReplay(orv::test::replaceAll(std::string(raw), "@DIR@", fixtureDir()), out, err, {});
    if (status != 0 && status != 2)
        std::abort();
    return 0;
}
