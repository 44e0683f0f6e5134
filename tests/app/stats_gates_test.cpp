// orvalent-stats --gates: the rows of a gating strategy on small files
// worked out by hand, the --measure means and medians and their printing,
// row errors, a file of more events than a block against the same events in
// one block, shards and their merge, the per-event table of --events, and
// the command lines and documents that are refused before anything is
// written.

#include "app/stats.h"
#include "app/stats_digest.h"
#include "app/stats_gates.h"
#include "gating/gating_strategy.h"
#include "gating/strategy_run.h"
#include "sample/fcs_keyword_text.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/stats_run.h"
#include "support/text_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace orv {
namespace {

namespace fs = std::filesystem;

using Outcome = test::StatsOutcome;
using test::stats;

// Builds Gating-ML documents from strings and FCS files from tables of events, runs the statistics
// command on them in a temporary directory, and compares exit status, both output streams and
// written files with exact text. The string builders nest: dimensions go into gates, gates into a
// document, and the document to disk before the command runs. Expected rows are mostly literals;
// the large-file test works them out from a direct run of the strategy instead. Status 0 means all
// went well, 1 that an input file failed or a merge was refused, and 2 that the command line or
// the strategy was refused.
const std::string kNamespaces = R"(xmlns:gating="http://www.isac-net.org/std/Gating-ML/v2.0/gating"
    xmlns:transforms="http://www.isac-net.org/std/Gating-ML/v2.0/transformations"
    xmlns:data-type="http://www.isac-net.org/std/Gating-ML/v2.0/datatypes")";

// The body may be empty, which gives a valid strategy without populations. Nothing is escaped here
// or in the builders below, so a caller who wants a special character in an id must pass it as an
// XML reference.
std::string document(const std::string& body) {
    return "<gating:Gating-ML " + kNamespaces + ">" + body + "</gating:Gating-ML>";
}

// The bounds are raw attribute text, so one string can carry a minimum, a maximum, both or
// neither. An empty transform leaves the reference out altogether, and the bounds then apply to
// the untransformed value. Passing FCS as the compensation asks for the file's own matrix.
std::string dimension(const std::string& name, const std::string& bounds = "",
                      const std::string& compensation = "uncompensated", const std::string& transform = "") {
    return "<gating:dimension gating:compensation-ref=\"" + compensation + "\"" +
           (transform.empty() ? "" : " gating:transformation-ref=\"" + transform + "\"") + " " + bounds +
           "><data-type:fcs-dimension data-type:name=\"" + name + "\"/></gating:dimension>";
}

// Several dimensions are passed as one concatenated string. An empty parent omits the attribute,
// so the gate stands at the top level and its rows show an empty parent column, with all events of
// the file as the parent count.
std::string rectangle(const std::string& id, const std::string& dimensions, const std::string& parent = "") {
    return "<gating:RectangleGate gating:id=\"" + id + "\"" +
           (parent.empty() ? "" : " gating:parent_id=\"" + parent + "\"") + ">" + dimensions +
           "</gating:RectangleGate>";
}

// One divider with a single value cuts its parameter into two segments, below and above that
// value.
std::string divider(const std::string& id, const std::string& name, const std::string& value) {
    return "<gating:divider gating:id=\"" + id +
           "\" gating:compensation-ref=\"uncompensated\"><data-type:fcs-dimension data-type:name=\"" + name +
           "\"/><gating:value>" + value + "</gating:value></gating:divider>";
}

// The positions refer to dividers named DX and DY, so the enclosing quadrant gate has to define
// both ids. A location is just a point inside the wanted segment: with the dividers at 4, a 5
// selects the upper side and a 1 the lower one.
std::string quadrant(const std::string& id, const std::string& x, const std::string& y) {
    return "<gating:Quadrant gating:id=\"" + id + "\"><gating:position gating:divider_ref=\"DX\" gating:location=\"" +
           x + "\"/><gating:position gating:divider_ref=\"DY\" gating:location=\"" + y + "\"/></gating:Quadrant>";
}

