// The series run over 100 files of the largest sample, beside the plain work
// it cannot avoid: 101 loads of the same files (the first file of a run is
// read twice).

#include "app/form2.h"
#include "sample/fcs_reader.h"
#include "support/fcs_writer.h"
#include "ui/scripted_platform.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100;

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

std::string seriesName(const fs::path& dir, int n) {
    std::string number = std::to_string(n);
    number.insert(0, number.size() < 3 ? 3 - number.size() : 0, '0');
    return (dir / ("s" + number + ".bin")).string();
}

// 32000 events of 5 two-byte values, the largest sample the size formulas
// read back as 2 bytes a value; the series files are links to one file.
const fs::path& seriesDir() {
    static const orv::test::TempDir dir;
    static const bool made = [] {
        orv::test::FcsFile file;
        file.events = orv::test::sampleEvents(orv::kMaxEvents, 5, 1024, 3);
        orv::test::writeFcs(seriesName(dir.path(), 1), file);
        for (int n = 2; n <= kFiles; ++n)
            fs::create_hard_link(seriesName(dir.path(), 1), seriesName(dir.path(), n));
        return true;
    }();
    (void)made;
    return dir.path();
}

void BM_SeriesRun(benchmark::State& state) {
    const fs::path& dir = seriesDir();
    NullBuffer nothing;
    std::ostream report(&nothing);
    orv::ScriptedPlatform platform(report);
    orv::TForm2 form(platform, "orvalent");
    for (auto _ : state) {
        platform.queueOpen(seriesName(dir, 1));
        platform.queueAnswer("1");
        platform.queueAnswer(std::to_string(kFiles));
        platform.queueAnswer("1");
        form.click("Button8");
    }
    benchmark::DoNotOptimize(form.store().eventCount);
}
BENCHMARK(BM_SeriesRun)->Unit(benchmark::kMillisecond);

void BM_PlainLoads(benchmark::State& state) {
    const fs::path& dir = seriesDir();
    auto store = std::make_unique<orv::TSampleStore>();
    for (auto _ : state) {
        for (int n = 0; n <= kFiles; ++n) {
            store->fileSelected = true;
            orv::readFcs4(*store, seriesName(dir, n == 0 ? 1 : n));
        }
        benchmark::DoNotOptimize(store->events[0][0]);
    }
}
BENCHMARK(BM_PlainLoads)->Unit(benchmark::kMillisecond);

} // namespace
