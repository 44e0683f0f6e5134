#pragma once

// Builds FCS files the way instruments other than the older benchtop family
// write them, for the standard reading:
//
//   bytes 0-57    version, four blanks, six offsets right-aligned in 8
//                 characters (TEXT, DATA, ANALYSIS; DATA 0 0 on request)
//   textStart     TEXT: any delimiter; $BEGINDATA/$ENDDATA and the other
//                 offsets are written with 12 digits, so TEXT's length
//                 does not depend on where DATA lands
//   then          supplemental TEXT when some keywords are moved there
//   then          DATA: each event's values in the declared type, width and
//                 byte order; optionally spare bytes, then a second data set
//
// Values are given as raw bit patterns for integers (flag bits above the
// range included) and as numbers for F and D.

#include "support/fcs_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

struct StandardParameter {
    // $PnB as written; the value width is ceil(bits / 8) for I data.
    std::string bits = "16";
    std::string range = "1024";
    // $PnE, left out when empty.
    std::string amplification;
    // The parameter's own type, written as $PnDATATYPE (FCS 3.2); 0 for
    // the file's. Its values come from `integers` when it is I, else from
    // `reals`.
    char dataType = 0;
};

struct StandardFcs {
    std::string version = "FCS3.1";
    char dataType = 'I';
    std::string byteOrder = "1,2,3,4";
    std::vector<StandardParameter> parameters = std::vector<StandardParameter>(3);
    // Integer data: raw values; F and D: the numbers. With types of their
    // own, each parameter takes its values from the list of its type (the
    // other list's cell in its place is not written); the longer list gives
    // the event count.
    std::vector<std::vector<std::uint64_t>> integers;
    std::vector<std::vector<double>> reals;

    char delimiter = '/';
    std::int64_t textStart = 58;
    // Applied over the generated keywords: a key already there gets the new
    // value in its place (written as given, delimiters not doubled), any
    // other is added at the end.
    Keywords keywords;
    std::vector<std::string> omitKeywords;
    // Generated keywords written to a supplemental TEXT instead (FCS3.x).
    std::vector<std::string> supplementalKeywords;

    // Header DATA offsets written as 0 0; $BEGINDATA/$ENDDATA still give them.
    bool dataOffsetsOnlyInText = false;
    // The header's six numbers as written, in place of the true ones.
    std::optional<std::array<std::int64_t, 6>> headerOffsets;
    // Bytes after the DATA the keywords describe, inside the segment.
    std::string spareData;
    // Bytes written as a second data set after the first; $NEXTDATA points
    // to them.
    std::optional<std::string> secondDataSet;
};

struct StandardBytes {
    std::string bytes;
    std::int64_t textStart = 0;
    std::int64_t textEnd = 0;
    std::int64_t dataStart = 0;
    std::int64_t dataEnd = 0;
    std::string data;
};

// The value bytes of one parameter's value, in the file's byte order.
std::string encodeValue(std::uint64_t bits, int width, const std::string& byteOrder);

StandardBytes buildStandardFcs(const StandardFcs& file);

// A file of many parameters of 64-bit integers, range 1024, such as a
// crafted file whose one event is wider than any fixed buffer: parameter p
// (from 1) of event e (from 0) holds wideEventValue(p, e), parameter p is
// named "P<p>".
StandardFcs wideEvents(int parameters, int events);
constexpr std::uint64_t wideEventValue(int p, int e) { return static_cast<std::uint64_t>(p * 7 + e) % 1024; }
StandardBytes writeStandardFcs(const std::string& fileName, const StandardFcs& file);

} // namespace orv::test
