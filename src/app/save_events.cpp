/*
 * Finds the events of a file that lie inside the store's gate and writes them to a new file. The
 * GatedEvents constructor opens the file again, picks SimpleSelection or StandardSelection by
 * whether the simple reading accepts it, and tests the events run by run into one bit each. save()
 * then copies by those bits and does not test again. Both selections keep references to the store
 * and to the StandardFcsFile that GatedEvents owns, and the gate's corners are copied into the new
 * file's description at the end of the constructor.
 */
#include "app/save_events.h"

#include "base/atomic_file.h"
#include "base/run_error.h"
#include "gating/gate.h"
#include "sample/fcs_reader.h"

#include <algorithm>
#include <array>
#include <vector>

namespace orv {

namespace {

// The constructor's step through the file and the block limit StandardSelection sets must both be
// this number, or its place check fails.
constexpr std::int32_t kRun = kMaxEvents;

// The simple reading's value: the bytes most significant first, in 32 bits
// (of a wider value only its last four bytes remain).
std::int32_t simpleValue(const unsigned char* bytes, std::int32_t width) {
    // Unsigned, so that shifting the high bytes out is well defined. Bytes 0x01 0x2C give 1 * 256
    // + 44 = 300.
    std::uint32_t value = 0;
    for (std::int32_t k = 0; k < width; ++k)
        value = (value << 8) | bytes[k];
    // A four-byte value with its top bit set turns negative: FF FF FF FF gives -1.
    return static_cast<std::int32_t>(value);
}

} // namespace

// Which events pass, a run of events at a time from the first on, each run
// tested as the histogram tests the loaded events.
class GatedEvents::Selection {
public:
    virtual ~Selection() = default;
    // Sets pass[0] to pass[count - 1] to 1 or 0. Runs must be asked for in file order without
    // gaps, as StandardSelection reads ahead block by block; count is at most kRun.
    virtual void test(std::int64_t first, std::int32_t count, unsigned char* pass) = 0;
    virtual GateRecord gate() const = 0;
};

namespace {

// The standard reading: each event's channels of forward and side scatter
// (or parameters 1 and 2) as a load makes them, compensated and scaled as
// Select File shows them; the scale of every load is chosen by the first.
class StandardSelection final : public GatedEvents::Selection {
public:
    StandardSelection(StandardFcsFile& file, const TSampleStore& store) : file_(file), store_(store) {
        const fcs::Description& d = file.describe();
        forward_ = d.forwardScatter;
        side_ = d.sideScatter;
        wanted_.assign(static_cast<std::size_t>(d.loadedParameters), false);
        // Parameter numbers start at 1 and indexes at 0. A number beyond the loaded parameters is
        // left out, so side scatter 2 in a file of one parameter marks nothing.
        for (const std::int32_t p : {forward_, side_})
            if (p <= d.loadedParameters)
                wanted_[static_cast<std::size_t>(p - 1)] = true;
        // Full length from the start: columns_ keeps pointers into both vectors, so they must not
        // be resized later.
        forwardColumn_.assign(static_cast<std::size_t>(kRun), 0);
        sideColumn_.assign(static_cast<std::size_t>(kRun), 0);
        columns_.fill(nullptr);
        columns_[static_cast<std::size_t>(forward_ - 1)] = forwardColumn_.data();
        // A file of one parameter is tested against channels of 0 for the
        // other.
        if (side_ <= d.loadedParameters)
            columns_[static_cast<std::size_t>(side_ - 1)] = sideColumn_.data();
    }

    void test(std::int64_t first, std::int32_t count, unsigned char* pass) override {
        // A run starting at 0 opens a fresh reader at the first event; later runs continue with
        // it.
        if (first == 0)
            blocks_.emplace(file_, BlockLimits{kMaxEvents, std::size_t{1} << 20}, wanted_);
        // next() fills the two columns through columns_. The block must cover exactly the run
        // asked for, or the results would be set against the wrong events. The logic_error is no
        // RunError, so the constructor's handler does not reword it.
        if (!blocks_->next(columns_) || blocks_->first() != first || blocks_->count() != count)
            throw std::logic_error("the gate test lost its place in the file");
        for (std::int32_t e = 0; e < count; ++e)
            pass[e] = inGate1(store_, forwardColumn_[static_cast<std::size_t>(e)],
                              sideColumn_[static_cast<std::size_t>(e)])
                          ? 1
                          : 0;
    }

    GateRecord gate() const override {
        return {forward_, side_, store_.gateX1, store_.gateX2, store_.gateY1, store_.gateY2};
    }

private:
    StandardFcsFile& file_;
    const TSampleStore& store_;
    std::int32_t forward_ = 1;
    std::int32_t side_ = 2;
    std::vector<bool> wanted_;
    std::vector<std::int32_t> forwardColumn_;
    std::vector<std::int32_t> sideColumn_;
    EventColumns columns_{};
    // Empty until the first test().
    std::optional<EventBlocks> blocks_;
};

// The simple reading: parameters 1 and 2 as that reading takes them from
// each event's bytes, which are the standard description's events too.
class SimpleSelection final : public GatedEvents::Selection {
public:
    SimpleSelection(StandardFcsFile& file, const TSampleStore& store, const SimpleLayout& layout)
        : file_(file), store_(store), layout_(layout), width_(std::max(layout.bytesPerValue, 1)),
          eventSize_(file.describe().eventSize) {
        // As many events as fit in 4 MiB, but at least one and at most kRun. An event of 5000000
        // bytes divides to 0 and is raised to 1; the inner max keeps an event size of 0 from
        // dividing by zero.
        perRead_ = static_cast<std::int32_t>(
            std::clamp<std::int64_t>((std::int64_t{4} << 20) / std::max<std::int64_t>(eventSize_, 1), 1, kRun));
        buffer_.resize(static_cast<std::size_t>(perRead_ * eventSize_));
    }