// Every kind of row: a rectangle, a quadrant gate of four under it, a
// Boolean not, a population of none and one whose parent has none.
std::string handStrategy() {
    return document(rectangle("Pos", dimension("X", "gating:min=\"0\"")) +
                    "<gating:QuadrantGate gating:id=\"Q\" gating:parent_id=\"Pos\">" + divider("DX", "X", "4") +
                    divider("DY", "Y", "4") + quadrant("Q++", "5", "5") + quadrant("Q+-", "5", "1") +
                    quadrant("Q-+", "1", "5") + quadrant("Q--", "1", "1") + "</gating:QuadrantGate>" +
                    "<gating:BooleanGate gating:id=\"NotPos\"><gating:not><gating:gateReference gating:ref=\"Pos\"/>"
                    "</gating:not></gating:BooleanGate>" +
                    rectangle("Empty", dimension("X", "gating:min=\"100\""), "NotPos") +
                    rectangle("Child", dimension("Y", "gating:max=\"100\""), "Empty"));
}

// A file of F values, parameters named as given, an event a row.
void writeFloats(const std::string& fileName, const std::vector<std::string>& names,
                 const std::vector<std::vector<double>>& events, test::Keywords keywords = {}) {
    test::StandardFcs f;
    f.dataType = 'F';
    f.parameters = std::vector<test::StandardParameter>(names.size());
    for (std::size_t p = 0; p < names.size(); ++p) {
        f.parameters[p].range = "262144";
        // FCS numbers its parameters from 1, hence p + 1: the first name becomes $P1N.
        keywords.emplace_back(fcs::parameterKeyword(static_cast<std::int64_t>(p + 1), 'N'), names[p]);
    }
    f.reals = events;
    f.keywords = keywords;
    test::writeStandardFcs(fileName, f);
}

// (X, Y, Z): -0 and -0.0 sums print as 0, a float third and large values.
const std::vector<std::vector<double>> kHandEvents = {
    {1, 1, -0.0}, {2, 5, 1e7}, {5, 2, 0.125}, {6, 6, -2.5}, {3, 3, 1.0 / 3}, {-1, 4, -0.0}};

// The strategy and one file for it, written on construction. The directory must stay the first
// member: members are initialised in the order of declaration, and both paths are made from it.
// Tests may overwrite the strategy file afterwards, since the path stays the same.
struct Hand {
    test::TempDir dir;
    std::string strategy = dir.file("strategy.xml");
    std::string file = dir.file("hand.fcs");
    Hand() {
        test::writeBytes(strategy, handStrategy());
        // The comma in the $CYT value forces the CSV output to quote that field, which the
        // expected rows check.
        writeFloats(file, {"X", "Y", "Z"}, kHandEvents, {{"$CYT", "Bench, 2"}});
    }
};

