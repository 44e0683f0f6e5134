#pragma once

#include "sample/sample_store.h"

#include <string>

namespace orv {

// Loads eventCount events of parameterCount values, each bytesPerValue bytes
// most significant first, from after the first dataStart bytes.
void processData(TSampleStore& store, const std::string& fileName);

} // namespace orv
