// Whatever file the operator picks, "Select File" ends in a clean load or in
// one of the program's messages, and leaves the store as its steps say.

#include "app/form2.h"
#include "support/fcs_writer.h"
#include "support/special_files.h"
#include "ui/scripted_platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

namespace orv {
namespace {

namespace fs = std::filesystem;

// The ordinary file every row starts from: 2000 events of 5 two-byte values.
test::FcsFile goodFile() {
    test::FcsFile file;
    file.events = test::sampleEvents(2000, 5, 1024, 9);
    return file;
}

// Adds the keyword behind those the ordinary file already lists. For $TOT the rows below expect
// the added value to be the one that is read: "-2000" gives an event count of -2000.
test::FcsFile withKeyword(const std::string& key, const std::string& value) {
    test::FcsFile file = goodFile();
    file.keywords.emplace_back(key, value);
    return file;
}

// The true offsets with one replaced, each number after a blank so that a
// wide one does not run into its neighbour.
test::FcsFile withOffset(int index, std::int64_t value) {
    // The ordinary file is built once just to learn its offsets. Index 2 is the start of the data
    // and 3 its end, so withOffset(3, -20000) changes that one number and leaves the events as
    // they were.
    test::FcsFile file = goodFile();
    auto offsets = test::buildFcs(file).offsets;
    offsets[static_cast<std::size_t>(index)] = value;
    std::string header = "FCS2.0";
    // Appended in two steps: GCC 12 at -O3 sees a false overlap (-Wrestrict)
    // in " " + std::to_string(n).
    for (const std::int64_t n : offsets) {
        header += ' ';
        header += std::to_string(n);
    }
    // Blanks fill the header up to textStart, so the keywords still begin where the true first
    // offset says.
    header.resize(static_cast<std::size_t>(file.textStart), ' ');
    file.header = header;
    return file;
}

// One row of the table: a way to make the file, and what the form must show after it was picked.
// An empty error also means that a picture is expected.
struct BadFile {
    const char* name;
    // Makes the file (or folder) to pick in dir and gives the name to pick.
    std::function<std::string(const fs::path& dir)> make;
    // The error box text, or "" for a clean load.
    std::string error;
    // The count left in the store, also after a failure. It is 0 where reading ended before a
    // count was stored, but 9000 in WidthRoundsToZero, where the count was stored and the data
    // then proved too short.
    std::int32_t eventCount;
    // The last log line written.
    std::string lastLog;
};

// Gives a maker for a file of exactly these bytes. The content is captured by value because the
// maker runs later, in the test body, once the temporary folder exists.
std::function<std::string(const fs::path&)> bytes(std::string content) {
    return [content](const fs::path& dir) {
        test::writeBytes((dir / "bad.bin").string(), content);
        return (dir / "bad.bin").string();
    };
}

// Like bytes(), but the file is described by its parts and laid out by writeFcs when the maker
// runs.
std::function<std::string(const fs::path&)> fcs(test::FcsFile file) {
    return [file](const fs::path& dir) {
        test::writeFcs((dir / "bad.bin").string(), file);
        return (dir / "bad.bin").string();
    };
}

const std::string kNoSizes = "PString is <>";

class BadFiles : public testing::TestWithParam<BadFile> {};

// Picks the row's file through "Button1" on a new form, then checks four things: the platform's
// report, the event count in the store, the last log line with text, and whether a picture exists.
TEST_P(BadFiles, EndInACleanLoadOrAMessage) {
    const BadFile& row = GetParam();
    test::TempDir dir;
    std::ostringstream report;
    ScriptedPlatform platform(report);
    TForm2 form(platform, "orvalent");
    // make runs here, so the file is in place before the form asks for it, and its name is queued
    // before the click that takes it.
    platform.queueOpen(row.make(dir.path()));
    form.click("Button1");

    // The whole report is compared, so a second error box or a second dialog would fail the row
    // too. Filter and initial name are empty because nothing has set them on a new form.
    const std::string expectedReport =
        "OPEN\t\t\n" + (row.error.empty() ? "" : "ERROR\torvalent\t" + row.error + "\n");
    EXPECT_EQ(report.str(), expectedReport);
    EXPECT_EQ(form.store().eventCount, row.eventCount);
    const auto& lines = form.Memo1.lines();
    // A log may end in an empty line; then the line before it is compared. The size check keeps
    // the index valid when the log holds one line.
    EXPECT_EQ(lines.back().empty() && lines.size() > 1 ? lines[lines.size() - 2] : lines.back(), row.lastLog);
    // A clean load draws; a failed one stops before the plot.
    EXPECT_EQ(form.Image1.hasPicture(), row.error.empty());
}

// Longer than Linux allows for a single name (255 bytes), and with its folder in front also longer
// than a whole path may be.
const std::string kLongName(4096, 'n');

// The numbers in the messages follow from the ordinary file: 2000 events of 5 values are 10000
// values in 20000 bytes, from byte 417 to 20416. HugeDataEnd spreads 2147483647 over 10000 values,
// giving 214748 bytes each. WidthRoundsToZero claims 9000 events, so 20000 bytes for 45000 values
// is about 0.44 and rounds to 0; at two bytes a value they would need 90000.
INSTANTIATE_TEST_SUITE_P(
    Table, BadFiles,
    testing::Values(
        BadFile{"EmptyFile", bytes(""), "No $TOT keyword found, so the event count is unknown.", 0, kNoSizes},
        BadFile{"OneByte", bytes("F"), "No $TOT keyword found, so the event count is unknown.", 0, kNoSizes},
        BadFile{"HeaderCutInsideTheNumbers", bytes("FCS2.0         256     4"),
                "No $TOT keyword found, so the event count is unknown.", 0, kNoSizes},
        BadFile{"OffsetNotANumber", bytes("FCS2.0         256   abc"), "Invalid numeric input.", 0, "Memo1"},
        BadFile{"OffsetTooLargeFor32Bits", bytes("FCS2.0    4294967296"), "Invalid numeric input.", 0, "Memo1"},
        BadFile{"NegativeDataStartReadsFromTheFirstByte", fcs(withOffset(2, -5)), "", 2000,
                "Number of Parameters is         5"},
        // Both header fields are not the fixed FCS layout, so the layout
        // refusal stands.
        BadFile{"NegativeDataEndGivesOneByteValues", fcs(withOffset(3, -20000)),
                "File layout mismatch: $P1B is 16 (2 bytes a value), but Data Byte Size is 1.", 2000,
                "Number of Parameters is         5"},
        BadFile{"HugeDataEnd", fcs(withOffset(3, 2147483647)),
                "File layout mismatch: $P1B is 16 (2 bytes a value), but Data Byte Size is 214748.", 2000,
                "Number of Parameters is         5"},
        BadFile{"DataStartBeyondTheEnd", fcs(withOffset(2, 99999999)), "Read beyond end of file.", 2000,
                "Number of Parameters is         5"},
        BadFile{"TotMissing", fcs([] {
                    test::FcsFile f = goodFile();
                    // With $TOT left out both readings fail, each with its own message: the simple
                    // one's goes to the log, the standard one's to the error box.
                    f.omitKeywords = {"$TOT"};
                    return f;
                }()),
                "Keyword $TOT is missing.", 0,
                "Read by the FCS standard (simple reading: No $TOT keyword found, so the event count is unknown)"},
        BadFile{"TotEmpty", fcs(withKeyword("$TOT", "")), "Keyword $TOT is not a number ()", 0,
                "Read by the FCS standard (simple reading: Floating point division by zero)"},
        BadFile{"TotNegative", fcs(withKeyword("$TOT", "-2000")), "", -2000, "Number of Parameters is         5"},
        BadFile{"TotHexadecimal", fcs(withKeyword("$TOT", "$7D0")), "", 2000, "Number of Parameters is         5"},
        BadFile{"TotAbove32000", fcs(withKeyword("$TOT", "32001")),
                "The DATA segment is too short: 32001 events need 320010 bytes from byte 418, the file has 20418.", 0,
                "Read by the FCS standard (simple reading: Too many events (32001); at most 32000 can be loaded)"},
        BadFile{"WidthRoundsToZero", fcs(withKeyword("$TOT", "9000")),
                "The DATA segment is too short: 9000 events need 90000 bytes from byte 417, the file has 20417.", 9000,
                "Read by the FCS standard (simple reading: Floating point division by zero)"},
        BadFile{"WidthAboveFour", fcs([] {
                    test::FcsFile f = goodFile();
                    // Five bytes a value, one above the width the row's name speaks of, and still
                    // a clean load of 2000 events.
                    f.bytesPerValue = 5;
                    return f;
                }()),
                "", 2000, "Number of Parameters is         5"},
        BadFile{"MoreThanTwentyParametersLoadTheFirstTwenty", fcs([] {
                    test::FcsFile f = goodFile();
                    // The events are made with 21 values as well, so data and keywords agree. The
                    // last log line names parameter 20, which shows that the 21st is left out.
                    f.parameters = 21;
                    f.events = test::sampleEvents(2000, 21, 1024, 5);
                    return f;
                }()),
                "", 2000, "Parameter 20: channel = value"},
        BadFile{"Byte26InTheHeader", bytes("FCS2.0         256\x1a     412     417   20416"),
                "No $TOT keyword found, so the event count is unknown.", 0, kNoSizes},
        BadFile{"Byte26InTheKeywords", fcs([] {
                    test::FcsFile f = goodFile();
                    // The literal is split because "b" is a hexadecimal digit: written in one
                    // piece, \x1ab would be read as a single escape.
                    f.keywords.emplace_back("$X", std::string("a\x1a" "b"));
                    return f;
                }()),
                "", 2000, "Number of Parameters is         5"},
        BadFile{"FolderGivenAsAFile",
                [](const fs::path& dir) {
                    // The folder really exists, so the refusal comes from its kind and not from a
                    // missing name.
                    fs::create_directory(dir / "folder.bin");
                    return (dir / "folder.bin").string();
                },
                "File access denied.", 0, "Memo1"},
        BadFile{"MissingFolderOnThePath", [](const fs::path& dir) { return (dir / "none" / "a.bin").string(); },
                "Invalid filename.", 0, "Memo1"},
        BadFile{"NameOf4096Bytes", [](const fs::path& dir) { return (dir / kLongName).string(); }, "Invalid filename.",
                0, "Memo1"},
        BadFile{"NameNotValidUtf8",
                [](const fs::path& dir) {
                    // The bytes E9 and FF do not form valid UTF-8. The file behind the name is the
                    // ordinary one, so the row loads cleanly only if the name reaches the file
                    // system byte for byte.
                    const std::string name = (dir / "caf\xE9\xFF.bin").string();
                    test::writeFcs(name, goodFile());
                    return name;
                },
                "", 2000, "Number of Parameters is         5"},
        // Only regular files are read; opening a FIFO that nobody writes to
        // must not wait, and a device must not be read for ever.
        BadFile{"SocketInsteadOfAFile",
                [](const fs::path& dir) { return test::makeSocket((dir / "s.bin").string()); },
                "File access denied.", 0, "Memo1"},
        BadFile{"FifoWithoutAWriter", [](const fs::path& dir) { return test::makeFifo((dir / "f.bin").string()); },
                "File access denied.", 0, "Memo1"},
        BadFile{"EndlessDevice", [](const fs::path&) { return std::string("/dev/zero"); }, "File access denied.", 0,
                "Memo1"}),
    [](const testing::TestParamInfo<BadFile>& param) { return std::string(param.param.name); });

// A file of the series that is gone by the time the run reads it is reported
// as missing, and the run goes on.
TEST(SeriesRun, FileRemovedAfterTheHeaderIsReported) {
    test::TempDir dir;
    // Both files exist when the run starts; the platform below removes s001.bin while the run is
    // asking its questions.
    test::writeFcs(dir.file("s001.bin"), goodFile());
    test::writeFcs(dir.file("s002.bin"), goodFile());

    // A platform of its own is needed because the scripted one can answer a prompt but cannot act
    // on the disk at that moment.
    class RemovingPlatform final : public Platform {
    public:
        explicit RemovingPlatform(std::string victim) : victim_(std::move(victim)) {}
        std::optional<std::string> openFileDialog(const std::string&, const std::string&) override {
            // s009.bin is never created. The run is expected to take the folder and the pattern of
            // the name from it and to put in its own numbers, s001 and s002.
            return fs::path(victim_).replace_filename("s009.bin").string();
        }
        std::optional<std::string> saveFileDialog(const std::string&, const std::string&) override { return {}; }
        std::string inputPrompt(const std::string& title, const std::string&, const std::string&) override {
            // rfind with position 0 tests for a beginning, so any title that starts this way
            // removes the file. Removing it again would do no harm: fs::remove just returns false
            // for a missing file.
            if (title.rfind("Enter Parameter", 0) == 0)
                fs::remove(victim_);
            // The title must match to its trailing blank. Were it to differ, the end would be
            // answered "1" and s002.bin would never be read.
            return title == "Enter End Series " ? "2" : "1";
        }
        void printerSetup() override {}
        // Texts are joined, so the empty string checked below means that no box with a text was
        // shown.
        void errorBox(const std::string&, const std::string& text) override { errors += text; }
        std::string errors;

    private:
        std::string victim_;
    } platform(dir.file("s001.bin"));

    TForm2 form(platform, "orvalent");
    form.click("Button8");
    const auto& lines = form.Memo1.lines();
    // Stops here on a short log, because the unsigned index size() - 3 would otherwise wrap
    // around.
    ASSERT_GE(lines.size(), 4U);
    EXPECT_EQ(platform.errors, "");
    // The log ends with the skipped file, the table line of the second file and an empty line. The
    // series number stands right-aligned in the first 9 columns of the table line.
    EXPECT_EQ(lines[lines.size() - 3], "File not found <" + dir.file("s001.bin") + "> operation skipped");
    EXPECT_EQ(lines[lines.size() - 2].substr(0, 9), "        2");
    EXPECT_EQ(lines.back(), "");
}

} // namespace
} // namespace orv