TEST(StatsGates, RowsOfEveryPopulationWorkedOutByHand) {
    const Hand hand;
    // Z is chosen by name and the first parameter by its number, and each column heading repeats
    // the text as it was given, so the second pair is headed 1 and not X.
    const Outcome run = stats({"--gates", hand.strategy, "--keyword", "$CYT", "--measure", "Z", "--measure", "1",
                               hand.file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string f = hand.file + ",\"Bench, 2\",";
    // For Pos the X values give 17 / 5 = 3.4 and a median of 3; the Z sum is about 9999997.96,
    // whose fifth prints as 2e+06 at six digits. Q-- holds two events, and its median is the lower
    // value, not the midpoint: X of 1 and 3 gives mean 2 but median 1. Empty has a parent count of
    // 1 and so a percentage of 0, while Child has a parent count of 0 and so an empty field.
    EXPECT_EQ(run.out,
              "file,$CYT,population,parent,events,count,parent_count,percent_of_parent,percent_of_all,"
              "Z mean,Z median,1 mean,1 median,error\n" +
                  f + "Pos,,6,5,6,83.3333,83.3333,2e+06,0.125,3.4,3,\n" +
                  f + "Q++,Pos,6,1,5,20.0000,16.6667,-2.5,-2.5,6,6,\n" +
                  f + "Q+-,Pos,6,1,5,20.0000,16.6667,0.125,0.125,5,5,\n" +
                  f + "Q-+,Pos,6,1,5,20.0000,16.6667,1e+07,1e+07,2,2,\n" +
                  f + "Q--,Pos,6,2,5,40.0000,33.3333,0.166667,0,2,1,\n" +
                  f + "NotPos,,6,1,6,16.6667,16.6667,0,0,-1,-1,\n" +
                  f + "Empty,NotPos,6,0,1,0.0000,0.0000,,,,,\n" +
                  f + "Child,Empty,6,0,0,,0.0000,,,,,\n");

    const Outcome tsv = stats({"--gates", hand.strategy, "--tsv", hand.file});
    EXPECT_EQ(tsv.status, 0);
    const std::string t = hand.file + "\t";
    // Cuts the output after its second line feed: the inner find gives the end of the header, the
    // outer one the end of the first row. Without --keyword and --measure their columns are
    // absent, not empty.
    EXPECT_EQ(tsv.out.substr(0, tsv.out.find('\n', tsv.out.find('\n') + 1) + 1),
              "file\tpopulation\tparent\tevents\tcount\tparent_count\tpercent_of_parent\tpercent_of_all\terror\n" + t +
                  "Pos\t\t6\t5\t6\t83.3333\t83.3333\t\n");
}

// B resolves to the third parameter, with mean and median 200, although the second carries it as
// $PnS. Sh matches only a $PnS and gives the first parameter, 7 / 3 = 2.33333. The text 002
// matches no name and is read as number 2, giving 70 / 3 = 23.3333. A selects the first parameter
// again, and a parameter measured twice keeps both pairs of columns.
TEST(StatsGates, MeasuresNameParametersByNameThenShortNameThenNumber) {
    const test::TempDir dir;
    const std::string strategy = dir.file("s.xml");
    test::writeBytes(strategy, document(rectangle("All", dimension("A", "gating:min=\"-1000\""))));
    const std::string file = dir.file("f.fcs");
    // B is parameter 2's $PnS and parameter 3's $PnN: the $PnN wins.
    writeFloats(file, {"A", "B2", "B"}, {{1, 10, 100}, {2, 20, 300}, {4, 40, 200}}, {{"$P2S", "B"}, {"$P1S", "Sh"}});
    const Outcome run =
        stats({"--gates", strategy, "--measure", "B", "--measure", "Sh", "--measure", "002", "--measure", "A", file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), file + ",All,,3,3,3,100.0000,100.0000,200,200,2.33333,2,"
                                                            "23.3333,20,2.33333,2,\n");
}

// An error belongs to the file, not to one gate: One could be evaluated without Q, yet its row
// carries the same message and no counts. The event total stays when the file could be opened, and
// is empty when it could not.
TEST(StatsGates, RowErrorsStandInEveryRowOfTheFileTheFirstInTheStrategysOrder) {
    const test::TempDir dir;
    const std::string file = dir.file("f.fcs");
    writeFloats(file, {"A", "B", "C"}, {{1, 2, 3}});
    test::writeBytes(dir.file("notes.txt"), "not a flow file\n");
    const std::string two = rectangle("One", dimension("A", "gating:min=\"0\"")) +
                            rectangle("Two", dimension("A", "gating:min=\"0\"") + dimension("Q", "gating:min=\"0\""));
    // Where both a gate and a measure lack their parameter, the gate's message is the one shown.
    // The numeric cases check that the message prints the number in plain form: -0 becomes 0 and
    // leading zeros go, while a number too long for 64 bits keeps its remaining digits.
    const struct {
        const char* label;
        std::string body;
        std::vector<std::string> measures;
        std::string file;
        std::string events;
        std::string error;
    } cases[] = {
        {"no parameter of a gate", two, {}, file, "1", "No parameter named Q."},
        {"the gate before the measure", two, {"W"}, file, "1", "No parameter named Q."},
        {"no parameter of a measure", rectangle("One", dimension("A", "gating:min=\"0\"")), {"C", "W"}, file, "1",
         "No parameter named W."},
        {"a number above $PAR", rectangle("One", dimension("A", "gating:min=\"0\"")), {"9"}, file, "1",
         "Parameter 9 is out of range (1 to 3)."},
        {"zero", rectangle("One", dimension("A", "gating:min=\"0\"")), {"-0"}, file, "1",
         "Parameter 0 is out of range (1 to 3)."},
        {"a negative number", rectangle("One", dimension("A", "gating:min=\"0\"")), {"-2"}, file, "1",
         "Parameter -2 is out of range (1 to 3)."},
        {"a number of many digits", rectangle("One", dimension("A", "gating:min=\"0\"")),
         {"000123456789012345678901"}, file, "1", "Parameter 123456789012345678901 is out of range (1 to 3)."},
        {"a missing file", two, {}, dir.file("none.fcs"), "", "File not found."},
        {"no FCS file", two, {}, dir.file("notes.txt"), "", "Not an FCS file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::writeBytes(dir.file("s.xml"), document(c.body));
        std::vector<std::string> arguments = {"--gates", dir.file("s.xml")};
        for (const std::string& m : c.measures)
            arguments.insert(arguments.end(), {"--measure", m});
        arguments.push_back(c.file);
        const Outcome run = stats(arguments);
        EXPECT_EQ(run.status, 1);
        // After the event total come four separators for the count, parent count and two
        // percentages, then two for each measure, for its mean and median, and one before the
        // error. With one measure that makes seven in a row.
        std::string rows = c.file + ",One,," + c.events + ",,,," + std::string(2 * c.measures.size(), ',') + "," +
                           c.error + "\n";
        // Only the strategy with two gates yields a second row, so the body itself tells which
        // rows to expect.
        if (c.body == two)
            rows += c.file + ",Two,," + c.events + ",,,," + std::string(2 * c.measures.size(), ',') + "," +
                    c.error + "\n";
        EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), rows);
    }
}

// With no population there is no row to hold an error, so a missing file shows only in the exit
// status. The output must stay the same as for the good file alone.
TEST(StatsGates, AFileWithoutPopulationsGivesTheHeaderAloneAndItsReadingStillCounts) {
    const test::TempDir dir;
    test::writeBytes(dir.file("s.xml"), document(""));
    const std::string file = dir.file("f.fcs");
    writeFloats(file, {"A"}, {{1}});
    const Outcome good = stats({"--gates", dir.file("s.xml"), file});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.out, "file,population,parent,events,count,parent_count,percent_of_parent,percent_of_all,error\n");
    const Outcome bad = stats({"--gates", dir.file("s.xml"), file, dir.file("none.fcs")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, good.out);
}

// The correction is 5 - 0.5 * 2 = 4, which misses High's minimum of 4.5, whereas Raw gates on the
// stored 5 and accepts the event. The measure still reports 4 in Raw's row: measures take
// compensated values whatever the gate uses. With compensation switched off, High and the measure
// both see 5.
TEST(StatsGates, CompensatedByTheFilesMatrixUnlessSwitchedOff) {
    const test::TempDir dir;
    // Y sees half of X: Y's compensated value of (2, 5) is 4.
    const std::string file = dir.file("spilled.fcs");
    writeFloats(file, {"X", "Y"}, {{2, 5}, {0, 1}}, {{"$SPILLOVER", "2,X,Y,1,0.5,0,1"}});
    test::writeBytes(dir.file("s.xml"),
                     document(rectangle("High", dimension("Y", "gating:min=\"4.5\"", "FCS")) +
                              rectangle("Raw", dimension("Y", "gating:min=\"4.5\""))));
    const Outcome on = stats({"--gates", dir.file("s.xml"), "--measure", "Y", file});
    EXPECT_EQ(on.out.substr(on.out.find('\n') + 1),
              file + ",High,,2,0,2,0.0000,0.0000,,,\n" + file + ",Raw,,2,1,2,50.0000,50.0000,4,4,\n");
    const Outcome off = stats({"--gates", dir.file("s.xml"), "--measure", "Y", "--no-compensation", file});
    EXPECT_EQ(off.out.substr(off.out.find('\n') + 1),
              file + ",High,,2,1,2,50.0000,50.0000,5,5,\n" + file + ",Raw,,2,1,2,50.0000,50.0000,5,5,\n");
}

// ---------------------------------------------------------------------------
// Files of more events than a block

std::string logicleStrategy() {
    return document(R"(<transforms:transformation transforms:id="L">
        <transforms:logicle transforms:T="262144" transforms:W="0.5" transforms:M="4.5" transforms:A="0"/>
      </transforms:transformation>)" +
                    rectangle("Low", dimension("A", "gating:max=\"0.3\"", "uncompensated", "L")) +
                    rectangle("Both", dimension("B", "gating:min=\"0.2\"", "uncompensated", "L"), "Low") +
                    rectangle("Wide", dimension("A", "gating:min=\"-100\" gating:max=\"50000\"")));
}

