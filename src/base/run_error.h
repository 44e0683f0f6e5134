#pragma once

#include <stdexcept>
#include <string>

namespace orv {

// The one error type of the program. It carries the exact text the operator
// sees in the error box (before the box adds its full stop).
class RunError : public std::runtime_error {
public:
    explicit RunError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// Every message text exists once, here. Raising goes through these names.
[[noreturn]] void raiseFileNotFound();
[[noreturn]] void raiseInvalidFilename();
[[noreturn]] void raiseTooManyOpenFiles();
[[noreturn]] void raiseAccessDenied();
[[noreturn]] void raiseIoError(int errorNumber);
// Maps a failed open's errno onto the messages above.
[[noreturn]] void raiseOpenError(int errorNumber);
[[noreturn]] void raiseReadBeyondEnd();
[[noreturn]] void raiseInvalidNumericInput();
[[noreturn]] void raiseInvalidFloatOp();
[[noreturn]] void raiseDivisionByZero();
[[noreturn]] void raiseFloatOverflow();
[[noreturn]] void raiseCannotCreateFile(const std::string& path, int errorNumber);
[[noreturn]] void raiseStreamWriteError();
[[noreturn]] void raiseTooManyEvents(int count);
[[noreturn]] void raiseTooManyParameters(int count);
[[noreturn]] void raiseParameterOutOfRange(int parameter);
// A parameter the file read last does not have (its column holds nothing of it).
[[noreturn]] void raiseParameterNotInFile(int parameter, int parameterCount);

// What the operator is told when a command runs out of memory. The system
// raises std::bad_alloc, not a RunError; the one catch site turns it into
// this error.
RunError outOfMemory();

} // namespace orv
