#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orv {

// What an error reports, for the callers that act on the cause rather than
// show it: a reading decides by it whether another reading may follow, so a
// message can be reworded without changing what the program does.
enum class ErrorKind {
    Other,
    InvalidNumber,     // a text number that is no valid number
    DivisionByZero,    // a real other than 0 divided by zero
    InvalidFloatOp,    // 0 / 0, or a real too large for an integer
    TooManyEvents,     // more events than the store holds
    TooManyParameters, // more parameters than the store holds
    LayoutMismatch,    // a file's keywords do not fit the simple reading ("$TOT"
                       // missing included)
};

// The one error type of the program. It carries the exact text the operator
// sees in the error box (before the box adds its full stop).
class RunError : public std::runtime_error {
public:
    explicit RunError(const std::string& message, ErrorKind kind = ErrorKind::Other)
        : std::runtime_error(message), kind_(kind) {}
    std::string message() const { return what(); }
    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

// Every message text exists once, here. Raising goes through these names.
[[noreturn]] void raiseFileNotFound();
[[noreturn]] void raiseInvalidFilename();
[[noreturn]] void raiseTooManyOpenFiles();
[[noreturn]] void raiseAccessDenied();
[[noreturn]] void raiseIoError(int errorNumber);
// Maps a failed open's errno onto the messages above.
[[noreturn]] void raiseOpenError(int errorNumber);
// A name that is read as a stream of bytes but names a folder.
[[noreturn]] void raiseIsAFolder();
// A name that must be a regular file (it is read more than once) but is a
// pipe, a device or a socket; `mode` is the st_mode stat(2) gave. A folder
// gets raiseIsAFolder's message.
[[noreturn]] void raiseNotARegularFile(unsigned mode);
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
// A parameter the file read last does not have (its column holds nothing of
// it).
[[noreturn]] void raiseParameterNotInFile(int parameter, int parameterCount);
// The same for a number given as its decimal digits, however many.
[[noreturn]] void raiseParameterNotInFile(const std::string& parameter, std::int64_t parameterCount);
// A file that fails the FCS standard's header test, when no other reading
// is tried.
[[noreturn]] void raiseNotAnFcsFile();
// A parameter asked for by name that no "$P<n>N" or "$P<n>S" of the file
// carries; the name is shown with control bytes as "?".
[[noreturn]] void raiseNoParameterNamed(const std::string& name);

// What the operator is told when a command runs out of memory. The system
// raises std::bad_alloc, not a RunError; the one catch site turns it into
// this error.
RunError outOfMemory();

// The simple reading's refusals of a file whose own keywords contradict how
// it would be read. n is the parameter number as decimal digits.
[[noreturn]] void raiseNoTotKeyword();
[[noreturn]] void raiseDataTypeMismatch(const std::string& dataType);
[[noreturn]] void raiseBitsMismatch(const std::string& n, std::int64_t bits, std::int64_t bytes, std::int32_t width);
[[noreturn]] void raiseParameterCountMismatch(std::int64_t declared, std::int32_t derived);
[[noreturn]] void raiseByteOrderMismatch(const std::string& byteOrder, std::int32_t width);
[[noreturn]] void raiseRangeMismatch(const std::string& n, std::int64_t range, std::int32_t channels);

// The standard reading's refusals. Texts taken from the file are shown with
// control bytes as "?", so that a message stays one line.
[[noreturn]] void raiseNotListMode(const std::string& mode);
[[noreturn]] void raiseKeywordMissing(const std::string& key);
[[noreturn]] void raiseKeywordNotANumber(const std::string& key, const std::string& value);
[[noreturn]] void raiseDataTypeNotLoadable(const std::string& dataType);
// A parameter's own type ("$P<n>DATATYPE", given as key) that is none.
[[noreturn]] void raiseParameterDataTypeNotLoadable(const std::string& dataType, const std::string& key);
[[noreturn]] void raisePackedValues(const std::string& n, std::int64_t bits);
[[noreturn]] void raiseByteOrderDoesNotFit(const std::string& byteOrder, std::int32_t width);
[[noreturn]] void raiseDataInsideHeader(std::int64_t start);
// Saving the events inside the gate: "Events of this file cannot be saved:
// <reason>".
[[noreturn]] void raiseEventsCannotBeSaved(const std::string& reason);
[[noreturn]] void raiseNoFileLoaded();
[[noreturn]] void raiseNoEventInsideGate();
// DATA (first to last byte as the file states it) sharing a byte with the
// primary TEXT.
[[noreturn]] void raiseDataOverlapsText(std::int64_t first, std::int64_t last, std::int64_t textFirst,
                                       std::int64_t textLast);
[[noreturn]] void raiseDataTooShort(std::int64_t events, std::int64_t bytes, std::int64_t start, std::int64_t size);
[[noreturn]] void raiseNoEvents();
[[noreturn]] void raiseNoParameters();
// An event wider than the reading's buffer may grow to hold.
[[noreturn]] void raiseEventTooWide(std::int64_t bytes, std::int64_t limit);

} // namespace orv