// Splitting events into blocks must not change a count, mean or median. The reference gets all
// events in one call, and the command reads the same events from a file; their rows are compared
// as text.
TEST(StatsGates, AFileOfMoreEventsThanABlockAgainstTheSameEventsInOneBlock) {
    const test::TempDir dir;
    constexpr std::size_t kEvents = 70001;
    std::vector<std::vector<double>> events;
    // The fixed seed repeats the same events from run to run. The exact sequence of the
    // distribution may differ between standard libraries, which does no harm because both sides
    // use the same values.
    std::mt19937_64 random(30);
    std::normal_distribution<double> spread(200, 2000);
    // The file stores single precision, so A is narrowed to float first and B is rounded to whole
    // numbers small enough for a float to hold exactly. Otherwise the reference would see digits
    // that the file had lost. Rounding also makes equal values likely, which the median has to
    // cope with.
    for (std::size_t e = 0; e < kEvents; ++e)
        events.push_back({static_cast<float>(spread(random)), std::round(spread(random))});
    const std::string file = dir.file("large.fcs");
    writeFloats(file, {"A", "B"}, events);
    const std::string strategyText = logicleStrategy();
    test::writeBytes(dir.file("s.xml"), strategyText);

    // The same events in one block, straight through the run.
    const gml::Strategy strategy = gml::readStrategy(strategyText);
    // Describes the file by hand, with only what the run needs here: totals, types and names. It
    // has to agree with what was written above, or the two sides would measure different things.
    fcs::Description d;
    d.parameterTotal = 2;
    d.eventTotal = static_cast<std::int32_t>(kEvents);
    d.parameters.resize(2);
    fcs::KeywordTable keywords = {{"$PAR", "2"}, {"$P1N", "A"}, {"$P2N", "B"}};
    for (auto& p : d.parameters)
        p.type = fcs::DataType::Float;
    gml::RunOptions options;
    // The block size has to reach the whole event count, since all events are passed in a single
    // call below.
    options.blockEvents = kEvents;
    // The order of these entries fixes the second index of mean and median, and it matches the
    // order of --measure A and --measure B on the command line.
    options.measures = {{0, {}}, {1, {}}};
    gml::StrategyRun run(strategy, d, keywords, options);
    // The run takes one array for each parameter, not one for each event, so the table is
    // transposed first.
    std::vector<std::vector<double>> columns(2);
    for (const auto& event : events)
        for (std::size_t p = 0; p < 2; ++p)
            columns[p].push_back(event[p]);
    const double* raw[] = {columns[0].data(), columns[1].data()};
    run.addBlock(raw, kEvents);
    ASSERT_FALSE(run.error());
    std::string expected;
    for (std::size_t p = 0; p < run.populations(); ++p) {
        // Formats with the C library directly instead of the program's own text functions, so that
        // an error in those cannot hide on both sides of the comparison.
        const auto g = [](std::optional<double> v) {
            char text[64];
            std::snprintf(text, sizeof text, "%.6g", *v);
            return std::string(text);
        };
        const auto percent = [](std::int64_t count, std::int64_t of) {
            char text[64];
            std::snprintf(text, sizeof text, "%.4f", (100.0 * static_cast<double>(count)) / static_cast<double>(of));
            return std::string(text);
        };
        expected += file + "," + strategy.populations[p].id + "," + strategy.populations[p].parentId + ",70001," +
                    std::to_string(run.count(p)) + "," + std::to_string(run.parentCount(p)) + "," +
                    percent(run.count(p), run.parentCount(p)) + "," + percent(run.count(p), 70001) + "," +
                    g(run.mean(p, 0)) + "," + g(run.median(p, 0)) + "," + g(run.mean(p, 1)) + "," +
                    g(run.median(p, 1)) + ",\n";
        // Demands well-filled populations, so that agreement between the two sides means more than
        // a match of nearly empty rows.
        EXPECT_GT(run.count(p), 1000) << p;
    }
    const Outcome rows = stats({"--gates", dir.file("s.xml"), "--measure", "A", "--measure", "B", file});
    EXPECT_EQ(rows.status, 0);
    EXPECT_EQ(rows.out.substr(rows.out.find('\n') + 1), expected);
}

