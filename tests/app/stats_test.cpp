// orvalent-stats: its rows against the series run's table, its CSV and TSV,
// its command line and its exit status.

#include "app/form2.h"
#include "app/stats.h"
#include "support/fcs_writer.h"
#include "support/session_fixtures.h"
#include "support/text_files.h"
#include "ui/scripted_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace orv {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

Lines splitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

Lines splitFields(const std::string& line, char separator) {
    Lines fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

class StringSink final : public RowSink {
public:
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

Outcome stats(const std::vector<std::string>& arguments, StatsTerminals terminals = {}) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = statsProgram(arguments, out, err, terminals);
    return {status, out.str(), err.str()};
}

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
    command += redirect.empty() ? " >" : " ";
    command += redirect.empty() ? quoted(out.string()) : redirect;
    const int raw = std::system(command.c_str());
    Outcome run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = test::readBytes(out);
    run.err = test::readBytes(err);
    fs::remove(out);
    return run;
}

class StatsTest : public testing::Test {
protected:
    void TearDown() override { fs::remove_all(dir_); }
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

TEST_F(StatsTest, RowsCarryTheSeriesRunsNumbers) {
    // Files whose mode is not list mode keep their statistics in channels.
    for (const char* name : {"m001.bin", "m002.bin"}) {
        test::FcsFile notList;
        notList.mode = "C";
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
            platform.queueOpen(file("run001.bin"));
            form.click("Button1");
            // Parameter 1 from 551 to 899, parameter 2 from 598 to 899.
            form.mouseDown(MouseButton::Left, 0, 211, 39);
            form.mouseMove(0, 317, 148);
            form.mouseUp(MouseButton::Left, 0, 317, 148);
        }
        const TSampleStore& store = form.store();
        const StatsGate gate{store.gateX1, store.gateX2, store.gateY1, store.gateY2};
        platform.queueOpen(file(c.first));
        platform.queueAnswer("1");
        platform.queueAnswer(std::to_string(c.end));
        platform.queueAnswer(c.parameter);
        form.click("Button8");
        ASSERT_EQ(report.str().find("ERROR"), std::string::npos) << report.str();

        const Lines log = splitLines(form.Memo1.text());
        Lines table;
        for (auto rule = std::find(log.begin(), log.end(), "       " + std::string(48, '='));
             rule != log.end() && ++rule != log.end() && !rule->empty();)
            table.push_back(*rule);
        ASSERT_EQ(table.size(), static_cast<std::size_t>(c.end));

        StatsOptions options;
        options.parameter = std::stoi(c.parameter);
        if (c.dragGate)
            options.gate = gate;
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
            const Lines fields = splitFields(rows[i + 1], ',');
            ASSERT_EQ(fields.size(), 9U) << rows[i + 1];
            EXPECT_EQ(fields[0], options.files[i]);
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
    const std::string good = file("run002.bin");
    StringSink alone;
    StatsOptions options;
    options.files = {good};
    ASSERT_EQ(runStats(options, alone), 0);
    const std::string goodRow = splitLines(alone.text).at(1);

    // t002.bin is read but has no event inside the default gate.
    options.files = {file("run001.bin"), file("missing.bin"), file("series/t002.bin"), file("none/x.bin"), good};
    StringSink sink;
    EXPECT_EQ(runStats(options, sink), 1);
    const Lines rows = splitLines(sink.text);
    ASSERT_EQ(rows.size(), 6U);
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
    options.parameter = 6;
    options.files = {file("six.bin"), file("run001.bin")};
    StringSink sink;
    EXPECT_EQ(runStats(options, sink), 1);
    const Lines rows = splitLines(sink.text);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(splitFields(rows[1], ',').at(8), "");
    EXPECT_EQ(rows[2], file("run001.bin") + ",2000,5,1024,,,,,Parameter 6 is out of range (1 to 5)");
}

// ---------------------------------------------------------------------------
// CSV and TSV.

TEST_F(StatsTest, FieldsAreQuotedOrEscapedAsTheFormatNeeds) {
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
        const bool quoted = !c.tsv && std::string(c.name).find_first_of(",\"\n") != std::string::npos;
        const std::string expected = (quoted ? "\"" : "") + folder + c.field + (c.tsv ? "\t" : ",") + "2000";
        EXPECT_EQ(row.substr(0, expected.size()), expected) << row;
        // One line a row, whatever the name holds, in TSV; LF line ends.
        if (c.tsv) {
            EXPECT_EQ(splitLines(sink.text).size(), 2U);
        }
        EXPECT_EQ(row.find('\r'), std::string::npos);
    }
}

