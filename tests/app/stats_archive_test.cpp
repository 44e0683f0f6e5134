// orvalent-stats over a facility's archive: file lists, keyword columns,
// parameter alternatives, shards of a list and their merge.

#include "app/stats.h"
#include "app/stats_digest.h"
#include "app/stats_list.h"
#include "app/stats_merge.h"
#include "app/stats_record.h"
#include "app/stats_shard.h"
#include "support/error_message.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/memory_limit.h"
#include "support/special_files.h"
#include "support/stats_run.h"
#include "support/text_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace orv {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// Splits at LF alone, so a CR stays on its line. A final LF adds no empty line: "a\nb\n" and
// "a\nb" both give two lines. Tests rely on this when they count rows, where a run over n files
// gives n + 1 lines, the header at index 0.
Lines splitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Collects in memory what runStats writes, appended in the order of the calls. Tests that call
// runStats directly compare `text` byte for byte, so they need neither an output file nor a
// process.
class StringSink final : public RowSink {
public:
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

using Outcome = test::StatsOutcome;
using test::stats;

// Makes one shell word of any text. Inside single quotes the shell expands nothing, so '$CYT' and
// names with blanks pass unchanged. A single quote in the text closes the word, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) { return "'" + test::replaceAll(text, "'", "'\\''") + "'"; }

// The real program through the shell, standard input from `input`.
Outcome statsProcess(const std::vector<std::string>& arguments, const test::TempDir& dir, const std::string& input) {
    // The input goes through a file, not the command line, so its CRs, LFs and blanks reach the
    // program as they are, without quoting.
    test::writeBytes(dir.file("process.in"), input);
    std::string command = ORVALENT_STATS_PROGRAM;
    for (const auto& argument : arguments) {
        command += ' ';
        command += quoted(argument);
    }
    command += " <" + quoted(dir.file("process.in")) + " >" + quoted(dir.file("process.out")) + " 2>" +
               quoted(dir.file("process.err"));
    // std::system returns a wait status, not an exit code. WEXITSTATUS has a meaning only when
    // WIFEXITED holds, so any other ending is reported as -1, which no exit code can equal.
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::readBytes(dir.file("process.out")),
            test::readBytes(dir.file("process.err"))};
}

// The real program through bash, its standard input from `input` (a
// command, or nothing), its address space limited to `limitKb` KiB when
// that is not 0. The status is -1 when the program did not exit of its own.
Outcome statsShell(const std::string& input, long limitKb, const std::vector<std::string>& arguments,
                   const test::TempDir& dir) {
    // exec puts the program in the place of the bash that runs this command, so a limit set just
    // before it holds for the program itself and no shell remains in between.
    std::string command = "exec " + std::string(ORVALENT_STATS_PROGRAM);
    for (const auto& argument : arguments)
        command += " " + quoted(argument);
    command += " >" + quoted(dir.file("shell.out")) + " 2>" + quoted(dir.file("shell.err"));
    // The limit is set inside the braces built below, so it binds the program but not the command
    // that feeds it. With && the program does not start at all if the limit cannot be set, instead
    // of running without one.
    if (limitKb > 0)
        command = "ulimit -v " + std::to_string(limitKb) + " && " + command;
    // In a pipeline bash reports the status of its last command, here the braces with the program,
    // so a feeding command that dies when the pipe closes does not count. The script is quoted as
    // a whole for the outer shell, over arguments already quoted for bash, which makes two levels
    // of quoting.
    const std::string script = (input.empty() ? "" : input + " | ") + "{ " + command + "; }";
    const int raw = std::system(("bash -c " + quoted(script)).c_str());
    // bash gives 128 + N for a program ended by signal N.
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Folding 128 and above into -1 makes a crash unlike any status a test expects: the caller
    // asks for 2, which now proves that the program ended by itself.
    return {status >= 128 ? -1 : status, test::readBytes(dir.file("shell.out")),
            test::readBytes(dir.file("shell.err"))};
}

// A small file of the older benchtop family, different for each seed.
void writeSimple(const std::string& name, std::uint32_t seed, const test::Keywords& keywords = {}) {
    test::FcsFile file;
    // The number of events follows from the seed: 230 for seed 1, 380 for seed 6, 200 for seed 7.
    // Seeds 1 to 7 give seven different counts, so rows that change places show up in a
    // comparison. Seeds 7 apart share a count and differ through the seed passed on.
    file.events = test::sampleEvents(200 + static_cast<int>(seed % 7) * 30, 5, 1024, seed);
    file.keywords = keywords;
    test::writeFcs(name, file);
}

// The names a FileNames gives, in order.
Lines allNames(FileNames& names) {
    // Takes names until next() returns false, which uses up the object. Callers therefore make a
    // new FileNames for each list they compare.
    Lines out;
    for (std::string name; names.next(name);)
        out.push_back(name);
    return out;
}

// The complete standard error of a usage error: one line with the reason, then the usage text.
// Tests compare all of it, so a second message would fail them, while taking the text from
// statsUsage() lets its wording change without edits here.
std::string usageFailure(const std::string& reason) { return "orvalent-stats: " + reason + "\n" + statsUsage(); }

// ---------------------------------------------------------------------------
// --files-from

TEST(StatsFileList, ReadsOneNameALine) {
    // Each case is the raw bytes of a list and the names expected from it. One CR directly before
    // an LF belongs to the line break: "b.fcs\r\r\n" gives "b.fcs\r". A last line without LF keeps
    // its CR, so "c.fcs\r" stays whole. Empty lines give no name, but a line of one blank does.
    const struct {
        const char* label;
        std::string text;
        Lines names;
    } cases[] = {
        {"LF", "a.fcs\nb.fcs\n", {"a.fcs", "b.fcs"}},
        {"CRLF", "a.fcs\r\nb.fcs\r\n", {"a.fcs", "b.fcs"}},
        {"no line break at the end", "a.fcs\nb.fcs", {"a.fcs", "b.fcs"}},
        {"empty lines, also CRLF ones", "\n\na.fcs\n\r\n\nb.fcs\n\n", {"a.fcs", "b.fcs"}},
        {"blanks kept", " day 1.fcs \n\tx.fcs\n", {" day 1.fcs ", "\tx.fcs"}},
        {"only a CR before LF is dropped", "a\r.fcs\nb.fcs\r\r\nc.fcs\r", {"a\r.fcs", "b.fcs\r", "c.fcs\r"}},
        {"a line of one blank is a name", " \n", {" "}},
        {"nothing", "", {}},
        {"a name longer than a read", std::string(200000, 'x') + "\ny", {std::string(200000, 'x'), "y"}},
    };
    const test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::writeBytes(dir.file("list"), c.text);
        FileNames names({}, {dir.file("list")});
        // The total is asked for before the first name is taken, so it has to be known from
        // construction on. It counts names, not lines: the case with empty lines has seven line
        // breaks and a total of 2.
        EXPECT_EQ(names.total(), c.names.size());
        EXPECT_EQ(allNames(names), c.names);
    }
}

TEST(StatsFileList, ArgumentsFirstThenEachListInTurnAndAnyPartOfThem) {
    const test::TempDir dir;
    test::writeBytes(dir.file("one"), "c\nd\ne\n");
    test::writeBytes(dir.file("two"), "f\n\ng\n");
    // Ten names: two arguments, c d e from the first list, f g from the second, whose empty line
    // is skipped, and c d e again because the first list is given twice. Duplicates are kept and
    // counted.
    const Lines all = {"a", "b", "c", "d", "e", "f", "g", "c", "d", "e"};
    // All 66 ranges with first <= last are tried, the empty ones included, such as 0 to 0 and 10
    // to 10. This puts both ends at every place: among the arguments, inside a list, and where one
    // list meets the next.
    for (std::size_t first = 0; first <= all.size(); ++first) {
        for (std::size_t last = first; last <= all.size(); ++last) {
            FileNames names({"a", "b"}, {dir.file("one"), dir.file("two"), dir.file("one")});
            ASSERT_EQ(names.total(), all.size());
            // The range is half-open and counts from 0 over arguments and lists together: keep(1,
            // 4) leaves b, c and d, a size of 3. A new object is made for each range, so no range
            // is applied on top of an earlier one.
            names.keep(first, last);
            EXPECT_EQ(names.size(), last - first);
            EXPECT_EQ(allNames(names), Lines(all.begin() + static_cast<std::ptrdiff_t>(first),
                                             all.begin() + static_cast<std::ptrdiff_t>(last)))
                << first << " to " << last;
        }
    }
}

TEST(StatsFileList, WorkersTakeNamesByPlaceInAnyOrder) {
    const test::TempDir dir;
    test::writeBytes(dir.file("list"), "c\nd\ne\nf\n");
    FileNames names({"a", "b"}, {dir.file("list")});
    // Of a to f this keeps b to f. Places then count from the start of the kept range, not of the
    // whole list: place 0 is b and place 4 is f.
    names.keep(1, 6);
    NamesByPlace places(names);
    // Place 2 is asked for before places 0 and 1, as happens when one worker is ahead of another.
    // The names passed over on the way to d must still be there for the later calls.
    EXPECT_EQ(places.take(2), "d");
    EXPECT_EQ(places.take(0), "b");
    EXPECT_EQ(places.take(4), "f");
    EXPECT_EQ(places.take(1), "c");
    EXPECT_EQ(places.take(3), "e");
    // Five names are kept, so place 5 is the first beyond the end. It has to throw rather than
    // give an empty name, which a worker would take for a file.
    EXPECT_THROW(places.take(5), RunError);
}

