#pragma once

#include "base/log_sink.h"
#include "sample/fcs_standard.h"
#include "sample/reading_options.h"
#include "sample/sample_store.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orv {

// Reads the header and keyword text of the named file into the store (only
// while fileSelected is set), derives the value width, channel count and
// parameter count, logs every step, then loads the events.
// A file whose keywords contradict those sizes, or that has no "$TOT", is
// refused; when that reading fails so, a well-formed FCS 2.0/3.0/3.1/3.2 file is
// read by the standard instead (the first 32000 events of a longer file, the
// first 20 parameters of a wider one), compensated by its spillover matrix
// unless `options` switch that off.
// The window passes the text of its file-name box as the name.
void readFcs3(TSampleStore& store, const std::string& fileName, LogSink& log, const ReadingOptions& options = {});

// The same reading without any log line, for the series run; a file of
// more than 32000 events is refused rather than loaded in part. `wanted`
// goes to the standard reading (readStandardFcs); the simple reading loads
// every parameter.
void readFcs4(TSampleStore& store, const std::string& fileName, const ReadingOptions& options = {},
              const WantedParameters& wanted = {});

// How the simple reading lays out a file's events: eventCount events of
// parameterCount values of bytesPerValue bytes each, from byte dataStart.
struct SimpleLayout {
    std::int32_t eventCount = 0;
    std::int32_t parameterCount = 0;
    std::int32_t bytesPerValue = 0;
    std::int32_t dataStart = 0;
};

// The simple reading's header pass over a file once more, for a second look
// at a file already shown: its layout, or nothing when the pass turns the
// file over to the standard reading (with the pass's message in
// `simpleMessage`). Raises any other error of the pass. It writes no log,
// and the store's fields are as they were when it returns or raises.
std::optional<SimpleLayout> simpleLayoutOf(TSampleStore& store, const std::string& fileName,
                                           std::string& simpleMessage);

// Takes "$TOT" into eventCount and "$MODE" into modeNotList.
void processTag(TSampleStore& store, const std::string& key, const std::string& value);

} // namespace orv
