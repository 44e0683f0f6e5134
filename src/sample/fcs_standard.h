#pragma once

#include "base/input_file.h"
#include "base/log_sink.h"
#include "sample/fcs_description.h"
#include "sample/sample_store.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orv {

// What to do with a file of more events than the store holds: load the
// first ones (a file picked by the operator) or refuse it (a series run,
// whose statistics would otherwise quietly cover part of a sample).
enum class EventLimit { LoadFirst, Refuse };

// Reads the named file by the FCS 2.0/3.0/3.1 standard, for a file the
// simple reading could not read, which failed with `simpleMessage`.
//
// Gives false, having touched nothing, when the file is not an FCS file
// (fixed header fields and TEXT offsets); the caller's error then stands.
// Otherwise logs that the standard reading is used and either loads the
// first data set into the store (and logs what it read, a line a parameter
// with its name and channel rule) or raises the reason it cannot; the store
// is written only when every check passed. A file of more than 20
// parameters loads its first 20.
// Only the header, TEXT and the DATA bytes needed are read, whatever the
// keywords claim about offsets, counts and widths.
bool readStandardFcs(TSampleStore& store, const std::string& fileName, LogSink& log, const std::string& simpleMessage,
                     EventLimit limit);

// One file read by the standard, block by block: describe it once, then load
// any run of its events as a load of those events. readStandardFcs is this
// with one block of at most 32000 events from the first on.
//
//     StandardFcsFile file(name);    // raises the open errors
//     if (!file.isFcs()) ...         // not an FCS file: nothing was read
//     const fcs::Description& d = file.describe(); // the first refusal
//     for (std::int32_t first = 0; first < d.eventTotal; first += kMaxEvents)
//         file.loadEvents(store, first,
//                         std::min(kMaxEvents, d.eventTotal - first));
//
// describe() runs every check except the limit of 32000 events
// (fcs::checkEventLimit raises it for callers that refuse such files).
class StandardFcsFile {
public:
    explicit StandardFcsFile(const std::string& fileName);

    bool isFcs() const { return header_.has_value(); }

    // Reads TEXT (and a supplemental TEXT) and describes the file; raises
    // the first refusal, in the checks' fixed order. Only when isFcs().
    const fcs::Description& describe();

    // Decodes events first + 1 .. first + count of the described file into
    // events[p][0 .. count - 1] and sets the store as a load of `count`
    // events: header fields, DATA used, eventCount = count, parameterCount
    // (at most 20; values of later parameters are skipped), bytesPerValue,
    // channelCount, modeNotList false; cells beyond are untouched. Needs
    // describe() to have succeeded, 0 <= first, 1 <= count <= 32000 and
    // first + count <= the file's event count (otherwise
    // std::out_of_range). Raises "Read beyond end of file" when the file
    // shrank since it was described; the store's fields are then unchanged.
    // Gives how many loaded values lie outside the channels.
    std::int64_t loadEvents(TSampleStore& store, std::int32_t first, std::int32_t count);

private:
    InputFile file_;
    std::int64_t size_ = 0;
    std::optional<fcs::Header> header_;
    std::optional<fcs::Description> description_;
};

} // namespace orv
