#pragma once

// The file's own keywords beside whichever reading loaded it: parameters
// asked for by "$P<n>N" or "$P<n>S", and the --keyword columns. The TEXT is
// read again from the file, split as the standard reads it, so that a file
// of the simple reading names its parameters and keywords too without that
// reading changing. Only the header and TEXT are read, never DATA.

#include "sample/fcs_description.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The keywords of the file's primary TEXT (by the version's rule for a
// doubled delimiter, or the other when that misses a required keyword) and
// of a valid supplemental TEXT. Nothing when the file cannot be opened or
// read, or is no FCS file by the standard's header test.
std::optional<fcs::KeywordTable> fileKeywords(const std::string& fileName);

// The parameter, 1 to "$PAR", whose "$P<n>N" without leading and trailing
// blanks is `name`, the lowest first; when no "$P<n>N" is, the lowest whose
// "$P<n>S" is; 0 when neither, or when "$PAR" is no whole number.
std::int32_t parameterNamed(const fcs::KeywordTable& keywords, std::string_view name);

// The value of a --keyword column: KEY compared as the file's keys are
// (outer blanks removed, ASCII letters upper-cased), bytes below 32 and 127
// shown as "?" so that a row stays one line; empty when the file has no such
// keyword or no keywords at all.
std::string keywordColumn(const std::optional<fcs::KeywordTable>& keywords, std::string_view key);

} // namespace orv
