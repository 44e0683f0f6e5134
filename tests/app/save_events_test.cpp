// Save Events: the events inside the gate written as an FCS file of their
// own. Each source of the table is saved with a gate that keeps part of its
// events; the saved file must hold exactly the raw bytes of the passing
// events in file order, read back by the program's own standard reading as
// the same channels, with its keyword text the source's but for the
// keywords that must change. The HEADER and TEXT rules, the refusals and the
// window's command follow.

#include "app/form2.h"
#include "app/save_events.h"
#include "base/run_error.h"
#include "gating/gate.h"
#include "sample/fcs_reader.h"
#include "sample/fcs_standard.h"
#include "sample/gated_fcs.h"
#include "ui/scripted_platform.h"

#include "support/error_message.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/recording_log.h"
#include "support/text_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace orv {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<std::vector<double>> spread(int events, int parameters, double range) {
    std::vector<std::vector<double>> out;
    for (int e = 0; e < events; ++e) {
        std::vector<double> event;
        for (int p = 0; p < parameters; ++p)
            event.push_back(std::fmod(static_cast<double>(e) * (37 + 11 * p) + 0.5, range));
        out.push_back(event);
    }
    return out;
}

std::vector<std::vector<std::uint64_t>> spreadIntegers(int events, int parameters, std::uint64_t range) {
    std::vector<std::vector<std::uint64_t>> out;
    for (const auto& event : spread(events, parameters, static_cast<double>(range))) {
        std::vector<std::uint64_t> values;
        for (const double v : event)
            values.push_back(static_cast<std::uint64_t>(v));
        out.push_back(values);
    }
    return out;
}

struct SourceCase {
    std::string name;
    std::function<test::StandardFcs()> source;
    // A source the simple reading takes, written by the simple fixture
    // writer instead.
    bool simple = false;
};

test::StandardFcs fcs20() {
    test::StandardFcs f;
    f.version = "FCS2.0";
    f.delimiter = '\\';
    f.textStart = 256;
    f.byteOrder = "4,3,2,1";
    f.parameters = std::vector<test::StandardParameter>(8);
    f.integers = spreadIntegers(3000, 8, 1024);
    return f;
}

test::StandardFcs fcs30() {
    test::StandardFcs f;
    f.version = "FCS3.0";
    f.dataOffsetsOnlyInText = true;
    f.parameters = std::vector<test::StandardParameter>(4);
    f.integers = spreadIntegers(2000, 4, 1024);
    return f;
}

test::StandardFcs supplemental() {
    test::StandardFcs f;
    f.dataType = 'F';
    f.parameters = std::vector<test::StandardParameter>(3, {"32", "1024", ""});
    f.reals = spread(2500, 3, 1024);
    f.keywords = {{"$P1N", "FSC-A"}, {"$P2N", "SSC-A"}, {"$P3N", "FL1-A"}, {"$P3S", "CD4"}};
    f.supplementalKeywords = {"$P3N", "$P3S"};
    return f;
}

test::StandardFcs mixed32() {
    test::StandardFcs f;
    f.version = "FCS3.2";
    f.dataType = 'F';
    f.byteOrder = "4,3,2,1";
    f.parameters = {{"32", "1024", ""}, {"32", "1024", ""}, {"16", "1024", "", 'I'}, {"64", "1024", "", 'D'}};
    f.reals = spread(2200, 4, 1024);
    for (const auto& event : f.reals)
        f.integers.push_back({0, 0, static_cast<std::uint64_t>(event[2]), 0});
    // The scatter pair is the integer and the double.
    f.keywords = {{"$P3N", "FSC-A"}, {"$P4N", "SSC-A"}};
    return f;
}

test::StandardFcs escapedDelimiter() {
    test::StandardFcs f = supplemental();
    f.supplementalKeywords.clear();
    f.keywords = {{"$P1N", "FSC//A"}, {"$P2N", "SSC-A"}, {"$FIL", "run//7.fcs"}};
    return f;
}

