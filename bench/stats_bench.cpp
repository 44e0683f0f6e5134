// orvalent-stats over 1000 files of 20000 events of 6 two-byte values, beside
// the least any such program must do with the same files: take each in with
// one read() call and decode its values into the event matrix. The reading
// alone, as the series run reads, shows where the rest of the time goes.
// The same files with --jobs 1 and --jobs 2 (wall-clock time).
//
// One file of 1,000,000 events of 20 floats, measured over every event a
// store's worth at a time, beside one plain read of its whole DATA segment
// and the decoding of every value to its channel.
//
// One file of 1,000,000 events of 22 floats with a 22 x 22 spillover
// matrix, measured compensated, beside the same events without the matrix
// measured plus a plain loop that does the same 484 multiply-adds an event
// in double.
//
//   build/default/bench/stats_bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include "app/stats.h"
#include "sample/compensation.h"
#include "sample/fcs_keyword_text.h"
#include "sample/fcs_reader.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFiles = 1000;
constexpr int kEvents = 20000;
constexpr int kParameters = 6;
constexpr int kWidth = 2;

struct Series {
    std::vector<std::string> files;
    std::int64_t dataStart = 0;
    std::size_t size = 0;
};

// Separate files with the same bytes: each has its own pages in the cache,
// as a lab's day of files would, and every timed pass finds them there.
const Series& series() {
    static const orv::test::TempDir dir;
    static const Series made = [] {
        orv::test::FcsFile file;
        file.parameters = kParameters;
        file.bytesPerValue = kWidth;
        file.events = orv::test::sampleEvents(kEvents, kParameters, 1024, 9);
        const orv::test::FcsBytes bytes = orv::test::buildFcs(file);
        Series s;
        s.dataStart = bytes.offsets[2];
        s.size = bytes.bytes.size();
        for (int n = 1; n <= kFiles; ++n) {
            s.files.push_back(dir.file("day" + std::to_string(n) + ".fcs"));
            orv::test::writeBytes(s.files.back(), bytes.bytes);
        }
        return s;
    }();
    return made;
}

class NullSink final : public orv::RowSink {
public:
    void write(std::string_view bytes) override { written += bytes.size(); }
    std::size_t written = 0;
};

