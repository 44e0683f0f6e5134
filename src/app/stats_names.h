#pragma once

// Parameters asked for by name: the file's own "$P<n>N" and "$P<n>S"
// keywords, read beside whichever reading loaded the file.

#include "sample/sample_store.h"

#include <cstdint>
#include <string>

namespace orv {

// The parameter of the file just read into the store whose "$P<n>N",
// without leading and trailing blanks, is `name`, the lowest n first; when
// no "$P<n>N" is, the first whose "$P<n>S" is; 0 when neither. The keywords
// come from the file's TEXT segment at the offsets the reading stored,
// split by its first byte as the standard reads them, so that a file of the
// simple reading names its parameters too without that reading changing.
std::int32_t parameterNamed(const std::string& fileName, const TSampleStore& store, const std::string& name);

} // namespace orv