TEST(StatsFileList, AListThatChangesDuringTheRunFailsIt) {
    const test::TempDir dir;
    test::writeBytes(dir.file("list"), "a\nb\nc\n");
    FileNames names({}, {dir.file("list")});
    std::string name;
    // The list shrinks after the constructor has read three names from it. The first call still
    // finds a; the second expects another name where the file now ends, and has to fail the run
    // instead of ending it early with fewer rows.
    test::writeBytes(dir.file("list"), "a\n");
    EXPECT_TRUE(names.next(name));
    EXPECT_THROW(names.next(name), RunError);
}

TEST(StatsFileList, AListThatCannotBeReadIsAUsageErrorWithNothingWritten) {
    const test::TempDir dir;
    // The other file argument is a good one, so the failure can come from the list alone. It also
    // serves as the parent in the third case, where a path continues below something that is not a
    // folder.
    writeSimple(dir.file("a.fcs"), 1);
    fs::create_directory(dir.file("folder"));
    const struct {
        const char* label;
        std::string list;
        std::string reason;
    } cases[] = {
        {"missing", dir.file("missing.txt"), "File not found"},
        {"a folder", dir.file("folder"), "Is a directory"},
        {"under a file", dir.file("a.fcs") + "/list", "Invalid filename"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome run =
            stats({"--output", dir.file("out.csv"), dir.file("a.fcs"), "--files-from", c.list});
        // Status 2 marks a usage error. That out.csv does not exist shows that the lists are read
        // before the output is created.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, usageFailure("cannot read file list " + c.list + ": " + c.reason));
        EXPECT_FALSE(fs::exists(dir.file("out.csv")));
    }
    EXPECT_EQ(stats({"--files-from="}).err, usageFailure("--files-from needs a LIST file (- for standard input)"));
}

TEST(StatsFileList, ALineIsHeldOnlyUpToItsBound) {
    // The bound covers the bytes of a line without its LF. A CR counts towards it even though it
    // is dropped from the name later, so a name of exactly this length is accepted before LF and
    // refused before CR LF.
    const std::string longest(kMaxListLine, 'x');
    const struct {
        const char* label;
        std::string text;
        Lines names;
        std::string failure; // empty: read
    } cases[] = {
        {"as long as allowed", "a\n" + longest + "\nb\n", {"a", longest, "b"}, ""},
        {"as long as allowed, at the end without LF", "a\n" + longest, {"a", longest}, ""},
        {"a byte more", "a\n\n" + longest + "y\nb\n", {}, "line 3 is longer than 1048576 bytes"},
        {"a byte more, the CR counted", longest + "\r\n", {}, "line 1 is longer than 1048576 bytes"},
        {"no LF at all", std::string(3 * kMaxListLine, '\0'), {}, "line 1 is longer than 1048576 bytes"},
    };
    const test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::writeBytes(dir.file("list"), c.text);
        // Both outcomes share one path. If a list that should fail is read, the comparison of
        // `failure` with an empty text reports it. If a good list throws, the message cannot equal
        // the expected one, which then ends after the colon.
        try {
            FileNames names({}, {dir.file("list")});
            EXPECT_EQ(c.failure, "");
            EXPECT_EQ(allNames(names), c.names);
        } catch (const UsageError& error) {
            EXPECT_EQ(error.what(), "cannot read file list " + dir.file("list") + ": " + c.failure);
        }
    }
}

// An endless list, a file or a pipe, ends the program with its usage error
// at once, whatever memory it has, never with a signal; names without end
// through a pipe end it with "Out of memory" once memory is out.
TEST(StatsFileList, AnEndlessListIsAUsageErrorNotACrash) {
    const test::TempDir dir;
    const std::string tooLong = "line 1 is longer than 1048576 bytes";
    // 200000 KiB is about 195 MiB, far less than the 600 MiB sent through the pipe, so a program
    // that gathered the line before measuring it would run out of memory and give the wrong
    // reason. In the last case each line is short and the bound on lines does not help: the names
    // themselves fill the memory.
    const struct {
        const char* label;
        std::string input;
        long limitKb;
        std::string list;
        std::string reason;
    } cases[] = {
        {"/dev/zero", "", 0, "/dev/zero", tooLong},
        {"/dev/zero, little memory", "", 200000, "/dev/zero", tooLong},
        {"600 MB of zeros through a pipe", "head -c 600M /dev/zero", 0, "-", tooLong},
        {"600 MB of zeros through a pipe, little memory", "head -c 600M /dev/zero", 200000, "-", tooLong},
        {"names without end, little memory", "yes /x", 200000, "-", "Out of memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
#ifdef ORVALENT_TEST_SANITIZED
        if (c.limitKb > 0)
            continue; // the sanitizers reserve far more address space than the limit
#endif
        const Outcome run =
            statsShell(c.input, c.limitKb, {"--output", dir.file("out.csv"), "--files-from", c.list}, dir);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, usageFailure("cannot read file list " + c.list + ": " + c.reason));
        EXPECT_FALSE(fs::exists(dir.file("out.csv")));
    }
}

// A list on disk is read again as the run goes: one that no longer holds
// the names it held at the start fails the run, also when the change lies
// after the last name a shard takes, or keeps the count of names.
TEST(StatsFileList, AListThatChangedOnDiskFailsTheRun) {
    const test::TempDir dir;
    // The character code of the first letter is the seed, 97 for a.fcs up to 100 for d.fcs, so the
    // four files differ. d.fcs exists too: a changed list that names it must fail because of the
    // change, not because a file is missing.
    for (const char* name : {"a.fcs", "b.fcs", "c.fcs", "d.fcs"})
        writeSimple(dir.file(name), static_cast<std::uint32_t>(name[0]));
    const std::string list = dir.file("a.fcs") + "\n" + dir.file("b.fcs") + "\n" + dir.file("c.fcs") + "\n";
    // Shard 1 of 2 over three names takes the names from 0 to 1, which is a.fcs alone. In the two
    // cases with a shard, the change therefore lies beyond all it measures, and the run has to
    // look at the rest of the list to notice.
    const struct {
        const char* label;
        std::string changed;
        std::optional<Shard> shard;
    } cases[] = {
        {"a name fewer", dir.file("a.fcs") + "\n" + dir.file("b.fcs") + "\n", std::nullopt},
        {"a name more", list + dir.file("d.fcs") + "\n", std::nullopt},
        {"a name more, after the shard's last", list + dir.file("d.fcs") + "\n", Shard{1, 2}},
        {"as many names, one other",
         dir.file("a.fcs") + "\n" + dir.file("d.fcs") + "\n" + dir.file("c.fcs") + "\n", std::nullopt},
        {"as many names, the last other, after the shard's last",
         dir.file("a.fcs") + "\n" + dir.file("b.fcs") + "\n" + dir.file("d.fcs") + "\n", Shard{1, 2}},
        {"a line too long", list + std::string(kMaxListLine + 1, 'x'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const std::int32_t jobs : {1, 2}) {
            // The order matters: write the good list, let FileNames read it, narrow it, and only
            // then change the file. The good list is written anew for each job count because the
            // pass before left the changed one behind.
            test::writeBytes(dir.file("list"), list);
            StatsOptions options;
            options.jobs = jobs;
            FileNames names({}, {dir.file("list")});
            if (c.shard) {
                const auto [first, last] = shardRange(*c.shard, names.total());
                names.keep(first, last);
            }
            test::writeBytes(dir.file("list"), c.changed);
            StringSink sink;
            // All six changes give the same message. A line that has become too long is reported
            // as a change too, not with the usage error it would give at the start. Rows that
            // reached the sink before the failure are not looked at.
            EXPECT_EQ(test::errorMessageOf([&] { runStats(options, names, sink); }),
                      "File list " + dir.file("list") + " changed while it was read")
                << jobs << " jobs";
        }
    }
    // Unchanged, every shard runs to its end.
    test::writeBytes(dir.file("list"), list);
    // The counterpart to the failures above: shard 1 takes one name and shard 2 the other two, and
    // neither may report a change. Without this, a check that refused every shard ending before
    // the list does would go unnoticed.
    for (std::int64_t k = 1; k <= 2; ++k) {
        StatsOptions options;
        options.fileLists = {dir.file("list")};
        options.shard = Shard{k, 2};
        StringSink sink;
        EXPECT_EQ(runStats(options, sink), 0);
    }
}

TEST(StatsFileList, RowsOfAListAreThoseOfTheSameFilesAsArguments) {
    const test::TempDir dir;
    writeSimple(dir.file("a 1.fcs"), 1);
    writeSimple(dir.file("b.fcs"), 2);
    writeSimple(dir.file(" c.fcs"), 3);
    // The reference run. b.fcs stands at both ends, so the expected rows hold a duplicate, and two
    // names contain a blank, one of them at its very beginning.
    const Outcome arguments = stats({dir.file("b.fcs"), dir.file("a 1.fcs"), dir.file(" c.fcs"), dir.file("b.fcs")});
    ASSERT_EQ(arguments.status, 0) << arguments.out;
    // The same names are now split over an argument and two lists. The first list mixes CR LF, an
    // empty line and LF; the second ends without a line break. Arguments come before lists, so
    // b.fcs as argument gives the first row and b.fcs from the second list the last.
    test::writeBytes(dir.file("list"), dir.file("a 1.fcs") + "\r\n\r\n" + dir.file(" c.fcs") + "\n");
    test::writeBytes(dir.file("second"), dir.file("b.fcs"));
    const Outcome listed = stats({dir.file("b.fcs"), "--files-from", dir.file("list"), "--files-from=" + dir.file("second")});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, arguments.out);

    // Standard input, read once however often it is named; with --jobs
    // the rows stay in order.
    const std::string input = dir.file("a 1.fcs") + "\n" + dir.file(" c.fcs") + "\n" + dir.file("b.fcs") + "\n";
    const Outcome piped =
        statsProcess({"--jobs", "2", dir.file("b.fcs"), "--files-from", "-", "--files-from", "-"}, dir, input);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, arguments.out);

    // A list of no names: the header alone.
    test::writeBytes(dir.file("empty"), "\n\r\n");
    const Outcome empty = stats({"--files-from", dir.file("empty")});
    EXPECT_EQ(empty.status, 0);
    // The header text ends with its own LF, so it equals the complete output of a run over no
    // files. The argument of statsHeader chooses the format: false for CSV, true for TSV.
    EXPECT_EQ(empty.out, statsHeader(false));
}

