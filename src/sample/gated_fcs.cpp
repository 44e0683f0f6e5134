/*
 * Turns a described FCS file and a count of gated events into a smaller FCS file. The source's
 * TEXT is split into raw key and value pairs, and the constructor lays out a new HEADER and TEXT
 * around them, measuring every pair before it writes one, because the DATA offsets inside the TEXT
 * depend on its length. The writing step then appends the bytes of the passing events, run by run,
 * behind that finished head. It needs the same source and exactly as many passing events as the
 * head was laid out for, since the offsets and the total are fixed by then.
 */
#include "sample/gated_fcs.h"

#include "base/atomic_file.h"
#include "base/run_error.h"
#include "sample/fcs_keyword_text.h"
#include "sample/fcs_standard.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <unordered_set>

namespace orv {

namespace {

// The HEADER's fields hold eight digits.
constexpr std::int64_t kHeaderLimit = 99'999'999;
// TEXT begins right behind the HEADER: a version of six characters, four blanks and six fields of
// eight, 58 bytes.
constexpr std::int64_t kTextStart = fcs::kHeaderSize;
// Events read from the source at a time, and the bytes of a run at most.
constexpr std::int64_t kRunEvents = 32000;
constexpr std::size_t kRunBytes = std::size_t{4} << 20;

// A key as the reading compares it: the delimiter escape undone, blanks
// around it gone, ASCII letters upper-cased.
std::string keyOf(std::string_view raw, char delimiter, fcs::Doubled rule) {
    std::string key;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        key += raw[i];
        // With '/' doubled as an escape, "A//B" compares as "A/B": the first delimiter is kept and
        // the second skipped. The result serves comparison only; the pair itself is copied with
        // its raw bytes.
        if (rule == fcs::Doubled::Escape && raw[i] == delimiter && i + 1 < raw.size() && raw[i + 1] == delimiter)
            ++i;
    }
    return fcs::upperAscii(fcs::trimBlanks(key));
}

// Takes the pieces two by two as key and value; a last key without a value is dropped. `keys`
// carries over from call to call, so the primary TEXT has to be added before the supplemental one.
void addPairs(std::string_view text, char delimiter, fcs::Doubled rule, SourceText& out,
              std::unordered_set<std::string>& keys, bool supplemental) {
    const std::vector<std::string_view> pieces = rawTextPieces(text, delimiter, rule);
    for (std::size_t k = 0; k + 1 < pieces.size(); k += 2) {
        const bool known = !keys.insert(keyOf(pieces[k], delimiter, rule)).second;
        // Every reader, whichever occurrence of a key it takes, must see what
        // this program saw: a supplemental key the primary or an earlier
        // supplemental pair has is left out; primary pairs stay as they are.
        if (supplemental && known)
            continue;
        // Copies the bytes into strings, as the pieces only point into the caller's text.
        out.pairs.emplace_back(pieces[k], pieces[k + 1]);
    }
}

// Zero-padded to a fixed width, so an offset takes the same room whatever its value: 1000 becomes
// sixteen zeros and "1000". The largest 64-bit value has 19 digits and still fits.
std::string twentyDigits(std::int64_t value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%020lld", static_cast<long long>(value));
    return digits;
}

// Right-aligned in eight places. A value above kHeaderLimit would come out wider and shift every
// field behind it, so the constructor compares the offsets with that limit first.
std::string headerField(std::int64_t value) {
    char field[16];
    std::snprintf(field, sizeof field, "%8lld", static_cast<long long>(value));
    return field;
}

enum class Setting { Total, BeginData, EndData, Zero, Originality, Gate, None };

// Expects a key already normalised by keyOf, so "$tot " in a file is still found as "$TOT". The
// Zero keys point at segments that are not carried over: supplemental pairs are merged into the
// one TEXT, and no ANALYSIS or further data set follows.
Setting settingOf(const std::string& key) {
    if (key == "$TOT")
        return Setting::Total;
    if (key == "$BEGINDATA")
        return Setting::BeginData;
    if (key == "$ENDDATA")
        return Setting::EndData;
    if (key == "$BEGINSTEXT" || key == "$ENDSTEXT" || key == "$BEGINANALYSIS" || key == "$ENDANALYSIS" ||
        key == "$NEXTDATA")
        return Setting::Zero;
    if (key == "$ORIGINALITY")
        return Setting::Originality;
    if (key == "ORVALENT GATE")
        return Setting::Gate;
    return Setting::None;
}

[[noreturn]] void cannotSave(const std::string& reason) { raiseEventsCannotBeSaved(reason); }

} // namespace

