// orvalent-stats: its rows against the series run's table, its CSV and TSV,
// its command line and its exit status.

#include "app/form2.h"
#include "app/stats.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/memory_limit.h"
#include "support/session_fixtures.h"
#include "support/special_files.h"
#include "support/stats_run.h"
#include "support/text_files.h"
#include "text/format.h"
#include "ui/scripted_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace orv {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// std::getline drops the line feed and gives no extra line after a final one, so "a\nb\n" gives
// two lines, while "a\n\n" gives "a" and an empty line. Tests that count lines back from the end
// of a log rely on that last empty line being kept.
Lines splitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Splits at every separator and knows nothing of quotes, so it only suits rows whose file names
// hold no comma. An empty line gives no fields at all.
Lines splitFields(const std::string& line, char separator) {
    Lines fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    // std::getline stops at the end of the text and gives nothing for the empty field behind a
    // last separator. Without this step "a,b," would give two fields instead of three, and a row
    // with an empty error column would come out one field short.
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

// Keeps everything written to it in one string, in the order of the calls, so a test can compare
// the whole output of runStats without a file or a stream.
class StringSink final : public RowSink {
public:
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

using Outcome = test::StatsOutcome;
using test::stats;

// Wraps the text in single quotes, inside which the shell takes every byte as it stands. A single
// quote cannot appear there, so each one closes the string, adds an escaped quote and opens the
// string again: a'b becomes 'a'\''b'.
std::string quoted(const std::string& text) {
    std::string shell = "'";
    shell += test::replaceAll(text, "'", "'\\''");
    shell += '\'';
    return shell;
}

// The real program through the shell; stdout and stderr into files.
Outcome statsProcess(const std::vector<std::string>& arguments, const fs::path& dir, const std::string& redirect = "") {
    std::string command = ORVALENT_STATS_PROGRAM;
    // Appended a piece at a time: GCC 12 at -O3 warns falsely about
    // overlapping copies in " " + string.
    for (const auto& argument : arguments) {
        command += ' ';
        command += quoted(argument);
    }
    const fs::path out = dir / "process.out";
    const fs::path err = dir / "process.err";
    command += " 2>";
    command += quoted(err.string());
    // Without a redirect stdout goes to process.out. A redirect from the caller is added as raw
    // shell text, not quoted, since quoting would turn ">/dev/full" into one more argument instead
    // of an operator.
    command += redirect.empty() ? " >" : " ";
    command += redirect.empty() ? quoted(out.string()) : redirect;
    const int raw = std::system(command.c_str());
    Outcome run;
    // std::system returns a wait status, which holds an exit code only after a normal exit.
    // Otherwise the status becomes -1, which no exit code can equal, so a crash cannot pass for an
    // expected status.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = test::readBytes(out);
    run.err = test::readBytes(err);
    // A later call with its own redirect writes no process.out, and without this removal it would
    // read the rows of the run before it. process.err needs no such step, as the shell empties it
    // on each call.
    fs::remove(out);
    return run;
}

// googletest builds a new object for each test, so each test gets its own set of session files in
// dir_. Tests may add, overwrite and leave files there, since the whole folder goes in TearDown.
class StatsTest : public testing::Test {
protected:
    void TearDown() override { fs::remove_all(dir_); }
    // Only joins the names. The file need not exist, and several tests use it for paths that must
    // be missing.
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_ = makeSessionFixtures();
};

// ---------------------------------------------------------------------------
// The numbers are the series run's, digit for digit.

struct SeriesCase {
    const char* what;
    const char* first;  // the file picked for the run
    int end;            // series numbers 1..end
    const char* parameter;
    bool dragGate;      // drag a gate over the high cluster before the run
};

// Each case measures the same files twice, once through the window's series run and once through
// runStats, and compares the figures as text. A difference in rounding or in the number of
// decimals therefore fails just as a wrong value does.
TEST_F(StatsTest, RowsCarryTheSeriesRunsNumbers) {
    // Files whose mode is not list mode keep their statistics in channels.
    for (const char* name : {"m001.bin", "m002.bin"}) {
        test::FcsFile notList;
        notList.mode = "C";
        // The fourth character of the name tells the two files apart, '1' taking seed 7 and '2'
        // seed 8, so the series covers two different samples and a row measured on the wrong file
        // shows.
        notList.events = test::sampleEvents(1500, 5, 1024, name[3] == '1' ? 7U : 8U);
        test::writeFcs(file(name), notList);
    }
    const SeriesCase cases[] = {
        {"two-byte files, parameter 1", "run001.bin", 3, "1", false},
        {"two-byte files, parameter 4, dragged gate", "run001.bin", 3, "4", true},
        {"one- and two-byte files mixed", "series/s001.bin", 3, "2", false},
        {"not list mode", "m001.bin", 2, "3", false},
        {"simple and standard files mixed", "mixed/m001.bin", 5, "2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream report;
        ScriptedPlatform platform(report);
        TForm2 form(platform, "orvalent");
        if (c.dragGate) {
            // A file is opened with Button1 before the drag. Cases without a drag leave the form's
            // gate as it starts, and the form is built anew for each case, so no gate carries over
            // from one case to the next.
            platform.queueOpen(file("run001.bin"));
            form.click("Button1");
            // Parameter 1 from 551 to 899, parameter 2 from 598 to 899.
            form.mouseDown(MouseButton::Left, 0, 211, 39);
            form.mouseMove(0, 317, 148);
            form.mouseUp(MouseButton::Left, 0, 317, 148);
        }
        const TSampleStore& store = form.store();
        // store refers to the form's live data, so the four channels are copied here, before the
        // series run. What the run does to the store afterwards cannot change the gate handed to
        // runStats.
        const StatsGate gate{store.gateX1, store.gateX2, store.gateY1, store.gateY2};
        // The queue must be filled before the click, in the order in which the run asks: the file,
        // the first series number, the last one, then the parameter.
        platform.queueOpen(file(c.first));
        platform.queueAnswer("1");
        platform.queueAnswer(std::to_string(c.end));
        platform.queueAnswer(c.parameter);
        form.click("Button8");
        ASSERT_EQ(report.str().find("ERROR"), std::string::npos) << report.str();

        const Lines log = splitLines(form.Memo1.text());
        Lines table;
        // Finds the line of 48 equals signs above the table, steps past it and takes lines up to
        // the first empty one or the end of the log. If the rule is absent the table stays empty,
        // and the size check below fails instead of the loop reading past the end.
        for (auto rule = std::find(log.begin(), log.end(), "       " + std::string(48, '='));
             rule != log.end() && ++rule != log.end() && !rule->empty();)
            table.push_back(*rule);
        ASSERT_EQ(table.size(), static_cast<std::size_t>(c.end));

        StatsOptions options;
        options.parameter.number = std::stoi(c.parameter);
        if (c.dragGate)
            options.gate = gate;
        // "001.bin" has seven characters, so "series/s001.bin" leaves "series/s", to which "00",
        // the number and ".bin" are added again. This holds for series numbers of one digit, as in
        // the cases above.
        const std::string prefix = file(c.first).substr(0, file(c.first).size() - 7);
        for (int n = 1; n <= c.end; ++n)
            options.files.push_back(prefix + "00" + std::to_string(n) + ".bin");
        StringSink sink;
        EXPECT_EQ(runStats(options, sink), 0);
        const Lines rows = splitLines(sink.text);
        ASSERT_EQ(rows.size(), table.size() + 1);
        for (std::size_t i = 0; i < table.size(); ++i) {
            std::istringstream line(table[i]);
            std::string number, mean, mode, median, total;
            line >> number >> mean >> mode >> median >> total;
            // rows[0] is the header, so line i of the window's table belongs to row i + 1.
            const Lines fields = splitFields(rows[i + 1], ',');
            ASSERT_EQ(fields.size(), 9U) << rows[i + 1];
            EXPECT_EQ(fields[0], options.files[i]);
            // Fields 4 to 8 are mean, mode, median, total and error. The expected empty string at
            // the end makes the comparison also prove that the file was measured without an error.
            EXPECT_EQ(Lines(fields.begin() + 4, fields.end()), (Lines{mean, mode, median, total, ""}))
                << table[i] << "\n"
                << rows[i + 1];
        }
    }
}

TEST_F(StatsTest, ReportsTheSizesOfEachFile) {
    StatsOptions options;
    options.files = {file("run002.bin"), file("b8run001.bin")};
    StringSink sink;
    EXPECT_EQ(runStats(options, sink), 0);
    const Lines rows = splitLines(sink.text);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0], "file,events,parameters,channels,mean,mode,median,total,error");
    // Cuts out columns 1 to 3, the events, parameters and channels. The statistics are left aside
    // here, as the comparison with the series run covers them.
    const auto sizes = [](const std::string& row) {
        const Lines fields = splitFields(row, ',');
        return Lines(fields.begin() + 1, fields.begin() + 4);
    };
    EXPECT_EQ(sizes(rows[1]), (Lines{"1500", "5", "1024"}));
    EXPECT_EQ(sizes(rows[2]), (Lines{"2000", "5", "256"}));
}

// ---------------------------------------------------------------------------
// Failing files.

TEST_F(StatsTest, AFailingFileGetsItsMessageAndTheOthersStillCount) {
    // The good file is measured alone first. Later it comes last in a list behind three failing
    // files, and its row must be the same text, so anything a failure leaves behind shows as a
    // difference.
    const std::string good = file("run002.bin");
    StringSink alone;
    StatsOptions options;
    options.files = {good};
    ASSERT_EQ(runStats(options, alone), 0);
    const std::string goodRow = splitLines(alone.text).at(1);

    // t002.bin is read but has no event inside the default gate.
    options.files = {file("run001.bin"), file("missing.bin"), file("series/t002.bin"), file("none/x.bin"), good};
    StringSink sink;
    // One failing file is enough for status 1, yet the run goes on and writes a row for each file
    // in the order given.
    EXPECT_EQ(runStats(options, sink), 1);
    const Lines rows = splitLines(sink.text);
    ASSERT_EQ(rows.size(), 6U);
    // Eight commas, because a file that cannot be opened leaves all seven columns between its name
    // and the message empty. The row for t002.bin below keeps its three sizes, since that file was
    // read and only its statistics failed.
    EXPECT_EQ(rows[2], file("missing.bin") + ",,,,,,,,File not found.");
    EXPECT_EQ(rows[3], file("series/t002.bin") + ",2000,5,1024,,,,,Invalid floating point operation.");
    EXPECT_EQ(rows[4], file("none/x.bin") + ",,,,,,,,Invalid filename.");
    // What the failures left in the store does not reach the next file.
    EXPECT_EQ(rows[5], goodRow);
}

TEST_F(StatsTest, AParameterTheFileLacksIsAnErrorNotAnEarlierFilesColumn) {
    // A file of six parameters first fills column 6; the five-parameter file
    // after it must not be measured on what is left there.
    test::FcsFile six;
    six.parameters = 6;
    six.events = test::sampleEvents(1000, 6, 1024, 5);
    test::writeFcs(file("six.bin"), six);
    StatsOptions options;
    options.parameter.number = 6;
    options.files = {file("six.bin"), file("run001.bin")};
    StringSink sink;
    EXPECT_EQ(runStats(options, sink), 1);
    const Lines rows = splitLines(sink.text);
    ASSERT_EQ(rows.size(), 3U);
    // An empty error field shows that column 6 of the first file was really measured. Otherwise
    // the second file would have no left-over values to be kept away from, and the next check
    // would prove nothing.
    EXPECT_EQ(splitFields(rows[1], ',').at(8), "");
    EXPECT_EQ(rows[2], file("run001.bin") + ",2000,5,1024,,,,,Parameter 6 is out of range (1 to 5)");
}

// ---------------------------------------------------------------------------
// CSV and TSV.

TEST_F(StatsTest, FieldsAreQuotedOrEscapedAsTheFormatNeeds) {
    // The expected field starts after the folder, so the opening quote of a quoted field is
    // missing from the table and is put in front of the folder further down. The closing quote is
    // part of the table's text.
    const struct {
        const char* name;
        bool tsv;
        const char* field; // the file's field as written, after the folder
    } cases[] = {
        {"plain.bin", false, "plain.bin"},
        {"a,\"b\".bin", false, "a,\"\"b\"\".bin\""},
        {"line\nbreak.bin", false, "line\nbreak.bin\""},
        {"tab\there.bin", false, "tab\there.bin"},
        {"a,\"b\".bin", true, "a,\"b\".bin"},
        {"tab\there.bin", true, "tab\\there.bin"},
        {"line\nbreak\r.bin", true, "line\\nbreak\\r.bin"},
        {"back\\slash.bin", true, "back\\\\slash.bin"},
    };
    const std::string folder = dir_.string() + "/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two of the names appear once for CSV and once for TSV. Without overwrite_existing the
        // second copy to the same name would throw.
        fs::copy_file(file("run001.bin"), file(c.name), fs::copy_options::overwrite_existing);
        StatsOptions options;
        options.tsv = c.tsv;
        options.files = {file(c.name)};
        StringSink sink;
        ASSERT_EQ(runStats(options, sink), 0);
        const std::string header = c.tsv ? "file\tevents\tparameters\tchannels\tmean\tmode\tmedian\ttotal\terror\n"
                                         : "file,events,parameters,channels,mean,mode,median,total,error\n";
        ASSERT_EQ(sink.text.substr(0, header.size()), header);
        const std::string row = sink.text.substr(header.size());
        // In CSV only a comma, a quote or a line feed in the name calls for quotes, and a tab does
        // not. TSV never quotes: it writes tab, line feed, carriage return and backslash as
        // backslash escapes and leaves quotes as they are.
        const bool quoted = !c.tsv && std::string(c.name).find_first_of(",\"\n") != std::string::npos;
        // The event count behind the separator proves that the field ended where it should. For
        // the name a,"b".bin the CSV row must start with a quote, the folder, a,""b"".bin, a
        // closing quote and then ,2000.
        const std::string expected = (quoted ? "\"" : "") + folder + c.field + (c.tsv ? "\t" : ",") + "2000";
        EXPECT_EQ(row.substr(0, expected.size()), expected) << row;
        // One line a row, whatever the name holds, in TSV; LF line ends.
        if (c.tsv) {
            EXPECT_EQ(splitLines(sink.text).size(), 2U);
        }
        // No CSV name in the table holds a carriage return and TSV escapes it, so one found here
        // could only come from the line end.
        EXPECT_EQ(row.find('\r'), std::string::npos);
    }
}

