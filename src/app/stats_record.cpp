/*
 * Turns a shard's record into text and back, and builds the text of the options that shape the
 * rows, which the caller hashes into the record. Writing and parsing share one fixed line order,
 * so a change to either side needs the same change in the other. The parser takes only the exact
 * form the writer gives, and answers nothing at the first departure from it.
 */
#include "app/stats_record.h"

#include <algorithm>

namespace orv {

namespace {

// Compared whole when a record is parsed, so changing it makes every record already on disk
// unreadable.
constexpr std::string_view kFirstLine = "orvalent-stats shard record 1";

// Plain decimal: digits only, no leading zero unless it is "0", at most
// `largest`.
std::optional<std::uint64_t> plainNumber(std::string_view text, std::uint64_t largest) {
    // Twenty digits are enough for the largest 64-bit value.
    if (text.empty() || (text.size() > 1 && text.front() == '0') || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the value never wraps. With 2147483647 as the largest,
        // 214748364 may take a 7 but not an 8, as (2147483647 - 8) / 10 is 214748363. `largest`
        // must be at least 9, or the subtraction itself would wrap.
        if (value > (largest - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool isHexDigest(std::string_view text) {
    const auto hexDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    return text.size() == 64 && std::all_of(text.begin(), text.end(), hexDigit);
}

// Takes the line up to the next LF (which must be there) off `text`.
std::optional<std::string_view> takeLine(std::string_view& text) {
    // The line given back is a view into the caller's bytes, and `text` stays as it was when no LF
    // is found.
    const auto lf = text.find('\n');
    if (lf == std::string_view::npos)
        return std::nullopt;
    const std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf + 1);
    return line;
}

// The rest of `line` after `prefix`, when it starts so.
std::optional<std::string_view> after(std::string_view line, std::string_view prefix) {
    // substr stops at the end of a short line, so a line shorter than the prefix simply compares
    // unequal.
    if (line.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    return line.substr(prefix.size());
}

} // namespace

// The digests are written as given, unchecked; parseShardRecord takes them back only as 64
// lower-case hex digits.
std::string shardRecordText(const ShardRecord& record) {
    std::string text(kFirstLine);
    text += "\nshard " + std::to_string(record.k) + " of " + std::to_string(record.n) + "\n";
    text += "files " + std::to_string(record.files) + "\n";
    text += "names " + record.names + "\n";
    text += "options " + record.options + "\n";
    text += "part " + record.part + "\n";
    return text;
}

std::optional<ShardRecord> parseShardRecord(std::string_view text) {
    // K and N as --shard takes them.
    constexpr std::uint64_t kLargestShard = 2147483647;
    ShardRecord record;
    const auto first = takeLine(text);
    if (!first || *first != kFirstLine)
        return std::nullopt;
    const auto shard = takeLine(text);
    if (!shard)
        return std::nullopt;
    const auto kn = after(*shard, "shard ");
    if (!kn)
        return std::nullopt;
    const auto of = kn->find(" of ");
    if (of == std::string_view::npos)
        return std::nullopt;
    const auto k = plainNumber(kn->substr(0, of), kLargestShard);
    // For "2 of 8", `of` is 1 and N starts at 5, past the four bytes of " of ".
    const auto n = plainNumber(kn->substr(of + 4), kLargestShard);
    // K from 1 to N also keeps N above 0.
    if (!k || !n || *k < 1 || *k > *n)
        return std::nullopt;
    record.k = static_cast<std::int64_t>(*k);
    record.n = static_cast<std::int64_t>(*n);
    const auto files = takeLine(text);
    const auto count = files ? after(*files, "files ") : std::nullopt;
    const auto f = count ? plainNumber(*count, UINT64_MAX) : std::nullopt;
    if (!f)
        return std::nullopt;
    record.files = *f;
    // Each pointer leads into `record`, so the loop fills its fields in the order they were
    // written.
    for (const auto& [prefix, digest] : {std::pair<std::string_view, std::string*>{"names ", &record.names},
                                         {"options ", &record.options},
                                         {"part ", &record.part}}) {
        const auto line = takeLine(text);
        const auto hex = line ? after(*line, prefix) : std::nullopt;
        if (!hex || !isHexDigest(*hex))
            return std::nullopt;
        *digest = std::string(*hex);
    }
    // Bytes after the last line refuse the record, so one that parses would be written again byte
    // for byte.
    if (!text.empty())
        return std::nullopt;
    return record;
}

std::string rowOptionsText(const StatsOptions& options, const StrategyShape* strategy) {
    std::string text;
    if (strategy != nullptr) {
        text += "gates " + hexDigest(strategy->document) + "\n";
        for (const std::string& name : strategy->measures)
            text += "measure " + name + "\n";
    } else {
        text += "parameter " + (options.parameterText ? *options.parameterText : std::string("1")) + "\n";
        // Defaults are spelled out, so leaving out the gate and giving 0:1023,0:1023 produce the
        // same text, as do no parameter and "1".
        const StatsGate gate = options.gate ? *options.gate : StatsGate{0, 1023, 0, 1023};
        text += "gate " + std::to_string(gate.x1) + ":" + std::to_string(gate.x2) + "," + std::to_string(gate.y1) +
                ":" + std::to_string(gate.y2) + "\n";
    }
    // Keywords keep their given order, since the same keys in another order make other columns.
    for (const std::string& key : options.keywords)
        text += "keyword " + key + "\n";
    text += options.reading.compensate ? "compensation on\n" : "compensation off\n";
    text += options.tsv ? "format tsv\n" : "format csv\n";
    return text;
}

// A keyword "A", LF, "keyword B" would give the same options text as the two keywords A and B.
bool holdsLineFeed(const StatsOptions& options, const StrategyShape* strategy) {
    const auto lf = [](const std::string& text) { return text.find('\n') != std::string::npos; };
    return std::any_of(options.files.begin(), options.files.end(), lf) ||
           std::any_of(options.keywords.begin(), options.keywords.end(), lf) ||
           (options.parameterText && lf(*options.parameterText)) ||
           (strategy != nullptr && std::any_of(strategy->measures.begin(), strategy->measures.end(), lf));
}

} // namespace orv
