/*
 * Words the errors and throws them as RunError; outOfMemory alone hands its error back to the
 * caller. The decision to fail is already made when a raise is called: apart from choosing a
 * message by errno or file mode, nothing is tested here. Some raises also pass an ErrorKind for
 * callers that act on the cause, the others leave it at Other. Keyword values quoted from a file
 * go through shown before they are joined into a message.
 */
#include "base/run_error.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <locale.h>
#include <sys/stat.h>

namespace orv {

void raiseFileNotFound() { throw RunError("File not found"); }
void raiseInvalidFilename() { throw RunError("Invalid filename"); }
void raiseTooManyOpenFiles() { throw RunError("Too many open files"); }
void raiseAccessDenied() { throw RunError("File access denied"); }
void raiseIoError(int errorNumber) { throw RunError("I/O error " + std::to_string(errorNumber)); }

void raiseOpenError(int errorNumber) {
    // No case needs a break, since the raise functions never return. A new case must end in such a
    // call too, or it would run on into the next one.
    switch (errorNumber) {
    case ENOENT:
        raiseFileNotFound();
    case ENOTDIR:
    case ENAMETOOLONG:
        raiseInvalidFilename();
    // A folder reported through errno reads as access denied; the text "Is a directory" comes only
    // from raiseIsAFolder.
    case EISDIR:
    case EACCES:
    case EPERM:
        raiseAccessDenied();
    case EMFILE:
    case ENFILE:
        raiseTooManyOpenFiles();
    default:
        // Any other errno is given as its number: 5 becomes "I/O error 5".
        raiseIoError(errorNumber);
    }
}

void raiseIsAFolder() { throw RunError("Is a directory"); }

void raiseNotARegularFile(unsigned mode) {
    // Tested first, because the chain below would call a folder "a device".
    if (S_ISDIR(mode))
        raiseIsAFolder();
    // The last branch takes every remaining mode, a regular file's too, so the caller must have
    // ruled that one out.
    const char* kind = S_ISFIFO(mode) ? "a pipe" : S_ISSOCK(mode) ? "a socket" : "a device";
    throw RunError(std::string("Is ") + kind + ", not a regular file");
}

void raiseReadBeyondEnd() { throw RunError("Read beyond end of file"); }
void raiseInvalidNumericInput() { throw RunError("Invalid numeric input", ErrorKind::InvalidNumber); }
void raiseInvalidFloatOp() { throw RunError("Invalid floating point operation", ErrorKind::InvalidFloatOp); }
void raiseDivisionByZero() { throw RunError("Floating point division by zero", ErrorKind::DivisionByZero); }
// Overflow has no kind of its own: it arrives as Other, and a caller that looks at kind() cannot
// tell it from an I/O error.
void raiseFloatOverflow() { throw RunError("Floating point overflow"); }

namespace {

// The system's reason in the C library's own words, whatever language the
// user's locale asks for: the same save fails with the same text in the
// window and in the replay driver.
std::string systemReason(int errorNumber) {
    // Made once, on the first call, and kept for the life of the program. A failure is kept as
    // well, so later calls then take the numeric fallback.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    if (cLocale == locale_t{})
        return "Unknown error " + std::to_string(errorNumber);
    // The returned std::string copies the text at once, as the C library may reuse its buffer on a
    // later call.
    return ::strerror_l(errorNumber, cLocale);
}

} // namespace

void raiseCannotCreateFile(const std::string& path, int errorNumber) {
    throw RunError("Cannot create file \"" + path + "\". " + systemReason(errorNumber));
}

void raiseStreamWriteError() { throw RunError("Stream write error"); }

void raiseTooManyEvents(int count) {
    // The limit is fixed text, not taken from the store, so it must be changed together with the
    // limit the callers test.
    throw RunError("Too many events (" + std::to_string(count) + "); at most 32000 can be loaded",
                   ErrorKind::TooManyEvents);
}

void raiseTooManyParameters(int count) {
    throw RunError("Too many parameters (" + std::to_string(count) + "); at most 20 can be loaded",
                   ErrorKind::TooManyParameters);
}

RunError outOfMemory() { return RunError("Out of memory"); }

void raiseParameterOutOfRange(int parameter) {
    throw RunError("Parameter " + std::to_string(parameter) + " is out of range (1 to 20)");
}

void raiseParameterNotInFile(int parameter, int parameterCount) {
    // The upper bound is the file's own count here: parameter 9 of a file with 8 gives "Parameter
    // 9 is out of range (1 to 8)".
    throw RunError("Parameter " + std::to_string(parameter) + " is out of range (1 to " +
                   std::to_string(parameterCount) + ")");
}

void raiseParameterNotInFile(const std::string& parameter, std::int64_t parameterCount) {
    throw RunError("Parameter " + parameter + " is out of range (1 to " + std::to_string(parameterCount) + ")");
}

void raiseNotAnFcsFile() { throw RunError("Not an FCS file"); }

namespace {

const std::string kNoTotKeyword = "No $TOT keyword found, so the event count is unknown";
// Being a std::string lets the chains below begin with it; two plain literals could not be joined
// with +.
const std::string kLayoutMismatch = "File layout mismatch: ";

// Works on a copy and keeps the length: "I" followed by a line feed becomes "I?". Bytes from 128
// up pass unchanged, so UTF-8 text stays readable.
std::string shown(const std::string& fileText) {
    std::string text = fileText;
    for (char& c : text) {
        // Where char is signed, byte 0xE9 would compare as -23 and be replaced as if it were a
        // control byte.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127)
            c = '?';
    }
    return text;
}

} // namespace

// Carries LayoutMismatch although its text lacks the common prefix, so callers must go by kind()
// and not by the message.
void raiseNoTotKeyword() { throw RunError(kNoTotKeyword, ErrorKind::LayoutMismatch); }

void raiseNoParameterNamed(const std::string& name) { throw RunError("No parameter named " + shown(name)); }

void raiseDataTypeMismatch(const std::string& dataType) {
    throw RunError(kLayoutMismatch + "$DATATYPE is " + shown(dataType) + ", but only I (integers) can be read",
                   ErrorKind::LayoutMismatch);
}

void raiseBitsMismatch(const std::string& n, std::int64_t bits, std::int64_t bytes, std::int32_t width) {
    // For n "3", 16 bits, 2 bytes and width 4 the text ends "$P3B is 16 (2 bytes a value), but
    // Data Byte Size is 4". The bytes are the caller's figure, not worked out from bits here.
    throw RunError(kLayoutMismatch + "$P" + n + "B is " + std::to_string(bits) + " (" + std::to_string(bytes) +
                       (bytes == 1 ? " byte" : " bytes") + " a value), but Data Byte Size is " + std::to_string(width),
                   ErrorKind::LayoutMismatch);
}

void raiseParameterCountMismatch(std::int64_t declared, std::int32_t derived) {
    throw RunError(kLayoutMismatch + "$PAR is " + std::to_string(declared) + ", but Number of Parameters is " +
                       std::to_string(derived),
                   ErrorKind::LayoutMismatch);
}

void raiseByteOrderMismatch(const std::string& byteOrder, std::int32_t width) {
    std::string readAs;
    // Counts down with a comma after all but the last number: width 4 gives "4,3,2,1", width 1
    // gives "1". The order is always descending, so the message holds only for a reading that
    // takes the most significant byte first.
    for (std::int32_t k = width; k >= 1; --k)
        readAs += std::to_string(k) + (k > 1 ? "," : "");
    throw RunError(kLayoutMismatch + "$BYTEORD is " + shown(byteOrder) + ", but values are read as " + readAs,
                   ErrorKind::LayoutMismatch);
}

void raiseRangeMismatch(const std::string& n, std::int64_t range, std::int32_t channels) {
    throw RunError(kLayoutMismatch + "$P" + n + "R is " + std::to_string(range) + ", but Channel Size is " +
                       std::to_string(channels),
                   ErrorKind::LayoutMismatch);
}

// From here to the end no raise passes a kind, so all of these errors reach a caller as Other.
void raiseNotListMode(const std::string& mode) {
    throw RunError("Only list mode data can be loaded ($MODE is " + shown(mode) + ")");
}

void raiseKeywordMissing(const std::string& key) { throw RunError("Keyword " + shown(key) + " is missing"); }

void raiseKeywordNotANumber(const std::string& key, const std::string& value) {
    throw RunError("Keyword " + shown(key) + " is not a number (" + shown(value) + ")");
}

void raiseDataTypeNotLoadable(const std::string& dataType) {
    throw RunError("Data type " + shown(dataType) + " cannot be loaded");
}

void raiseParameterDataTypeNotLoadable(const std::string& dataType, const std::string& key) {
    throw RunError("Data type " + shown(dataType) + " of " + key + " cannot be loaded");
}

void raisePackedValues(const std::string& n, std::int64_t bits) {
    throw RunError("$P" + n + "B is " + std::to_string(bits) + ": packed values cannot be loaded");
}

void raiseByteOrderDoesNotFit(const std::string& byteOrder, std::int32_t width) {
    throw RunError("$BYTEORD " + shown(byteOrder) + " does not fit " + std::to_string(width) + "-byte values");
}

void raiseDataInsideHeader(std::int64_t start) {
    throw RunError("The DATA segment starts at byte " + std::to_string(start) + ", inside the HEADER");
}

void raiseEventsCannotBeSaved(const std::string& reason) {
    // The reason ends the sentence and goes in as it is, so it should come without a full stop.
    throw RunError("Events of this file cannot be saved: " + reason);
}

void raiseNoFileLoaded() { throw RunError("No file is loaded"); }

void raiseNoEventInsideGate() { throw RunError("No event lies inside the gate"); }

// All four arguments have the same type, so the compiler accepts them in any order: the bounds of
// DATA come before those of TEXT.
void raiseDataOverlapsText(std::int64_t first, std::int64_t last, std::int64_t textFirst, std::int64_t textLast) {
    throw RunError("The DATA segment (bytes " + std::to_string(first) + " to " + std::to_string(last) +
                   ") overlaps the TEXT segment (bytes " + std::to_string(textFirst) + " to " +
                   std::to_string(textLast) + ")");
}

void raiseDataTooShort(std::int64_t events, std::int64_t bytes, std::int64_t start, std::int64_t size) {
    // 1000 events of 8 bytes in a 5000-byte file read "1000 events need 8000 bytes from byte 256,
    // the file has 5000". The size is that of the whole file, not what is left after start.
    throw RunError("The DATA segment is too short: " + std::to_string(events) + " events need " +
                   std::to_string(bytes) + " bytes from byte " + std::to_string(start) + ", the file has " +
                   std::to_string(size));
}

void raiseEventTooWide(std::int64_t bytes, std::int64_t limit) {
    throw RunError("Events of " + std::to_string(bytes) + " bytes cannot be loaded; at most " + std::to_string(limit) +
                   " bytes an event");
}

void raiseNoEvents() { throw RunError("No events: $TOT is 0"); }
void raiseNoParameters() { throw RunError("No parameters: $PAR is 0"); }

} // namespace orv
