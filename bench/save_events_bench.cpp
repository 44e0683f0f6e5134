// Save Events beside the least it can cost: the gated half of a file of
// 1,000,000 events x 20 floats saved (the gate tested on every event, the
// passing events' bytes copied), against a plain copy of the same bytes to a
// file: the source read whole and half of it written, flushed to the disk as
// the save is. Memory stays flat: the events go through in runs.
// Run with --benchmark_repetitions and --benchmark_enable_random_interleaving
// for figures to quote.

#include "app/save_events.h"
#include "gating/gate.h"
#include "sample/gated_fcs.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kEvents = 1000000;
constexpr int kParameters = 20;

orv::test::TempDir& folder() {
    static orv::test::TempDir dir;
    return dir;
}

// Parameter 1 spread evenly over 0 to 1023 (range 1024, channel = value),
// so that a gate on channels 0 to 511 keeps half the events.
const std::string& source() {
    static const std::string path = [] {
        orv::test::StandardFcs file;
        file.dataType = 'F';
        file.parameters = std::vector<orv::test::StandardParameter>(kParameters, {"32", "1024", ""});
        file.reals.reserve(kEvents);
        for (int e = 0; e < kEvents; ++e) {
            std::vector<double> values(kParameters);
            for (int p = 0; p < kParameters; ++p)
                values[static_cast<std::size_t>(p)] = static_cast<double>((e * (p + 1) * 7) % 1024) + 0.5;
            file.reals.push_back(std::move(values));
        }
        const std::string name = folder().file("million.fcs");
        orv::test::writeStandardFcs(name, file);
        return name;
    }();
    return path;
}

long peakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void saveGatedHalf(benchmark::State& state) {
    const std::string& path = source();
    auto store = std::make_unique<orv::TSampleStore>();
    orv::resetGate(*store);
    store->gateX2 = 511;
    const std::string target = folder().file("gated.fcs");
    const long before = peakKilobytes();
    std::int64_t saved = 0;
    for (auto _ : state) {
        orv::GatedEvents events(*store, path, orv::ReadingOptions{});
        events.save(target);
        saved = events.passing();
    }
    state.counters["events_saved"] = static_cast<double>(saved);
    state.counters["peak_growth_kb"] = static_cast<double>(peakKilobytes() - before);
}

void plainCopyOfHalf(benchmark::State& state) {
    const std::string& path = source();
    const std::string target = folder().file("copy.bin");
    std::vector<char> buffer(std::size_t{4} << 20);
    for (auto _ : state) {
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::int64_t total = 0;
        for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
            total += n;
            // Every other run of bytes: half of what was read goes out.
            if ((total / static_cast<std::int64_t>(buffer.size())) % 2 == 0 &&
                ::write(out, buffer.data(), static_cast<std::size_t>(n)) != n)
                state.SkipWithError("write failed");
        }
        ::fsync(out);
        ::close(out);
        ::close(in);
    }
}

} // namespace

BENCHMARK(saveGatedHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(plainCopyOfHalf)->Unit(benchmark::kMillisecond);
