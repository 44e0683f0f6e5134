#pragma once

// The events of a gated population as an FCS file of their own: the
// source's first data set with only its DATA cut down. Its keyword text is
// the source's own, pair by pair as its bytes stand, with only the keywords
// that must change set anew; each passing event is its raw bytes as the
// source stores them, so its values, their types and byte order, and any
// spillover matrix stay valid for every reader.
//
//     GatedFile saved(text, k, eventSize, gate); // raises what cannot be saved
//     AtomicFile out(name);
//     saved.write(file, passing, out);            // HEADER, TEXT, DATA (, CRC)
//     out.commit();
//
// The file is made in two steps so that every refusal comes before anything
// is written: the HEADER and TEXT depend only on the count of passing events.

#include "sample/fcs_description.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {

class StandardFcsFile;
class AtomicFile;

// The keyword text of a described file as the writer copies it: the primary
// TEXT's pairs in their order, then the supplemental TEXT's pairs whose key
// neither the primary nor an earlier supplemental pair has, each key and
// value as its bytes stand (a delimiter inside stays doubled).
struct SourceText {
    std::string version;
    char delimiter = '/';
    fcs::Doubled rule = fcs::Doubled::Escape;
    std::vector<std::pair<std::string, std::string>> pairs;
};

// Splits TEXT (after its leading delimiter) into the pieces between
// delimiters, by the rule the reading took for the file, as the bytes stand;
// a last piece that is only padding is no piece.
std::vector<std::string_view> rawTextPieces(std::string_view text, char delimiter, fcs::Doubled rule);

SourceText sourceTextOf(StandardFcsFile& file);

// The gate the events passed, as the file records it:
// "P<f> <x1>..<x2> P<s> <y1>..<y2>".
struct GateRecord {
    std::int32_t forward = 1;
    std::int32_t side = 2;
    std::int32_t x1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y1 = 0;
    std::int32_t y2 = 0;
    std::string text() const;
};

class GatedFile {
public:
    // The HEADER and TEXT of a file of `events` events of `eventSize` bytes.
    // Raises "Events of this file cannot be saved: <reason>" when the file
    // cannot be made: "an FCS2.0 file cannot hold DATA beyond byte
    // 99999999", "its TEXT would end beyond byte 99999999", "its TEXT
    // delimiter stands in the new value of <KEY>", "its TEXT delimiter
    // stands in the keyword <KEY>".
    GatedFile(const SourceText& source, std::int64_t events, std::int64_t eventSize, const GateRecord& gate);

    const std::string& head() const { return head_; }
    std::int64_t dataStart() const { return dataStart_; }
    std::int64_t dataEnd() const { return dataEnd_; }

    // Writes the whole file: the head, the raw bytes of each event of
    // `source` whose bit in `passing` (one an event, as many set as the head
    // was made for) is set, in file order and read a run at a time, and for
    // FCS3.x the 8 bytes of the CRC field. Raises "Read beyond end of file"
    // when the source no longer holds its events.
    void write(StandardFcsFile& source, const std::vector<bool>& passing, AtomicFile& out) const;

private:
    std::string head_;
    bool fcs3_ = true;
    std::int64_t events_ = 0;
    std::int64_t eventSize_ = 0;
    std::int64_t dataStart_ = 0;
    std::int64_t dataEnd_ = 0;
};

} // namespace orv