test::StandardFcs manyEvents() {
    test::StandardFcs f;
    f.parameters = std::vector<test::StandardParameter>(3);
    f.integers = spreadIntegers(70001, 3, 1024);
    return f;
}

// Two dyes spilling into each other, with the matrix: the saved raw values
// are still what the matrix applies to, so the saved file reads back with
// the same compensated channels.
test::StandardFcs multicolour() {
    test::StandardFcs f;
    f.dataType = 'F';
    f.parameters = std::vector<test::StandardParameter>(4, {"32", "1024", ""});
    f.reals = spread(3000, 4, 1000);
    for (auto& event : f.reals)
        event[3] += 0.25 * event[2];
    f.keywords = {{"$P1N", "FSC-A"}, {"$P2N", "SSC-A"}, {"$P3N", "FL1"},
                  {"$P4N", "FL2"},   {"$SPILLOVER", "2,FL1,FL2,1,0.25,0,1"}};
    return f;
}

class SavedEvents : public testing::TestWithParam<SourceCase> {
protected:
    SavedEvents() {
        resetGate(*store);
        // Forward scatter 100 to 700, side scatter 300 to 1023.
        store->gateX1 = 100;
        store->gateX2 = 700;
        store->gateY1 = 300;
        store->gateY2 = 1023;
    }

    test::TempDir dir;
    std::unique_ptr<TSampleStore> store = std::make_unique<TSampleStore>();
    test::RecordingLog log;
};

// The channels of every event of a file, a load at a time, all parameters
// decoded: the oracle for which events lie inside the gate.
std::vector<std::vector<std::int32_t>> channelsOf(const std::string& path, std::int32_t& forward,
                                                  std::int32_t& side) {
    StandardFcsFile file(path);
    const fcs::Description& d = file.describe();
    forward = d.forwardScatter;
    side = d.sideScatter;
    auto scratch = std::make_unique<TSampleStore>();
    EventBlocks blocks(file);
    std::vector<std::vector<std::int32_t>> out(static_cast<std::size_t>(d.loadedParameters));
    while (blocks.next(*scratch))
        for (std::size_t p = 0; p < out.size(); ++p)
            out[p].insert(out[p].end(), scratch->events[p], scratch->events[p] + blocks.count());
    return out;
}

