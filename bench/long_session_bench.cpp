// A long random operator session (20,000 actions) through the replay driver,
// reporting the process's peak memory after the first file is loaded and at
// the end. Apart from the log pane's text, which only grows, the peak must not
// rise by more than 2 MB: nothing is taken per file or per command.

#include "app/replay.h"
#include "support/random_session.h"
#include "support/session_fixtures.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <sys/resource.h>

namespace {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

double peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss);
}

// What the log pane's lines hold: their bytes and each string's own
// bookkeeping, plus the vector's slots.
double logKilobytes(const orv::LogPane& log) {
    double bytes = static_cast<double>(log.lines().capacity() * sizeof(std::string));
    for (const auto& line : log.lines())
        bytes += static_cast<double>(line.capacity() > 15 ? line.capacity() + 1 + 16 : 0);
    return bytes / 1024.0;
}

void BM_LongSession(benchmark::State& state) {
    const int actions = static_cast<int>(state.range(0));
    const std::filesystem::path dir = orv::makeSessionFixtures();
    const std::string script = "open " + (dir / "run003.bin").string() + "\nclick Button1\n" +
                               orv::randomSession(20261215, actions, dir);
    for (auto _ : state) {
        NullBuffer nothing;
        std::ostream report(&nothing);
        orv::ReplaySession session(report);
        double firstPeak = 0;
        double firstLog = 0;
        std::istringstream lines(script);
        int lineNumber = 0;
        for (std::string line; std::getline(lines, line) && session.runLine(line);) {
            if (++lineNumber == 2) {
                firstPeak = peakKilobytes();
                firstLog = logKilobytes(session.form().Memo1);
            }
        }
        const double endPeak = peakKilobytes();
        const double logGrowth = logKilobytes(session.form().Memo1) - firstLog;
        state.counters["peak_after_first_file_kB"] = firstPeak;
        state.counters["peak_at_end_kB"] = endPeak;
        state.counters["log_growth_kB"] = logGrowth;
        state.counters["growth_besides_log_kB"] = endPeak - firstPeak - logGrowth;
        if (endPeak - firstPeak - logGrowth > 2048)
            state.SkipWithError("peak memory grew by more than 2 MB besides the log");
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LongSession)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
