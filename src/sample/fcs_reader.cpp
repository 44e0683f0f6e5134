#include "sample/fcs_reader.h"

#include "base/input_file.h"
#include "base/real_math.h"
#include "base/run_error.h"
#include "base/wrap32.h"
#include "sample/event_loader.h"
#include "sample/fcs_keyword_text.h"
#include "sample/fcs_standard.h"
#include "text/format.h"
#include "text/parse_int.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace orv {

namespace {

constexpr int kEndOfText = -1;
// Old DOS editors ended a text file with this byte, and our text pass still
// honours it: from there on the file reads as ended.
constexpr unsigned char kEndOfTextByte = 26;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kCarriageReturn = 13;
// Bytes up to the blank separate header numbers.
constexpr int kLastSeparator = 32;
constexpr std::size_t kMaxTokenLength = 32;
constexpr char kKeywordDelimiter = '\\';
constexpr std::int32_t kAssumedParameterCount = 5;

// What one reading's keyword loop saw of the keywords that describe the
// values, so that a file whose own description contradicts the sizes the
// formulas derive is refused instead of being shown as read. The loop
// itself, its log and what processTag stores stay as they are.
struct LayoutNotes {
    bool totSeen = false;
    std::optional<std::string> parameters;
    std::optional<std::string> dataType;
    std::optional<std::string> byteOrder;
    std::map<std::string, std::string, fcs::ByNumber> bits;
    std::map<std::string, std::string, fcs::ByNumber> ranges;

    void note(const std::string& key, const std::string& value) {
        if (key == "$TOT")
            totSeen = true;
        if (fcs::equalsIgnoringCase(key, "$PAR")) {
            parameters = value;
        } else if (fcs::equalsIgnoringCase(key, "$DATATYPE")) {
            dataType = value;
        } else if (fcs::equalsIgnoringCase(key, "$BYTEORD")) {
            byteOrder = value;
        } else if (const auto parameter = fcs::parameterKey(key)) {
            (parameter->letter == 'B' ? bits : ranges)[parameter->n] = value;
        }
    }
};

// The first line of a file seen as text, a byte at a time through a small
// buffer. The end of the file and a byte 26 look the same: kEndOfText, which
// is never consumed, so reading on at the end yields nothing again.
class HeaderText {
public:
    explicit HeaderText(const std::string& fileName) : file_(fileName) {}

    int peek() {
        if (pos_ == len_ && !fill())
            return kEndOfText;
        const auto c = static_cast<unsigned char>(buffer_[pos_]);
        return c == kEndOfTextByte ? kEndOfText : c;
    }

    void skipChar() {
        if (peek() != kEndOfText)
            ++pos_;
    }

    // Blanks and control bytes first, then up to 32 visible bytes as one
    // token; what follows a cut token is left for the next number.
    std::int32_t readNumber() {
        int c = peek();
        while (c != kEndOfText && c <= kLastSeparator) {
            ++pos_;
            c = peek();
        }
        if (c == kEndOfText)
            return 0;
        char token[kMaxTokenLength];
        std::size_t length = 0;
        do {
            token[length++] = static_cast<char>(c);
            ++pos_;
        } while (length < kMaxTokenLength && (c = peek()) > kLastSeparator);
        const ParsedInt parsed = parseIntDetailed(std::string_view(token, length));
        if (!parsed.complete)
            raiseInvalidNumericInput();
        return parsed.value;
    }