void BM_StatsRun(benchmark::State& state) {
    const Series& s = series();
    orv::StatsOptions options;
    options.files = s.files;
    NullSink sink;
    if (orv::runStats(options, sink) != 0) {
        state.SkipWithError("a file failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(orv::runStats(options, sink));
    benchmark::DoNotOptimize(sink.written);
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_StatsRun)->Unit(benchmark::kMillisecond);

void BM_PlainReadDecode(benchmark::State& state) {
    const Series& s = series();
    auto store = std::make_unique<orv::TSampleStore>();
    std::vector<unsigned char> buffer(s.size);
    for (auto _ : state) {
        for (const std::string& name : s.files) {
            const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            ::close(fd);
            if (got != static_cast<ssize_t>(buffer.size())) {
                state.SkipWithError("short read");
                return;
            }
            const unsigned char* in = buffer.data() + s.dataStart;
            for (int e = 0; e < kEvents; ++e) {
                for (int p = 0; p < kParameters; ++p) {
                    store->events[p][e] = static_cast<std::int32_t>(in[0] << 8 | in[1]);
                    in += kWidth;
                }
            }
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PlainReadDecode)->Unit(benchmark::kMillisecond);

// The reading alone, as the series run reads: where the time of a run goes.
void BM_ReadOnly(benchmark::State& state) {
    const Series& s = series();
    auto store = std::make_unique<orv::TSampleStore>();
    for (auto _ : state) {
        for (const std::string& name : s.files) {
            store->fileSelected = true;
            orv::readFcs4(*store, name);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond);

void BM_StatsJobs(benchmark::State& state) {
    const Series& s = series();
    orv::StatsOptions options;
    options.files = s.files;
    options.jobs = static_cast<std::int32_t>(state.range(0));
    NullSink sink;
    for (auto _ : state)
        benchmark::DoNotOptimize(orv::runStats(options, sink));
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_StatsJobs)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kLargeEvents = 1000000;
constexpr int kLargeParameters = 20;
constexpr double kLargeRange = 262144;

struct LargeFile {
    std::string name;
    std::int64_t dataStart = 0;
    std::size_t dataBytes = 0;
};

// Little-endian floats over a range of 2^18, as most instruments write
// today; values spread over the whole range.
const LargeFile& largeFile() {
    static const orv::test::TempDir dir;
    static const LargeFile made = [] {
        orv::test::StandardFcs file;
        file.dataType = 'F';
        file.parameters = std::vector<orv::test::StandardParameter>(kLargeParameters, {"32", "262144", ""});
        file.reals.reserve(kLargeEvents);
        std::uint32_t state = 7;
        for (int e = 0; e < kLargeEvents; ++e) {
            std::vector<double> event(kLargeParameters);
            for (double& value : event) {
                state = state * 1664525U + 1013904223U;
                value = static_cast<double>(state >> 14) + 0.5;
            }
            file.reals.push_back(std::move(event));
        }
        LargeFile large;
        large.name = dir.file("large.fcs");
        const orv::test::StandardBytes bytes = orv::test::writeStandardFcs(large.name, file);
        large.dataStart = bytes.dataStart;
        large.dataBytes = bytes.data.size();
        return large;
    }();
    return made;
}

void BM_LargeFileStats(benchmark::State& state) {
    const LargeFile& file = largeFile();
    auto store = std::make_unique<orv::TSampleStore>();
    store->gateX2 = 1023;
    store->gateY2 = 1023;
    for (auto _ : state) {
        const orv::StatsRow row = orv::measureStatsFile(*store, file.name, {1, ""});
        if (!row.error.empty()) {
            state.SkipWithError(row.error.c_str());
            return;
        }
        benchmark::DoNotOptimize(row.stats.total);
    }
    state.SetItemsProcessed(state.iterations() * kLargeEvents);
}
BENCHMARK(BM_LargeFileStats)->Unit(benchmark::kMillisecond);

// The least any reader does: the whole DATA segment in one read, every
// value decoded to its channel into the event matrix.
void BM_LargeFilePlainReadDecode(benchmark::State& state) {
    const LargeFile& file = largeFile();
    auto store = std::make_unique<orv::TSampleStore>();
    std::vector<unsigned char> buffer(file.dataBytes);
    const double factor = 1024.0 / kLargeRange;
    for (auto _ : state) {
        const int fd = ::open(file.name.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t got = 0;
        while (got < buffer.size()) {
            const ssize_t n = ::pread(fd, buffer.data() + got, buffer.size() - got,
                                      static_cast<off_t>(file.dataStart + static_cast<std::int64_t>(got)));
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (got != buffer.size()) {
            state.SkipWithError("short read");
            return;
        }
        const unsigned char* in = buffer.data();
        for (int e = 0; e < kLargeEvents; ++e) {
            const int slot = e % orv::kMaxEvents;
            for (int p = 0; p < kLargeParameters; ++p, in += 4) {
                float x = 0;
                std::memcpy(&x, in, sizeof x);
                store->events[p][slot] = static_cast<std::int32_t>(std::floor(static_cast<double>(x) * factor));
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLargeEvents);
}
BENCHMARK(BM_LargeFilePlainReadDecode)->Unit(benchmark::kMillisecond);

constexpr std::size_t kSpillParameters = 22;

std::vector<double> spillover(std::size_t n) {
    std::vector<double> s(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            s[i * n + j] = i == j ? 1.0 : static_cast<double>((3 * i + j) % 7) / 100;
    return s;
}

struct SpilloverFiles {
    std::string compensated;   // with the matrix
    std::string uncompensated; // the same events without it
    std::vector<double> firstEvents; // of the store's first load, a column a parameter, as doubles
};

// 1,000,000 events of 22 little-endian floats over 2^18, parameters named
// P1 to P22 and, in one of the two files, the matrix over all of them.
const SpilloverFiles& spilloverFiles() {
    static const orv::test::TempDir dir;
    static const SpilloverFiles made = [] {
        orv::test::StandardFcs file;
        file.dataType = 'F';
        file.parameters = std::vector<orv::test::StandardParameter>(kSpillParameters, {"32", "262144", ""});
        file.reals.reserve(kLargeEvents);
        SpilloverFiles files;
        files.firstEvents.resize(kSpillParameters * orv::kMaxEvents);
        std::uint32_t state = 11;
        for (int e = 0; e < kLargeEvents; ++e) {
            std::vector<double> event(kSpillParameters);
            for (std::size_t p = 0; p < kSpillParameters; ++p) {
                state = state * 1664525U + 1013904223U;
                event[p] = static_cast<double>(state >> 14) + 0.5;
                if (e < orv::kMaxEvents)
                    files.firstEvents[p * orv::kMaxEvents + static_cast<std::size_t>(e)] = event[p];
            }
            file.reals.push_back(std::move(event));
        }
        std::string text = std::to_string(kSpillParameters);
        for (std::size_t p = 1; p <= kSpillParameters; ++p) {
            std::string name = "P";
            name += std::to_string(p);
            file.keywords.emplace_back(orv::fcs::parameterKeyword(static_cast<std::int64_t>(p), 'N'), name);
            text += ',';
            text += name;
        }
        for (const double c : spillover(kSpillParameters)) {
            char number[32];
            std::snprintf(number, sizeof number, ",%.2f", c);
            text += number;
        }
        files.uncompensated = dir.file("uncompensated.fcs");
        orv::test::writeStandardFcs(files.uncompensated, file);
        file.keywords.emplace_back("$SPILLOVER", text);
        files.compensated = dir.file("compensated.fcs");
        orv::test::writeStandardFcs(files.compensated, file);
        return files;
    }();
    return made;
}

void BM_CompensatedLargeFileStats(benchmark::State& state) {
    const SpilloverFiles& files = spilloverFiles();
    auto store = std::make_unique<orv::TSampleStore>();
    store->gateX2 = 1023;
    store->gateY2 = 1023;
    for (auto _ : state) {
        const orv::StatsRow row = orv::measureStatsFile(*store, files.compensated, {1, ""});
        if (!row.error.empty()) {
            state.SkipWithError(row.error.c_str());
            return;
        }
        benchmark::DoNotOptimize(row.stats.total);
    }
    state.SetItemsProcessed(state.iterations() * kLargeEvents);
}
BENCHMARK(BM_CompensatedLargeFileStats)->Unit(benchmark::kMillisecond);

// The baseline: the file without the matrix measured, plus the
// compensation's multiply-adds done plainly, event by event, over a store's
// worth of values in double at a time, for every event of the file.
void BM_UncompensatedStatsPlusPlainSums(benchmark::State& state) {
    const SpilloverFiles& files = spilloverFiles();
    const std::size_t n = kSpillParameters;
    const std::size_t load = orv::kMaxEvents;
    const std::vector<double> inverse = *orv::fcs::invertMatrix(spillover(n), n);
    std::vector<double> corrected(n * load);
    auto store = std::make_unique<orv::TSampleStore>();
    store->gateX2 = 1023;
    store->gateY2 = 1023;
    for (auto _ : state) {
        const orv::StatsRow row = orv::measureStatsFile(*store, files.uncompensated, {1, ""});
        if (!row.error.empty()) {
            state.SkipWithError(row.error.c_str());
            return;
        }
        benchmark::DoNotOptimize(row.stats.total);
        for (std::size_t done = 0; done < static_cast<std::size_t>(kLargeEvents); done += load) {
            const std::size_t events = std::min(load, static_cast<std::size_t>(kLargeEvents) - done);
            for (std::size_t e = 0; e < events; ++e)
                for (std::size_t j = 0; j < n; ++j) {
                    double t = 0;
                    for (std::size_t i = 0; i < n; ++i)
                        t = t + files.firstEvents[i * load + e] * inverse[i * n + j];
                    corrected[j * load + e] = t;
                }
            benchmark::ClobberMemory();
        }
    }
    benchmark::DoNotOptimize(corrected.data());
    state.SetItemsProcessed(state.iterations() * kLargeEvents);
}
BENCHMARK(BM_UncompensatedStatsPlusPlainSums)->Unit(benchmark::kMillisecond);

} // namespace