TEST_F(StatsTest, NumbersHaveThreeDecimalsAndNoPadding) {
    StatsOptions options;
    options.files = {file("run001.bin")};
    StringSink sink;
    ASSERT_EQ(runStats(options, sink), 0);
    const Lines fields = splitFields(splitLines(sink.text).at(1), ',');
    // Columns 4 to 6 are mean, mode and median. The total in column 7 is a count and has no
    // decimals, so it is left out.
    for (int i = 4; i <= 6; ++i) {
        SCOPED_TRACE(i);
        const std::string& number = fields.at(static_cast<std::size_t>(i));
        // The shortest valid number is a digit, the point and three decimals, such as 1.000. The
        // check also keeps the index size() - 4 below from running under zero.
        ASSERT_GE(number.size(), 5U);
        EXPECT_NE(number.front(), ' ');
        EXPECT_EQ(number[number.size() - 4], '.');
        // Digits and the point are all that is allowed, which also rules out a sign, an exponent
        // and blanks at the end.
        EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// The command line.

TEST(StatsArguments, UsageErrorsNameTheReason) {
    // Several values lie one step outside what is accepted: 0 and 21 for a parameter, 1025 for the
    // jobs, and 2147483648 for a gate channel, which is one more than a signed 32-bit number can
    // hold. The accepted ends are covered by AcceptedForms.
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{}, "no FILE or --files-from given"},
        {{"--tsv"}, "no FILE or --files-from given"},
        {{"--bogus", "a.bin"}, "unknown option: --bogus"},
        {{"-p", "1", "a.bin"}, "unknown option: -p"},
        {{"a.bin", "--parameter"}, "--parameter needs a value"},
        {{"--output"}, "--output needs a value"},
        {{"--parameter", "0", "a.bin"}, "bad parameter: 0 (a whole number from 1 to 20, or a name)"},
        {{"--parameter", "21", "a.bin"}, "bad parameter: 21 (a whole number from 1 to 20, or a name)"},
        {{"--parameter", "-3", "a.bin"}, "bad parameter: -3 (a whole number from 1 to 20, or a name)"},
        {{"--parameter", "99999999999", "a.bin"},
         "bad parameter: 99999999999 (a whole number from 1 to 20, or a name)"},
        {{"--parameter=", "a.bin"}, "--parameter needs a number or a name"},
        {{"--parameter", "1", "--parameter", "2", "a.bin"}, "--parameter given twice"},
        {{"--parameter", "FSC-A", "--parameter", "2", "a.bin"}, "--parameter given twice"},
        {{"--jobs", "-1", "a.bin"}, "bad jobs: -1 (a whole number from 0 to 1024, 0 for one per processor)"},
        {{"--jobs", "1025", "a.bin"},
         "bad jobs: 1025 (a whole number from 0 to 1024, 0 for one per "
         "processor)"},
        {{"--jobs=two", "a.bin"},
         "bad jobs: two (a whole number from 0 to 1024, 0 for one per "
         "processor)"},
        {{"--jobs", "2", "--jobs", "2", "a.bin"}, "--jobs given twice"},
        {{"a.bin", "--jobs"}, "--jobs needs a value"},
        {{"--gate", "0:10", "a.bin"}, "bad gate: 0:10 (expected X1:X2,Y1:Y2)"},
        {{"--gate", "0-10,0:5", "a.bin"}, "bad gate: 0-10,0:5 (expected X1:X2,Y1:Y2)"},
        {{"--gate", "0:10,0:x", "a.bin"}, "bad gate: 0:10,0:x (channels are whole numbers in 32 bits)"},
        {{"--gate", "0:2147483648,0:5", "a.bin"},
         "bad gate: 0:2147483648,0:5 (channels are whole numbers in 32 bits)"},
        {{"--gate", ":5,0:5", "a.bin"}, "bad gate: :5,0:5 (channels are whole numbers in 32 bits)"},
        {{"--gate", "10:0,0:5", "a.bin"}, "bad gate: 10:0,0:5 (a range's low end lies above its high end)"},
        {{"--gate", "0:5,0:5", "--gate", "0:5,0:5", "a.bin"}, "--gate given twice"},
        {{"--tsv=yes", "a.bin"}, "--tsv takes no value"},
        {{"--tsv", "--tsv", "a.bin"}, "--tsv given twice"},
        {{"--no-compensation=yes", "a.bin"}, "--no-compensation takes no value"},
        {{"--no-compensation", "a.bin", "--no-compensation"}, "--no-compensation given twice"},
        {{"--output=", "a.bin"}, "--output needs a file name"},
        {{"--output", "x.csv", "--output", "y.csv", "a.bin"}, "--output given twice"},
    };
    for (const auto& c : cases) {
        const Outcome run = stats(c.arguments);
        // Status 2 means that the command line itself was refused. It stays apart from status 1,
        // which stands for a run in which a file or the output failed, so a calling script can
        // tell them apart.
        EXPECT_EQ(run.status, 2) << c.reason;
        EXPECT_EQ(run.out, "") << c.reason;
        EXPECT_EQ(run.err, std::string("orvalent-stats: ") + c.reason + "\n" + statsUsage());
    }
}