    // The rest of the line into `line`, and the line end past it. A line ends
    // at 10, at 13 10, at a byte 26 or at the end of the file; a 13 on its own
    // is dropped and the line goes on.
    void readLine(std::string& line) {
        line.clear();
        for (;;) {
            if (pos_ == len_ && !fill())
                return;
            const char* begin = buffer_ + pos_;
            const char* end = buffer_ + len_;
            const char* stop = std::find_if(begin, end, [](char ch) {
                const auto c = static_cast<unsigned char>(ch);
                return c == kLineFeed || c == kCarriageReturn || c == kEndOfTextByte;
            });
            line.append(begin, stop);
            pos_ = static_cast<std::size_t>(stop - buffer_);
            if (stop == end)
                continue;
            const auto c = static_cast<unsigned char>(*stop);
            if (c == kEndOfTextByte)
                return;
            ++pos_;
            if (c == kLineFeed)
                return;
            if (peek() == kLineFeed) {
                ++pos_;
                return;
            }
        }
    }

private:
    bool fill() {
        if (atEnd_)
            return false;
        pos_ = 0;
        len_ = file_.read(buffer_, sizeof buffer_);
        // A short read only happens at the end of the file.
        atEnd_ = len_ < sizeof buffer_;
        return len_ > 0;
    }

    InputFile file_;
    char buffer_[4096];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool atEnd_ = false;
};

void logLine(LogSink& log, std::initializer_list<std::string_view> parts) {
    std::string line;
    for (const std::string_view part : parts)
        line.append(part);
    log.appendLine(line);
}

// The line holds blanks before the TEXT segment and, at its end, two bytes
// the keywords never need; both go.
void trimKeywordText(std::string& text) {
    const auto visible =
        std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > kLastSeparator; });
    const auto first = static_cast<std::size_t>(visible - text.begin());
    const std::size_t end = text.size() >= 2 ? text.size() - 2 : 0;
    if (first >= end) {
        text.clear();
        return;
    }
    text.erase(end);
    text.erase(0, first);
}

void readHeader(TSampleStore& store, const std::string& fileName, LogSink& log) {
    HeaderText file(fileName);
    for (int i = 0; i < 6; ++i)
        file.skipChar();
    // Each number is stored as soon as it is read: a bad one leaves those
    // before it in place.
    store.textStart = file.readNumber();
    store.textEnd = file.readNumber();
    store.dataStart = file.readNumber();
    store.dataEnd = file.readNumber();
    store.analysisStart = file.readNumber();
    store.analysisEnd = file.readNumber();
    file.readLine(store.textSegment);
    trimKeywordText(store.textSegment);

    logLine(log, {"Channel Offset is ", fmtInt(store.textStart)});
    logLine(log, {"Text Offset    is ", fmtInt(store.textEnd)});
    logLine(log, {"Data Offset    is ", fmtInt(store.dataStart)});
    logLine(log, {"File Size      is ", fmtInt(store.dataEnd)});
    logLine(log, {"V5 is ", fmtInt(store.analysisStart)});
    log.appendLine("");
    logLine(log, {"PString is <", store.textSegment, ">"});
    log.appendLine("");
}

// The keyword text is consumed from both ends; rather than moving a long
// text on every field, the loop keeps the live part as [first, last) and
// cuts the string down to it once, when the loop ends by any path.
class KeywordCursor {
public:
    explicit KeywordCursor(std::string& text) : text_(text), last_(text.size()) {}
    ~KeywordCursor() {
        text_.erase(last_);
        text_.erase(0, first_);
    }
    KeywordCursor(const KeywordCursor&) = delete;
    KeywordCursor& operator=(const KeywordCursor&) = delete;

    bool empty() const { return first_ == last_; }

    // The field up to the next delimiter, which is consumed with it. With no
    // delimiter left the field is empty and the text loses its last byte.
    bool take(std::string& field) {
        const std::string_view live(text_.data() + first_, last_ - first_);
        const std::size_t at = live.find(kKeywordDelimiter);
        if (at == std::string_view::npos) {
            field.clear();
            if (last_ > first_)
                --last_;
            return false;
        }
        field.assign(live.substr(0, at));
        first_ += at + 1;
        return true;
    }

private:
    std::string& text_;
    std::size_t first_ = 0;
    std::size_t last_;
};

void readKeywords(TSampleStore& store, LayoutNotes& notes, LogSink& log) {
    KeywordCursor text(store.textSegment);
    std::string key = " ";
    std::string value = " ";
    bool valueDelimited = true;
    // An empty key or value, a doubled delimiter included, ends the list.
    while (!text.empty() && valueDelimited && !key.empty() && !value.empty()) {
        text.take(key);
        logLine(log, {"<P1> is <", key, ">"});
        valueDelimited = text.take(value);
        logLine(log, {"<P2> is <", value, ">"});
        log.appendLine("");
        notes.note(key, value);
        processTag(store, key, value);
    }
}