// ---------------------------------------------------------------------------
// --keyword

TEST(StatsKeywords, ColumnsAfterFileHoldEachFilesValue) {
    const test::TempDir dir;
    // The values test how a cell is written: a comma and quotes, which CSV has to quote, and a tab
    // and the byte 0x7F, both expected as a question mark. The escape \x7f ends before z because z
    // is no hex digit; a letter from a to f there would have become part of it.
    writeSimple(dir.file("simple.fcs"), 4,
                {{"$CYT", "Sorter, \"B\""}, {"$DATE", "01-MAR-2024"}, {"Plate", "x\ty\x7fz"}});
    test::StandardFcs standard;
    standard.parameters = std::vector<test::StandardParameter>(2);
    standard.integers = {{1, 2}, {3, 4}};
    // The key is stored in lower case with a blank on either side, and asked for below as "
    // $date". The simple file holds the same key as "$DATE". Both must be found, so case and outer
    // blanks do not count in the search, while the header shows the key as it was typed.
    standard.keywords = {{"$CYT", "Spectral"}, {" $date ", "12-Apr-2025"}};
    test::writeStandardFcs(dir.file("standard.fcs"), standard);
    test::writeBytes(dir.file("notes.txt"), "not a flow file\n");
    const std::vector<std::string> arguments = {"--keyword", "$CYT", "--keyword", " $date", "--keyword=plate",
                                                "--keyword", "$NONE", "--parameter", "3"};

    // `starts` holds what follows the file name in a row: the four keyword cells, and for the
    // files that cannot be read an empty events cell as well. Those two rows thus begin with six
    // separators. In TSV the quotes and the comma stay as they are, since neither divides cells
    // there.
    const struct {
        const char* label;
        bool tsv;
        std::string header;
        std::map<std::string, std::string> starts;
    } cases[] = {
        {"CSV",
         false,
         "file,$CYT, $date,plate,$NONE,events,",
         {{"simple.fcs", ",\"Sorter, \"\"B\"\"\",01-MAR-2024,x?y?z,,"},
          {"standard.fcs", ",Spectral,12-Apr-2025,,,"},
          {"notes.txt", ",,,,,,"},
          {"missing.fcs", ",,,,,,"}}},
        {"TSV",
         true,
         "file\t$CYT\t $date\tplate\t$NONE\tevents\t",
         {{"simple.fcs", "\tSorter, \"B\"\t01-MAR-2024\tx?y?z\t\t"},
          {"standard.fcs", "\tSpectral\t12-Apr-2025\t\t\t"},
          {"notes.txt", "\t\t\t\t\t\t"},
          {"missing.fcs", "\t\t\t\t\t\t"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> all = arguments;
        if (c.tsv)
            all.emplace_back("--tsv");
        for (const char* name : {"simple.fcs", "standard.fcs", "notes.txt", "missing.fcs"})
            all.push_back(dir.file(name));
        const Outcome run = stats(all);
        // One row with an error is enough for status 1, and three of the four files give one. The
        // run still goes on to the last file, so all five lines are expected.
        EXPECT_EQ(run.status, 1);
        const Lines rows = splitLines(run.out);
        ASSERT_EQ(rows.size(), 5U) << run.out;
        EXPECT_EQ(rows[0].substr(0, c.header.size()), c.header);
        std::size_t i = 1;
        for (const char* name : {"simple.fcs", "standard.fcs", "notes.txt", "missing.fcs"}) {
            // Only the beginning of each row is compared. The figures behind it are not the matter
            // of this test and would tie it to the sample events.
            const std::string start = dir.file(name) + c.starts.at(name);
            EXPECT_EQ(rows[i].substr(0, start.size()), start) << rows[i];
            ++i;
        }
    }
    // The columns are filled whatever the row's error: parameter 3 is not
    // in the standard file.
    const Outcome run = stats({"--keyword", "$CYT", "--parameter", "3", dir.file("standard.fcs")});
    // The file has two events and two parameters, hence 2,2; the cells for results stay empty and
    // the message is the last cell. at(1) throws when there is no row, which fails the test where
    // an index would read past the end.
    EXPECT_EQ(splitLines(run.out).at(1),
              dir.file("standard.fcs") + ",Spectral,2,2,1024,,,,,Parameter 3 is out of range (1 to 2)");
    EXPECT_EQ(stats({"--keyword", "", dir.file("simple.fcs")}).err,
              usageFailure("--keyword needs a KEY (quote keys that begin with $ as '$CYT')"));
}

TEST(StatsKeywords, TheRowsOtherColumnsAreThoseOfARunWithout) {
    const test::TempDir dir;
    std::vector<std::string> files;
    for (std::uint32_t n = 1; n <= 4; ++n) {
        files.push_back(dir.file("f" + std::to_string(n) + ".fcs"));
        writeSimple(files.back(), n, {{"$CYT", "C" + std::to_string(n)}});
    }
    std::vector<std::string> with = {"--keyword", "$CYT"};
    with.insert(with.end(), files.begin(), files.end());
    const Lines plain = splitLines(stats(files).out);
    const Lines keyed = splitLines(stats(with).out);
    ASSERT_EQ(plain.size(), keyed.size());
    // Builds the expected row from the plain one: the name, then the new cell, then the rest of
    // the plain row after the name. This works as long as the file cell is written without quotes.
    // Index 0 is the header, so row i belongs to files[i - 1].
    for (std::size_t i = 1; i < plain.size(); ++i) {
        const std::string file = files[i - 1];
        EXPECT_EQ(keyed[i], file + ",C" + std::to_string(i) + plain[i].substr(file.size()));
    }
}

// ---------------------------------------------------------------------------
// --parameter alternatives

TEST(StatsAlternatives, TheFirstAlternativeThatNamesAParameterWins) {
    const test::TempDir dir;
    test::StandardFcs file;
    // Three parameters with names of different kinds: 2 and 3 are named by $P2N and $P3N, while 1
    // has just a $P1S. The case "SSC|SSC-A" shows that such an S name counts as well.
    file.parameters = std::vector<test::StandardParameter>(3);
    file.integers = {{10, 20, 30}, {11, 21, 31}, {12, 22, 32}};
    // "$P5N" lies beyond "$PAR": it names nothing.
    file.keywords = {{"$P2N", "SSC-H"}, {"$P3N", "SSC-A"}, {"$P1S", "SSC"}, {"$P5N", "FL5"}};
    test::writeStandardFcs(dir.file("f.fcs"), file);
    // Gives the one data row for a --parameter text. Comparing the row for alternatives with the
    // row for a plain number shows which parameter was chosen, without writing any figures into
    // the test.
    const auto rowOf = [&](const std::string& parameter) {
        return splitLines(stats({"--parameter", parameter, dir.file("f.fcs")}).out).at(1);
    };
    // The order of the alternatives decides, not the order in the file: "SSC-H|SSC-A" gives 2 and
    // the reverse gives 3. A number counts as naming a parameter even if the file has none of that
    // number, so "FOO|9|SSC-A" stops at 9 with a range error and does not go on to SSC-A.
    const struct {
        const char* text;
        const char* sameAs; // the row of this plain parameter, or nothing
        const char* error;
    } cases[] = {
        {"SSC-A|SSC-H", "3", nullptr},
        {"SSC-H|SSC-A", "2", nullptr},
        {"FSC|SS Lin|SSC-A", "3", nullptr},
        {"SSC|SSC-A", "1", nullptr},
        {"FOO|2|SSC-A", "2", nullptr},
        {"02|SSC-A", "2", nullptr},
        {"FOO|9|SSC-A", nullptr, "Parameter 9 is out of range (1 to 3)"},
        {"FOO|BAR", nullptr, "No parameter named FOO|BAR."},
        {"FL5|FOO", nullptr, "No parameter named FL5|FOO."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string row = rowOf(c.text);
        if (c.sameAs != nullptr)
            EXPECT_EQ(row, rowOf(c.sameAs));
        else
            EXPECT_EQ(row, dir.file("f.fcs") + ",3,3,1024,,,,," + c.error);
    }
    // A file that is no FCS file names nothing; a number still counts.
    test::writeBytes(dir.file("notes.txt"), "not a flow file\n");
    // SSC names nothing here, but 3 ends the search. The row then carries the error of the file
    // itself; had the number not counted, it would say that no parameter has this name.
    EXPECT_EQ(splitLines(stats({"--parameter", "SSC|3", dir.file("notes.txt")}).out).at(1),
              dir.file("notes.txt") + ",,,,,,,,Invalid numeric input.");
}

TEST(StatsAlternatives, MalformedAlternativesAreUsageErrors) {
    // Numbers among the alternatives are checked against 1 to 20 before any file is opened,
    // whatever their position. A number such as 9 passes here and can still be out of range for
    // one file, which is then an error in that file's row.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"A||B", "bad parameter: A||B (an empty alternative)"},
        {"|A", "bad parameter: |A (an empty alternative)"},
        {"A|", "bad parameter: A| (an empty alternative)"},
        {"|", "bad parameter: | (an empty alternative)"},
        {"A|0", "bad parameter: A|0 (0 is no parameter number from 1 to 20)"},
        {"21|A", "bad parameter: 21|A (21 is no parameter number from 1 to 20)"},
        {"A|-2", "bad parameter: A|-2 (-2 is no parameter number from 1 to 20)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No a.fcs is made for this test. A missing file gives status 1, so status 2 shows that
        // the arguments were refused before a file was looked for.
        const Outcome run = stats({"--parameter", c.text, "a.fcs"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, usageFailure(c.reason));
    }
}

// ---------------------------------------------------------------------------
// --shard and --merge

TEST(StatsShards, MalformedShardsAreUsageErrors) {
    // Three kinds of mistake have their own reasons: a text without a slash that is not slurm, a K
    // or N that is not made of digits or is too large, and two good numbers out of order. "1/3/4"
    // belongs to the second kind, and so do a sign or a blank before a digit.
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"--shard", "0/3"}, "bad shard: 0/3 (1 <= K <= N)"},
        {{"--shard", "4/3"}, "bad shard: 4/3 (1 <= K <= N)"},
        {{"--shard", "1/0"}, "bad shard: 1/0 (1 <= K <= N)"},
        {{"--shard", "3"}, "bad shard: 3 (expected K/N or slurm)"},
        {{"--shard", "1/3/4"}, "bad shard: 1/3/4 (K and N are whole numbers up to 2147483647)"},
        {{"--shard", "-1/3"}, "bad shard: -1/3 (K and N are whole numbers up to 2147483647)"},
        {{"--shard", "+1/3"}, "bad shard: +1/3 (K and N are whole numbers up to 2147483647)"},
        {{"--shard", " 1/3"}, "bad shard:  1/3 (K and N are whole numbers up to 2147483647)"},
        {{"--shard", "1/"}, "bad shard: 1/ (K and N are whole numbers up to 2147483647)"},
        {{"--shard", "1/2147483648"}, "bad shard: 1/2147483648 (K and N are whole numbers up to 2147483647)"},
        {{"--shard", "SLURM"}, "bad shard: SLURM (expected K/N or slurm)"},
        {{"--shard", "1/2", "--shard", "2/2"}, "--shard given twice"},
        {{"--shard", "slurm", "--shard", "1/2"}, "--shard given twice"},
        {{"--shard"}, "--shard needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<std::string> arguments = c.arguments;
        // The file goes in front, not behind. In the last case --shard stands alone, and a file
        // after it would be taken as its value, so the missing value would not be tested.
        arguments.insert(arguments.begin(), "a.fcs");
        const Outcome run = stats(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, usageFailure(c.reason));
    }
    // Leading zeros are accepted on the command line, and the largest value, 2147483647, is good
    // for K as well as N. A shard record is stricter: there "shard 02 of 3" is malformed.
    EXPECT_EQ(parseShard("0002/2147483647").k, 2);
    EXPECT_EQ(parseShard("2147483647/2147483647").n, 2147483647);
}

// Bounds are rounded down: of 10 names in 4 shards, 2, 3, 2 and 3 names,
// not 3, 2, 3, 2; and exact where K x F does not fit 64 bits.
TEST(StatsShards, BoundsAreTheProductsRoundedDown) {
    // 2^62 + 12345.
    const std::size_t huge = 4611686018427400249U;
    // Shard K of N over F names runs from (K-1) x F / N up to, but not including, K x F / N. For
    // 2/4 of 10 that is 10/4 and 20/4, so 2 to 5; for 3/4 it is 20/4 and 30/4, so 5 to 7. With
    // more shards than names some are empty, such as 1/3 of 2. In the last row the product is near
    // 2^93.
    const struct {
        Shard shard;
        std::size_t total;
        std::size_t first;
        std::size_t last;
    } cases[] = {
        {{1, 4}, 10, 0, 2},
        {{2, 4}, 10, 2, 5},
        {{3, 4}, 10, 5, 7},
        {{4, 4}, 10, 7, 10},
        {{1, 3}, 2, 0, 0},
        {{2, 3}, 2, 0, 1},
        {{3, 3}, 2, 1, 2},
        {{1, 3}, 0, 0, 0},
        {{7, 7}, 7, 6, 7},
        {{2147483646, 2147483647}, huge, 4611686014132432950, 4611686016279916599},
    };
    for (const auto& c : cases) {
        const auto [first, last] = shardRange(c.shard, c.total);
        EXPECT_EQ(first, c.first) << c.shard.k << "/" << c.shard.n << " of " << c.total;
        EXPECT_EQ(last, c.last) << c.shard.k << "/" << c.shard.n << " of " << c.total;
    }
}

TEST(StatsShards, ShardsOfAnyListJoinIntoOneRun) {
    const test::TempDir dir;
    std::vector<std::string> files;
    for (std::uint32_t n = 1; n <= 10; ++n) {
        files.push_back(dir.file("f" + std::to_string(n) + ".fcs"));
        writeSimple(files.back(), n);
    }
    // One name in the middle leads to no file. From four names on, the whole run has an error row,
    // so the comparison of statuses below covers failing runs as well as good ones.
    files[3] = dir.file("missing.fcs");
    for (std::size_t count = 0; count <= files.size(); ++count) {
        // The options are made anew for each count. The shard and job count set in the inner loops
        // would otherwise still be there when the next whole run is made, which must have no
        // shard.
        StatsOptions options;
        options.files.assign(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(count));
        StringSink whole;
        const int wholeStatus = runStats(options, whole);
        const std::string header = statsHeader(false);
        for (std::int64_t n = 1; n <= 4; ++n) {
            std::string joined = header;
            int worst = 0;
            std::size_t covered = 0;
            // The shards of one N are run in order and joined, each after its own header is cut
            // off. A shard with no names still writes that header, which happens whenever N
            // exceeds the number of names.
            for (std::int64_t k = 1; k <= n; ++k) {
                options.shard = Shard{k, n};
                // One job and two by turns: the workers take the same names.
                options.jobs = static_cast<std::int32_t>(1 + k % 2);
                StringSink part;
                // The highest status of the shards has to equal that of the whole run, so a script
                // that watches its tasks learns of a bad row just as it would from one run.
                worst = std::max(worst, runStats(options, part));
                ASSERT_EQ(part.text.substr(0, header.size()), header);
                joined += part.text.substr(header.size());
                const auto [first, last] = shardRange(Shard{k, n}, count);
                // Each shard has to begin where the last one ended, and the final end has to be
                // the count. Together this rules out gaps and overlaps. No shard may exceed the
                // rounded-down share by more than one: for 10 names in 4 shards, at most 3.
                EXPECT_EQ(first, covered);
                covered = last;
                EXPECT_LE(last - first, count / static_cast<std::size_t>(n) + 1);
            }
            EXPECT_EQ(covered, count);
            EXPECT_EQ(joined, whole.text) << count << " files in " << n << " shards";
            EXPECT_EQ(worst, wholeStatus);
        }
    }
}

TEST(StatsShards, ARowIsTheSameAsTheFirstFileOfAShard) {
    const test::TempDir dir;
    // Not in list mode, then a file that does not say.
    test::FcsFile notList;
    notList.mode = "C";
    notList.events = test::sampleEvents(1000, 5, 1024, 21);
    test::writeFcs(dir.file("mode-c.fcs"), notList);
    test::FcsFile unsaid;
    unsaid.omitKeywords = {"$MODE"};
    unsaid.events = test::sampleEvents(1000, 5, 1024, 22);
    test::writeFcs(dir.file("unsaid.fcs"), unsaid);
    // Parameter 2 below every channel, then a file of one parameter.
    test::StandardFcs negative;
    negative.dataType = 'F';
    negative.parameters = {{"32", "1024", ""}, {"32", "1024", ""}};
    // Parameter 1 runs through 100 to 399 five times, while parameter 2 is -5 in all 1500 events.
    // The next file has no parameter 2 at all, so anything kept from this one would show in its
    // row.
    for (int e = 0; e < 1500; ++e)
        negative.reals.push_back({100.0 + e % 300, -5.0});
    test::writeStandardFcs(dir.file("negative.fcs"), negative);
    test::StandardFcs one;
    one.parameters = std::vector<test::StandardParameter>(1);
    // 7 and 1024 have no common factor, so the first 1024 events take every channel from 0 to 1023
    // once, in scattered order, and the other 176 begin the same round again.
    for (int e = 0; e < 1200; ++e)
        one.integers.push_back({static_cast<std::uint64_t>(e * 7 % 1024)});
    test::writeStandardFcs(dir.file("one.fcs"), one);
    test::writeBytes(dir.file("list"), dir.file("mode-c.fcs") + "\n" + dir.file("unsaid.fcs") + "\n" +
                                           dir.file("negative.fcs") + "\n" + dir.file("one.fcs") + "\n");

    const Outcome whole = stats({"--files-from", dir.file("list")});
    std::string joined = statsHeader(false);
    // Four names in four shards make one name per shard, so every file is measured as the first of
    // its run. In the whole run three of them come after another file, and the rows still have to
    // be equal.
    for (const char* shard : {"1/4", "2/4", "3/4", "4/4"}) {
        const Outcome part = stats({"--files-from", dir.file("list"), "--shard", shard});
        joined += part.out.substr(statsHeader(false).size());
    }
    EXPECT_EQ(joined, whole.out);
    // Alone, each file gives the row it gives after the file before it.
    const Lines rows = splitLines(whole.out);
    // Row 0 is the header and row 1 mode-c.fcs, so unsaid.fcs is row 2 and one.fcs row 4. Both
    // follow a file whose settings must not carry over to them.
    EXPECT_EQ(splitLines(stats({dir.file("unsaid.fcs")}).out).at(1), rows.at(2));
    EXPECT_EQ(splitLines(stats({dir.file("one.fcs")}).out).at(1), rows.at(4));
}

TEST(StatsShards, SlurmsArrayVariablesGiveKAndN) {
    using Variables = std::map<std::string, std::string>;
    // slurmShard gets its variables through a function, so a map can stand in for the environment
    // and the process's own variables are left alone. A name that is not in the map counts as not
    // set.
    const auto shardOf = [](const Variables& variables) {
        return slurmShard([&variables](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end())
                return std::nullopt;
            return found->second;
        });
    };
    // N is the count of tasks and K the task's place from the lowest ID on, ID - MIN + 1. Task 11
    // of 10 to 12 is therefore 2 of 3, and task 3 of 0 to 3 is 4 of 4. The lowest ID need not be 0
    // or 1.
    const struct {
        const char* label;
        Variables variables;
        Shard shard;
    } accepted[] = {
        {"--array=1-3, task 1",
         {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "3"},
          {"SLURM_ARRAY_TASK_COUNT", "3"}},
         {1, 3}},
        {"--array=0-3, task 3",
         {{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "3"},
          {"SLURM_ARRAY_TASK_COUNT", "4"}},
         {4, 4}},
        {"--array=10-12, task 11",
         {{"SLURM_ARRAY_TASK_ID", "11"}, {"SLURM_ARRAY_TASK_MIN", "10"}, {"SLURM_ARRAY_TASK_MAX", "12"},
          {"SLURM_ARRAY_TASK_COUNT", "3"}},
         {2, 3}},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.label);
        const Shard shard = shardOf(c.variables);
        EXPECT_EQ(shard.k, c.shard.k);
        EXPECT_EQ(shard.n, c.shard.n);
    }
    // An array 1-9:2 has the tasks 1, 3, 5, 7 and 9. That is a count of 5 over a span of 9
    // numbers, so ID - MIN + 1 would give 5 for the third task. Such arrays are refused rather
    // than cut into wrong shards.
    const Variables full = {{"SLURM_ARRAY_TASK_ID", "5"},
                            {"SLURM_ARRAY_TASK_MIN", "1"},
                            {"SLURM_ARRAY_TASK_MAX", "9"},
                            {"SLURM_ARRAY_TASK_COUNT", "5"}};
    // The order of the checks shows in the messages. With nothing set, the task ID is the one
    // reported. In "no number" MAX and COUNT are missing too, but the bad MIN is reported first.
    const struct {
        const char* label;
        Variables variables;
        const char* reason;
    } refused[] = {
        {"--array=1-9:2", full,
         "--shard slurm: the array's tasks are not numbered without gaps (5 tasks from 1 to 9); give --array a range "
         "without a step"},
        {"not an array job", {}, "--shard slurm needs SLURM_ARRAY_TASK_ID (run it as a task of an array job)"},
        {"no count",
         {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "1"}},
         "--shard slurm needs SLURM_ARRAY_TASK_COUNT (run it as a task of an array job)"},
        {"no number",
         {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "x"}},
         "--shard slurm: SLURM_ARRAY_TASK_MIN is no whole number (x)"},
        {"task outside",
         {{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "3"},
          {"SLURM_ARRAY_TASK_COUNT", "3"}},
         "--shard slurm: SLURM_ARRAY_TASK_ID 7 lies outside 1 to 3"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        try {
            // A call that returns has to be marked as a failure by hand, since the comparison sits
            // in the catch block and would otherwise just be skipped.
            shardOf(c.variables);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_STREQ(error.what(), c.reason);
        }
    }
}

