#pragma once

#include "base/log_sink.h"
#include "sample/sample_store.h"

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
// first data set into the store (and logs what it read) or raises the
// reason it cannot; the store is written only when every check passed.
// Only the header, TEXT and the DATA bytes needed are read, whatever the
// keywords claim about offsets, counts and widths.
bool readStandardFcs(TSampleStore& store, const std::string& fileName, LogSink& log, const std::string& simpleMessage,
                     EventLimit limit);

} // namespace orv
