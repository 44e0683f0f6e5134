#pragma once

#include "base/input_file.h"
#include "base/log_sink.h"
#include "base/zeroed_pages.h"
#include "sample/compensation.h"
#include "sample/fcs_description.h"
#include "sample/log_scale.h"
#include "sample/logicle_channels.h"
#include "sample/reading_options.h"
#include "sample/sample_store.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv {

// The loaded parameters (from 0) whose channels a reading makes, chosen
// from the file's description; an empty mask makes them all.
using WantedParameters = std::function<std::vector<bool>(const fcs::Description&)>;

// What to do with a file of more events than the store holds: load the
// first ones (a file picked by the operator) or refuse it (a series run,
// whose statistics would otherwise quietly cover part of a sample).
enum class EventLimit { LoadFirst, Refuse };

// Reads the named file by the FCS 2.0/3.0/3.1/3.2 standard, for a file the
// simple reading could not read, which failed with `simpleMessage`.
//
// Gives false, having touched nothing, when the file is not an FCS file
// (fixed header fields and TEXT offsets); the caller's error then stands.
// Otherwise logs that the standard reading is used and either loads the
// first data set into the store (and logs what it read, a line a parameter
// with its name and channel rule) or raises the reason it cannot; the store
// is written only when every check passed. A file of more than 20
// parameters loads its first 20. A file with a spillover matrix is
// compensated unless `options` switch it off.
// Only the header, TEXT and the DATA bytes needed are read, whatever the
// keywords claim about offsets, counts and widths.
// `wanted`, when set, is asked once the file is described which loaded
// parameters to make channels of, as EventBlocks takes them; the rows of
// the others keep what they held. For a reader that needs a few columns
// only and keeps no log of the load: a log would speak of those columns
// alone.
bool readStandardFcs(TSampleStore& store, const std::string& fileName, LogSink& log, const std::string& simpleMessage,
                     EventLimit limit, const ReadingOptions& options = {}, const WantedParameters& wanted = {});

// One file read by the standard: its header when it is an FCS file, and
// once asked, its description. Its events leave it only through
// EventBlocks.
//
//     StandardFcsFile file(name);    // raises the open errors
//     if (!file.isFcs()) ...         // not an FCS file: nothing was read
//     const fcs::Description& d = file.describe(); // the first refusal
//     EventBlocks blocks(file);      // refuses events too wide to read
//     while (blocks.next(store)) ... // a load of up to 32000 events each
//
// describe() runs every check except the limit of 32000 events
// (fcs::checkEventLimit raises it for callers that refuse such files); the
// file's spillover matrix is looked at when the events are first asked
// for: they come out compensated when it can be applied and `options` ask
// for it.
class StandardFcsFile {
public:
    explicit StandardFcsFile(const std::string& fileName, const ReadingOptions& options = {});

    bool isFcs() const { return header_.has_value(); }

    // Reads TEXT (and a supplemental TEXT) and describes the file; raises
    // the first refusal, in the checks' fixed order. Only when isFcs().
    const fcs::Description& describe();

    // What the file's spillover matrix gives: planned (and inverted) on
    // first use, once a file, so that a file refused for its number of
    // events never pays for its matrix. Only after describe().
    const fcs::Compensation& compensation();

    // The TEXT as the file holds it, for a copy of it: the primary segment
    // from its delimiter on, the supplemental one describe() took (empty
    // without one), and the rule describe() split them by. Only after
    // describe().
    std::string primaryTextBytes();
    std::string supplementalTextBytes();
    fcs::Doubled textRule() const { return textRule_; }
    char delimiter() const { return delimiter_; }

    // The raw bytes of `count` events from event `first` (from 0) of the
    // described DATA; raises "Read beyond end of file" when the file no
    // longer holds them.
    void readEvents(std::int64_t first, std::int64_t count, unsigned char* out);

private:
    friend class EventBlocks;
    friend class ValueBlocks;

    InputFile file_;
    ReadingOptions options_;
    std::int64_t size_ = 0;
    std::optional<fcs::Header> header_;
    std::optional<fcs::Description> description_;
    fcs::Doubled textRule_ = fcs::Doubled::Escape;
    char delimiter_ = '\0';
    std::optional<std::pair<std::int64_t, std::int64_t>> supplement_;
    // Kept from describe() until the matrix is planned.
    fcs::KeywordTable keywords_;
    std::optional<fcs::Compensation> compensation_;
};

// The widest event the standard reading takes, in bytes: an event is read
// whole, so the reader's buffer must hold one. Some 2 million values of 8
// bytes; today's instruments write a few hundred at most.
constexpr std::int64_t kMaxEventBytes = std::int64_t{16} << 20;

// How the events of a file are cut up. Tests choose small ones to put the
// seams where they want them.
struct BlockLimits {
    // Events a load holds, 1 to the store's 32000.
    std::int32_t events = kMaxEvents;
    // Bytes read from the file at a time; the buffer holds at least one
    // whole event, however wide.
    std::size_t bytes = 64 * 1024;
    // Wider events are refused.
    std::int64_t eventBytes = kMaxEventBytes;
    // Where the held values of a load take zeroed pages rather than the
    // heap's memory (see ScratchArray).
    std::size_t scratchPagedBytes = kScratchPagedBytes;
};

// Where a load's channels go: a column of at least the load's events for
// each loaded parameter asked for (the store's own rows, or a caller's).
using EventColumns = std::array<std::int32_t*, kMaxParameters>;

