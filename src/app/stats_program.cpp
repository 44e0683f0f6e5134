#include "app/stats.h"

#include "app/stats_gates.h"
#include "app/stats_list.h"
#include "app/stats_merge.h"
#include "app/stats_record.h"
#include "base/atomic_file.h"
#include "base/error_box.h"
#include "base/ordered_map.h"
#include "base/run_error.h"
#include "base/zeroed_pages.h"
#include "gating/gate.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <memory>
#include <new>
#include <thread>

namespace orv {

namespace {

// Rows are handed to the sink in pieces of about this size, so that a long
// run makes few system calls and holds little.
constexpr std::size_t kChunk = 64 * 1024;

class StreamSink final : public RowSink {
public:
    explicit StreamSink(std::ostream& out) : out_(out) {}
    void write(std::string_view bytes) override {
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out_.flush();
        if (!out_)
            raiseStreamWriteError();
    }

private:
    std::ostream& out_;
};

class FileSink final : public RowSink {
public:
    explicit FileSink(AtomicFile& file) : file_(file) {}
    void write(std::string_view bytes) override {
        file_.write(bytes);
        if (digest_)
            digest_->add(bytes);
    }
    // From now on, the bytes written are hashed too, for a shard's record.
    void hashWrites() { digest_ = std::make_unique<Sha256>(); }
    Sha256Digest digest() { return digest_->finish(); }

private:
    AtomicFile& file_;
    std::unique_ptr<Sha256> digest_;
};

// Shows "N of M files" on one terminal line, rewritten at each percent.
class ProgressLine {
public:
    ProgressLine(const StatsProgress& progress, std::size_t total)
        : out_(progress.out != nullptr && total > progress.above ? progress.out : nullptr), total_(total) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() {
        if (out_ != nullptr && shown_ > 0)
            *out_ << '\n' << std::flush;
    }