// ---------------------------------------------------------------------------
// Shards, merges and jobs

TEST(StatsGates, ShardsMergedAreTheWholeRunAndTheirRecordsNameTheDocument) {
    const test::TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(dir.file("f" + std::to_string(i) + ".fcs"));
        writeFloats(files.back(), {"X", "Y", "Z"}, {{1.0 + i, 2, 3}, {-1, 5.0 * i, 1}, {4, 4, 4.0 - i}});
    }
    files.push_back(dir.file("missing.fcs"));
    const std::string strategyText = handStrategy();
    test::writeBytes(dir.file("s.xml"), strategyText);
    std::vector<std::string> common = {"--gates", dir.file("s.xml"), "--measure", "Z", "--keyword", "$TOT"};
    common.insert(common.end(), files.begin(), files.end());

    const Outcome whole = stats(common);
    EXPECT_EQ(whole.status, 1);
    std::vector<std::string> jobs = common;
    jobs.insert(jobs.end(), {"--jobs", "4"});
    // Four jobs may finish their files in any order, but the output must be the same text as with
    // one.
    EXPECT_EQ(stats(jobs).out, whole.out);

    std::vector<std::string> parts;
    for (int k = 1; k <= 3; ++k) {
        parts.push_back(dir.file("part-" + std::to_string(k) + ".csv"));
        std::vector<std::string> shard = common;
        shard.insert(shard.end(), {"--shard", std::to_string(k) + "/3", "--output", parts.back()});
        // Only the last shard holds the missing file, so it alone reports a failure; its part is
        // still written and can be merged.
        EXPECT_EQ(stats(shard).status, k == 3 ? 1 : 0);
    }
    // Repeats the exact text whose digest the record stores. The strategy enters by the digest of
    // its content and not by its path, so an edited document is noticed even under the same name.
    // The order of these lines matters, as any change gives another digest.
    const std::string options = "gates " + hexDigest(sha256(strategyText)) +
                                "\nmeasure Z\nkeyword $TOT\ncompensation on\nformat csv\n";
    const std::string record = test::readBytes(parts[0] + ".shard");
    EXPECT_NE(record.find("\noptions " + hexDigest(sha256(options)) + "\n"), std::string::npos) << record;

    // The parts are given as 3, 1, 2 and still come out in file order. The merge returns 0
    // although a row holds an error, because joining the parts succeeded.
    const Outcome merged = stats({"--merge", dir.file("all.csv"), parts[2], parts[0], parts[1]});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(test::readBytes(dir.file("all.csv")), whole.out);

    // A shard made with another strategy of the same populations.
    test::writeBytes(dir.file("other.xml"), test::replaceAll(strategyText, "\"100\"", "\"101\""));
    std::vector<std::string> other = common;
    // Element 1 is the strategy path that follows --gates in the shared arguments.
    other[1] = dir.file("other.xml");
    other.insert(other.end(), {"--shard", "2/3", "--output", parts[1]});
    EXPECT_EQ(stats(other).status, 0);
    const Outcome refused = stats({"--merge", dir.file("all2.csv"), parts[0], parts[1], parts[2]});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "orvalent-stats: Part " + parts[1] + " was made with other options.\n");
    EXPECT_FALSE(fs::exists(dir.file("all2.csv")));
}