TEST(StatsArguments, AcceptedForms) {
    // Options may stand between the files, and a lone "-" counts as a file name. After "--"
    // nothing is an option any more, so "--output" and the empty string end up in the file list
    // and outputPath stays empty.
    const StatsOptions options = parseStatsArguments({"--gate=-5:2147483647,-2147483648:0", "a.bin", "--parameter=20",
                                                      "--jobs=0", "-", "--tsv", "--", "--output", ""});
    EXPECT_EQ(options.parameter.number, 20);
    EXPECT_EQ(options.parameter.name, "");
    EXPECT_EQ(options.jobs, 0);
    ASSERT_TRUE(options.gate.has_value());
    EXPECT_EQ(options.gate->x1, -5);
    EXPECT_EQ(options.gate->x2, 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign is
    // applied only after the literal has been given its type.
    EXPECT_EQ(options.gate->y1, -2147483647 - 1);
    EXPECT_EQ(options.gate->y2, 0);
    EXPECT_TRUE(options.tsv);
    EXPECT_EQ(options.outputPath, "");
    EXPECT_EQ(options.files, (std::vector<std::string>{"a.bin", "-", "--output", ""}));

    // The defaults: parameter 1 by number, one job, no gate and CSV. Here the value of --output
    // stands as its own argument, whereas the list above uses the form with an equals sign.
    const StatsOptions defaults = parseStatsArguments({"--output", "o.csv", "b.bin"});
    EXPECT_EQ(defaults.parameter.number, 1);
    EXPECT_EQ(defaults.parameter.name, "");
    EXPECT_EQ(defaults.jobs, 1);
    EXPECT_FALSE(defaults.gate.has_value());
    EXPECT_FALSE(defaults.tsv);
    EXPECT_EQ(defaults.outputPath, "o.csv");
}

TEST(StatsArguments, AValueThatIsNoWholeNumberNamesAParameter) {
    // A value counts as a number only when it is made of digits, with or without a minus in front.
    // A plus, a blank, a point or a letter makes it a name, and so does a minus alone, while -3 is
    // refused as a number out of range.
    for (const char* value : {"FSC-A", "1.5", "$A", " 2", "+3", "2a", "CD4 FITC", "-"}) {
        SCOPED_TRACE(value);
        const StatsOptions options = parseStatsArguments({"--parameter", value, "a.bin"});
        EXPECT_EQ(options.parameter.name, value);
    }
    // Leading zeros do not turn a number into a name: 007 is parameter 7.
    EXPECT_EQ(parseStatsArguments({"--parameter", "007", "a.bin"}).parameter.number, 7);
    EXPECT_EQ(parseStatsArguments({"--parameter", "007", "a.bin"}).parameter.name, "");
}

TEST(StatsArguments, HelpAndVersionGoToStandardOutput) {
    const Outcome version = stats({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "orvalent-stats 10.0\n");
    EXPECT_EQ(version.err, "");

    // Help is answered with status 0 although an unknown option follows it, so the arguments
    // behind --help must not be able to turn the answer into a usage error.
    const Outcome help = stats({"a.bin", "--help", "--bogus"});
    EXPECT_EQ(help.status, 0);
    // Only the start is compared, which lets the help go on after the usage text that error
    // messages print.
    EXPECT_EQ(help.out.substr(0, statsUsage().size()), statsUsage());
    EXPECT_EQ(help.err, "");
}

// ---------------------------------------------------------------------------
// Output file and progress.

TEST_F(StatsTest, OutputFileHoldsWhatStandardOutputWouldShow) {
    const Outcome toStdout = stats({file("run001.bin"), file("run003.bin")});
    ASSERT_EQ(toStdout.status, 0);
    // The old content shows that the file is replaced and not appended to.
    test::writeBytes(file("out.csv"), "old");
    const Outcome toFile = stats({"--output", file("out.csv"), file("run001.bin"), file("run003.bin")});
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(test::readBytes(file("out.csv")), toStdout.out);

    // A usage error writes nothing anywhere.
    EXPECT_EQ(stats({"--output", file("out.csv"), "--bogus", file("run001.bin")}).status, 2);
    EXPECT_EQ(test::readBytes(file("out.csv")), toStdout.out);

    const Outcome refused = stats({"--output", file("none/out.csv"), file("run001.bin")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "orvalent-stats: Cannot create file \"" + file("none/out.csv") +
                               "\". No such file or directory.\n");
    // A missing folder is an error of the output and must not be created on the way.
    EXPECT_FALSE(fs::exists(file("none")));
}

TEST_F(StatsTest, ProgressOnlyForManyFilesOnATerminalBesideTheRows) {
    // 201 names is one more than the number up to which no progress is shown. One missing file
    // repeated is enough, since a file that fails counts as done as well, and it is also why each
    // run ends with status 1.
    const std::vector<std::string> files(201, file("missing.bin"));
    const struct {
        bool outTerminal;
        bool errTerminal;
        bool toFile;
        bool progress;
    } cases[] = {
        {false, true, false, true},
        {true, true, true, true},
        {true, true, false, false}, // the rows themselves show on the terminal
        {false, false, false, false},
        {true, false, true, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = files;
        if (c.toFile)
            arguments.insert(arguments.begin(), {"--output", file("progress.csv")});
        const Outcome run = stats(arguments, {c.outTerminal, c.errTerminal});
        EXPECT_EQ(run.status, 1);
        // Progress needs stderr on a terminal and the rows somewhere else, either in a file or on
        // a stdout that is no terminal. Otherwise the two would overwrite each other on the
        // screen.
        if (c.progress) {
            // The 34 characters are the first message and the start of the second. The carriage
            // return between them shows that the line is rewritten in place, and only the last
            // message ends in a line feed.
            EXPECT_EQ(run.err.substr(0, 34), "\rorvalent-stats: 1 of 201 files\ror") << run.err;
            const std::string last = "\rorvalent-stats: 201 of 201 files\n";
            EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last);
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
    // Up to 200 files nothing is shown.
    const Outcome few = stats(std::vector<std::string>(200, file("missing.bin")), {false, true});
    EXPECT_EQ(few.err, "");
}

// ---------------------------------------------------------------------------
// The real program.

TEST_F(StatsTest, ProgramExitStatus) {
    const fs::path out = dir_ / "process.out";
    const struct {
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {{file("run001.bin"), file("run002.bin")}, 0},
        {{file("run001.bin"), file("missing.bin"), file("run002.bin")}, 1},
        {{"--parameter", "2", file("series/t002.bin")}, 1},
        {{}, 2},
        {{"--bogus", file("run001.bin")}, 2},
        {{"--gate", "1:2", file("run001.bin")}, 2},
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{"--output", "/dev/full", file("run001.bin")}, 1},
    };
    // Each command line runs as a real process and again inside the test, and both must give the
    // same bytes. The tests that call stats() alone lean on this agreement.
    for (const auto& c : cases) {
        const Outcome run = statsProcess(c.arguments, dir_);
        const Outcome library = stats(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, library.out);
        EXPECT_EQ(run.err, library.err);
    }
    // /dev/full refuses every write for lack of space. The rows are lost with the redirect, so the
    // exit status and the message are what is left to show that the failure was noticed.
    const Outcome full = statsProcess({file("run001.bin")}, dir_, ">/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "orvalent-stats: Stream write error.\n");
}

TEST_F(StatsTest, ProgramGateTakesParameterOneThenParameterTwo) {
    // The series run under a gate dragged in the window, against the gate
    // given on the command line with the same channel ranges.
    std::ostringstream report;
    ScriptedPlatform platform(report);
    TForm2 form(platform, "orvalent");
    platform.queueOpen(file("run001.bin"));
    form.click("Button1");
    form.mouseDown(MouseButton::Left, 0, 211, 39);
    form.mouseMove(0, 317, 148);
    form.mouseUp(MouseButton::Left, 0, 317, 148);
    const TSampleStore& store = form.store();
    // The command line further down uses these four numbers as written. If the drag gave other
    // channels the comparison would fail for a reason that has nothing to do with the program, so
    // the test stops here.
    ASSERT_EQ(std::vector<int>({store.gateX1, store.gateX2, store.gateY1, store.gateY2}),
              std::vector<int>({551, 899, 598, 899}));
    platform.queueOpen(file("run001.bin"));
    // The series numbers 1 to 3, then parameter 3. Only the row of the third file is used below.
    for (const char* answer : {"1", "3", "3"})
        platform.queueAnswer(answer);
    form.click("Button8");
    const Lines log = splitLines(form.Memo1.text());
    // Guards the index size() - 2, which must reach a table row.
    ASSERT_GE(log.size(), 4U);
    std::istringstream line(log[log.size() - 2]); // run003.bin, then the closing empty line
    std::string number, mean, mode, median, total;
    line >> number >> mean >> mode >> median >> total;
    ASSERT_EQ(number, "3");

    const Outcome run = statsProcess({"--tsv", "--parameter", "3", "--gate", "551:899,598:899", file("run003.bin")}, dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    // The last tab stands before the empty error column. The figures are taken over from the
    // window's table as text, so nothing is rounded a second time.
    EXPECT_EQ(splitLines(run.out).at(1), file("run003.bin") + "\t2500\t5\t1024\t" + mean + "\t" + mode + "\t" + median +
                                             "\t" + total + "\t");
    // The ranges the other way round measure a different rectangle.
    const Outcome swapped = statsProcess({"--tsv", "--parameter", "3", "--gate", "598:899,551:899", file("run003.bin")}, dir_);
    // Parameter 1 takes the first range and parameter 2 the second. Without this check a program
    // that mixed them up could still pass on a sample where both rectangles give the same numbers.
    EXPECT_NE(splitLines(swapped.out).at(1), splitLines(run.out).at(1));
}

// ---------------------------------------------------------------------------
// Parameters by name.

std::vector<std::vector<std::uint64_t>> integerEvents(int count, int parameters, std::uint32_t seed) {
    std::vector<std::vector<std::uint64_t>> out;
    // Copies the sample into the unsigned values that the standard writer takes. A negative value
    // would wrap to a huge one, so this suits samples that start at 0.
    for (const auto& event : test::sampleEvents(count, parameters, 1024, seed))
        out.emplace_back(event.begin(), event.end());
    return out;
}

// One file layout, its keywords and the name looked for, with either the parameter expected or the
// error text. errorField is used only when picked is 0.
struct NameCase {
    const char* label;
    bool simpleReading; // the older analysers' layout, else a three-parameter
                        // FCS3.1 file
    test::Keywords keywords;
    std::vector<std::string> supplemental; // moved to a supplemental TEXT
    std::string name;
    int picked;             // the parameter it names; 0 for none
    std::string errorField; // when none, as the CSV row writes it
};

// googletest calls PrintTo to show a parameter in its messages. Without it the struct would be
// printed as raw bytes.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

class StatsNames : public testing::TestWithParam<NameCase> {};

TEST_P(StatsNames, PicksTheParameterTheFileNames) {
    const NameCase& c = GetParam();
    const test::TempDir dir;
    const std::string name = dir.file("named.fcs");
    int parameters = 3;
    // Both ways of reading a file must find names by the same rules, so the cases run through
    // either writer and then share the checks below.
    if (c.simpleReading) {
        test::FcsFile file;
        file.events = test::sampleEvents(2000, 5, 1024, 3);
        file.keywords = c.keywords;
        test::writeFcs(name, file);
        parameters = 5;
    } else {
        test::StandardFcs file;
        file.integers = integerEvents(2000, 3, 3);
        file.keywords = c.keywords;
        file.supplementalKeywords = c.supplemental;
        test::writeStandardFcs(name, file);
    }
    StatsOptions byName;
    byName.parameter.name = c.name;
    byName.files = {name};
    StringSink named;
    const int status = runStats(byName, named);
    const std::string row = splitLines(named.text).at(1);
    // When no parameter has the name, the file has still been read: its sizes stand in the row,
    // the four statistics are empty and the error column names what was asked for.
    if (c.picked == 0) {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(row, name + ",2000," + std::to_string(parameters) + ",1024,,,,," + c.errorField);
        return;
    }
    // The expected row comes from the same file measured by number. No statistics have to be
    // worked out here, and a wrong pick shows as long as the columns differ.
    StatsOptions byNumber = byName;
    byNumber.parameter = {c.picked, ""};
    StringSink numbered;
    EXPECT_EQ(runStats(byNumber, numbered), status);
    EXPECT_EQ(row, splitLines(numbered.text).at(1));
    EXPECT_EQ(status, 0) << row;
}

// Every $PnN is searched before any $PnS, and within each the lowest number wins. With $P1S and
// $P3N both FL1 the answer is 3, and with $P2N and $P3N both FL1 it is 2. Blanks are dropped
// around the file's value but kept in the name asked for, and a control byte in that name shows as
// a question mark in the message.
const NameCase kNameCases[] = {
    {"InPnN", false, {{"$P1N", "FSC-A"}, {"$P2N", "SSC-A"}, {"$P3N", "CD4"}}, {}, "SSC-A", 2, ""},
    {"BlanksAroundTheValueDoNotCount", false, {{"$P3N", "  SSC-A "}}, {}, "SSC-A", 3, ""},
    {"BlanksInTheNameDo", false, {{"$P3N", "SSC-A"}}, {}, " SSC-A", 0, "No parameter named  SSC-A."},
    {"LetterCaseOfTheValueCounts", false, {{"$P2N", "ssc-a"}}, {}, "SSC-A", 0, "No parameter named SSC-A."},
    {"LetterCaseOfTheKeyDoesNot", false, {{"$p2n", "SSC-A"}}, {}, "SSC-A", 2, ""},
    {"OnlyInPnS", false, {{"$P1N", "FSC"}, {"$P3S", "CD4 FITC"}}, {}, "CD4 FITC", 3, ""},
    {"PnNBeforeAnEarlierPnS", false, {{"$P1S", "FL1"}, {"$P3N", "FL1"}}, {}, "FL1", 3, ""},
    {"InNeither", false, {{"$P1N", "FSC"}, {"$P1S", "Forward"}}, {}, "SSC", 0, "No parameter named SSC."},
    {"SharedByTwoTakesTheFirst", false, {{"$P3N", "FL1"}, {"$P2N", "FL1"}}, {}, "FL1", 2, ""},
    {"InSupplementalText", false, {{"$P2N", "SSC-A"}}, {"$P2N"}, "SSC-A", 2, ""},
    // Only parameters 1 to "$PAR" have names; a "$P5N" of a file of three
    // is a stray keyword.
    {"OfAParameterBeyondTheFile", false, {{"$P5N", "Time"}}, {}, "Time", 0, "No parameter named Time."},
    {"WithACommaAndAQuote", false, {{"$P2N", "a,\"b"}}, {}, "a,\"b", 2, ""},
    {"MissingWithACommaAndAQuote", false, {}, {}, "x,\"y", 0, "\"No parameter named x,\"\"y.\""},
    {"MissingWithAControlByte", false, {}, {}, "x\ty", 0, "No parameter named x?y."},
    {"SimpleReadingInPnN", true, {{"$P2N", "SSC-H"}, {"$P2S", "Side"}}, {}, "SSC-H", 2, ""},
    {"SimpleReadingOnlyInPnS", true, {{"$P4S", "CD8 PE"}}, {}, "CD8 PE", 4, ""},
    {"SimpleReadingInNeither", true, {{"$P2N", "SSC-H"}}, {}, "FL9", 0, "No parameter named FL9."},
};

// The label becomes part of the test's name, so labels must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StatsNames, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& param) { return std::string(param.param.label); });

// ---------------------------------------------------------------------------
// A row depends on its file alone: what an earlier file left in the store
// must not reach it, so that the order of the files and the number of jobs
// change nothing.

struct AfterCase {
    // A plain function pointer is enough because the lambdas in the table capture nothing. One
    // that captured would no longer convert.
    const char* label;
    // Writes the earlier file and the file measured.
    void (*write)(const std::string& before, const std::string& file);
};

void PrintTo(const AfterCase& c, std::ostream* out) { *out << c.label; }

class StatsAfter : public testing::TestWithParam<AfterCase> {};

TEST_P(StatsAfter, AFilesRowIsTheSameAfterAnyOtherFile) {
    const test::TempDir dir;
    const std::string before = dir.file("before.fcs");
    const std::string measured = dir.file("measured.fcs");
    GetParam().write(before, measured);
    StatsOptions options;
    options.files = {measured};
    StringSink alone;
    const int status = runStats(options, alone);
    options.files = {before, measured};
    StringSink after;
    runStats(options, after);
    EXPECT_EQ(splitLines(after.text).at(2), splitLines(alone.text).at(1));
    // Makes sure that the file can be measured at all. Without this check two equal error rows
    // would pass as well.
    EXPECT_EQ(status, 0) << alone.text;
}

const AfterCase kAfterCases[] = {
    // A file without "$MODE" after one not in list mode.
    {"ModeLeftUnsaid",
     [](const std::string& before, const std::string& file) {
         test::FcsFile notList;
         notList.mode = "C";
         notList.events = test::sampleEvents(1000, 5, 1024, 21);
         test::writeFcs(before, notList);
         test::FcsFile unsaid;
         // With the keyword missing, the reader has to fall back on its own default. A mode left
         // over from the earlier file would leave the statistics in channels instead of on the
         // decade scale.
         unsaid.omitKeywords = {"$MODE"};
         unsaid.events = test::sampleEvents(1000, 5, 1024, 22);
         test::writeFcs(file, unsaid);
     }},
    // A file of one parameter, whose gate still tests parameter 2, after
    // one whose parameter 2 lies below every channel.
    {"OneParameterAfterValuesOutsideTheGate",
     [](const std::string& before, const std::string& file) {
         test::StandardFcs negative;
         negative.dataType = 'F';
         negative.parameters = {{"32", "1024", ""}, {"32", "1024", ""}};
         // Parameter 1 runs from 100 to 399 and parameter 2 is always -5. With 1500 events against
         // the 1200 of the next file, the left-over column covers each of its events, so a gate
         // that read it would let none through.
         for (int e = 0; e < 1500; ++e)
             negative.reals.push_back({100.0 + e % 300, -5.0});
         test::writeStandardFcs(before, negative);
         test::StandardFcs one;
         one.parameters = std::vector<test::StandardParameter>(1);
         one.integers = integerEvents(1200, 1, 23);
         test::writeStandardFcs(file, one);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, StatsAfter, testing::ValuesIn(kAfterCases),
                         [](const testing::TestParamInfo<AfterCase>& param) { return std::string(param.param.label); });

// ---------------------------------------------------------------------------
// Files of more events than the store holds.

// Worked out by hand: 50000 events of two parameters (channel = value), in
// two parts of 32000 and 18000. Every fifth event has parameter 2 at 500,
// outside the gate's 0..499; of the others 30000 lie in channel 100 and
// 10000 in channel 300, spread over both parts. Smoothed once, left to
// right, the spike of 30000 becomes 7500 16875 4219 1055 264 66 16 4 1 at
// channels 99 to 107 (16.5 rounds to 16), the one of 10000 becomes 2500
// 5625 1406 352 88 22 6 2 at 299 to 306 (351.5 rounds to 352, 5.5 to 6):
// total 40001, channel sum 2999996 + 3000304 = 6000300, mean 150.00375,
// median 100 (the running count passes 20000.5 there), mode 100. On the
// decade scale 10^(150.00375 / 256) = 3.854 and 10^(100 / 256) = 2.458.
TEST_F(StatsTest, EveryEventOfALargeFileCountsOnce) {
    test::StandardFcs large;
    large.parameters = std::vector<test::StandardParameter>(2);
    // The pattern repeats every five events: three at channel 100, one at 300 and one outside the
    // gate. The first 32000 events therefore bring 19200 and 6400, the rest 10800 and 3600, and a
    // part left out or counted twice changes the total.
    for (int e = 0; e < 50000; ++e) {
        const bool outside = e % 5 == 4;
        large.integers.push_back({e % 5 == 3 ? 300U : 100U, outside ? 500U : 10U});
    }
    test::writeStandardFcs(file("large.fcs"), large);
    const Outcome run = stats({"--gate", "0:1023,0:499", file("large.fcs")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(splitLines(run.out).at(1), file("large.fcs") + ",50000,2,1024,3.854,2.458,2.458,40001,");
}

// The row a window would give if its store held every event: raw counts of
// the default gate, one smoothing sweep, the statistics on the decade scale.
std::string wholeSampleRow(const std::string& name, const test::Events& events, int parameters, int p) {
    std::array<long double, kGridSize> h{};
    for (const auto& event : events) {
        // The default gate spans the whole grid. A file of one parameter has nothing to test on
        // the second axis, so 0 is used, which always lies inside. Values below 0 or beyond the
        // grid drop the event from the count.
        const std::int64_t a = event[0];
        const std::int64_t b = parameters > 1 ? event[1] : 0;
        const std::int64_t v = event[static_cast<std::size_t>(p - 1)];
        if (a >= 0 && a < kGridSize && b >= 0 && b < kGridSize && v >= 0 && v < kGridSize)
            h[static_cast<std::size_t>(v)] += 1;
    }
    // The sweep works in place, so h[k - 1] is already smoothed while h[k + 1] is not. A spike of
    // 30000 at 100 gives 7500 at 99 and then (7500 + 60000 + 0) / 4 = 16875 at 100. A separate
    // target array would give other numbers. The first and last channels are left alone, and
    // halves round to the even number.
    for (std::size_t k = 1; k + 1 < h.size(); ++k)
        h[k] = std::nearbyint((h[k - 1] + 2 * h[k] + h[k + 1]) / 4);
    long double total = 0;
    long double sum = 0;
    for (std::size_t c = 0; c < h.size(); ++c) {
        total += h[c];
        sum += static_cast<long double>(c) * h[c];
    }
    std::size_t median = 0;
    // The condition adds a channel and then tests, so the loop stops at the first channel where
    // the running count reaches half the total. With 7500 at 99 and 16875 at 100 out of 40001,
    // 24375 passes 20000.5 at channel 100. At least one event must have been counted, or the mean
    // divides by zero.
    for (long double running = 0; (running += h[median]) < total / 2;)
        ++median;
    // std::max_element returns the first of equal peaks, so a tie goes to the lowest channel.
    const std::size_t mode = static_cast<std::size_t>(std::max_element(h.begin(), h.end()) - h.begin());
    // 256 channels make one decade: channel 0 is 1, channel 256 is 10, and the 1024 channels span
    // four decades.
    const auto decades = [](long double channel) { return static_cast<double>(std::pow(10.0L, channel / 256)); };
    const auto number = [](double x) {
        // fmtReal pads its text on the left while the rows carry no padding, so the leading blanks
        // are cut off.
        const std::string text = fmtReal(x);
        return text.substr(text.find_first_not_of(' '));
    };
    return name + "," + std::to_string(events.size()) + "," + std::to_string(parameters) + ",1024," +
           number(decades(sum / total)) + "," + number(decades(static_cast<long double>(mode))) + "," +
           number(decades(static_cast<long double>(median))) + "," +
           std::to_string(static_cast<std::int64_t>(total)) + ",";
}

// The size and layout of a file around or above the 32000 events that one load takes.
struct LargeCase {
    const char* label;
    int events;
    int parameters;
    bool simpleLayout; // written as the older analysers write, which the simple reading refuses for its size
};

void PrintTo(const LargeCase& c, std::ostream* out) { *out << c.label; }

class StatsLarge : public testing::TestWithParam<LargeCase> {};

TEST_P(StatsLarge, TheRowIsThatOfTheWholeSample) {
    const LargeCase& c = GetParam();
    const test::TempDir dir;
    const std::string name = dir.file("large.fcs");
    // Values over a range of 2048, so that each reading halves them.
    test::Events events = test::sampleEvents(c.events, c.parameters, 2048, 41);
    if (c.simpleLayout) {
        test::FcsFile file;
        file.parameters = c.parameters;
        file.events = events;
        // Ranges are given for three parameters, so a case with this layout must have exactly
        // three, or the halving below would not fit the others.
        file.keywords = {{"$P1R", "2048"}, {"$P2R", "2048"}, {"$P3R", "2048"}};
        test::writeFcs(name, file);
        // A range of 2048 over 1024 channels halves every value.
        for (auto& event : events)
            for (auto& value : event)
                value = value * 1024 / 2048;
    } else {
        test::StandardFcs file;
        file.parameters =
            std::vector<test::StandardParameter>(static_cast<std::size_t>(c.parameters), {"16", "2048", ""});
        for (auto& event : events) {
            // The raw values must go into the file before the inner loop halves them in place. The
            // other way round the reader would halve them a second time and no row would match.
            file.integers.emplace_back(event.begin(), event.end());
            for (auto& value : event)
                value = value * 1024 / 2048;
        }
        test::writeStandardFcs(name, file);
    }
    // Each parameter gets a run of its own, because a mistake in joining the parts of a file could
    // touch one column and spare the others.
    for (int p = 1; p <= c.parameters; ++p) {
        SCOPED_TRACE(p);
        const Outcome run = stats({"--parameter", std::to_string(p), name});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(splitLines(run.out).at(1), wholeSampleRow(name, events, c.parameters, p));
    }
}

// The sizes sit around the limit of 32000: just full, one event over, two full parts and one of
// 16000, a single column in parts of 32000 and 8000, and the older layout with 1000 left over.
const LargeCase kLargeCases[] = {
    {"AStoresWorth", 32000, 3, false},
    {"OneEventMore", 32001, 3, false},
    {"TwoAndAHalfStores", 80000, 3, false},
    {"OneParameter", 40000, 1, false},
    {"OlderAnalysersLayout", 33000, 3, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, StatsLarge, testing::ValuesIn(kLargeCases),
                         [](const testing::TestParamInfo<LargeCase>& param) { return std::string(param.param.label); });

// A multicolour file of 40000 events with its spillover matrix: each block
// is compensated as one load would be, so the row is that of all the
// compensated events measured at once. FL1 spills a quarter into FL2's
// detector: FL2's channel is floor((o2 - o1 / 4) x 1024 / 2048), below 0
// outside the channels.
TEST(StatsCompensation, EveryBlockIsCompensatedAsOneLoadWouldBe) {
    const test::TempDir dir;
    const std::string name = dir.file("colours.fcs");
    test::Events events = test::sampleEvents(40000, 3, 2048, 47);
    test::StandardFcs file;
    file.parameters = std::vector<test::StandardParameter>(3, {"16", "2048", ""});
    // The matrix follows the two names row by row: FL1 gives 1 to itself and 0.25 to FL2, FL2
    // gives 0 and 1. Only the second parameter changes, by a quarter of the first.
    file.keywords = {{"$P1N", "FL1"}, {"$P2N", "FL2"}, {"$SPILLOVER", "2,FL1,FL2,1,0.25,0,1"}};
    for (auto& event : events) {
        file.integers.emplace_back(event.begin(), event.end());
        // Uses the raw first value, so it must come before that value is halved. Raw values of
        // 1000 and 400 give (400 - 250) / 2 = 75.
        const double fl2 = std::floor((static_cast<double>(event[1]) - static_cast<double>(event[0]) / 4) / 2);
        event[0] /= 2;
        // Any negative channel will do, as wholeSampleRow drops the event. Since the gate tests
        // parameter 2 whichever parameter is measured, such an event is missing from all three
        // rows.
        event[1] = fl2 < 0 ? -1 : static_cast<std::int64_t>(fl2);
        event[2] /= 2;
    }
    test::writeStandardFcs(name, file);
    for (int p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        const Outcome run = stats({"--parameter", std::to_string(p), name});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(splitLines(run.out).at(1), wholeSampleRow(name, events, 3, p));
    }
    // Switched off, FL2 is measured on its raw values, halved.
    test::Events raw = test::sampleEvents(40000, 3, 2048, 47);
    for (auto& event : raw)
        for (auto& value : event)
            value /= 2;
    // The option must work before and after the file name, and must also reach the workers when
    // there is more than one job.
    for (const auto& arguments : {std::vector<std::string>{"--no-compensation", "--parameter", "2", "--jobs", "2", name},
                                  std::vector<std::string>{"--parameter", "2", name, "--no-compensation"}}) {
        const Outcome run = stats(arguments);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(splitLines(run.out).at(1), wholeSampleRow(name, raw, 3, 2));
        // Proves that compensation really changes this sample. If both rows were equal, the option
        // could do nothing and the test would still pass.
        EXPECT_NE(splitLines(run.out).at(1), wholeSampleRow(name, events, 3, 2));
    }
}

// Exactly a store's worth of events is the series run's own business: the
// row is the window's table line.
TEST_F(StatsTest, AFileOfAStoresWorthGivesTheSeriesRunsRow) {
    test::FcsFile full;
    full.events = test::sampleEvents(32000, 5, 1024, 43);
    test::writeFcs(file("full001.bin"), full);
    std::ostringstream report;
    ScriptedPlatform platform(report);
    TForm2 form(platform, "orvalent");
    platform.queueOpen(file("full001.bin"));
    // The first and last series number are both 1, so the series is this one file, measured on
    // parameter 4.
    for (const char* answer : {"1", "1", "4"})
        platform.queueAnswer(answer);
    form.click("Button8");
    const Lines log = splitLines(form.Memo1.text());
    ASSERT_GE(log.size(), 2U);
    // The log ends with an empty line, so the only table row is the one before it. The check on
    // its number stops the test if another line stands there.
    std::istringstream line(log[log.size() - 2]);
    std::string number, mean, mode, median, total;
    line >> number >> mean >> mode >> median >> total;
    ASSERT_EQ(number, "1") << form.Memo1.text();
    const Outcome run = stats({"--parameter", "4", file("full001.bin")});
    EXPECT_EQ(splitLines(run.out).at(1),
              file("full001.bin") + ",32000,5,1024," + mean + "," + mode + "," + median + "," + total + ",");
}

TEST_F(StatsTest, AFileThatIsNoFcsFileKeepsTheLimit) {
    test::FcsFile notFcs;
    notFcs.version = "FCS1.0";
    notFcs.events = test::sampleEvents(40000, 5, 1024, 44);
    test::writeFcs(file("old.bin"), notFcs);
    const Outcome run = stats({file("old.bin")});
    EXPECT_EQ(run.status, 1);
    // The sizes stay empty although the message knows the event count, because the file is refused
    // before it counts as read.
    EXPECT_EQ(splitLines(run.out).at(1),
              file("old.bin") + ",,,,,,,,Too many events (40000); at most 32000 can be loaded.");
}

TEST_F(StatsTest, TheFileAfterALargeOneReadsAsItWouldAlone) {
    test::StandardFcs large;
    large.parameters = std::vector<test::StandardParameter>(6);
    // More events and more parameters than any of the files measured after it, with 6001 events in
    // its last part. Whatever is left in the store therefore covers their rows and columns
    // completely.
    large.integers = integerEvents(70001, 6, 45);
    test::writeStandardFcs(file("large.fcs"), large);
    for (const char* small : {"run001.bin", "b8run001.bin", "other/float.fcs", "other/eight.bin"}) {
        SCOPED_TRACE(small);
        for (const char* p : {"1", "5"}) {
            const Outcome alone = stats({"--parameter", p, file(small)});
            const Outcome after = stats({"--parameter", p, file("large.fcs"), file(small)});
            EXPECT_EQ(splitLines(after.out).at(2), splitLines(alone.out).at(1));
            const std::string sizes = file("large.fcs") + ",70001,6,1024,";
            // Shows that the large file was read in full. Had it failed early, the store would
            // have held nothing to disturb the next file.
            EXPECT_EQ(splitLines(after.out).at(1).substr(0, sizes.size()), sizes);
        }
    }
}

// ---------------------------------------------------------------------------
// Several files at a time.

TEST_F(StatsTest, JobsGiveTheSameBytesAndStatus) {
    test::FcsFile notList;
    notList.mode = "C";
    notList.events = test::sampleEvents(1000, 5, 1024, 31);
    test::writeFcs(file("notlist.bin"), notList);
    test::FcsFile unsaid;
    unsaid.omitKeywords = {"$MODE"};
    unsaid.events = test::sampleEvents(1000, 5, 1024, 32);
    test::writeFcs(file("unsaid.bin"), unsaid);
    // Good files, failing ones and different layouts stand side by side, including a file not in
    // list mode directly before one that says no mode. A worker that carried state over, or rows
    // written in order of completion, would change the bytes.
    const std::vector<std::string> mixed = {
        file("run001.bin"),      file("missing.bin"),     file("other/many001.bin"), file("series/t002.bin"),
        file("b8run001.bin"),    file("other/float.fcs"), file("notlist.bin"),       file("unsaid.bin"),
        file("other/eight.bin"), file("other/float.bin"), file("mixed/m005.bin"),    file("run003.bin"),
    };
    // Long enough that the workers go round the rows waiting to be written
    // several times.
    std::vector<std::string> many;
    // 25 times the 12 files makes 300.
    for (int k = 0; k < 25; ++k)
        many.insert(many.end(), mixed.begin(), mixed.end());
    const struct {
        const char* what;
        std::vector<std::string> files;
        const char* parameter;
    } lists[] = {
        {"mixed list", mixed, "2"},
        {"long list", many, "1"},
        {"by name", mixed, "FSC-A"},
        {"all good", {file("run001.bin"), file("run002.bin"), file("other/eight.bin")}, "3"},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.what);
        std::vector<std::string> arguments = {"--parameter", list.parameter};
        arguments.insert(arguments.end(), list.files.begin(), list.files.end());
        const Outcome one = stats(arguments);
        // A row for each file and the header. It makes sure that the reference output is complete
        // before the runs with several jobs are compared with it.
        ASSERT_EQ(splitLines(one.out).size(), list.files.size() + 1);
        // 0 stands for one job per processor, and 64 is more than the files of the short lists, so
        // some workers may find nothing to do.
        for (const char* jobs : {"2", "0", "3", "64"}) {
            SCOPED_TRACE(jobs);
            std::vector<std::string> withJobs = {"--jobs", jobs};
            withJobs.insert(withJobs.end(), arguments.begin(), arguments.end());
            const Outcome run = stats(withJobs);
            EXPECT_EQ(run.status, one.status);
            EXPECT_EQ(run.out, one.out);
            EXPECT_EQ(run.err, one.err);
        }
    }
    // The program itself, to a file.
    std::vector<std::string> arguments = {"--output", file("jobs.csv"), "--jobs", "2"};
    arguments.insert(arguments.end(), mixed.begin(), mixed.end());
    const Outcome program = statsProcess(arguments, dir_);
    EXPECT_EQ(program.status, 1);
    // The process with two jobs writing to a file must match a run with a single job that writes
    // to standard output.
    EXPECT_EQ(test::readBytes(file("jobs.csv")), stats(mixed).out);
}

TEST_F(StatsTest, ProgressCountsTheFilesDoneWithJobs) {
    std::vector<std::string> arguments = {"--jobs", "2", "--output", file("p.csv")};
    // Good and missing files take turns, so both kinds must be counted for the number to reach
    // 201.
    for (int k = 0; k < 201; ++k)
        arguments.push_back(file(k % 2 == 0 ? "run001.bin" : "missing.bin"));
    const Outcome progress = stats(arguments, {false, true});
    EXPECT_EQ(progress.status, 1);
    const std::string last = "\rorvalent-stats: 201 of 201 files\n";
    ASSERT_GE(progress.err.size(), last.size());
    EXPECT_EQ(progress.err.substr(progress.err.size() - last.size()), last);
    // These 17 characters end just before the count. The count itself is left open, and only the
    // last message is compared in full.
    EXPECT_EQ(progress.err.substr(0, 17), "\rorvalent-stats: ");
}

// ---------------------------------------------------------------------------
// Running out of memory, and outputs that cannot be written at once.

// The window's out-of-memory fixture: a first line that runs on for a
// gigabyte (a sparse file), read with little memory left, in a child process
// whose address space alone is limited. The file gets its row and the run
// goes on; nothing is left behind.
TEST_F(StatsTest, AFileThatRunsOutOfMemoryGetsItsRowAndTheRunGoesOn) {
#ifdef ORVALENT_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve far more address space than the limit allows";
#else
    const std::string huge = file("huge.bin");
    test::writeBytes(huge, "FCS2.0 1 2 3 4 5 6 ");
    // Extends the file to 2^30 bytes without writing them. The added part reads as zero bytes and
    // holds no line feed, so the first line never ends before the end of the file.
    ASSERT_EQ(::truncate(huge.c_str(), std::int64_t{1} << 30), 0);
    const std::string good = file("run001.bin");
    const std::string other = file("run002.bin");
    // The expected rows come from a run without the memory limit, made before the child process
    // starts.
    const Outcome expected = stats({good, other});
    const Lines goodRows = splitLines(expected.out);

    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "with --output" : "to standard output");
        const fs::path folder = dir_ / (toFile ? "into" : "plain");
        // Each pass has a folder of its own, so the listing at the end shows exactly what this run
        // has left there.
        fs::create_directory(folder);
        const std::string output = (folder / "rows.csv").string();
        std::vector<std::string> arguments = {good, huge, other};
        if (toFile)
            arguments.insert(arguments.begin(), {"--output", output});

        const auto child = test::runWithLittleMemory(48, [&arguments] {
            // The streams live in the child's memory, which the test cannot see. The status, the
            // rows and the messages are therefore packed into one string, with a line feed after
            // the status and the byte 0x1e between rows and messages.
            std::ostringstream out;
            std::ostringstream err;
            const int status = statsProgram(arguments, out, err, {});
            return std::to_string(status) + "\n" + out.str() + '\x1e' + err.str();
        });
        ASSERT_TRUE(child.has_value());
        const std::string& report = *child;
        const auto newline = report.find('\n');
        const auto separator = report.find('\x1e');
        ASSERT_NE(separator, std::string::npos) << report;
        EXPECT_EQ(report.substr(0, newline), "1");
        EXPECT_EQ(report.substr(separator + 1), "");
        // With --output the rows are in the file and the child's own text holds none. Otherwise
        // they lie between the first line feed and the separator.
        const std::string rows = toFile ? test::readBytes(output) : report.substr(newline + 1, separator - newline - 1);
        // The files around the huge one must have the same rows as without it, so the memory it
        // claimed has to be free again before the next file is read.
        EXPECT_EQ(splitLines(rows), (Lines{goodRows[0], goodRows[1], huge + ",,,,,,,,Out of memory.", goodRows[2]}));
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(folder))
            entries.push_back(entry.path().filename().string());
        // With --output only the finished file may be in the folder, so a temporary file left
        // behind would fail here. Without it the folder must stay empty.
        EXPECT_EQ(entries, toFile ? std::vector<std::string>{"rows.csv"} : std::vector<std::string>{});
    }
#endif
}

TEST_F(StatsTest, OutputToAFifoWithoutAReaderIsRefusedAtOnce) {
    const std::string fifo = test::makeFifo(file("pipe"));
    // Should the program wait after all, the alarm ends the suite instead of
    // leaving it hanging.
    ::alarm(30);
    const Outcome run = stats({"--output", fifo, file("run001.bin")});
    ::alarm(0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // This is the system's text for opening a FIFO for writing without waiting when no reader has
    // it open. An open that waits would block until a reader came.
    EXPECT_EQ(run.err, "orvalent-stats: Cannot create file \"" + fifo + "\". No such device or address.\n");
    // The FIFO must still be one afterwards. An output that was written elsewhere and renamed over
    // it would have turned it into a plain file.
    EXPECT_TRUE(fs::is_fifo(fifo));
    // rfind with position 0 finds the text only at the very start of the name, so this looks for a
    // hidden file named after the FIFO that the refused run has left behind.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_NE(entry.path().filename().string().rfind(".pipe", 0), 0U) << entry.path();
}

} // namespace
} // namespace orv