TEST(StatsShards, TheProgramTakesItsShardFromTheEnvironment) {
    const test::TempDir dir;
    std::string list;
    for (std::uint32_t n = 1; n <= 5; ++n) {
        writeSimple(dir.file("f" + std::to_string(n) + ".fcs"), n);
        list += dir.file("f" + std::to_string(n) + ".fcs") + "\n";
    }
    test::writeBytes(dir.file("list"), list);
    // Shard 2 of 3 over five names runs from 5/3 to 10/3, rounded down 1 to 3: two files, which
    // with the header make the three lines checked below. Task 1 of an array from 0 to 2 has to
    // give the same shard.
    const Outcome byHand = stats({"--files-from", dir.file("list"), "--shard", "2/3"});
    ::setenv("SLURM_ARRAY_TASK_ID", "1", 1);
    ::setenv("SLURM_ARRAY_TASK_MIN", "0", 1);
    ::setenv("SLURM_ARRAY_TASK_MAX", "2", 1);
    ::setenv("SLURM_ARRAY_TASK_COUNT", "3", 1);
    const Outcome fromSlurm = stats({"--files-from", dir.file("list"), "--shard", "slurm"});
    // The variables belong to the whole test process, so they are removed before the first check
    // and later tests do not see them. The last run then finds none and has to end as a usage
    // error.
    for (const char* name : {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_MAX",
                             "SLURM_ARRAY_TASK_COUNT"})
        ::unsetenv(name);
    EXPECT_EQ(fromSlurm.status, 0) << fromSlurm.err;
    EXPECT_EQ(fromSlurm.out, byHand.out);
    EXPECT_EQ(splitLines(byHand.out).size(), 3U);
    const Outcome outside = stats({"--files-from", dir.file("list"), "--shard", "slurm"});
    EXPECT_EQ(outside.status, 2);
}