std::vector<std::string_view> rawTextPieces(std::string_view text, char delimiter, fcs::Doubled rule) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != delimiter)
            continue;
        // A doubled delimiter belongs to the piece and stays doubled in it. "A/1//2/" gives "A"
        // and "1//2" under Escape, but "A", "1", an empty piece and "2" under the other rule.
        if (rule == fcs::Doubled::Escape && i + 1 < text.size() && text[i + 1] == delimiter) {
            ++i;
            continue;
        }
        pieces.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    const std::string_view last = text.substr(std::min(start, text.size()));
    // The explicit length of 4 keeps the NUL in the set; without it the set would end after the
    // blank. A last piece that lacks its closing delimiter but holds other characters is kept.
    if (last.find_first_not_of(std::string_view(" \0\r\n", 4)) != std::string_view::npos)
        pieces.push_back(last);
    return pieces;
}

SourceText sourceTextOf(StandardFcsFile& file) {
    SourceText out;
    // describe() goes first: the delimiter, the splitting rule and both TEXT segments are valid
    // only after it.
    out.version = file.describe().header.version;
    out.delimiter = file.delimiter();
    const fcs::Doubled rule = file.textRule();
    out.rule = rule;
    std::unordered_set<std::string> keys;
    const std::string primary = file.primaryTextBytes();
    // Drops the leading delimiter, which would otherwise yield an empty first piece and pair every
    // value with the wrong key. The test for empty is needed because substr(1) throws on an empty
    // view.
    addPairs(std::string_view(primary).substr(primary.empty() ? 0 : 1), out.delimiter, rule, out, keys, false);
    std::string_view supplement;
    const std::string supplemental = file.supplementalTextBytes();
    supplement = supplemental;
    // The supplemental segment may repeat the delimiter in front, as the
    // reading allows.
    if (!supplement.empty() && supplement.front() == out.delimiter)
        supplement.remove_prefix(1);
    addPairs(supplement, out.delimiter, rule, out, keys, true);
    return out;
}

std::string GateRecord::text() const {
    // Appended a piece at a time: GCC 12 at -O3 warns falsely about
    // "P" + std::string.
    std::string text = "P";
    text += std::to_string(forward);
    text += ' ';
    text += std::to_string(x1);
    text += "..";
    text += std::to_string(x2);
    text += " P";
    text += std::to_string(side);
    text += ' ';
    text += std::to_string(y1);
    text += "..";
    text += std::to_string(y2);
    return text;
}