// ---------------------------------------------------------------------------
// --events

TEST(StatsGates, EventsTableOfTheOneFileAPopulationAColumn) {
    const Hand hand;
    const std::string out = hand.dir.file("events.tsv");
    // An id with a backslash and one with a tab, as --tsv writes them.
    test::writeBytes(hand.strategy, test::replaceAll(test::replaceAll(handStrategy(), "\"Empty\"", "\"E\\mpty\""),
                                                     "\"Child\"", "\"Ch&#9;ild\""));
    // The stream is a temporary that closes at the end of the statement, so the list is complete
    // on disk before the command reads it.
    std::ofstream(hand.dir.file("list.txt")) << hand.file << "\n";
    const Outcome run = stats({"--gates", hand.strategy, "--events", out, "--files-from", hand.dir.file("list.txt")});
    EXPECT_EQ(run.status, 0) << run.err;
    // One header and eight populations: the ordinary rows still go to standard output beside the
    // table.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 9);
    EXPECT_EQ(test::readBytes(out), "Pos\tQ++\tQ+-\tQ-+\tQ--\tNotPos\tE\\\\mpty\tCh\\tild\n"
                                    "1\t0\t0\t0\t1\t0\t0\t0\n"
                                    "1\t0\t0\t1\t0\t0\t0\t0\n"
                                    "1\t0\t1\t0\t0\t0\t0\t0\n"
                                    "1\t1\t0\t0\t0\t0\t0\t0\n"
                                    "1\t0\t0\t0\t1\t0\t0\t0\n"
                                    "0\t0\t0\t0\t0\t1\t0\t0\n");

    // A file whose rows are errors leaves an earlier table as it was.
    const Outcome failed = stats({"--gates", hand.strategy, "--events", out, "--measure", "W", hand.file});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find(",No parameter named W.\n"), std::string::npos);
    EXPECT_EQ(test::readBytes(out).substr(0, 4), "Pos\t");
    // The same rule for a path that did not exist before: a failed file must not leave an empty or
    // partial table behind.
    const std::string fresh = hand.dir.file("fresh.tsv");
    EXPECT_EQ(stats({"--gates", hand.strategy, "--events", fresh, hand.dir.file("none.fcs")}).status, 1);
    EXPECT_FALSE(fs::exists(fresh));
}