// The events of a described file, in loads of consecutive events from the
// first on, each decoded into the store as a load of its own. The reader
// owns its buffer (on the heap, sized once) and every bound of what it
// reads and writes: at most BlockLimits::events events into the store's
// rows, at most the loaded parameters, never past the buffer.
class EventBlocks {
public:
    // Needs file.describe() to have succeeded (std::logic_error
    // otherwise). Raises "Events of N bytes cannot be loaded" for an event
    // wider than the limit, before anything is read.
    // `wanted`, when not empty, names the loaded parameters (from 0) whose
    // channels are made; the others are not decoded, nor compensated, and
    // their rows are left alone. Each channel made is the one a load of
    // every parameter gives.
    explicit EventBlocks(StandardFcsFile& file, BlockLimits limits = {}, std::vector<bool> wanted = {});

    // Decodes the next run of events (up to the load size, fewer at the
    // end) into events[p][0 .. count - 1] and sets the store as a load of
    // those events: header fields, DATA used, eventCount, parameterCount (at
    // most 20; values of later parameters are skipped), bytesPerValue,
    // channelCount, modeNotList false; cells beyond are untouched. Gives
    // false, touching nothing, once every event has been loaded.
    // Raises "Read beyond end of file" when the file no longer holds the
    // run (it shrank since it was described); the store is then as it was.
    bool next(TSampleStore& store);
    // The same into the caller's columns, the store untouched.
    bool next(const EventColumns& columns);

    // The last load: its first event (from 0), its events, and how many of
    // its values lie outside the channels.
    std::int32_t first() const { return first_; }
    std::int32_t count() const { return count_; }
    std::int64_t outside() const { return outside_; }

    const fcs::Description& description() const { return d_; }

    // The rule loaded parameter p (from 0) takes in these loads: its own,
    // or the logicle scale its first load chose.
    const std::string& ruleText(std::size_t p) const;

private:
    void decode(const unsigned char* in, std::int32_t at, std::int32_t events, const EventColumns& columns);
    std::int64_t compensate(const unsigned char* in, std::int32_t at, std::int32_t events,
                            const EventColumns& columns);
    void chooseScale(std::size_t c, std::int32_t count);
    std::int64_t mapWideValues(std::int32_t count, const EventColumns& columns);

    InputFile& file_;
    const fcs::Description& d_;
    const fcs::Compensation& compensation_;
    // Loaded parameters whose channels are made.
    std::vector<bool> wanted_;
    // Loaded parameters made whose channels come from compensated values,
    // and for each name of the matrix whether its compensated value is
    // needed (empty when none is).
    std::vector<bool> compensated_;
    std::vector<bool> neededColumns_;
    // Where each name's value lies in an event, when every one is a float
    // and all in one byte order (swapped: not this machine's); empty
    // otherwise.
    std::vector<std::size_t> floatOffsets_;
    bool floatsSwapped_ = false;
    // The values of the matrix's parameters as read and as compensated, a
    // column of the buffer's events each; sized once.
    std::vector<double> raw_;
    std::vector<double> corrected_;
    std::vector<const double*> rawColumns_;
    std::vector<double*> correctedColumns_;
    // Where a run's compensated values go: a wide parameter's held values,
    // or else its column of corrected_.
    std::vector<double*> outColumns_;
    // Events a load holds: as the limits ask, but no more than the file has.
    std::int32_t perLoad_;
    std::size_t bufferEvents_;
    std::unique_ptr<unsigned char[]> buffer_;
    // One scale a loaded parameter, made once for all loads (those of the
    // parameters on other rules are never used).
    std::vector<fcs::LogScale> scales_;
    // Loaded parameters on the four decades whose values may lie below 0
    // (floats, doubles, compensated values): their values of a whole load
    // are held, a column each, until the first load has chosen between the
    // four decades and a logicle scale. Sized once.
    std::vector<std::int32_t> wideColumn_; // for each loaded parameter; -1 for none
    std::vector<std::size_t> wideParameters_;
    ScratchArray<double> wideValues_;
    ScratchArray<double> negatives_;
    // Loaded parameters that decode straight into channels.
    std::vector<bool> direct_;
    // For each loaded parameter, the logicle scale the first load chose.
    std::vector<std::optional<fcs::LogicleChannels>> logicle_;
    std::vector<std::string> logicleRules_;
    bool scalesChosen_ = false;
    std::int32_t next_ = 0;
    std::int32_t first_ = 0;
    std::int32_t count_ = 0;
    std::int64_t outside_ = 0;
};

// The values of chosen parameters of a described file as doubles, before
// any channel rule or compensation (the masked I value, the F or D value),
// in runs of consecutive events from the first on: what a gating strategy
// computes its scale values from. Any parameter of "$PAR" can be chosen,
// not only the loaded ones. The buffers are sized once.
class ValueBlocks {
public:
    // Needs file.describe() to have succeeded (std::logic_error
    // otherwise); `parameters` are from 0, each below "$PAR". Raises
    // "Events of N bytes cannot be loaded" for an event wider than the
    // limit.
    ValueBlocks(StandardFcsFile& file, std::vector<std::size_t> parameters, BlockLimits limits = {});

    // Decodes the next run of up to limits.events events; false once every
    // event has been read. Raises "Read beyond end of file" when the file
    // no longer holds the run.
    bool next();

    std::int32_t first() const { return first_; }
    std::int32_t count() const { return count_; }
    // columns()[k][e]: parameters[k] of event first() + e.
    const double* const* columns() const { return columns_.data(); }

private:
    InputFile& file_;
    const fcs::Description& d_;
    std::vector<std::size_t> parameters_;
    std::int32_t perLoad_;
    std::size_t bufferEvents_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::vector<double> values_;
    std::vector<const double*> columns_;
    std::int32_t next_ = 0;
    std::int32_t first_ = 0;
    std::int32_t count_ = 0;
};

} // namespace orv
