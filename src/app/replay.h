#pragma once

#include "app/form2.h"
#include "ui/scripted_platform.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct ReplayOptions {
    std::string logPath;     // empty: no log file
    std::string picturePath; // empty: no picture file
    ReadingOptions reading;  // how the window reads files
};

// One replayed window: script lines go in one at a time.
class ReplaySession {
public:
    explicit ReplaySession(std::ostream& report, const ReadingOptions& reading = {})
        : platform_(report), form_(platform_, "orvalent") {
        form_.setReadingOptions(reading);
    }

    // Carries out one script line (comments and blank lines do nothing);
    // raises ScriptError for a fault in the line. Gives false once the window
    // has closed: later lines are not to be run.
    bool runLine(std::string_view line);

    const TForm2& form() const { return form_; }

private:
    ScriptedPlatform platform_;
    TForm2 form_;
};

// The driver's command line: orvalent-replay SCRIPT [--log FILE] [--picture
// FILE] [--no-compensation], in any order, or --help, or --version.
struct ReplayCommandLine {
    enum class Action { Run, Help, Version, Fail };
    Action action = Action::Run;
    std::string scriptPath;
    ReplayOptions options;
};
ReplayCommandLine parseReplayCommandLine(int argc, const char* const* argv);

// The one-line usage shown after a refused command line, and the whole text
// --help prints (the manual page is made from it).
std::string replayUsage();
std::string replayHelp();
// What --version prints.
std::string replayVersion();

// Runs an operator script against the window logic, reporting on out what the
// operator would have seen. Returns the exit status: 0 when the script ran to
// its end, 2 for a script error (reason and line number on err, no files
// written), 1 when an output file cannot be written.
int runReplay(const std::string& script, std::ostream& out, std::ostream& err, const ReplayOptions& options);

} // namespace orv
