// The replay driver as a program: its script rules, its report and its exit
// codes.

#include "app/replay.h"
#include "base/version.h"
#include "support/png_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv {
namespace {

namespace fs = std::filesystem;

// Checks the replay driver at three levels: whole scripts run inside the test process, the command
// line parser on its own, and the built program started through the shell. The script tests go
// through replay(), which gathers the exit status and both streams into an Outcome, so that one
// run can be compared as a whole. Messages from the replayed window are expected in out with
// status 0, while mistakes in the script itself are expected in err with status 2. Tests that need
// files make their own temporary folder and remove it at the end.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome replay(const std::string& script, const ReplayOptions& options = {}) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = runReplay(script, out, err, options);
    return {status, out.str(), err.str()};
}

TEST(ReplayScript, SkipsCommentsBlankLinesAndCarriageReturns) {
    // The two answers are used in the order they were queued, one for each prompt of Button4. The
    // division error is part of the report, so the status stays 0.
    const Outcome run = replay("# a comment\r\n\r\n  \t \r\nanswer 7\r\nanswer 2\r\nclick Button4\r\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "PROMPT\tSelect Parameter 1\t1 to         0\n"
                       "PROMPT\tSelect Paramter 2\t1 to         0\n"
                       "ERROR\torvalent\tFloating point division by zero.\n");
}

