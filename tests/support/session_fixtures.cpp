#include "support/session_fixtures.h"

#include "support/fcs_writer.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace orv {

namespace {

namespace fs = std::filesystem;

// Two clusters of events, a dense one low and a sparser one high, so that the
// plots show marks of several colours and the histograms survive smoothing.
test::Events clusteredEvents(int count, int channels, std::uint32_t seed) {
    test::Events events(static_cast<std::size_t>(count));
    std::uint32_t state = seed;
    auto next = [&state](int range) {
        state = state * 1664525U + 1013904223U;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
    };
    const int scale = channels / 256;
    for (auto& event : events) {
        const bool high = next(3) == 0;
        for (int p = 0; p < 5; ++p) {
            const int centre = (high ? 170 + 12 * p : 60 + 8 * p) * scale;
            // Sum of three draws: a rough bell around the centre.
            const int spread = (next(21) + next(21) + next(21) - 30) * scale;
            event.push_back(std::clamp(centre + spread, 0, channels - 1));
        }
    }
    return events;
}

void writeFile(const fs::path& path, int count, int bytesPerValue, std::uint32_t seed) {
    test::FcsFile file;
    file.bytesPerValue = bytesPerValue;
    file.channels = bytesPerValue == 1 ? 256 : 1024;
    file.events = clusteredEvents(count, file.channels, seed);
    test::writeFcs(path.string(), file);
}

} // namespace

fs::path makeSessionFixtures() {
    char pattern[] = "/tmp/orvalent-session-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    writeFile(dir / "run001.bin", 2000, 2, 1);
    writeFile(dir / "run002.bin", 1500, 2, 2);
    writeFile(dir / "run003.bin", 2500, 2, 3);
    writeFile(dir / "b8run001.bin", 2000, 1, 4);

    const fs::path series = dir / "series";
    fs::create_directory(series);
    writeFile(series / "s001.bin", 2000, 2, 11);
    writeFile(series / "s002.bin", 2400, 1, 12);
    writeFile(series / "s003.bin", 1800, 2, 13);
    writeFile(series / "s007.bin", 2000, 2, 17);
    writeFile(series / "s012.bin", 2000, 2, 22);
    writeFile(series / "s1000.bin", 2000, 2, 30);
    writeFile(series / "s0-5.bin", 2000, 2, 35);
    writeFile(series / "S001.BIN", 2000, 2, 41);
    writeFile(series / "t001.bin", 2000, 2, 51);
    writeFile(series / "t003.bin", 2000, 2, 53);
    test::FcsFile outside;
    outside.events = clusteredEvents(2000, 1024, 52);
    for (auto& event : outside.events)
        event[0] += 5000;
    test::writeFcs((series / "t002.bin").string(), outside);

    fs::create_directories(dir / "runs.bin");
    writeFile(dir / "runs.bin" / "s001.bin", 2000, 2, 61);
    return dir;
}

} // namespace orv