GatedFile::GatedFile(const SourceText& source, std::int64_t events, std::int64_t eventSize, const GateRecord& gate)
    : fcs3_(source.version != "FCS2.0"), events_(events), eventSize_(eventSize) {
    const char d = source.delimiter;
    const std::string gateText = gate.text();
    const std::string total = std::to_string(events);
    // Stands in for both DATA offsets while the TEXT is measured. It is as long as what
    // twentyDigits gives, so filling in the real offsets later cannot move DATA.
    const std::string offsetPlaceholder(20, '0');

    // Which keys the copied pairs already have, and each pair's new value.
    bool haveBegin = false;
    bool haveEnd = false;
    bool haveOriginality = false;
    bool haveGate = false;
    std::vector<Setting> settings;
    settings.reserve(source.pairs.size());
    for (const auto& [key, value] : source.pairs) {
        // One setting for each pair, in the same order, so the measuring and the writing loop
        // treat a pair alike.
        const Setting setting = settingOf(keyOf(key, d, source.rule));
        settings.push_back(setting);
        haveBegin = haveBegin || setting == Setting::BeginData;
        haveEnd = haveEnd || setting == Setting::EndData;
        haveOriginality = haveOriginality || setting == Setting::Originality;
        haveGate = haveGate || setting == Setting::Gate;
    }
    const auto newValue = [&](Setting setting, std::string_view old) -> std::string {
        switch (setting) {
        case Setting::Total:
            return total;
        case Setting::BeginData:
        case Setting::EndData:
            return offsetPlaceholder;
        case Setting::Zero:
            return "0";
        case Setting::Originality:
            return "DataModified";
        case Setting::Gate:
            return gateText;
        case Setting::None:
            break;
        }
        return std::string(old);
    };

    // A written value is never escaped, so the delimiter must not stand in
    // one (a delimiter such as a digit, a blank or a full stop).
    const auto checkValue = [d](const std::string& value, std::string_view key) {
        if (value.find(d) != std::string::npos)
            cannotSave("its TEXT delimiter stands in the new value of " + std::string(key));
    };
    // Only for keys added here; copied keys keep the source's own escaping.
    const auto checkKey = [d](std::string_view key) {
        if (key.find(d) != std::string_view::npos)
            cannotSave("its TEXT delimiter stands in the keyword " + std::string(key));
    };
    // Starts at 1 for the leading delimiter; each pair adds its key, its value and two delimiters.
    // "$TOT" with "500" takes 4 + 3 + 2 = 9 bytes.
    std::int64_t textBytes = 1;
    for (std::size_t k = 0; k < source.pairs.size(); ++k) {
        const auto& [key, value] = source.pairs[k];
        const std::string written = newValue(settings[k], value);
        if (settings[k] != Setting::None)
            checkValue(written, keyOf(key, d, source.rule));
        textBytes += static_cast<std::int64_t>(key.size() + written.size()) + 2;
    }
    struct Added {
        std::string key;
        std::string value;
    };
    std::vector<Added> added;
    if (!haveOriginality)
        added.push_back({"$ORIGINALITY", "DataModified"});
    if (!haveGate)
        added.push_back({"ORVALENT GATE", gateText});
    for (const Added& a : added) {
        checkKey(a.key);
        checkValue(a.value, a.key);
        textBytes += static_cast<std::int64_t>(a.key.size() + a.value.size()) + 2;
    }
    const std::int64_t dataBytes = events * eventSize;
    // DATA follows TEXT at once; beyond the HEADER's eight digits its
    // offsets live in the keywords only, which FCS2.0 does not read.
    const auto dataEndFor = [&](std::int64_t text) { return kTextStart + text + dataBytes - 1; };
    bool offsetsInText = false;
    if (dataEndFor(textBytes) > kHeaderLimit) {
        if (!fcs3_)
            cannotSave("an FCS2.0 file cannot hold DATA beyond byte 99999999");
        // The choice needs no second look: the added offset keywords only lengthen the TEXT and
        // push DATA further out. With both missing they add 32 and 30 bytes.
        offsetsInText = true;
        std::vector<Added> offsets;
        if (!haveBegin)
            offsets.push_back({"$BEGINDATA", offsetPlaceholder});
        if (!haveEnd)
            offsets.push_back({"$ENDDATA", offsetPlaceholder});
        for (const Added& a : offsets) {
            checkKey(a.key);
            checkValue(a.value, a.key);
            textBytes += static_cast<std::int64_t>(a.key.size() + a.value.size()) + 2;
        }
        added.insert(added.begin(), offsets.begin(), offsets.end());
    }
    const std::int64_t textEnd = kTextStart + textBytes - 1;
    if (textEnd > kHeaderLimit)
        cannotSave("its TEXT would end beyond byte 99999999");
    // Offsets count from byte 0 and ends are inclusive. A TEXT of 942 bytes ends at byte 999, so
    // DATA starts at 1000, and 4000 bytes of it end at 4999.
    dataStart_ = textEnd + 1;
    dataEnd_ = dataStart_ + dataBytes - 1;

    const std::string begin = twentyDigits(dataStart_);
    const std::string end = twentyDigits(dataEnd_);
    head_.reserve(static_cast<std::size_t>(kTextStart + textBytes));
    head_ += source.version;
    head_ += "    ";
    // In order: first and last byte of TEXT, of DATA and of ANALYSIS. Zeros for DATA send the
    // reader to $BEGINDATA and $ENDDATA.
    for (const std::int64_t field : {kTextStart, textEnd, offsetsInText ? 0 : dataStart_, offsetsInText ? 0 : dataEnd_,
                                     std::int64_t{0}, std::int64_t{0}})
        head_ += headerField(field);
    head_ += d;
    const auto put = [this, d](std::string_view key, std::string_view value) {
        head_ += key;
        head_ += d;
        head_ += value;
        head_ += d;
    };
    for (std::size_t k = 0; k < source.pairs.size(); ++k) {
        const auto& [key, value] = source.pairs[k];
        const Setting setting = settings[k];
        put(key, setting == Setting::BeginData ? begin : setting == Setting::EndData ? end : newValue(setting, value));
    }
    for (const Added& a : added)
        put(a.key, a.key == "$BEGINDATA" ? begin : a.key == "$ENDDATA" ? end : a.value);
    // Every offset was computed from the planned length, so a head of another size, say from a
    // version that is not six characters long, would make them all point wrong.
    if (static_cast<std::int64_t>(head_.size()) != textEnd + 1)
        throw std::logic_error("the saved file's TEXT is not as long as planned");
}