    void test(std::int64_t first, std::int32_t count, unsigned char* pass) override {
        // With perRead_ 1000 and count 2500 the reads are 1000, 1000 and 500 events; done offsets
        // both the file position and the place in pass.
        for (std::int32_t done = 0; done < count; done += perRead_) {
            const std::int32_t run = std::min(perRead_, count - done);
            file_.readEvents(first + done, run, buffer_.data());
            for (std::int32_t e = 0; e < run; ++e) {
                const unsigned char* event = buffer_.data() + std::int64_t{e} * eventSize_;
                const std::int32_t a = simpleValue(event, width_);
                // The second value follows the first directly; with a single parameter the gate is
                // tested against 0.
                const std::int32_t b = layout_.parameterCount >= 2 ? simpleValue(event + width_, width_) : 0;
                pass[done + e] = inGate1(store_, a, b) ? 1 : 0;
            }
        }
    }

    GateRecord gate() const override { return {1, 2, store_.gateX1, store_.gateX2, store_.gateY1, store_.gateY2}; }

private:
    StandardFcsFile& file_;
    const TSampleStore& store_;
    SimpleLayout layout_;
    std::int32_t width_;
    std::int64_t eventSize_;
    std::int32_t perRead_ = 1;
    std::vector<unsigned char> buffer_;
};

} // namespace

GatedEvents::GatedEvents(TSampleStore& store, const std::string& fileName, const ReadingOptions& options) {
    try {
        std::string simpleMessage;
        // When the simple reading refuses the file, its reason stays in simpleMessage and becomes
        // the error if the file is not FCS either.
        const std::optional<SimpleLayout> simple = simpleLayoutOf(store, fileName, simpleMessage);
        file_ = std::make_unique<StandardFcsFile>(fileName, options);
        if (!file_->isFcs()) {
            if (simple)
                raiseEventsCannotBeSaved("it is not an FCS 2.0, 3.0, 3.1 or 3.2 file");
            throw RunError(simpleMessage);
        }
        const fcs::Description& d = file_->describe();
        if (simple) {
            const std::int64_t width = std::max(simple->bytesPerValue, 1);
            const std::int64_t size = simple->parameterCount * width;
            // The test takes values by the simple layout, while the bytes are read by the standard
            // description, so count, event size and start must agree. Two parameters of 2 bytes
            // make 4; a standard event size of 8 is refused.
            if (simple->eventCount != d.eventTotal || size != d.eventSize || simple->dataStart != d.dataStart)
                raiseEventsCannotBeSaved("its simple reading (" + std::to_string(simple->eventCount) + " events of " +
                                         std::to_string(size) + " bytes from byte " +
                                         std::to_string(simple->dataStart) + ") is not its standard description (" +
                                         std::to_string(d.eventTotal) + " events of " + std::to_string(d.eventSize) +
                                         " bytes from byte " + std::to_string(d.dataStart) + ")");
            selection_ = std::make_unique<SimpleSelection>(*file_, store, *simple);
        } else {
            selection_ = std::make_unique<StandardSelection>(*file_, store);
        }
        total_ = d.eventTotal;
        // One bit an event: the copy then needs no second look at the
        // channels, and the events themselves are never held.
        passes_.assign(static_cast<std::size_t>(total_), false);
        std::vector<unsigned char> pass(static_cast<std::size_t>(kRun));
        for (std::int64_t first = 0; first < total_; first += kRun) {
            // The last run may be shorter than kRun.
            const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(kRun, total_ - first));
            selection_->test(first, count, pass.data());
            for (std::int32_t e = 0; e < count; ++e)
                if (pass[static_cast<std::size_t>(e)] != 0) {
                    passes_[static_cast<std::size_t>(first + e)] = true;
                    ++passing_;
                }
        }
    } catch (const RunError& error) {
        // A message that already has this beginning passes unchanged, so it is not put in front
        // twice; other RunErrors get it here.
        if (error.message().starts_with("Events of this file cannot be saved: "))
            throw;
        raiseEventsCannotBeSaved(error.message());
    }
    // Outside the try block, so this message is raised without that beginning.
    if (passing_ == 0)
        raiseNoEventInsideGate();
    // Made last because it needs the final count; save() relies on it being set.
    saved_.emplace(sourceTextOf(*file_), passing_, file_->describe().eventSize, selection_->gate());
}

// Defined here, where Selection is complete, because unique_ptr needs the full type to delete it.
GatedEvents::~GatedEvents() = default;

void GatedEvents::save(const std::string& path, FileSystemCalls& calls) {
    AtomicFile out(path, calls);
    saved_->write(*file_, passes_, out);
    // Reached only when the whole write succeeded; an exception before it leaves the file
    // uncommitted.
    out.commit();
}

} // namespace orv