// The sizes come from the DATA end offset and the event count alone; the
// file's own description of its values is not consulted.
void deriveSizes(TSampleStore& store, LogSink& log) {
    const std::int32_t valueDivisor = wrapMul(store.eventCount, store.assumedParameterCount);
    store.bytesPerValue = Round(divide(store.dataEnd, valueDivisor));
    logLine(log, {"Data Byte Size is ", fmtInt(store.bytesPerValue)});

    store.channelCount = store.bytesPerValue == 1 ? 256 : 1024;
    logLine(log, {"Channel Size is ", fmtInt(store.channelCount)});

    const std::int32_t eventBytes = wrapMul(store.bytesPerValue, store.eventCount);
    const std::int32_t parameters = Trunc(divide(store.dataEnd, eventBytes));
    if (parameters > kMaxParameters)
        raiseTooManyParameters(parameters);
    store.parameterCount = parameters;
    logLine(log, {"Number of Parameters is ", fmtInt(store.parameterCount)});
}

// The sizes the formulas gave against what the file says of its values; the
// first contradiction refuses the file. Values that are not plain counts
// are not judged.
void checkLayout(const TSampleStore& store, const LayoutNotes& notes) {
    const std::int32_t width = std::max(store.bytesPerValue, 1);
    if (notes.dataType) {
        const std::string type = fcs::upperAscii(fcs::withoutBlanks(*notes.dataType));
        if (type == "F" || type == "D" || type == "A")
            raiseDataTypeMismatch(type);
    }
    for (const auto& [n, value] : notes.bits) {
        const auto bits = fcs::wholeNumber(value);
        if (bits && *bits > 0) {
            const std::int64_t bytes = fcs::valueBytes(*bits);
            if (bytes != width)
                raiseBitsMismatch(n, *bits, bytes, width);
        }
    }
    if (notes.parameters) {
        const auto declared = fcs::wholeNumber(*notes.parameters);
        if (declared && *declared != store.parameterCount)
            raiseParameterCountMismatch(*declared, store.parameterCount);
    }
    if (width >= 2 && notes.byteOrder) {
        const auto order = fcs::byteOrderList(*notes.byteOrder);
        if (order && !fcs::isDescendingToOne(*order))
            raiseByteOrderMismatch(fcs::withoutBlanks(*notes.byteOrder), width);
    }
    if (width >= 2) {
        const std::string lastParameter = std::to_string(store.parameterCount);
        for (const auto& [n, value] : notes.ranges) {
            if (fcs::ByNumber{}(lastParameter, n))
                break;
            const auto range = fcs::wholeNumber(value);
            if (range && *range > store.channelCount)
                raiseRangeMismatch(n, *range, store.channelCount);
        }
    }
}

// The steps up to the derived sizes, and the layout check on them.
void readHeaderAndSizes(TSampleStore& store, const std::string& fileName, LogSink& log) {
    // Cleared before the open, so a file that cannot be opened leaves them
    // at 0.
    store.textStart = 0;
    store.textEnd = 0;
    store.dataStart = 0;
    store.dataEnd = 0;
    store.analysisStart = 0;
    store.assumedParameterCount = kAssumedParameterCount;
    readHeader(store, fileName, log);
    if (!store.textSegment.empty())
        store.textSegment.erase(0, 1); // the delimiter the file declares; we always split at '\'
    LayoutNotes notes;
    readKeywords(store, notes, log);
    // Without it the sizes would come from the event count of the file read
    // before.
    if (!notes.totSeen)
        raiseNoTotKeyword();
    deriveSizes(store, log);
    if (store.eventCount > 0 && store.parameterCount > 0)
        checkLayout(store, notes);
}

