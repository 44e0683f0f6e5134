#pragma once

#include "sample/reading_options.h"

#include <QString>

#include <string>

namespace orv {

// What the program was asked to do: orvalent [--help | --version |
// [--no-compensation] [FILE]].
struct CommandLine {
    enum class Action { Run, Help, Version, Fail };

    Action action = Action::Run;
    // The file to open at start, as the bytes given (absolute or not); empty
    // for none.
    std::string file;
    // How files are read, the spillover matrix applied or not.
    ReadingOptions reading;
    // Why the arguments were refused (Action::Fail).
    QString error;
};

// Reads the arguments after the program name. Works without an application
// object, so that --help and --version need no display.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The usage: the options and the argument, printed after a refusal's reason.
QString usageText();

// What --help prints: the usage, an example and the exit statuses. The
// manual page is made from it.
QString helpText();

// The text --version prints: the program's name and its version.
QString versionText();

// A name given on the command line as the full path a confirmed file dialog
// would give: relative to the current folder, "." and ".." taken out.
std::string absoluteFileName(const std::string& name);

} // namespace orv
