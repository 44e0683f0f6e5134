#pragma once

// Builds FCS files for the suites and benchmarks, laid out the way an older
// benchtop analyser writes them:
//
//   bytes 0-5     "FCS2.0"
//   bytes 6-9     blanks
//   bytes 10-57   six offsets, each right-aligned in 8 characters:
//                 TEXT start, TEXT end, DATA start, DATA end, 0, 0
//   up to 255     blanks
//   from 256      TEXT: \$KEY\value\$KEY\value...\ (backslash-delimited)
//   afterText     by default two blanks and 13 10
//   DATA          each event's values in turn, most significant byte first
//   trailer
//
// Our reader takes everything from the header up to the first 10, 13 10 or
// 26 as one line, and drops the last two bytes of that line. The default
// afterText makes the line end right after TEXT with two spare blanks, so
// the keyword text is exactly TEXT whatever the DATA holds. With an empty
// afterText the line runs on into DATA up to its first such byte, as it does
// in many real files.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::test {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The full name of an entry in the folder; nothing is created.
    std::string file(std::string_view name) const;

private:
    std::filesystem::path path_;
};

// Writes the bytes exactly, replacing any file of that name; throws
// std::runtime_error when it cannot.
void writeBytes(const std::string& fileName, std::string_view bytes);

// The lowest `width` bytes of value in two's complement, most significant
// first.
std::string bigEndian(std::int64_t value, int width);

using Events = std::vector<std::vector<std::int64_t>>;

// count events of `parameters` values spread over 0..channels-1, the same
// for the same seed.
Events sampleEvents(int count, int parameters, int channels, std::uint32_t seed = 1);

// The first 58 bytes: version, four blanks and the six numbers, each
// right-aligned in 8 characters (a wider number is written whole and shifts
// the rest).
std::string fcsHeader(std::string_view version, const std::array<std::int64_t, 6>& offsets);

using Keywords = std::vector<std::pair<std::string, std::string>>;

// Both writers let a fixture change what they generate: keys in omit are
// left out, then each extra key replaces the value of the same key in its
// place or, when there is none, is added at the end.
void changeKeywords(Keywords& keywords, const std::vector<std::string>& omit, const Keywords& extra);

struct FcsFile {
    std::string version = "FCS2.0";
    int parameters = 5;
    int bytesPerValue = 2;
    int channels = 1024;
    std::string mode = "L";
    // In file order; each holds parameter 1 first. Values are written with
    // bytesPerValue bytes each.
    Events events;

    // Applied over the generated keywords ($BYTEORD, $DATATYPE, $MODE,
    // $NEXTDATA, $PAR, $TOT, then $PnB and $PnR for each parameter): a key
    // already there gets the new value in its place, any other is added at
    // the end. Values are written as given, delimiters not doubled.
    Keywords keywords;
    // Generated keywords to leave out, by key.
    std::vector<std::string> omitKeywords;
    char delimiter = '\\';
    // The whole TEXT segment as written, in place of the generated one.
    std::optional<std::string> text;

    std::string afterText = "  \r\n";
    // Where DATA begins; the gap after afterText is filled with blanks. By
    // default DATA follows afterText directly.
    std::optional<std::int64_t> dataStart;
    // The DATA segment as written, in place of the encoded events.
    std::optional<std::string> data;
    std::string trailer;

    std::int64_t textStart = 256;
    // The six header numbers as written, in place of the true offsets.
    std::optional<std::array<std::int64_t, 6>> offsets;
    // Everything before TEXT as written, in place of the generated header
    // and its padding; TEXT then begins right after it.
    std::optional<std::string> header;
};

struct FcsBytes {
    std::string bytes;
    // The true offsets of the layout: TEXT start, TEXT end, DATA start,
    // DATA end (the offset of its last byte), 0, 0.
    std::array<std::int64_t, 6> offsets{};
    std::string text;
    std::string data;
};

FcsBytes buildFcs(const FcsFile& file);
FcsBytes writeFcs(const std::string& fileName, const FcsFile& file);

} // namespace orv::test