// The simple reading's failures that only say the file is not laid out the
// way that reading assumes (header numbers, event count, sizes, layout); a
// well-formed file may still be read by the standard after them.
bool startsStandardReading(const RunError& error) {
    switch (error.kind()) {
    case ErrorKind::InvalidNumber:
    case ErrorKind::DivisionByZero:
    case ErrorKind::InvalidFloatOp:
    case ErrorKind::TooManyEvents:
    case ErrorKind::TooManyParameters:
    case ErrorKind::LayoutMismatch:
        return true;
    case ErrorKind::Other:
        return false;
    }
    return false;
}

void readFile(TSampleStore& store, const std::string& fileName, LogSink& log, EventLimit limit,
              const ReadingOptions& options, const WantedParameters& wanted = {}) {
    if (store.fileSelected) {
        try {
            readHeaderAndSizes(store, fileName, log);
        } catch (const RunError& error) {
            // A file this reading does not fit is read again by the
            // standard, provided it is an FCS file; that outcome is then
            // final.
            if (!startsStandardReading(error) || !readStandardFcs(store, fileName, log, error.message(), limit, options, wanted))
                throw;
            return;
        }
    }
    processData(store, fileName);
}

} // namespace

void readFcs3(TSampleStore& store, const std::string& fileName, LogSink& log, const ReadingOptions& options) {
    readFile(store, fileName, log, EventLimit::LoadFirst, options);
}

std::optional<SimpleLayout> simpleLayoutOf(TSampleStore& store, const std::string& fileName,
                                           std::string& simpleMessage) {
    // The pass works on the store's header fields; those of the file on
    // show are put back however it ends.
    struct Kept {
        explicit Kept(TSampleStore& s)
            : store(s), textStart(s.textStart), textEnd(s.textEnd), dataStart(s.dataStart), dataEnd(s.dataEnd),
              analysisStart(s.analysisStart), analysisEnd(s.analysisEnd), textSegment(s.textSegment),
              eventCount(s.eventCount), modeNotList(s.modeNotList), assumedParameterCount(s.assumedParameterCount),
              bytesPerValue(s.bytesPerValue), parameterCount(s.parameterCount), channelCount(s.channelCount) {}
        ~Kept() {
            store.textStart = textStart;
            store.textEnd = textEnd;
            store.dataStart = dataStart;
            store.dataEnd = dataEnd;
            store.analysisStart = analysisStart;
            store.analysisEnd = analysisEnd;
            store.textSegment.swap(textSegment);
            store.eventCount = eventCount;
            store.modeNotList = modeNotList;
            store.assumedParameterCount = assumedParameterCount;
            store.bytesPerValue = bytesPerValue;
            store.parameterCount = parameterCount;
            store.channelCount = channelCount;
        }
        Kept(const Kept&) = delete;
        Kept& operator=(const Kept&) = delete;
        TSampleStore& store;
        std::int32_t textStart, textEnd, dataStart, dataEnd, analysisStart, analysisEnd;
        std::string textSegment;
        std::int32_t eventCount;
        bool modeNotList;
        std::int32_t assumedParameterCount, bytesPerValue, parameterCount, channelCount;
    } kept(store);
    NullLog silent;
    try {
        readHeaderAndSizes(store, fileName, silent);
    } catch (const RunError& error) {
        if (!startsStandardReading(error))
            throw;
        simpleMessage = error.message();
        return std::nullopt;
    }
    return SimpleLayout{store.eventCount, store.parameterCount, store.bytesPerValue, store.dataStart};
}

void readFcs4(TSampleStore& store, const std::string& fileName, const ReadingOptions& options,
              const WantedParameters& wanted) {
    NullLog silent;
    readFile(store, fileName, silent, EventLimit::Refuse, options, wanted);
}

void processTag(TSampleStore& store, const std::string& key, const std::string& value) {
    if (key == "$TOT") {
        const std::int32_t count = parseInt(value);
        if (count > kMaxEvents)
            raiseTooManyEvents(count);
        store.eventCount = count;
    } else if (key == "$MODE") {
        store.modeNotList = value != "L";
    }
}

} // namespace orv