TEST(StatsMerge, JoinsThePartsWithTheHeaderOnce) {
    const test::TempDir dir;
    const std::string header = statsHeader(false);
    // These parts have no shard records, so they are joined in the order given. p2 is what an
    // empty shard writes, a header alone, and adds nothing. The crlf part differs from the common
    // header by a single CR, which is enough to be refused.
    test::writeBytes(dir.file("p1"), header + "a,1\n");
    test::writeBytes(dir.file("p2"), header);
    test::writeBytes(dir.file("p3"), header + "b,2\nc,3\n");
    test::writeBytes(dir.file("tsv"), statsHeader(true) + "d\t4\n");
    test::writeBytes(dir.file("crlf"), header.substr(0, header.size() - 1) + "\r\n");
    test::writeBytes(dir.file("out.csv"), "as it was\n");
    fs::create_directory(dir.file("folder"));

    const Outcome merged = stats({"--merge", dir.file("out.csv"), dir.file("p1"), dir.file("p2"), dir.file("p3")});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out + merged.err, "");
    // The merge replaces the earlier content of out.csv as a whole; nothing of "as it was"
    // remains.
    EXPECT_EQ(test::readBytes(dir.file("out.csv")), header + "a,1\nb,2\nc,3\n");

    test::writeBytes(dir.file("out.csv"), "as it was\n");
    // These are failures of the run with status 1 and one line of message, without the usage text.
    // Mistakes in the arguments themselves follow further down with status 2.
    const struct {
        const char* label;
        std::vector<std::string> parts;
        std::string output;
        std::string message;
    } failures[] = {
        {"another header", {dir.file("p1"), dir.file("tsv")}, dir.file("out.csv"),
         "Part " + dir.file("tsv") + " has another header."},
        {"a header ending in CR LF", {dir.file("p1"), dir.file("crlf")}, dir.file("out.csv"),
         "Part " + dir.file("crlf") + " has another header."},
        {"a missing part", {dir.file("p1"), dir.file("gone")}, dir.file("out.csv"),
         "Part " + dir.file("gone") + " cannot be read: File not found."},
        {"a folder as part", {dir.file("folder")}, dir.file("out.csv"),
         "Part " + dir.file("folder") + " cannot be read: Is a directory."},
        {"an output that cannot be written", {dir.file("p1")}, dir.file("folder"),
         "Cannot create file \"" + dir.file("folder") + "\". Is a directory."},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> arguments = {"--merge", c.output};
        arguments.insert(arguments.end(), c.parts.begin(), c.parts.end());
        const Outcome run = stats(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "orvalent-stats: " + c.message + "\n");
        // The output named in most cases already holds text. Finding it unchanged shows that a
        // refused merge neither empties the file nor leaves half a result in it.
        EXPECT_EQ(test::readBytes(dir.file("out.csv")), "as it was\n");
    }

    // --merge has to be the first argument, and what follows is the output and the parts. An
    // option among them is refused by name and not taken for a part's file name.
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } usage[] = {
        {{"--merge"}, "--merge needs an OUTPUT file and at least one PART"},
        {{"--merge", "out.csv"}, "--merge needs at least one PART"},
        {{"--merge", "out.csv", "--tsv", "p1"}, "--merge takes no other option: --tsv"},
        {{"--tsv", "--merge", "out.csv", "p1"}, "--merge comes first and takes no other option"},
    };
    for (const auto& c : usage) {
        SCOPED_TRACE(c.reason);
        const Outcome run = stats(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, usageFailure(c.reason));
    }
}

} // namespace
} // namespace orv

