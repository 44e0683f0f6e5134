// orvalent-stats over 1000 files of 20000 events of 6 two-byte values, beside
// the least any such program must do with the same files: take each in with
// one read() call and decode its values into the event matrix. The reading
// alone, as the series run reads, shows where the rest of the time goes.
//
//   build/default/bench/stats_bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include "app/stats.h"
#include "sample/fcs_reader.h"
#include "support/fcs_writer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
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

} // namespace