TEST(ReplayScript, ScriptErrorsGiveStatusTwoWithTheLineNumber) {
    const struct {
        const char* script;
        const char* reason;
    } cases[] = {
        {"click Button1\n", "line 1: no answer queued for the open-file dialog\n"},
        {"\n# x\nclick Button12\n", "line 3: button is hidden: Button12\n"},
        {"click Button2\n", "line 1: button is hidden: Button2\n"},
        {"click Memo1\n", "line 1: no such button: Memo1\n"},
        {"jump 1 2\n", "line 1: unknown line: jump 1 2\n"},
        {"press 1\n", "line 1: expected X Y [left|right|middle]\n"},
        {"press 1 2 side\n", "line 1: unknown mouse button: side\n"},
        {"move 1 2 left\n", "line 1: expected X Y\n"},
        {"release 1.5 2\n", "line 1: not a whole number: 1.5\n"},
        {"press 1 99999999999\n", "line 1: not a whole number: 99999999999\n"},
        {"open-cancel now\n", "line 1: 'open-cancel' takes no argument\n"},
        {"open\n", "line 1: 'open' needs an argument\n"},
        {"answer 1\nclick Button4\n", "line 2: no answer queued for the input prompt\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = replay(c.script);
        EXPECT_EQ(run.status, 2) << c.script;
        EXPECT_EQ(run.err, c.reason) << c.script;
    }
}

TEST(ReplayScript, AnswersKeepTheirBlanksAndAtMost255Bytes) {
    // Cut at 255 bytes the answer reads as 3; whole it would read as 39 and
    // the histogram plot would refuse it.
    const std::string answer = std::string(254, ' ') + "39";
    // Only the blank right after "answer" separates; the other 254 belong to the answer. Were they
    // trimmed, "39" would fit within the limit and reach the plot uncut, so this one run covers
    // both rules.
    const Outcome run = replay("answer " + answer + "\nclick Button5\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "PROMPT\tSelect Parameter 1\t1 to         0\n");
}

TEST(ReplayScript, NothingIsWrittenAfterAScriptError) {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/orvalent-replay-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    const ReplayOptions options{(dir / "a.log").string(), (dir / "a.bmp").string(), {}};
    EXPECT_EQ(replay("press 1 1\nmove 5 5\nbogus\n", options).status, 2);
    EXPECT_FALSE(fs::exists(options.logPath));
    EXPECT_FALSE(fs::exists(options.picturePath));

    // The same lines without the bad one do write the files, which shows that the error alone held
    // them back.
    EXPECT_EQ(replay("press 1 1\nmove 5 5\n", options).status, 0);
    EXPECT_TRUE(fs::exists(options.picturePath));
    std::ifstream log(options.logPath, std::ios::binary);
    std::ostringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str(), "Memo1\n");
    fs::remove_all(dir);
}

TEST(ReplayCommandLine, ReadsTheScriptTheFilesAndTheTwoQuestions) {
    using Action = ReplayCommandLine::Action;
    // The script, log, picture and compensate columns are compared for Run rows only; in the
    // others they are just fillers. Options may stand before or after the script name.
    const struct {
        std::vector<const char*> arguments;
        Action action;
        const char* script;
        const char* log;
        const char* picture;
        bool compensate;
    } cases[] = {
        {{"s"}, Action::Run, "s", "", "", true},
        {{"s", "--log", "a.log", "--picture", "a.png"}, Action::Run, "s", "a.log", "a.png", true},
        {{"--picture", "a.bmp", "s"}, Action::Run, "s", "", "a.bmp", true},
        {{"--no-compensation", "s", "--log", "a.log"}, Action::Run, "s", "a.log", "", false},
        {{"s", "--no-compensation"}, Action::Run, "s", "", "", false},
        {{"--help"}, Action::Help, "", "", "", true},
        {{"s", "--version"}, Action::Version, "", "", "", true},
        {{}, Action::Fail, "", "", "", true},
        {{"--no-compensation"}, Action::Fail, "", "", "", true},
        {{"s", "--compensation"}, Action::Fail, "", "", "", true},
        {{"s", "t"}, Action::Fail, "", "", "", true},
        {{"s", "--log"}, Action::Fail, "", "", "", true},
        {{"-x"}, Action::Fail, "", "", "", true},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"orvalent-replay"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ReplayCommandLine line = parseReplayCommandLine(static_cast<int>(argv.size()), argv.data());
        // front() on an empty vector is undefined, so the row without arguments gets a label of
        // its own.
        const std::string name = c.arguments.empty() ? "(none)" : c.arguments.front();
        EXPECT_EQ(line.action, c.action) << name;
        if (c.action == Action::Run) {
            EXPECT_EQ(line.scriptPath, c.script) << name;
            EXPECT_EQ(line.options.logPath, c.log) << name;
            EXPECT_EQ(line.options.picturePath, c.picture) << name;
            EXPECT_EQ(line.options.reading.compensate, c.compensate) << name;
        }
    }
    EXPECT_EQ(replayVersion(), "orvalent-replay " ORVALENT_VERSION "\n");
    // rfind with position 0 can match only at the start, so this asks that the help text begins
    // with the usage text.
    EXPECT_EQ(replayHelp().rfind(replayUsage(), 0), 0u);
}

// --picture follows Save Image: PNG for a name ending in .png, in any case.
TEST(ReplayScript, PictureIsPngForAPngName) {
    char pattern[] = "/tmp/orvalent-replay-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    for (const char* name : {"a.PNG", "b.bmp"}) {
        const ReplayOptions options{"", (dir / name).string(), {}};
        ASSERT_EQ(replay("press 1 1\nmove 40 30\n", options).status, 0);
        std::ifstream in(options.picturePath, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        // The first letter of the name tells which format is due. Each file must be accepted by
        // one reader and refused by the other, so "a.PNG" has to read as PNG and not as a bitmap.
        EXPECT_EQ(test::readPng(bytes, error).has_value(), name[0] == 'a') << name;
        EXPECT_EQ(test::readBitmap(bytes).has_value(), name[0] == 'b') << name;
    }
    fs::remove_all(dir);
}

TEST(ReplayProgram, ReportsOnStandardOutputAndExitStatus) {
    char pattern[] = "/tmp/orvalent-replay-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    const fs::path script = dir / "s.script";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the program starts.
    std::ofstream(script) << "click Button11\nclose\n";
    const std::string program = ORVALENT_REPLAY_PROGRAM;
    const std::string command = program + " " + script.string() + " --log " + (dir / "out.log").string() + " > " +
                                (dir / "out.txt").string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream out(dir / "out.txt");
    std::ostringstream text;
    text << out.rdbuf();
    EXPECT_EQ(text.str(), "PRINTER-SETUP\n");
    EXPECT_TRUE(fs::exists(dir / "out.log"));

    std::ofstream(script) << "nonsense\n";
    // std::system returns a wait status here, not the exit code, so the code has to be taken out
    // with WEXITSTATUS, which is meaningful only after WIFEXITED holds.
    const int status = std::system((program + " " + script.string() + " 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    // Without a script argument the program ends with 2 as well, the same code as for a faulty
    // script.
    const int usage = std::system((program + " 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(usage) && WEXITSTATUS(usage) == 2);
    fs::remove_all(dir);
}

} // namespace
} // namespace orv