namespace orv {
namespace {

// ---------------------------------------------------------------------------
// Shard records

TEST(StatsRecords, Sha256IsTheStandardDigest) {
    EXPECT_EQ(hexDigest(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexDigest(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The same message in three pieces, one of them empty, has to give the digest of the whole.
    // After finish() the object is ready for a new message, so adding "abc" again gives the digest
    // of "abc", not of "abcabc".
    Sha256 pieces;
    pieces.add("a");
    pieces.add("");
    pieces.add("bc");
    EXPECT_EQ(pieces.finish(), sha256("abc"));
    pieces.add("abc");
    EXPECT_EQ(pieces.finish(), sha256("abc"));
}

TEST(StatsRecords, TheOptionsTextHoldsWhatShapesRowsOnly) {
    // The text is the same for options that mean the same: the gate 007:10 is written as 7:10, and
    // defaults given in full equal those left out. Names are kept as typed, so 02|SSC-A stays and
    // " $date" leaves two blanks after "keyword". Jobs, output, shard and file names do not
    // appear, as they may differ between parts that belong together.
    const struct {
        std::vector<std::string> arguments;
        std::string text;
    } cases[] = {
        {{"f"}, "parameter 1\ngate 0:1023,0:1023\ncompensation on\nformat csv\n"},
        {{"--parameter", "02|SSC-A", "--gate", "007:10,-5:20", "--keyword", "$CYT", "--keyword", " $date",
          "--no-compensation", "--tsv", "f"},
         "parameter 02|SSC-A\ngate 7:10,-5:20\nkeyword $CYT\nkeyword  $date\ncompensation off\nformat tsv\n"},
        {{"--parameter=1", "--gate=0:1023,0:1023", "f"},
         "parameter 1\ngate 0:1023,0:1023\ncompensation on\nformat csv\n"},
        {{"--jobs", "3", "--output", "o.csv", "--shard", "2/5", "--files-from", "l", "f", "g"},
         "parameter 1\ngate 0:1023,0:1023\ncompensation on\nformat csv\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rowOptionsText(parseStatsArguments(c.arguments)), c.text);
    }
    // A gating strategy stands in for the parameter and the gate.
    StrategyShape strategy;
    // The strategy goes in through the digest of its document and the names of its measures. These
    // lines stand where the parameter and gate lines would, in front of the keywords; the rest of
    // the text is unchanged.
    strategy.document = sha256("<gating/>");
    strategy.measures = {"CD4", "CD8 PE"};
    EXPECT_EQ(rowOptionsText(parseStatsArguments({"--keyword", "$CYT", "--tsv", "f"}), &strategy),
              "gates " + hexDigest(sha256("<gating/>")) +
                  "\nmeasure CD4\nmeasure CD8 PE\nkeyword $CYT\ncompensation on\nformat tsv\n");
}

TEST(StatsRecords, AShardWithAnOutputWritesItsRecordBeside) {
    const test::TempDir dir;
    std::string list;
    for (std::uint32_t n = 1; n <= 5; ++n) {
        writeSimple(dir.file("f" + std::to_string(n) + ".fcs"), n);
        list += dir.file("f" + std::to_string(n) + ".fcs") + "\r\n\n";
    }
    test::writeBytes(dir.file("list"), list);
    // The digest of the names is taken over the names as the run sees them, arguments first, one
    // LF after each. The list's CRs and empty lines leave no trace, so two lists with the same
    // names but other line breaks give the same digest.
    const std::string names = dir.file("a 0.fcs") + "\n" + test::replaceAll(list, "\r\n\n", "\n");
    // The record is written whatever the part's rows say: a 0.fcs is
    // missing.
    const Outcome run = stats({"--keyword", "$CYT", dir.file("a 0.fcs"), "--files-from", dir.file("list"), "--shard",
                               "1/3", "--jobs", "2", "--output", dir.file("part.csv")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out + run.err, "");
    const std::string part = test::readBytes(dir.file("part.csv"));
    // Six names in three shards give two each, so the part holds the header and the rows of a
    // 0.fcs and f1.fcs.
    EXPECT_EQ(splitLines(part).size(), 3U);
    // Files and names describe the whole list, not this shard's share, and so are the same in all
    // parts of one run. The last line covers the exact bytes of the part, header included, and
    // ties the record to that one file.
    EXPECT_EQ(test::readBytes(dir.file("part.csv.shard")),
              "orvalent-stats shard record 1\nshard 1 of 3\nfiles 6\nnames " + hexDigest(sha256(names)) +
                  "\noptions " +
                  hexDigest(sha256("parameter 1\ngate 0:1023,0:1023\nkeyword $CYT\ncompensation on\nformat csv\n")) +
                  "\npart " + hexDigest(sha256(part)) + "\n");

    // No record without a shard or without an output file.
    EXPECT_EQ(stats({"--files-from", dir.file("list"), "--output", dir.file("whole.csv")}).status, 0);
    EXPECT_FALSE(fs::exists(dir.file("whole.csv.shard")));
    const Outcome out = stats({"--files-from", dir.file("list"), "--shard", "1/2"});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(splitLines(out.out).size(), 3U);
    // Without an output file the name would be an empty one with .shard added. This makes sure
    // that no such file appears in the test folder.
    EXPECT_FALSE(fs::exists(dir.file(".shard")));
}

TEST(StatsRecords, ARecordIsWrittenOnlyAfterItsPartUnderTheSameRules) {
    const test::TempDir dir;
    writeSimple(dir.file("a.fcs"), 1);
    // The part cannot be written: no record either.
    fs::create_directory(dir.file("folder"));
    // The output is an existing folder, so creating the part fails. The record has its own path,
    // folder.shard, which could be written; that it is absent shows the part comes first.
    const Outcome noPart = stats({"--shard", "1/1", "--output", dir.file("folder"), dir.file("a.fcs")});
    EXPECT_EQ(noPart.status, 1);
    EXPECT_EQ(noPart.err, "orvalent-stats: Cannot create file \"" + dir.file("folder") + "\". Is a directory.\n");
    EXPECT_FALSE(fs::exists(dir.file("folder.shard")));
    // The record cannot be written: the part stays, the status is 1.
    fs::create_directory(dir.file("part.csv.shard"));
    // Here it is the record's path that is taken by a folder. The part is complete by then and
    // stays, but status 1 tells the caller that the pair is not.
    const Outcome noRecord = stats({"--shard", "1/1", "--output", dir.file("part.csv"), dir.file("a.fcs")});
    EXPECT_EQ(noRecord.status, 1);
    EXPECT_EQ(noRecord.err,
              "orvalent-stats: Cannot create file \"" + dir.file("part.csv.shard") + "\". Is a directory.\n");
    // Shard 1 of 1 covers all names, so its part has to equal the output of a run without --shard.
    EXPECT_EQ(test::readBytes(dir.file("part.csv")), stats({dir.file("a.fcs")}).out);
    // A record replaced keeps its file's permissions, as any output does.
    test::writeBytes(dir.file("other.csv.shard"), "old\n");
    fs::permissions(dir.file("other.csv.shard"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(stats({"--shard", "1/1", "--output", dir.file("other.csv"), dir.file("a.fcs")}).status, 0);
    EXPECT_EQ(fs::status(dir.file("other.csv.shard")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The first line with its LF is 30 bytes long. Checking it shows that the old text was really
    // replaced and the permissions were not kept just because nothing was written.
    EXPECT_EQ(test::readBytes(dir.file("other.csv.shard")).substr(0, 30), "orvalent-stats shard record 1\n");
}

TEST(StatsRecords, ALineFeedInANameOrOptionIsAUsageErrorWithARecordToWrite) {
    const test::TempDir dir;
    writeSimple(dir.file("a.fcs"), 1);
    const std::string reason = "a file name or option holds a line feed, which a shard record cannot hold";
    // The names and options are joined with LFs before their digest is taken. A file "x\ny.fcs"
    // would give the same text as two files "x" and "y.fcs", so different lists could have equal
    // digests. Such texts are therefore refused when a record is to be written.
    const struct {
        const char* label;
        std::vector<std::string> arguments;
    } cases[] = {
        {"a file name", {dir.file("a.fcs"), dir.file("x\ny.fcs")}},
        {"a --parameter text", {"--parameter", "SSC\nFSC", dir.file("a.fcs")}},
        {"a --keyword", {"--keyword", "$CYT\n", dir.file("a.fcs")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The runs at the end of the case before wrote this file. It has to go, or the check that
        // a refused run leaves no output would find the old one.
        fs::remove(dir.file("out.csv"));
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--shard", "1/1", "--output", dir.file("out.csv")});
        const Outcome run = stats(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, usageFailure(reason));
        EXPECT_FALSE(fs::exists(dir.file("out.csv")));
        EXPECT_FALSE(fs::exists(dir.file("out.csv.shard")));
        // Without a record to write, such names are measured as any.
        arguments.resize(arguments.size() - 4);
        // The four words of --shard and --output are taken off and tried in turn, first the output
        // alone, then the shard alone. Neither writes a record. The status may be 1, since the odd
        // name leads to no file or parameter; it just must not be 2.
        arguments.insert(arguments.end(), {"--output", dir.file("out.csv")});
        EXPECT_NE(stats(arguments).status, 2);
        arguments.resize(arguments.size() - 2);
        arguments.insert(arguments.end(), {"--shard", "1/1"});
        EXPECT_NE(stats(arguments).status, 2);
    }
}

// ---------------------------------------------------------------------------
// --merge of parts with records

class StatsMergeRecords : public ::testing::Test {
protected:
    // Seven files in three shards: p1.csv holds files 1 and 2, p2.csv files 3 and 4, p3.csv files
    // 5 to 7. `whole` is the output of one run with the same options, the text that a merge of all
    // three has to give. The list "longer" has f1.fcs as an eighth name.
    void SetUp() override {
        for (std::uint32_t n = 1; n <= 7; ++n) {
            writeSimple(dir.file("f" + std::to_string(n) + ".fcs"), n);
            list += dir.file("f" + std::to_string(n) + ".fcs") + "\n";
        }
        test::writeBytes(dir.file("list"), list);
        test::writeBytes(dir.file("longer"), list + dir.file("f1.fcs") + "\n");
        const std::vector<std::string> common = {"--keyword", "$CYT", "--files-from", dir.file("list")};
        whole = stats(common).out;
        for (int k = 1; k <= 3; ++k)
            shard(part(k), {"--shard", std::to_string(k) + "/3"});
    }

    std::string part(int k) const { return dir.file("p" + std::to_string(k) + ".csv"); }

    // A shard of the list (or of `listName`) with the keyword column, and
    // `more` options.
    void shard(const std::string& output, std::vector<std::string> more, const std::string& listName = "list") {
        // Extra options follow the common ones, so a test changes one thing and keeps the rest
        // equal. The ASSERT ends just this function when a run fails; the calling test goes on and
        // then fails on the part that is missing.
        std::vector<std::string> arguments = {"--keyword", "$CYT", "--files-from", dir.file(listName),
                                              "--output", output};
        arguments.insert(arguments.end(), more.begin(), more.end());
        ASSERT_EQ(stats(arguments).status, 0);
    }

    // A copy of a part, with its record when it has one.
    std::string copy(const std::string& from, const std::string& name, bool record = true) const {
        // Copying without the record gives a part as a run without shards would leave it. Existing
        // copies are overwritten, but a record left beside the target from an earlier copy would
        // stay, so each name is used for one kind of copy.
        fs::copy_file(from, dir.file(name), fs::copy_options::overwrite_existing);
        if (record && fs::exists(from + ".shard"))
            fs::copy_file(from + ".shard", dir.file(name) + ".shard", fs::copy_options::overwrite_existing);
        return dir.file(name);
    }

    // Puts known text into out.csv before each merge. A test can then tell a refused merge, which
    // leaves the text, from one that wrote something.
    Outcome merge(const std::vector<std::string>& parts) {
        test::writeBytes(dir.file("out.csv"), "as it was\n");
        std::vector<std::string> arguments = {"--merge", dir.file("out.csv")};
        arguments.insert(arguments.end(), parts.begin(), parts.end());
        return stats(arguments);
    }

    // The fixture is built anew for each test, so tests may change the list, the parts and the
    // records without harm to others. `list` is the text of the list file, one name and LF each,
    // kept to restore or vary it.
    test::TempDir dir;
    std::string list;
    std::string whole;
};

TEST_F(StatsMergeRecords, PartsWithRecordsAreJoinedInShardOrder) {
    // Parts with records may come in any order, as a shell pattern or a job script lists them: the
    // shard numbers in the records decide. Both orders have to give the same bytes as the single
    // run.
    for (const auto& parts : {std::vector<std::string>{part(1), part(2), part(3)},
                              std::vector<std::string>{part(3), part(1), part(2)}}) {
        const Outcome run = merge(parts);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "");
        EXPECT_EQ(test::readBytes(dir.file("out.csv")), whole);
    }
    // The records stay as they were, and the merge writes none.
    EXPECT_TRUE(fs::exists(part(2) + ".shard"));
    EXPECT_FALSE(fs::exists(dir.file("out.csv.shard")));
    // Without records, the order given, as before.
    const std::vector<std::string> bare = {copy(part(2), "b2.csv", false), copy(part(1), "b1.csv", false)};
    ASSERT_EQ(merge(bare).status, 0);
    const Lines joined = splitLines(test::readBytes(dir.file("out.csv")));
    const Lines rows = splitLines(whole);
    // Shard 1 holds names 1 and 2 of the 7, shard 2 names 3 and 4.
    ASSERT_EQ(joined.size(), 5U);
    // Shard 2 was given first, so its rows 3 and 4 come first and the rows of shard 1 last.
    // Without records nothing tells the merge that this is not the order of the list.
    EXPECT_EQ(joined[1], rows[3]);
    EXPECT_EQ(joined.back(), rows[2]);
}

TEST_F(StatsMergeRecords, PartsThatDoNotBelongTogetherAreRefusedBeforeOutputIsTouched) {
    // Another list, another N, other options that keep the header, a
    // header of other options.
    shard(dir.file("longer2.csv"), {"--shard", "2/3"}, "longer");
    // The second of two shards holds names 4 to 7, so it overlaps p3.csv. The different N in its
    // record is what gives it away, since its header and options are the same as the others'.
    shard(dir.file("half2.csv"), {"--shard", "2/2"});
    // A narrower gate and missing compensation change figures in the rows but not the header.
    // Without the options digest such parts would join unnoticed.
    shard(dir.file("gated2.csv"), {"--shard", "2/3", "--gate", "0:1023,0:500"});
    shard(dir.file("raw2.csv"), {"--shard", "2/3", "--no-compensation"});
    shard(dir.file("tsv2.csv"), {"--shard", "2/3", "--tsv"});
    const std::string bare2 = copy(part(2), "bare2.csv", false);
    const std::string bare1 = copy(part(1), "bare1.csv", false);
    // Rows changed, rows cut, a part emptied, each with the record of the
    // part it was.
    const std::string edited = copy(part(2), "edited2.csv");
    // The new name has the same length and every row stays complete, so neither the size nor the
    // last byte shows the change. The digest in the record does.
    test::writeBytes(edited, test::replaceAll(test::readBytes(edited), "f3.fcs", "f9.fcs"));
    const std::string cut = copy(part(2), "cut2.csv");
    const std::string bytes = test::readBytes(cut);
    // Five bytes less takes the final LF and the end of the last row. The missing LF is enough to
    // refuse the part, with or without a record. An empty part has no final LF either and gets the
    // same message.
    test::writeBytes(cut, bytes.substr(0, bytes.size() - 5));
    const std::string empty = copy(part(2), "empty2.csv");
    test::writeBytes(empty, "");
    const std::string headerOnly = copy(part(2), "header2.csv");
    test::writeBytes(headerOnly, splitLines(bytes).front() + "\n");
    // Nothing writes to this pipe, so a merge that opened it for reading in the usual way would
    // wait for ever. It has to be recognised as a pipe beforehand.
    const std::string fifo = test::makeFifo(dir.file("fifo"));

    const std::string p1 = part(1);
    const std::string p2 = part(2);
    const std::string p3 = part(3);
    // Each case breaks one rule or, further down, two at once to fix which is reported. The first
    // part is the one the others are measured against, so messages about a difference name p1 as
    // the counterpart. A shard given twice is reported before one that is missing: 1, 1, 2 of 3
    // names shard 1.
    const struct {
        const char* label;
        std::vector<std::string> parts;
        std::string message;
    } cases[] = {
        {"a shard missing", {p1, p3}, "Shard 2 of 3 is missing."},
        {"the first shard missing", {p3, p2}, "Shard 1 of 3 is missing."},
        {"a shard twice", {p1, p2, p3, p2}, "Shard 2 of 3 is given twice."},
        {"a shard twice and one missing", {p1, p1, p2}, "Shard 1 of 3 is given twice."},
        {"a part of another list", {p1, dir.file("longer2.csv"), p3},
         "Part " + dir.file("longer2.csv") + " was made from another list of files."},
        {"a part of another N", {p1, dir.file("half2.csv"), p3},
         "Part " + dir.file("half2.csv") + " is a shard of 2, but part " + p1 + " of 3."},
        {"a part gated otherwise", {p1, dir.file("gated2.csv"), p3},
         "Part " + dir.file("gated2.csv") + " was made with other options."},
        {"a part not compensated", {p1, dir.file("raw2.csv"), p3},
         "Part " + dir.file("raw2.csv") + " was made with other options."},
        {"a part of another format", {p1, dir.file("tsv2.csv"), p3},
         "Part " + dir.file("tsv2.csv") + " has another header."},
        {"a part without its record", {p1, bare2, p3},
         "Part " + bare2 + " has no shard record, but part " + p1 + " has one."},
        {"a part with its record after one without", {bare1, p2, p3},
         "Part " + p2 + " has a shard record, but part " + bare1 + " has none."},
        {"a part changed after its record", {p1, edited, p3},
         "Part " + edited + " is not the part its shard record describes."},
        {"a part of the header alone, with the record of rows", {p1, headerOnly, p3},
         "Part " + headerOnly + " is not the part its shard record describes."},
        {"a part cut inside a row", {p1, cut, p3}, "Part " + cut + " ends inside a row."},
        {"a part cut inside a row, without records", {bare1, copy(cut, "cutbare.csv", false)},
         "Part " + dir.file("cutbare.csv") + " ends inside a row."},
        {"an empty part", {p1, empty, p3}, "Part " + empty + " ends inside a row."},
        {"a pipe", {p1, fifo}, "Part " + fifo + " cannot be read: Is a pipe, not a regular file."},
        // Every part is read first, then each is checked in the order given,
        // its last byte before its header; the records last.
        {"a missing part after a cut one", {p1, cut, dir.file("gone.csv")},
         "Part " + dir.file("gone.csv") + " cannot be read: File not found."},
        {"a cut part before another header", {p1, cut, dir.file("tsv2.csv")}, "Part " + cut + " ends inside a row."},
        {"another header before a cut part", {p1, dir.file("tsv2.csv"), cut},
         "Part " + dir.file("tsv2.csv") + " has another header."},
        {"a cut part before a missing record", {p1, bare2, cut}, "Part " + cut + " ends inside a row."},
        {"a missing record before a twice-given shard", {p1, p1, bare2},
         "Part " + bare2 + " has no shard record, but part " + p1 + " has one."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome run = merge(c.parts);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "orvalent-stats: " + c.message + "\n");
        EXPECT_EQ(test::readBytes(dir.file("out.csv")), "as it was\n");
    }
}

// Changes the letters a to f and leaves digits alone, so the result differs from its input in case
// but stands for the same digest.
std::string upperHex(std::string hex) {
    for (char& c : hex)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return hex;
}

TEST_F(StatsMergeRecords, ARecordThatIsNotExactlySixLinesIsMalformed) {
    const std::string good = test::readBytes(part(2) + ".shard");
    const Lines lines = splitLines(good);
    ASSERT_EQ(lines.size(), 6U);
    // Rebuilds the good record with one line exchanged, so each case has a single fault and the
    // other five lines cannot be the reason for the refusal.
    const auto with = [&lines](std::size_t at, const std::string& line) {
        Lines changed = lines;
        changed[at] = line;
        std::string text;
        for (const auto& l : changed)
            text += l + "\n";
        return text;
    };
    // "names " is six characters long; what remains are the 64 hex digits of the digest. The cases
    // below shorten it to 63, lengthen it to 65, or put it under another line's word.
    const std::string hex = lines[3].substr(6);
    // The form is exact: six lines, LF alone, single blanks, numbers without sign or leading zero,
    // lower-case hex. One spelling per record means nothing has to be interpreted. Numbers of the
    // right form must also fit, with K from 1 to N and N at most 2147483647.
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no LF at the end", good.substr(0, good.size() - 1)},
        {"CR LF", test::replaceAll(good, "\n", "\r\n")},
        {"a seventh line", good + "\n"},
        {"another first line", with(0, "orvalent-stats shard record 2")},
        {"a leading zero", with(1, "shard 02 of 3")},
        {"K of 0", with(1, "shard 0 of 3")},
        {"K above N", with(1, "shard 4 of 3")},
        {"N too large", with(1, "shard 2 of 2147483648")},
        {"a sign", with(1, "shard +2 of 3")},
        {"two blanks", with(1, "shard 2  of 3")},
        {"files with a leading zero", with(2, "files 07")},
        {"files empty", with(2, "files ")},
        // Every hex letter upper-cased: a digest of digits alone is all but
        // impossible, whatever the names of this run's folder.
        {"upper-case hex", with(3, "names " + upperHex(hex))},
        {"63 digits", with(4, "options " + hex.substr(1))},
        {"65 digits", with(5, "part " + hex + "0")},
        {"lines swapped", with(4, "part " + hex)},
        {"much more than a record", good + std::string(100000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::writeBytes(part(2) + ".shard", c.text);
        // The other two parts and their records are good, and the message has to name the one bad
        // record. A malformed record is an error of its own and is not treated as if the part had
        // none.
        const Outcome run = merge({part(1), part(2), part(3)});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "orvalent-stats: Shard record " + part(2) + ".shard is malformed.\n");
        EXPECT_EQ(test::readBytes(dir.file("out.csv")), "as it was\n");
    }
    // A record that is no regular file does not count; a link to one does.
    fs::remove(part(2) + ".shard");
    fs::create_directory(part(2) + ".shard");
    EXPECT_EQ(merge({part(1), part(2), part(3)}).err,
              "orvalent-stats: Part " + part(2) + " has no shard record, but part " + part(1) + " has one.\n");
    fs::remove(part(2) + ".shard");
    test::writeBytes(dir.file("saved.shard"), good);
    // The good record is reached through a link here, and the merge has to give the full result
    // again. This also shows that the refusals above came from the record, not from the parts.
    fs::create_symlink(dir.file("saved.shard"), part(2) + ".shard");
    EXPECT_EQ(merge({part(1), part(2), part(3)}).status, 0);
    EXPECT_EQ(test::readBytes(dir.file("out.csv")), whole);
}

// The shards of a list that changed between two of them do not merge.
TEST_F(StatsMergeRecords, ShardsOfAListChangedBetweenThemAreRefused) {
    // The list grows to eight names and just the third part is made again. Its record then speaks
    // of eight files while the other two speak of seven, as when a list is edited while the tasks
    // of an array are still running.
    test::writeBytes(dir.file("list"), list + dir.file("f1.fcs") + "\n");
    shard(part(3), {"--shard", "3/3"});
    const Outcome run = merge({part(1), part(2), part(3)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "orvalent-stats: Part " + part(3) + " was made from another list of files.\n");
    // The same count of names, one other.
    test::writeBytes(dir.file("list"), test::replaceAll(list, "f7.fcs", "f1.fcs"));
    // The list again has seven names, so the count in the record agrees and the digest of the
    // names alone reveals the change.
    shard(part(3), {"--shard", "3/3"});
    EXPECT_EQ(merge({part(1), part(2), part(3)}).err,
              "orvalent-stats: Part " + part(3) + " was made from another list of files.\n");
}

// A part whose first line has no end is read a piece at a time: it is
// refused with little memory, never held whole.
TEST_F(StatsMergeRecords, AHugeFirstLineIsRefusedNotHeld) {
    const std::string huge = dir.file("huge.csv");
    test::writeBytes(huge, "file");
    // Extends the four bytes to 256 MiB of zeros without writing them, so the file is quick to
    // make and usually takes little disk space. It holds no LF, and the whole of it is one
    // unfinished first line.
    ASSERT_EQ(::truncate(huge.c_str(), std::int64_t{256} << 20), 0);
    const std::string longHeader = dir.file("long.csv");
    // The bound of 16777216 bytes does not include the LF: one byte more is refused, while the
    // next file, with a header of exactly that length, is read as a part.
    test::writeBytes(longHeader, std::string(kMaxPartHeader + 1, 'h') + "\nrow\n");
    const std::string longest = dir.file("longest.csv");
    test::writeBytes(longest, std::string(kMaxPartHeader, 'h') + "\nrow\n");
    const struct {
        const char* label;
        std::vector<std::string> parts;
        std::string message;
    } cases[] = {
        {"256 MB without a line feed", {part(1), huge}, "Part " + huge + " ends inside a row."},
        {"256 MB without a line feed, first", {huge, part(1)}, "Part " + huge + " ends inside a row."},
        {"a first line a byte too long", {longHeader}, "Part " + longHeader +
                                                           " begins with a line longer than 16777216 bytes, which is "
                                                           "no header."},
        {"a first line as long as allowed, then another", {longest, part(1)},
         "Part " + part(1) + " has another header."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Calls the merge directly, not through the argument parser, and returns status and
        // message as one text, so both can be compared after a run under the memory limit.
        const auto merged = [&] {
            std::ostringstream err;
            const int status = mergeStatsParts(dir.file("out.csv"), c.parts, err);
            return std::to_string(status) + " " + err.str();
        };
#ifdef ORVALENT_TEST_SANITIZED
        EXPECT_EQ(merged(), "1 orvalent-stats: " + c.message + "\n");
#else
        // 40 MB to spare: the longest header twice over, not the part.
        EXPECT_EQ(test::runWithLittleMemory(40, merged), "1 orvalent-stats: " + c.message + "\n");
#endif
    }
    // A single part without a record is merged as it is, which shows that the longest header is
    // not just accepted but copied whole. The output is the header, its LF and the four bytes of
    // "row\n", hence the 5 added below.
    EXPECT_EQ(mergeStatsParts(dir.file("out.csv"), {longest}, std::cerr), 0);
    EXPECT_EQ(fs::file_size(dir.file("out.csv")), kMaxPartHeader + 5);
}

} // namespace
} // namespace orv
