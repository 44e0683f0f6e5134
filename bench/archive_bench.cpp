// orvalent-stats over a facility's archive, each beside its baseline in the
// same run:
//   - 10,000 small files named in a --files-from list, against the same
//     files given as arguments;
//   - 1,000 files with two --keyword columns, against the run without them,
//     for small files (500 events) and files of 20,000 events;
//   - the program as a whole process over a list of 10,000 small files as
//     one shard with its record (--shard 1/1 --output: the list and the part
//     hashed, the record written), against the same run without a record
//     (no --shard), each writing a file beside the other;
//   - the peak resident memory of the program (a fresh process) over a list
//     of 1,000, 10,000 and 100,000 names, against the same names given as
//     arguments, which the program must hold (100,000 names of a facility's
//     length do not fit a command line: that one is skipped with E2BIG).
//
//   build/default/bench/archive_bench --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include "app/stats.h"
#include "support/fcs_writer.h"
#include "support/text_files.h"

#include "stats_process.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class NullSink final : public orv::RowSink {
public:
    void write(std::string_view bytes) override { written += bytes.size(); }
    std::size_t written = 0;
};

struct Files {
    std::vector<std::string> names;
    std::string list;
};

// `count` files of `events` events each, with the keywords a facility
// groups by, and a list of their names.
const Files& files(int count, int events) {
    static const orv::test::TempDir dir;
    static std::map<std::pair<int, int>, Files> made;
    Files& f = made[{count, events}];
    if (!f.names.empty())
        return f;
    orv::test::FcsFile file;
    file.events = orv::test::sampleEvents(events, 5, 1024, 3);
    file.keywords = {{"$CYT", "Benchtop analyser 2"}, {"$DATE", "12-MAR-2024"}, {"$P2N", "SSC-H"}};
    const std::string bytes = orv::test::buildFcs(file).bytes;
    // Appended a piece at a time: GCC 12 at -O3 warns falsely about
    // "n" + std::string.
    std::string prefix = "n";
    prefix += std::to_string(count);
    prefix += 'e';
    prefix += std::to_string(events);
    prefix += '-';
    std::string list;
    for (int n = 1; n <= count; ++n) {
        f.names.push_back(dir.file(prefix + std::to_string(n) + ".fcs"));
        orv::test::writeBytes(f.names.back(), bytes);
        list += f.names.back() + "\n";
    }
    f.list = dir.file(prefix + "list.txt");
    orv::test::writeBytes(f.list, list);
    return f;
}

void run(benchmark::State& state, const orv::StatsOptions& options, std::size_t count) {
    NullSink sink;
    if (orv::runStats(options, sink) != 0) {
        state.SkipWithError("a file failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(orv::runStats(options, sink));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}

constexpr int kSmallFiles = 10000;

void BM_SmallFilesAsArguments(benchmark::State& state) {
    const Files& f = files(kSmallFiles, 100);
    orv::StatsOptions options;
    options.files = f.names;
    run(state, options, f.names.size());
}
BENCHMARK(BM_SmallFilesAsArguments)->Unit(benchmark::kMillisecond);

void BM_SmallFilesFromList(benchmark::State& state) {
    const Files& f = files(kSmallFiles, 100);
    orv::StatsOptions options;
    options.fileLists = {f.list};
    run(state, options, f.names.size());
}
BENCHMARK(BM_SmallFilesFromList)->Unit(benchmark::kMillisecond);

void BM_WithoutKeywords(benchmark::State& state) {
    const Files& f = files(1000, static_cast<int>(state.range(0)));
    orv::StatsOptions options;
    options.files = f.names;
    run(state, options, f.names.size());
}
BENCHMARK(BM_WithoutKeywords)->Arg(500)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_WithKeywords(benchmark::State& state) {
    const Files& f = files(1000, static_cast<int>(state.range(0)));
    orv::StatsOptions options;
    options.files = f.names;
    options.keywords = {"$CYT", "$DATE"};
    run(state, options, f.names.size());
}
BENCHMARK(BM_WithKeywords)->Arg(500)->Arg(20000)->Unit(benchmark::kMillisecond);

void shardProcess(benchmark::State& state, bool record) {
    static const orv::test::TempDir dir;
    const Files& f = files(kSmallFiles, 100);
    std::vector<std::string> arguments = {"--files-from", f.list, "--output",
                                          dir.file(record ? "part.csv" : "whole.csv")};
    if (record)
        arguments.insert(arguments.end(), {"--shard", "1/1"});
    for (auto _ : state) {
        if (!orv::bench::runStatsProcess(arguments)) {
            state.SkipWithError("the run failed");
            return;
        }
    }
    if (record && !orv::test::readBytes(dir.file("part.csv.shard")).starts_with("orvalent-stats shard record 1\n"))
        state.SkipWithError("no record was written");
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

void BM_ProcessWithoutRecord(benchmark::State& state) { shardProcess(state, false); }
BENCHMARK(BM_ProcessWithoutRecord)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void BM_ProcessShardWithRecord(benchmark::State& state) { shardProcess(state, true); }
BENCHMARK(BM_ProcessShardWithRecord)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// Names as long as a facility's paths, of files that are not there: the
// rows cost little, so the memory the names take shows.
std::string nameList(int count) {
    static const orv::test::TempDir dir;
    std::string name = "names";
    name += std::to_string(count);
    name += ".txt";
    const std::string list = dir.file(name);
    std::string text;
    for (int n = 1; n <= count; ++n) {
        text += "/archive/facility/2024/instrument-3/study-0417/user-m/sample_";
        text += std::to_string(n);
        text += ".fcs\n";
    }
    orv::test::writeBytes(list, text);
    return list;
}

// The peak resident memory, in KiB, of the program run as a process of
// its own (spawned without a copy of this one, whose pages would count);
// -1 when it did not end with status 1 (every file is missing), -2 when
// the system refused so long a command line.
long childPeak(const std::vector<std::string>& arguments) {
    pid_t child = 0;
    const int error = orv::bench::spawnStatsProcess(arguments, child);
    if (error != 0)
        return error == E2BIG ? -2 : -1;
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 1)
        return -1;
    return usage.ru_maxrss;
}

void peak(benchmark::State& state, bool asArguments) {
    const int count = static_cast<int>(state.range(0));
    const std::string list = nameList(count);
    std::vector<std::string> arguments = {"--output", "/dev/null"};
    if (asArguments) {
        std::string text = orv::test::readBytes(list);
        std::istringstream in(text);
        for (std::string name; std::getline(in, name);)
            arguments.push_back(name);
    } else {
        arguments.insert(arguments.end(), {"--files-from", list});
    }
    long kib = 0;
    for (auto _ : state) {
        kib = childPeak(arguments);
        if (kib < 0) {
            state.SkipWithError(kib == -2 ? "too long a command line (E2BIG)" : "the run failed");
            return;
        }
    }
    state.counters["peak_KiB"] = static_cast<double>(kib);
}

void BM_PeakListed(benchmark::State& state) { peak(state, false); }
BENCHMARK(BM_PeakListed)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PeakAsArguments(benchmark::State& state) { peak(state, true); }
BENCHMARK(BM_PeakAsArguments)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