// The values repeat in short cycles, so the last line can be worked out by hand. Its correctness
// shows that the rows still line up with their events after the first block.
TEST(StatsGates, EventsTableOfMoreEventsThanABlock) {
    const test::TempDir dir;
    std::vector<std::vector<double>> events;
    for (int e = 0; e < 40000; ++e)
        events.push_back({static_cast<double>(e % 7) - 3, static_cast<double>(e % 5)});
    writeFloats(dir.file("f.fcs"), {"A", "B"}, events);
    test::writeBytes(dir.file("s.xml"), logicleStrategy());
    const Outcome run = stats({"--gates", dir.file("s.xml"), "--events", dir.file("e.tsv"), dir.file("f.fcs")});
    EXPECT_EQ(run.status, 0);
    const std::string table = test::readBytes(dir.file("e.tsv"));
    // One line for each of the 40000 events and one for the header; a block lost or written twice
    // would change this number.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 40001);
    // Event 39999: A = 39999 % 7 - 3 = -2 (logicle 0.109 < 0.3), B = 4
    // (logicle 0.116 < 0.2).
    EXPECT_EQ(table.substr(table.size() - 6), "1\t0\t1\n");
}

// ---------------------------------------------------------------------------
// Refused before anything is written

TEST(StatsGates, UsageErrors) {
    const Hand hand;
    const std::string f = hand.file;
    const std::string s = hand.strategy;
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--gates", s, "--parameter", "2", f}, "--gates cannot be combined with --parameter or --gate"},
        {{"--gate", "0:9,0:9", "--gates", s, f}, "--gates cannot be combined with --parameter or --gate"},
        {{"--gates", s, "--gates=" + s, f}, "--gates given twice"},
        {{"--gates=", f}, "--gates needs a STRATEGY file"},
        {{"--measure", "X", f}, "--measure needs --gates"},
        {{"--gates", s, "--measure", "", f}, "--measure needs a parameter NAME or number"},
        {{"--events", hand.dir.file("e.tsv"), f}, "--events needs --gates"},
        {{"--gates", s, "--events", hand.dir.file("e.tsv"), "--events", hand.dir.file("e.tsv"), f},
         "--events given twice"},
        {{"--gates", s, "--events", hand.dir.file("e.tsv"), f, f},
         "--events takes exactly one FILE (after --files-from and --shard)"},
        {{"--gates", s, "--events", hand.dir.file("e.tsv"), "--shard", "1/2", f},
         "--events takes exactly one FILE (after --files-from and --shard)"},
        {{"--gates", s, "--measure", "A\nB", "--shard", "1/1", "--output", hand.dir.file("o.csv"), f},
         "a file name or option holds a line feed, which a shard record cannot hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome run = stats(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "orvalent-stats: " + c.message + "\n" + statsUsage());
    }
    // The cases above name these two paths as outputs, so their absence shows that the refusal
    // came before either was opened.
    EXPECT_FALSE(fs::exists(hand.dir.file("e.tsv")));
    EXPECT_FALSE(fs::exists(hand.dir.file("o.csv")));
}

