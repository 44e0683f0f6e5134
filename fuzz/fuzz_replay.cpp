// Any bytes as an operator script for the replay driver, over a folder of
// fixture files. Paths must stay inside that folder (written as @DIR@/...),
// and typed numbers are kept small so that a series run cannot walk billions
// of names; everything else is as the operator could do it. Each script
// finds the folder as it was made: what an earlier script saved into it is
// taken away again.

#include "app/replay.h"
#include "support/fcs_writer.h"
#include "support/session_fixtures.h"
#include "support/text_files.h"
#include "text/parse_int.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxScript = 4096;
constexpr int kMaxActions = 200;
constexpr std::int32_t kMaxNumber = 2000;

// The fixture folder and a copy of everything in it. A saved picture lands in
// the folder as a new file or in place of a fixture; left there, it would be
// seen by every later script (a series run, an open) and the folder would
// fill up over a long run.
class Fixtures {
public:
    Fixtures() : dir_(orv::makeSessionFixtures()) {
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            if (entry.is_regular_file())
                files_.emplace(entry.path(), orv::test::readBytes(entry.path()));
            else
                folders_.insert(entry.path());
        }
    }
    ~Fixtures() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    Fixtures(const Fixtures&) = delete;
    Fixtures& operator=(const Fixtures&) = delete;

    std::string dir() const { return dir_.string(); }

    // Takes away what is not a fixture and writes back each fixture that
    // changed or went.
    void restore() const {
        std::vector<fs::path> strays;
        for (auto it = fs::recursive_directory_iterator(dir_); it != fs::recursive_directory_iterator(); ++it) {
            const fs::path& path = it->path();
            const bool link = it->is_symlink();
            const bool kept = folders_.contains(path) ? it->is_directory() && !link
                                                      : files_.contains(path) && it->is_regular_file() && !link;
            if (kept)
                continue;
            strays.push_back(path);
            it.disable_recursion_pending();
        }
        for (const auto& path : strays)
            fs::remove_all(path);
        for (const auto& folder : folders_)
            fs::create_directories(folder);
        for (const auto& [path, bytes] : files_)
            if (orv::test::readBytes(path) != bytes)
                orv::test::writeBytes(path.string(), bytes);
    }

private:
    fs::path dir_;
    std::map<fs::path, std::string> files_;
    std::set<fs::path> folders_;
};

const Fixtures& fixtures() {
    static const Fixtures made;
    return made;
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
    const int status = orv::runReplay(orv::test::replaceAll(std::string(raw), "@DIR@", fixtures().dir()), out, err, {});
    if (status != 0 && status != 2)
        std::abort();
    // Only a save writes into the folder.
    if (raw.find("save ") != std::string_view::npos)
        fixtures().restore();
    return 0;
}