    void done(std::size_t count) {
        if (out_ == nullptr)
            return;
        const std::size_t percent = count * 100 / total_;
        if (shown_ > 0 && percent == percent_ && count != total_)
            return;
        percent_ = percent;
        shown_ = count;
        *out_ << '\r' << kStatsProgram << ": " << count << " of " << total_ << " files" << std::flush;
    }

private:
    std::ostream* out_;
    std::size_t total_;
    std::size_t percent_ = 0;
    std::size_t shown_ = 0;
};

} // namespace

std::size_t statsWorkers(std::int32_t jobs) {
    if (jobs > 0)
        return static_cast<std::size_t>(jobs);
    return std::max(1U, std::thread::hardware_concurrency());
}

namespace {

// Fresh zero pages offered as small pages: measuring never draws, so the
// density grid, most of a store, is never touched and takes no memory, and
// the events take only the pages of the values a file has.
struct StoreRelease {
    void operator()(TSampleStore* store) const noexcept {
        store->~TSampleStore();
        unmapZeroedPages(store, sizeof(TSampleStore));
    }
};
using StorePtr = std::unique_ptr<TSampleStore, StoreRelease>;

// A store with the run's gate; each worker reads every file it measures
// into its one store, as the window does, so memory does not grow with the
// number of files.
StorePtr gatedStore(const StatsOptions& options) {
    StorePtr store(new (mapZeroedPages(sizeof(TSampleStore), PageUse::Sparse)) TSampleStore);
    if (options.gate) {
        store->gateX1 = options.gate->x1;
        store->gateX2 = options.gate->x2;
        store->gateY1 = options.gate->y1;
        store->gateY2 = options.gate->y2;
    } else {
        resetGate(*store);
    }
    return store;
}

// Rows go to the sink in pieces of about kChunk bytes.
class RowWriter {
public:
    RowWriter(RowSink& sink, const StatsOptions& options)
        : sink_(sink),
          pending_(options.strategy ? gatesHeader(options) : statsHeader(options.tsv, options.keywords)) {}
    void add(const std::string& row) {
        pending_ += row;
        if (pending_.size() >= kChunk) {
            sink_.write(pending_);
            pending_.clear();
        }
    }
    void finish() { sink_.write(pending_); }

private:
    RowSink& sink_;
    std::string pending_;
};

struct MeasuredRow {
    bool measured = false;
    std::string text;
};

} // namespace

namespace {

// The names a run measures: its files and lists, cut to its shard.
void keepShard(const StatsOptions& options, FileNames& names) {
    if (options.shard) {
        const auto [first, last] = shardRange(*options.shard, names.total());
        names.keep(first, last);
    }
}

} // namespace

int runStats(const StatsOptions& options, RowSink& sink, const StatsProgress& progress) {
    FileNames names(options.files, options.fileLists);
    keepShard(options, names);
    return runStats(options, names, sink, progress);
}

int runStats(const StatsOptions& options, FileNames& names, RowSink& sink, const StatsProgress& progress) {
    const std::size_t total = names.size();
    // Workers ask for the names by their place; a list is still read once,
    // front to back, and only a window of names is held.
    NamesByPlace places(names);
    const std::size_t workers = std::min(statsWorkers(options.jobs), total);
    RowWriter writer(sink, options);
    ProgressLine line(progress, total);
    // Files measured, by any worker: the progress line counts those, which
    // may run ahead of the rows written.
    std::atomic<std::size_t> finished{0};
    bool allMeasured = true;
    // The per-event table is of one file, measured here; it takes the
    // place of its target only when the file's rows have no error.
    if (options.strategy && options.eventsPath && total == 1) {
        AtomicFile table(*options.eventsPath);
        FileSink tableSink(table);
        const GatesRows rows = measureGatesFile(options, places.take(0), &tableSink);
        finished.store(1);
        writer.add(rows.text);
        line.done(1);
        names.finish();
        writer.finish();
        if (rows.measured)
            table.commit();
        return rows.measured ? 0 : 1;
    }
    // A worker runs at most a window of files ahead of the rows written.
    orderedMap(
        total, workers, std::max<std::size_t>(64, 16 * workers),
        [&options, &finished, &places] {
            return [&options, &finished, &places,
                    store = options.strategy ? StorePtr() : gatedStore(options)](std::size_t i) {
                if (options.strategy) {
                    const GatesRows rows = measureGatesFile(options, places.take(i));
                    finished.fetch_add(1);
                    return MeasuredRow{rows.measured, rows.text};
                }
                const StatsRow row =
                    measureStatsFile(*store, places.take(i), options.parameter, options.keywords, options.reading);
                MeasuredRow measured{row.error.empty(), statsRowText(row, options.tsv)};
                finished.fetch_add(1);
                return measured;
            };
        },
        [&](std::size_t, MeasuredRow&& row) {
            allMeasured = allMeasured && row.measured;
            writer.add(row.text);
            line.done(finished.load());
        });
    names.finish();
    writer.finish();
    return allMeasured ? 0 : 1;
}

int statsProgram(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                 StatsTerminals terminals) {
    StatsOptions options;
    std::unique_ptr<FileNames> names;
    // With a strategy, its digest and the measures shape the rows in place
    // of the parameter and the gate.
    StrategyShape shape;
    try {
        options = parseStatsArguments(arguments);
        if (options.slurmShard)
            options.shard = slurmShard([](const std::string& variable) -> std::optional<std::string> {
                const char* value = std::getenv(variable.c_str());
                if (value == nullptr)
                    return std::nullopt;
                return std::string(value);
            });
        // A record hashes names and options line by line; a line feed in
        // one would make two different runs hash alike.
        shape.measures = options.measures;
        const StrategyShape* shaped = options.gatesPath ? &shape : nullptr;
        if (options.action == StatsOptions::Action::Run && options.shard && !options.outputPath.empty() &&
            holdsLineFeed(options, shaped))
            throw UsageError("a file name or option holds a line feed, which a shard record cannot hold");
        // Every list is read before the output is touched: one that cannot
        // be read is a usage error with nothing written.
        if (options.action == StatsOptions::Action::Run) {
            names = std::make_unique<FileNames>(options.files, options.fileLists);
            keepShard(options, *names);
            if (options.eventsPath && names->size() != 1)
                throw UsageError("--events takes exactly one FILE (after --files-from and --shard)");
            // The document is checked whole before anything is written.
            if (options.gatesPath) {
                options.strategy = readStatsStrategy(*options.gatesPath);
                shape.document = options.strategy->digest;
            }
        }
    } catch (const StrategyUnusable& error) {
        err << kStatsProgram << ": " << error.what() << '\n' << std::flush;
        return 2;
    } catch (const UsageError& error) {
        err << kStatsProgram << ": " << error.what() << '\n' << statsUsage() << std::flush;
        return 2;
    } catch (const std::bad_alloc&) {
        names.reset();
        err << kStatsProgram << ": " << errorBoxText(outOfMemory().message()) << '\n' << std::flush;
        return 1;
    }
    if (options.action == StatsOptions::Action::Merge)
        return mergeStatsParts(options.outputPath, options.files, err);
    if (options.action == StatsOptions::Action::Help) {
        out << statsHelp() << std::flush;
        return out ? 0 : 1;
    }
    if (options.action == StatsOptions::Action::Version) {
        out << statsVersion() << std::flush;
        return out ? 0 : 1;
    }

    // The rows are their own progress when they go to the terminal, and a
    // progress line between them would break them up.
    const bool rowsOnTerminal = options.outputPath.empty() && terminals.out;
    const StatsProgress progress{terminals.err && !rowsOnTerminal ? &err : nullptr};
    try {
        if (options.outputPath.empty()) {
            StreamSink sink(out);
            return runStats(options, *names, sink, progress);
        }
        // With a shard, the part gets its record beside it once the part is
        // in place: a record never describes a part that is not there.
        const bool recorded = options.shard.has_value();
        Sha256Digest part{};
        int status = 0;
        {
            AtomicFile file(options.outputPath);
            FileSink sink(file);
            if (recorded)
                sink.hashWrites();
            status = runStats(options, *names, sink, progress);
            file.commit();
            if (recorded)
                part = sink.digest();
        }
        if (recorded) {
            ShardRecord record;
            record.k = options.shard->k;
            record.n = options.shard->n;
            record.files = names->total();
            record.names = hexDigest(names->digest());
            record.options = hexDigest(sha256(rowOptionsText(options, options.strategy ? &shape : nullptr)));
            record.part = hexDigest(part);
            AtomicFile file(options.outputPath + ".shard");
            file.write(shardRecordText(record));
            file.commit();
        }
        return status;
    } catch (const RunError& error) {
        err << kStatsProgram << ": " << errorBoxText(error.message()) << '\n' << std::flush;
        return 1;
    } catch (const std::bad_alloc&) {
        // Caught here rather than left to end the process, so that an
        // unfinished output file is removed on this way out too.
        err << kStatsProgram << ": " << errorBoxText(outOfMemory().message()) << '\n' << std::flush;
        return 1;
    }
}

} // namespace orv