TEST_P(SavedEvents, HoldExactlyTheGatedEventsInFileOrder) {
    const SourceCase& c = GetParam();
    const std::string source = dir.file("source.fcs");
    const test::StandardFcs f = c.source();
    if (c.simple) {
        test::FcsFile simple;
        simple.events = test::sampleEvents(2000, 5, 1024, 7);
        test::writeFcs(source, simple);
    } else {
        test::writeStandardFcs(source, f);
    }
    // Which events pass, by the channels of a reading of every parameter.
    std::vector<bool> pass;
    std::int64_t passing = 0;
    if (c.simple) {
        store->fileSelected = true;
        readFcs3(*store, source, log);
        for (std::int32_t e = 0; e < store->eventCount; ++e) {
            pass.push_back(inGate1(*store, store->events[0][e], store->events[1][e]));
            passing += pass.back() ? 1 : 0;
        }
    } else {
        std::int32_t forward = 1;
        std::int32_t side = 2;
        const auto channels = channelsOf(source, forward, side);
        for (std::size_t e = 0; e < channels[0].size(); ++e) {
            pass.push_back(inGate1(*store, channels[static_cast<std::size_t>(forward - 1)][e],
                                   channels[static_cast<std::size_t>(side - 1)][e]));
            passing += pass.back() ? 1 : 0;
        }
    }
    ASSERT_GT(passing, 0);
    ASSERT_LT(passing, static_cast<std::int64_t>(pass.size()));

    GatedEvents events(*store, source, ReadingOptions{});
    EXPECT_EQ(events.passing(), passing);
    EXPECT_EQ(events.total(), static_cast<std::int64_t>(pass.size()));
    const std::string saved = dir.file("saved.fcs");
    events.save(saved);

    // The raw bytes of the passing events, in order, and nothing else.
    StandardFcsFile in(source);
    const fcs::Description& from = in.describe();
    std::string expected;
    std::vector<unsigned char> event(static_cast<std::size_t>(from.eventSize));
    for (std::size_t e = 0; e < pass.size(); ++e) {
        if (!pass[e])
            continue;
        in.readEvents(static_cast<std::int64_t>(e), 1, event.data());
        expected.append(event.begin(), event.end());
    }
    StandardFcsFile out(saved);
    ASSERT_TRUE(out.isFcs());
    const fcs::Description& to = out.describe();
    EXPECT_EQ(to.header.version, from.header.version);
    EXPECT_EQ(to.eventTotal, passing);
    EXPECT_EQ(to.eventSize, from.eventSize);
    std::string got(static_cast<std::size_t>(passing * to.eventSize), '\0');
    out.readEvents(0, passing, reinterpret_cast<unsigned char*>(got.data()));
    EXPECT_TRUE(got == expected) << "the saved DATA is not the passing events' bytes";
    const std::string bytes = test::readBytes(saved);
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(to.dataEnd + 1 + (from.header.fcs20() ? 0 : 8)));
    if (!from.header.fcs20()) {
        EXPECT_EQ(bytes.substr(bytes.size() - 8), "00000000");
    }

    // Read back, the channels of every parameter are the source's of the
    // passing events (where they fit in one load).
    if (pass.size() <= 32000) {
        std::int32_t forward = 1;
        std::int32_t side = 2;
        const auto before = c.simple ? std::vector<std::vector<std::int32_t>>() : channelsOf(source, forward, side);
        const auto after = channelsOf(saved, forward, side);
        for (std::size_t p = 0; p < before.size(); ++p) {
            std::vector<std::int32_t> kept;
            for (std::size_t e = 0; e < pass.size(); ++e)
                if (pass[e])
                    kept.push_back(before[p][e]);
            EXPECT_EQ(after[p], kept) << "parameter " << p + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SavedEvents,
                         testing::Values(SourceCase{"Fcs20WithoutBeginData", fcs20},
                                         SourceCase{"Fcs30OffsetsInText", fcs30},
                                         SourceCase{"Fcs31SupplementalText", supplemental},
                                         SourceCase{"Fcs32MixedTypes", mixed32},
                                         SourceCase{"EscapedDelimiterInAValue", escapedDelimiter},
                                         SourceCase{"MoreThan32000Events", manyEvents},
                                         SourceCase{"MulticolourMatrixKept", multicolour},
                                         SourceCase{"SimpleReading", [] { return test::StandardFcs{}; }, true}),
                         [](const testing::TestParamInfo<SourceCase>& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// HEADER and TEXT.

SourceText sourceOf(std::string version, char delimiter, std::vector<std::pair<std::string, std::string>> pairs) {
    SourceText s;
    s.version = std::move(version);
    s.delimiter = delimiter;
    s.pairs = std::move(pairs);
    return s;
}

const GateRecord kGate{3, 4, 66, 960, -5, 964};

TEST(SavedText, CopiesEveryPairAndSetsOnlyWhatChanges) {
    const SourceText source =
        sourceOf("FCS3.1", '/',
                 {{"$BEGINANALYSIS", "0"}, {"$tot ", "5000"}, {"$BEGINDATA", "12345"}, {"$P1N", "FSC//A"},
                  {"$ENDDATA", "99"},      {"$NEXTDATA", "880"}, {"$BEGINSTEXT", "1"}, {"$ENDSTEXT", "2"},
                  {"", "empty key"},       {"$P1N", "again"},    {"orvalent gate", "P1 0..1 P2 0..1"}});
    const GatedFile file(source, 12, 10, kGate);
    const std::string& head = file.head();
    ASSERT_GE(head.size(), 58U);
    const std::string text = head.substr(58);
    const std::int64_t textEnd = 58 + static_cast<std::int64_t>(text.size()) - 1;
    EXPECT_EQ(file.dataStart(), textEnd + 1);
    EXPECT_EQ(file.dataEnd(), textEnd + 120);
    const auto field = [](std::int64_t v) {
        std::string s = std::to_string(v);
        return std::string(8 - s.size(), ' ') + s;
    };
    EXPECT_EQ(head.substr(0, 58), "FCS3.1    " + field(58) + field(textEnd) + field(file.dataStart()) +
                                      field(file.dataEnd()) + field(0) + field(0));
    const auto twenty = [](std::int64_t v) {
        std::string s = std::to_string(v);
        return std::string(20 - s.size(), '0') + s;
    };
    EXPECT_EQ(text, "/$BEGINANALYSIS/0/$tot /12/$BEGINDATA/" + twenty(file.dataStart()) + "/$P1N/FSC//A/$ENDDATA/" +
                        twenty(file.dataEnd()) +
                        "/$NEXTDATA/0/$BEGINSTEXT/0/$ENDSTEXT/0//empty key/$P1N/again/orvalent gate/"
                        "P3 66..960 P4 -5..964/$ORIGINALITY/DataModified/");
}

// Offsets beyond the HEADER's eight digits: both DATA fields 0, and the
// keywords added (20 digits) where the source has none; FCS2.0 cannot hold
// them.
TEST(SavedText, OffsetsBeyondTheHeaderGoToTheKeywords) {
    const SourceText source = sourceOf("FCS3.0", '|', {{"$TOT", "9"}, {"$ORIGINALITY", "Original"}});
    const GatedFile file(source, 2'000'000, 50, kGate);
    const std::string& head = file.head();
    EXPECT_EQ(head.substr(26, 16), std::string(7, ' ') + "0" + std::string(7, ' ') + "0");
    EXPECT_THAT(head, testing::HasSubstr("|$TOT|2000000|$ORIGINALITY|DataModified|$BEGINDATA|" +
                                         std::string(20 - std::to_string(file.dataStart()).size(), '0') +
                                         std::to_string(file.dataStart()) + "|$ENDDATA|"));
    EXPECT_TRUE(head.ends_with("|ORVALENT GATE|P3 66..960 P4 -5..964|"));
    EXPECT_GT(file.dataEnd(), 99'999'999);

    EXPECT_THAT([&] { GatedFile(sourceOf("FCS2.0", '|', {{"$TOT", "9"}}), 2'000'000, 50, kGate); },
                ThrowsMessage<RunError>(
                    StrEq("Events of this file cannot be saved: an FCS2.0 file cannot hold DATA beyond byte 99999999")));
}

struct RefusalCase {
    std::string name;
    SourceText source;
    std::string reason;
};

class SavedTextRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(SavedTextRefusals, ComeBeforeAnythingIsWritten) {
    const RefusalCase& c = GetParam();
    EXPECT_THAT([&] { GatedFile(c.source, 1, 10, kGate); },
                ThrowsMessage<RunError>(StrEq("Events of this file cannot be saved: " + c.reason)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SavedTextRefusals,
    testing::Values(
        // A written value is never escaped: a digit as delimiter cannot hold
        // the new count.
        RefusalCase{"DelimiterInANewValue", sourceOf("FCS3.1", '1', {{"$TOT", "7"}}),
                    "its TEXT delimiter stands in the new value of $TOT"},
        RefusalCase{"DelimiterInTheGate", sourceOf("FCS3.1", '.', {{"$TOT", "7"}}),
                    "its TEXT delimiter stands in the new value of ORVALENT GATE"},
        RefusalCase{"DelimiterInAnAddedKeyword", sourceOf("FCS3.1", ' ', {{"$TOT", "7"}, {"$ORIGINALITY", "x"}}),
                    "its TEXT delimiter stands in the keyword ORVALENT GATE"},
        RefusalCase{"TextBeyondTheHeader", sourceOf("FCS3.1", '/', {{"$TOT", "7"}, {"HUGE", std::string(100'000'000, 'x')}}),
                    "its TEXT would end beyond byte 99999999"}),
    [](const testing::TestParamInfo<RefusalCase>& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// The window's command.

class SaveEventsCommand : public testing::Test {
protected:
    SaveEventsCommand() : platform(report), form(platform, "/usr/bin/orvalent") {}

    std::ostringstream report;
    ScriptedPlatform platform;
    TForm2 form;
    test::TempDir dir;
};

TEST_F(SaveEventsCommand, NeedsAFileLoadedBySelectFile) {
    form.click("Button13");
    EXPECT_EQ(report.str(), "ERROR\torvalent\tNo file is loaded.\n");

    // A reading that fails leaves no file loaded, even after one that
    // loaded.
    const std::string path = dir.file("run.fcs");
    test::writeStandardFcs(path, fcs30());
    form.openFile(path);
    form.openFile(dir.file("missing.fcs"));
    report.str("");
    form.click("Button13");
    EXPECT_EQ(report.str(), "ERROR\torvalent\tNo file is loaded.\n");
}

TEST_F(SaveEventsCommand, SavesAfterTheDialogAndSaysSo) {
    const std::string path = dir.file("run.fcs");
    test::writeStandardFcs(path, fcs30());
    form.openFile(path);
    const std::string target = dir.file("gated\x01.fcs");
    platform.queueSave(target);
    form.click("Button13");
    EXPECT_EQ(report.str(), "SAVE\tFCS (*.fcs)|*.fcs\t\n");
    EXPECT_EQ(form.Memo1.lines().back(), "Saved 2000 of 2000 events inside the gate to " + dir.file("gated?.fcs"));
    EXPECT_TRUE(StandardFcsFile(target).isFcs());

    // A cancelled dialog does nothing.
    const std::size_t lines = form.Memo1.lines().size();
    platform.queueSave(std::nullopt);
    form.click("Button13");
    EXPECT_EQ(form.Memo1.lines().size(), lines);

    // The file changed on disk since: a file that can no longer be read as
    // it was gives the reason, with no dialog shown.
    test::writeBytes(path, "not an FCS file at all");
    report.str("");
    form.click("Button13");
    EXPECT_THAT(report.str(), testing::StartsWith("ERROR\torvalent\tEvents of this file cannot be saved: "));
}

// The saved file's first picture is the source's gated picture: the scatter
// plot of forward against side scatter with the gate set shows exactly the
// events saved, and the saved file read back shows them again.
TEST_F(SaveEventsCommand, TheSavedFilesFirstPictureIsTheGatedPicture) {
    test::StandardFcs f = supplemental();
    f.keywords = {{"$P1N", "Time"}, {"$P2N", "SSC-A"}, {"$P3N", "FSC-A"}};
    const std::string path = dir.file("run.fcs");
    test::writeStandardFcs(path, f);
    form.openFile(path);
    ASSERT_EQ(form.store().forwardScatter, 3);
    form.store().gateX1 = 150;
    form.store().gateX2 = 800;
    form.store().gateY1 = 100;
    form.store().gateY2 = 600;
    platform.queueAnswer("3");
    platform.queueAnswer("2");
    form.click("Button4");
    ASSERT_NE(form.Image1.existingPicture(), nullptr);
    const Picture gated = *form.Image1.existingPicture();

    const std::string saved = dir.file("saved.fcs");
    platform.queueSave(saved);
    form.click("Button13");
    form.openFile(saved);
    ASSERT_EQ(form.store().forwardScatter, 3);
    EXPECT_TRUE(*form.Image1.existingPicture() == gated);
    EXPECT_THAT(report.str(), testing::Not(testing::HasSubstr("ERROR")));
}

} // namespace
} // namespace orv