// Unlike a usage error, a refused strategy prints its message without the usage text. Each case
// holds a single defect, so the message can come from nothing else.
TEST(StatsGates, ARefusedDocumentNamesItsElementAndNothingIsWritten) {
    const test::TempDir dir;
    const std::string file = dir.file("f.fcs");
    writeFloats(file, {"X"}, {{1}});
    const std::string x = dimension("X", "gating:min=\"0\"");
    // The circle is the shortest possible, a gate that refers to itself. In the logicle case W = 3
    // exceeds half of M = 4.5, that is 2.25, which the transformation does not allow. The XML case
    // leaves the root element unclosed. A decimal comma is refused and not read as 1.
    const struct {
        const char* label;
        std::string text;
        std::string message;
    } cases[] = {
        {"parent", document(rectangle("A", x, "B")), "gating:RectangleGate A: gating:parent_id B is not defined"},
        {"unknown gate", document("<gating:SpiralGate gating:id=\"S\"/>"), "gating:SpiralGate S is not understood"},
        {"number", document(rectangle("A", dimension("X", "gating:min=\"1,5\""))),
         "gating:RectangleGate A: gating:dimension gating:min \"1,5\" is not a number"},
        {"circle",
         document("<gating:BooleanGate gating:id=\"X\"><gating:not><gating:gateReference gating:ref=\"X\"/>"
                  "</gating:not></gating:BooleanGate>"),
         "gating:BooleanGate X depends on itself (a circle of parents or gate references)"},
        {"logicle",
         document(R"(<transforms:transformation transforms:id="L"><transforms:logicle transforms:T="1000"
             transforms:W="3" transforms:M="4.5" transforms:A="0"/></transforms:transformation>)"),
         "transforms:transformation L: transforms:logicle parameters T=1000, W=3, M=4.5, A=0 are outside the "
         "allowed ranges"},
        {"XML", "<gating:Gating-ML " + kNamespaces + ">", "it is not well-formed XML"},
    };
    const std::string strategy = dir.file("s.xml");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::writeBytes(strategy, c.text);
        // Both output options are given so that the checks at the end cover the result file as
        // well as the table of events.
        const Outcome run = stats({"--gates", strategy, "--output", dir.file("o.csv"), "--events",
                                   dir.file("e.tsv"), file});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "orvalent-stats: gating strategy " + strategy + " is refused: " + c.message + "\n");
    }
    const Outcome missing = stats({"--gates", dir.file("none.xml"), "--output", dir.file("o.csv"), file});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
              "orvalent-stats: cannot read gating strategy " + dir.file("none.xml") + ": No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir.file("o.csv")));
    EXPECT_FALSE(fs::exists(dir.file("e.tsv")));
}

// ---------------------------------------------------------------------------
// The numbers as printed

TEST(StatsGates, PercentsAndMeasuresPrintedAsTheCLibraryInTheCLocale) {
    // The ties exist only if the multiplication by 100 comes first: 100 / 3200 is exactly 0.03125
    // in binary, while 1 / 3200 is not exact and could tip the rounding either way. A parent count
    // of 0 gives empty text instead of a division.
    const struct {
        std::int64_t count;
        std::int64_t of;
        const char* text;
    } percents[] = {
        // 1/32 and 3/32 are ties at the fifth decimal: rounded to even.
        {1, 3, "33.3333"},   {2, 3, "66.6667"},      {1, 8, "12.5000"},  {1, 3200, "0.0312"}, {3, 3200, "0.0938"},
        {1, 160000, "0.0006"}, {1, 1600000, "0.0001"}, {0, 5, "0.0000"}, {5, 5, "100.0000"},  {3, 0, ""}};
    for (const auto& p : percents)
        EXPECT_EQ(percentText(p.count, p.of), p.text) << p.count << "/" << p.of;
    // A missing value gives empty text, which keeps it apart from a true 0. The sign is dropped
    // for zero and for nan, where the C library might print it, but kept for infinity. Six
    // significant digits switch to an exponent at a million, so 100000 stays plain, and the
    // smallest subnormal number still prints as nonzero.
    const struct {
        std::optional<double> value;
        const char* text;
    } measures[] = {{std::nullopt, ""},
                    {0.0, "0"},
                    {-0.0, "0"},
                    {std::nan(""), "nan"},
                    {-std::nan(""), "nan"},
                    {HUGE_VAL, "inf"},
                    {-HUGE_VAL, "-inf"},
                    {1234567.0, "1.23457e+06"},
                    {0.0001234567, "0.000123457"},
                    {-2.5, "-2.5"},
                    {100000.0, "100000"},
                    {5e-324, "4.94066e-324"}};
    for (const auto& m : measures)
        EXPECT_EQ(measureText(m.value), m.text) << m.text;
}

} // namespace
} // namespace orv
