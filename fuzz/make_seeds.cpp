// Writes the seed corpora of the fuzz targets, made from the test fixtures:
//   make_seeds DIR   ->   DIR/fcs, DIR/replay, DIR/text, DIR/gatingml

#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/random_session.h"
#include "support/session_fixtures.h"
#include "support/text_files.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

void writeSeed(const fs::path& path, const std::string& bytes) { orv::test::writeBytes(path.string(), bytes); }

} // namespace

// The target folders are filled in stages: hand-built FCS files first, then copies of small
// session fixtures, then scripts, number texts and gating documents. Every seed's file name is
// part of its meaning for later runs: two seeds given one name in one folder would go to the same
// path. Nothing in DIR is removed, so seeds from an earlier run under other names stay.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds DIR\n";
        return 2;
    }
    const fs::path out = argv[1];
    for (const char* sub : {"fcs", "replay", "text", "gatingml"})
        fs::create_directories(out / sub);

    // FCS files: small versions of the fixture family and some odd layouts.
    int n = 0;
    // One byte holds only 0 to 255, so width 1 gets 256 channels and the wider ones 1024. The
    // width is also the last argument of sampleEvents, which is different for each of these files.
    for (const int width : {1, 2, 3, 4}) {
        orv::test::FcsFile file;
        file.bytesPerValue = width;
        file.channels = width == 1 ? 256 : 1024;
        file.events = orv::test::sampleEvents(40, 5, file.channels, static_cast<std::uint32_t>(width));
        writeSeed(out / "fcs" / ("width" + std::to_string(width)), orv::test::buildFcs(file).bytes);
    }
    orv::test::FcsFile runOn;
    runOn.events = orv::test::sampleEvents(30, 5, 1024, 7);
    // Apart from its events, the emptied afterText is all that sets this file off from a default
    // FcsFile.
    runOn.afterText.clear();
    writeSeed(out / "fcs" / "line-into-data", orv::test::buildFcs(runOn).bytes);
    orv::test::FcsFile slash;
    slash.delimiter = '/';
    slash.events = orv::test::sampleEvents(30, 5, 1024, 8);
    writeSeed(out / "fcs" / "slash", orv::test::buildFcs(slash).bytes);
    // Files of other instruments, for the standard reading.
    auto integers = [](int events, int parameters, std::uint64_t range) {
        // Here `out` is the returned table and hides the output folder of the same name; the
        // lambda captures nothing. The range is narrowed to int below, so callers must stay within
        // int; the largest passed is 1 << 30.
        std::vector<std::vector<std::uint64_t>> out;
        for (const auto& event : orv::test::sampleEvents(events, parameters, static_cast<int>(range), 9)) {
            out.emplace_back();
            for (const std::int64_t v : event)
                out.back().push_back(static_cast<std::uint64_t>(v));
        }
        return out;
    };
    auto reals = [](int events, int parameters) {
        std::vector<std::vector<double>> out;
        for (const auto& event : orv::test::sampleEvents(events, parameters, 1 << 16, 10)) {
            out.emplace_back();
            // Gives fractions and some values below zero: 0 becomes -1, 32 becomes -0.5, 64
            // becomes 0 and 65536 would become 1023.
            for (const std::int64_t v : event)
                out.back().push_back(static_cast<double>(v) / 64.0 - 1.0);
        }
        return out;
    };
    // Each entry holds its own copy of the description, so the blocks below go on changing one `f`
    // between entries without touching those already listed. What is not reset carries over into
    // the next entry.
    std::vector<std::pair<std::string, orv::test::StandardFcs>> standard;
    {
        orv::test::StandardFcs f;
        f.version = "FCS2.0";
        f.delimiter = '\\';
        f.textStart = 256;
        f.byteOrder = "4,3,2,1";
        f.parameters = std::vector<orv::test::StandardParameter>(8);
        f.integers = integers(30, 8, 1024);
        f.keywords = {{"$INST", ""}};
        standard.emplace_back("std-fcs2-eight", f);
        // The second data set is the whole file just listed, so it must be built before the byte
        // order changes: the outer set then says "1,2" and the inner one "4,3,2,1".
        f.secondDataSet = orv::test::buildStandardFcs(f).bytes;
        f.byteOrder = "1,2";
        standard.emplace_back("std-two-sets", f);
    }
    {
        orv::test::StandardFcs f;
        f.dataType = 'F';
        f.parameters = {{"32", "1024", ""}, {"32", "262144", "0,0"}, {"32", "1024", "4,1"}, {"32", "100", ""}};
        f.reals = reals(30, 4);
        f.keywords = {{"$P2F", "488//10"}};
        standard.emplace_back("std-float", f);
        f.dataType = 'D';
        f.byteOrder = "8,7,6,5,4,3,2,1";
        f.dataOffsetsOnlyInText = true;
        standard.emplace_back("std-double", f);
    }
    {
        orv::test::StandardFcs f;
        f.version = "FCS3.0";
        f.delimiter = '|';
        f.byteOrder = "3,4,1,2";
        f.parameters = {{"32", "1024", ""}, {"32", "4096", ""}};
        // The values are drawn for a range of 1048576, far above the 1024 and 4096 that the two
        // parameters state.
        f.integers = integers(30, 2, 1 << 20);
        f.supplementalKeywords = {"$P2R", "$P2B"};
        f.spareData = "x";
        standard.emplace_back("std-supplemental", f);
        f.byteOrder = "1,2,3,4";
        f.supplementalKeywords.clear();
        // The widths add up to 8 + 10 + 24 + 64 = 106 bits, so an event is not a whole number of
        // bytes. Version, delimiter and spare data are still those of the entry before.
        f.parameters = {{"8", "256", ""}, {"10", "1024", ""}, {"24", "16777216", ""}, {"64", "0", ""}};
        f.integers = integers(30, 4, 1 << 30);
        standard.emplace_back("std-mixed-widths", f);
    }
    {
        // Today's instruments: wide linear values, shown on the log scale
        // unless a display keyword asks for the linear rule, and names.
        auto wide = [](int events, int parameters, double range) {
            std::vector<std::vector<double>> out;
            for (const auto& event : orv::test::sampleEvents(events, parameters, 1 << 20, 11)) {
                out.emplace_back();
                // Multiplied as doubles before the division, so nothing is cut off. With range
                // 262144, 0 gives -8, 524288 gives 131064 and 1048576 gives 262136; the shift by 8
                // is what brings in negative values.
                for (const std::int64_t v : event)
                    out.back().push_back(static_cast<double>(v) * range / (1 << 20) - 8.0);
            }
            return out;
        };
        orv::test::StandardFcs f;
        f.dataType = 'F';
        f.parameters = std::vector<orv::test::StandardParameter>(6, {"32", "262144", ""});
        f.parameters[5].amplification = "4,1";
        f.reals = wide(30, 6, 262144);
        // Each parameter meets a different case: 1 has no display keyword, 2 and 3 ask for linear
        // in the two spellings, 4 has both spellings contradicting each other, 5 asks for log and
        // has a tab in its name, and 6 has only its amplification.
        f.keywords = {{"$P1N", "FSC-A"},     {"$P1S", "FSC-A"},           {"$P2D", "Linear,0,262144"},
                      {"P3DISPLAY", "LIN"},  {"$P4D", "Logarithmic,4,1"}, {"P4DISPLAY", "LIN"},
                      {"$P5N", "CD4\tFITC"}, {"P5DISPLAY", "LOG"}};
        standard.emplace_back("std-wide-display", f);
        f.dataType = 'D';
        f.byteOrder = "8,7,6,5,4,3,2,1";
        standard.emplace_back("std-wide-doubles", f);

        orv::test::StandardFcs i;
        i.byteOrder = "4,3,2,1";
        i.parameters = {{"32", "1048576", ""}, {"24", "16777216", ""}, {"32", "4097", ""}, {"32", "65536", "4,1"}};
        i.integers = integers(30, 4, 1 << 24);
        // A display value in lower case with blanks around it, and a name of 70 characters.
        i.keywords = {{"$P2D", " linear "}, {"$P3N", "SSC-H"}, {"$P3S", std::string(70, 'x')}};
        standard.emplace_back("std-wide-integers", i);

        // More parameters than the store holds.
        orv::test::StandardFcs many;
        many.dataType = 'F';
        many.parameters = std::vector<orv::test::StandardParameter>(30, {"32", "4194304", ""});
        many.reals = wide(12, 30, 4194304);
        for (int p = 1; p <= 30; ++p)
            many.keywords.emplace_back("$P" + std::to_string(p) + "N", "B" + std::to_string(p) + "-A");
        standard.emplace_back("std-thirty-parameters", many);

        // Hundreds of named parameters, and an event wider than 64 KiB:
        // 9000 parameters of 8 bytes.
        orv::test::StandardFcs hundreds;
        hundreds.dataType = 'F';
        hundreds.parameters = std::vector<orv::test::StandardParameter>(300, {"32", "262144", ""});
        hundreds.reals = wide(4, 300, 262144);
        for (int p = 1; p <= 300; ++p)
            hundreds.keywords.emplace_back("$P" + std::to_string(p) + "N", "FL" + std::to_string(p) + "-A");
        standard.emplace_back("std-300-parameters", hundreds);
        // Two events of 9000 parameters: 9000 * 8 = 72000 bytes each, above 65536. The keywords
        // that come with them are dropped.
        orv::test::StandardFcs thousands = orv::test::wideEvents(9000, 2);
        thousands.keywords.clear();
        standard.emplace_back("std-9000-parameters", thousands);

        // Types of each parameter's own: floats, integers of several widths
        // and a double in one event, a clock among them.
        orv::test::StandardFcs mixed;
        mixed.version = "FCS3.2";
        mixed.dataType = 'F';
        mixed.byteOrder = "4,3,2,1";
        mixed.parameters = {{"32", "262144", ""},
                            {"16", "1024", "", 'I'},
                            {"32", "16777216", "", 'I'},
                            {"64", "262144", "", 'D'},
                            {"8", "256", "", 'I'}};
        mixed.reals = wide(12, 5, 262144);
        // Both tables need the same 12 rows and 5 columns. The zeros stand in the columns of the
        // float and the double, parameters 1 and 4. Parameter 3, named Time below, rises by 100000
        // an event: 0, 100000, up to 1100000.
        for (std::size_t e = 0; e < mixed.reals.size(); ++e)
            mixed.integers.push_back({0, e * 37 % 1024, e * 100000, 0, e % 256});
        mixed.keywords = {{"$P3N", "Time"}, {"$P2TYPE", "Side_Scatter"}};
        standard.emplace_back("std-mixed-types", mixed);
        orv::test::StandardFcs unknownType = mixed;
        unknownType.keywords.emplace_back("$P4DATATYPE", "Q");
        standard.emplace_back("std-unknown-type", unknownType);

        // Spillover matrices: ones that apply (parameters beyond the loaded
        // twenty among them, integers scaled, floats on the log scale) and
        // one for each way a matrix is refused.
        orv::test::StandardFcs colours = f;
        colours.parameters[5].amplification.clear();
        colours.keywords = {{"$P1N", "FSC-A"}, {"$P3N", "FL1-A"}, {"$P4N", "FL2-A"}, {"$P5N", "FL3-A"},
                            {"$SPILLOVER", "3,FL1-A,FL2-A,FL3-A,1,0.2,0.01,0.05,1,-0.1,0,0.3,1"}};
        standard.emplace_back("std-spill-floats", colours);
        orv::test::StandardFcs spilledIntegers = i;
        spilledIntegers.keywords.emplace_back("$P1N", "A");
        spilledIntegers.keywords.emplace_back("$P2N", "B");
        // The key without "$", with blanks around each item, a plus sign and an exponent. The
        // third name, SSC-H, is already given to parameter 3 by `i`.
        spilledIntegers.keywords.emplace_back("SPILL", " 3 , A , B , SSC-H , 1 , +0.5 , 0 , 1e-3 , 1 , 0 , 0 , 0 , 1 ");
        standard.emplace_back("std-spill-integers", spilledIntegers);
        orv::test::StandardFcs spilledMany = many;
        // B25-A and B30-A are the names that lie beyond twenty; they rely on the naming loop of
        // `many`.
        spilledMany.keywords.emplace_back("$SPILLOVER", "3,B1-A,B25-A,B30-A,1,0,0.5,0,1,0,0.25,0,1");
        standard.emplace_back("std-spill-beyond-twenty", spilledMany);
        // Files whose TEXT a saved file copies pair by pair: escaped
        // delimiters, a key given twice, an empty key, a supplemental TEXT
        // repeating a primary key, keywords the save sets anew, and scatter
        // signals away from parameters 1 and 2.
        orv::test::StandardFcs copied = f;
        copied.keywords = {{"$P1N", "Time"},          {"$P2N", "FSC//A"},  {"$P3N", "FSC-A"},
                           {"$P4N", "SSC-A"},         {"$FIL", "a//b//"},  {"$ORIGINALITY", "Original"},
                           {"ORVALENT GATE", "P1 0..1 P2 0..1"}, {"$NEXTDATA", "0"}, {"", "x"}};
        standard.emplace_back("save-escaped-and-set", copied);
        orv::test::StandardFcs repeated = copied;
        repeated.supplementalKeywords = {"$P4N", "$FIL"};
        // The trailing blank makes this a different string from "$P4N"; the two are one key only
        // to a reader that trims it.
        repeated.keywords.emplace_back("$P4N ", "SSC-H");
        standard.emplace_back("save-supplemental", repeated);
        // The less obvious ones: count has 8 numbers where 3 names need 9; number has a blank
        // after its minus sign; singular has determinant 1 * 4 - 2 * 2 = 0; overflow can be
        // inverted on paper, but its corner would be -1 / (1e-160 * 1e-160) = -1e320, beyond a
        // double; the square of the huge count does not fit 32 bits.
        const std::pair<const char*, const char*> broken[] = {
            {"std-spill-count", "3,FL1-A,FL2-A,FL3-A,1,0,0,0,1,0,0,0"},
            {"std-spill-size", "-2,FL1-A,FL2-A,1,0,0,1"},
            {"std-spill-number", "2,FL1-A,FL2-A,1,- 0.5,0,1"},
            {"std-spill-twice", "2,FL1-A,FL1-A,1,0,0,1"},
            {"std-spill-unnamed", "2,FL1-A,FL9-A,1,0,0,1"},
            {"std-spill-singular", "2,FL1-A,FL2-A,1,2,2,4"},
            {"std-spill-overflow", "2,FL1-A,FL2-A,1e-160,1,0,1e-160"},
            {"std-spill-huge-count", "2147483647,FL1-A"},
        };
        for (const auto& [name, value] : broken) {
            orv::test::StandardFcs refused = colours;
            refused.keywords.back().second = value;
            standard.emplace_back(name, refused);
        }
        orv::test::StandardFcs amplified = colours;
        // Index 2 is parameter 3, FL1-A, which the matrix names.
        amplified.parameters[2].amplification = "4,1";
        standard.emplace_back("std-spill-amplified", amplified);
        orv::test::StandardFcs sameName = colours;
        // Parameter 4 already has this name, so the matrix's FL2-A fits two parameters.
        sameName.keywords.emplace_back("$P6N", "FL2-A");
        standard.emplace_back("std-spill-same-name", sameName);
    }
    for (const auto& [name, file] : standard)
        writeSeed(out / "fcs" / name, orv::test::buildStandardFcs(file).bytes);

    const fs::path fixtures = orv::makeSessionFixtures();
    // Numbered rather than named, since files from different subfolders land in one folder. The
    // order of a directory walk is unspecified, so a number need not mean the same fixture on
    // another machine. A file of exactly 65536 bytes is left out.
    for (const auto& entry : fs::recursive_directory_iterator(fixtures)) {
        if (entry.is_regular_file() && entry.file_size() < 64 * 1024)
            fs::copy_file(entry.path(), out / "fcs" / ("fixture" + std::to_string(++n)),
                          fs::copy_options::overwrite_existing);
    }

    // Scripts: the golden sessions and a few random ones, paths relative to
    // the fixture folder.
    for (const auto& entry : fs::directory_iterator(ORVALENT_SESSIONS_DIR))
        if (entry.path().extension() == ".script")
            writeSeed(out / "replay" / entry.path().stem(), orv::test::readBytes(entry.path()));
    // A session is made with the real folder's path, which is gone after this run. Putting @DIR@
    // in its place lets the replay target, which refuses other open and save paths, fill in its
    // own folder.
    for (std::uint32_t seed = 1; seed <= 4; ++seed)
        writeSeed(out / "replay" / ("random" + std::to_string(seed)),
                  orv::test::replaceAll(orv::randomSession(seed, 30, fixtures), fixtures.string(), "@DIR@"));
    // Only now, as the copies and the random sessions above both use the folder.
    fs::remove_all(fixtures);

    // Numbers.
    n = 0;
    // Around the 32-bit limits: -2147483648 is the lowest value that fits, 2147483648 is one too
    // many, and $FFFFFFFF, read as hexadecimal, is 4294967295. The entries are C strings, so none
    // can hold a zero byte.
    for (const char* text : {"3", " 4", "+2", "$1", "x", "12a", "-12 ", "", "-2147483648", "2147483648", "$FFFFFFFF",
                             "-$FFFFFFFF", "0x7fffffff", "00000000000000000012"})
        writeSeed(out / "text" / ("number" + std::to_string(++n)), text);

    // Gating strategies: the compliance suite's documents.
    for (const auto& entry : fs::directory_iterator(ORVALENT_GATINGML_DIR))
        if (entry.path().extension() == ".xml")
            writeSeed(out / "gatingml" / entry.path().stem(), orv::test::readBytes(entry.path()));
    return 0;
}
