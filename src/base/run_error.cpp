#include "base/run_error.h"

#include <cerrno>
#include <cstring>

#include <locale.h>

namespace orv {

void raiseFileNotFound() { throw RunError("File not found"); }
void raiseInvalidFilename() { throw RunError("Invalid filename"); }
void raiseTooManyOpenFiles() { throw RunError("Too many open files"); }
void raiseAccessDenied() { throw RunError("File access denied"); }
void raiseIoError(int errorNumber) { throw RunError("I/O error " + std::to_string(errorNumber)); }

void raiseOpenError(int errorNumber) {
    switch (errorNumber) {
    case ENOENT:
        raiseFileNotFound();
    case ENOTDIR:
    case ENAMETOOLONG:
        raiseInvalidFilename();
    case EISDIR:
    case EACCES:
    case EPERM:
        raiseAccessDenied();
    case EMFILE:
    case ENFILE:
        raiseTooManyOpenFiles();
    default:
        raiseIoError(errorNumber);
    }
}

void raiseReadBeyondEnd() { throw RunError("Read beyond end of file"); }
void raiseInvalidNumericInput() { throw RunError("Invalid numeric input"); }
void raiseInvalidFloatOp() { throw RunError("Invalid floating point operation"); }
void raiseDivisionByZero() { throw RunError("Floating point division by zero"); }
void raiseFloatOverflow() { throw RunError("Floating point overflow"); }

namespace {

// The system's reason in the C library's own words, whatever language the
// user's locale asks for: the same save fails with the same text in the
// window and in the replay driver.
std::string systemReason(int errorNumber) {
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    if (cLocale == locale_t{})
        return "Unknown error " + std::to_string(errorNumber);
    return ::strerror_l(errorNumber, cLocale);
}

} // namespace

void raiseCannotCreateFile(const std::string& path, int errorNumber) {
    throw RunError("Cannot create file \"" + path + "\". " + systemReason(errorNumber));
}

void raiseStreamWriteError() { throw RunError("Stream write error"); }

void raiseTooManyEvents(int count) {
    throw RunError("Too many events (" + std::to_string(count) + "); at most 32000 can be loaded");
}

void raiseTooManyParameters(int count) {
    throw RunError("Too many parameters (" + std::to_string(count) + "); at most 20 can be loaded");
}

RunError outOfMemory() { return RunError("Out of memory"); }

void raiseParameterOutOfRange(int parameter) {
    throw RunError("Parameter " + std::to_string(parameter) + " is out of range (1 to 20)");
}

void raiseParameterNotInFile(int parameter, int parameterCount) {
    throw RunError("Parameter " + std::to_string(parameter) + " is out of range (1 to " +
                   std::to_string(parameterCount) + ")");
}

} // namespace orv
