#pragma once

#include <ostream>
#include <string>

namespace orv {

struct ReplayOptions {
    std::string logPath;     // empty: no log file
    std::string picturePath; // empty: no picture file
};

// Runs an operator script against the window logic, reporting on out what the
// operator would have seen. Returns the exit status: 0 when the script ran to
// its end, 2 for a script error (reason and line number on err, no files
// written), 1 when an output file cannot be written.
int runReplay(const std::string& script, std::ostream& out, std::ostream& err, const ReplayOptions& options);

} // namespace orv