void GatedFile::write(StandardFcsFile& source, const std::vector<bool>& passing, AtomicFile& out) const {
    const fcs::Description& d = source.describe();
    if (static_cast<std::int64_t>(passing.size()) != d.eventTotal ||
        std::count(passing.begin(), passing.end(), true) != events_)
        throw std::logic_error("the events to save are not those the file was made for");
    out.write(head_);
    const auto eventBytes = static_cast<std::size_t>(eventSize_);
    // Events of 20 bytes are held to 32000 a run, and events of 1000 bytes to 4194. An event wider
    // than kRunBytes is still read, one at a time, and the inner maximum avoids a division by
    // zero.
    const std::int64_t perRun = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(kRunBytes / std::max<std::size_t>(eventBytes, 1)), 1, kRunEvents);
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(perRun) * eventBytes);
    // Passing events are gathered into runs of about a megabyte before they
    // go out: a gate that takes every other event would otherwise cost a
    // write call an event.
    std::string gathered;
    // Before an append less than a quarter of kRunBytes is held, so this room for one more event
    // means the string never has to grow.
    gathered.reserve(kRunBytes / 4 + eventBytes);
    for (std::int64_t first = 0; first < d.eventTotal; first += perRun) {
        const std::int64_t run = std::min(perRun, d.eventTotal - first);
        source.readEvents(first, run, buffer.get());
        for (std::int64_t e = 0; e < run; ++e) {
            if (!passing[static_cast<std::size_t>(first + e)])
                continue;
            // eventSize_ has to be the width of the source's own events: it sizes the buffer that
            // readEvents fills and is the step from one event to the next in it.
            gathered.append(reinterpret_cast<const char*>(buffer.get()) + e * eventSize_, eventBytes);
            if (gathered.size() >= kRunBytes / 4) {
                out.write(gathered);
                gathered.clear();
            }
        }
    }
    // The rest that never reached the threshold; without this the last passing events would be
    // lost.
    out.write(gathered);
    // Eight zeros in the CRC field are the standard's way to say that no CRC was computed.
    if (fcs3_)
        out.write(std::string_view("00000000"));
}

} // namespace orv