TEST_F(StatsTest, NumbersHaveThreeDecimalsAndNoPadding) {
    StatsOptions options;
    options.files = {file("run001.bin")};
    StringSink sink;
    ASSERT_EQ(runStats(options, sink), 0);
    const Lines fields = splitFields(splitLines(sink.text).at(1), ',');
    for (int i = 4; i <= 6; ++i) {
        SCOPED_TRACE(i);
        const std::string& number = fields.at(static_cast<std::size_t>(i));
        ASSERT_GE(number.size(), 5U);
        EXPECT_NE(number.front(), ' ');
        EXPECT_EQ(number[number.size() - 4], '.');
        EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// The command line.

TEST(StatsArguments, UsageErrorsNameTheReason) {
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{}, "no FILE given"},
        {{"--tsv"}, "no FILE given"},
        {{"--bogus", "a.bin"}, "unknown option: --bogus"},
        {{"-p", "1", "a.bin"}, "unknown option: -p"},
        {{"a.bin", "--parameter"}, "--parameter needs a value"},
        {{"--output"}, "--output needs a value"},
        {{"--parameter", "0", "a.bin"}, "bad parameter: 0 (a whole number from 1 to 20)"},
        {{"--parameter", "21", "a.bin"}, "bad parameter: 21 (a whole number from 1 to 20)"},
        {{"--parameter=1.5", "a.bin"}, "bad parameter: 1.5 (a whole number from 1 to 20)"},
        {{"--parameter", "$A", "a.bin"}, "bad parameter: $A (a whole number from 1 to 20)"},
        {{"--parameter", " 2", "a.bin"}, "bad parameter:  2 (a whole number from 1 to 20)"},
        {{"--parameter", "1", "--parameter", "2", "a.bin"}, "--parameter given twice"},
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
        {{"--output=", "a.bin"}, "--output needs a file name"},
        {{"--output", "x.csv", "--output", "y.csv", "a.bin"}, "--output given twice"},
    };
    for (const auto& c : cases) {
        const Outcome run = stats(c.arguments);
        EXPECT_EQ(run.status, 2) << c.reason;
        EXPECT_EQ(run.out, "") << c.reason;
        EXPECT_EQ(run.err, std::string("orvalent-stats: ") + c.reason + "\n" + statsUsage());
    }
}

TEST(StatsArguments, AcceptedForms) {
    const StatsOptions options = parseStatsArguments(
        {"--gate=-5:2147483647,-2147483648:0", "a.bin", "--parameter=20", "-", "--tsv", "--", "--output", ""});
    EXPECT_EQ(options.parameter, 20);
    ASSERT_TRUE(options.gate.has_value());
    EXPECT_EQ(options.gate->x1, -5);
    EXPECT_EQ(options.gate->x2, 2147483647);
    EXPECT_EQ(options.gate->y1, -2147483647 - 1);
    EXPECT_EQ(options.gate->y2, 0);
    EXPECT_TRUE(options.tsv);
    EXPECT_EQ(options.outputPath, "");
    EXPECT_EQ(options.files, (std::vector<std::string>{"a.bin", "-", "--output", ""}));

    const StatsOptions defaults = parseStatsArguments({"--output", "o.csv", "b.bin"});
    EXPECT_EQ(defaults.parameter, 1);
    EXPECT_FALSE(defaults.gate.has_value());
    EXPECT_FALSE(defaults.tsv);
    EXPECT_EQ(defaults.outputPath, "o.csv");
}

TEST(StatsArguments, HelpAndVersionGoToStandardOutput) {
    const Outcome version = stats({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "orvalent-stats 10.0\n");
    EXPECT_EQ(version.err, "");

    const Outcome help = stats({"a.bin", "--help", "--bogus"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.substr(0, statsUsage().size()), statsUsage());
    EXPECT_EQ(help.err, "");
}

// ---------------------------------------------------------------------------
// Output file and progress.

TEST_F(StatsTest, OutputFileHoldsWhatStandardOutputWouldShow) {
    const Outcome toStdout = stats({file("run001.bin"), file("run003.bin")});
    ASSERT_EQ(toStdout.status, 0);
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
    EXPECT_FALSE(fs::exists(file("none")));
}

TEST_F(StatsTest, ProgressOnlyForManyFilesOnATerminalBesideTheRows) {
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
        if (c.progress) {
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
    for (const auto& c : cases) {
        const Outcome run = statsProcess(c.arguments, dir_);
        const Outcome library = stats(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, library.out);
        EXPECT_EQ(run.err, library.err);
    }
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
    ASSERT_EQ(std::vector<int>({store.gateX1, store.gateX2, store.gateY1, store.gateY2}),
              std::vector<int>({551, 899, 598, 899}));
    platform.queueOpen(file("run001.bin"));
    for (const char* answer : {"1", "3", "3"})
        platform.queueAnswer(answer);
    form.click("Button8");
    const Lines log = splitLines(form.Memo1.text());
    ASSERT_GE(log.size(), 4U);
    std::istringstream line(log[log.size() - 2]); // run003.bin, then the closing empty line
    std::string number, mean, mode, median, total;
    line >> number >> mean >> mode >> median >> total;
    ASSERT_EQ(number, "3");

    const Outcome run = statsProcess({"--tsv", "--parameter", "3", "--gate", "551:899,598:899", file("run003.bin")}, dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(splitLines(run.out).at(1), file("run003.bin") + "\t2500\t5\t1024\t" + mean + "\t" + mode + "\t" + median +
                                             "\t" + total + "\t");
    // The ranges the other way round measure a different rectangle.
    const Outcome swapped = statsProcess({"--tsv", "--parameter", "3", "--gate", "598:899,551:899", file("run003.bin")}, dir_);
    EXPECT_NE(splitLines(swapped.out).at(1), splitLines(run.out).at(1));
}

} // namespace
} // namespace orv
