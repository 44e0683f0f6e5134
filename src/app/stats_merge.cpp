#include "app/stats_merge.h"

#include "app/stats_digest.h"
#include "app/stats_record.h"
#include "base/atomic_file.h"
#include "base/error_box.h"
#include "base/input_file.h"
#include "base/run_error.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace orv {

namespace {

constexpr std::size_t kPiece = 64 * 1024;
// A record is six short lines; anything much longer is no record, and is
// not read further.
constexpr std::size_t kMaxRecord = 4096;

std::string reasonOf(void (*raise)(unsigned), unsigned mode) {
    try {
        raise(mode);
    } catch (const RunError& error) {
        return error.message();
    }
    return {};
}

// A part, opened with the program's file messages ("File not found", ...)
// and named in them, since several are read. Only a regular file reads the
// same twice, so anything else is refused with what it is.
class Part {
public:
    explicit Part(const std::string& name) : name_(name), file_(open(name)) {}

    // The next piece; empty at the end.
    std::string_view piece() {
        std::size_t got = 0;
        try {
            got = file_.read(buffer_.data(), buffer_.size());
        } catch (const RunError& error) {
            throw RunError("Part " + name_ + " cannot be read: " + error.message());
        }
        return {buffer_.data(), got};
    }

private:
    static InputFile open(const std::string& name) {
        struct stat status {};
        if (::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            throw RunError("Part " + name + " cannot be read: " + reasonOf(raiseNotARegularFile, status.st_mode));
        try {
            return InputFile(name);
        } catch (const RunError& error) {
            throw RunError("Part " + name + " cannot be read: " + error.message());
        }
    }

    std::string name_;
    InputFile file_;
    std::vector<char> buffer_ = std::vector<char>(kPiece);
};

// What the checks need of a part, from one reading of it.
struct Scan {
    std::string header; // the first line without its LF, up to kMaxPartHeader bytes
    bool headerTooLong = false;
    bool sameHeader = true; // as the first part's
    bool endsWithLineFeed = false;
    Sha256Digest digest{};
};

Scan scan(const std::string& name) {
    Part part(name);
    Scan result;
    Sha256 digest;
    bool inHeader = true;
    for (std::string_view piece; !(piece = part.piece()).empty();) {
        digest.add(piece);
        result.endsWithLineFeed = piece.back() == '\n';
        if (!inHeader)
            continue;
        const auto lf = piece.find('\n');
        const std::string_view line = piece.substr(0, lf);
        inHeader = lf == std::string_view::npos;
        if (result.headerTooLong)
            continue;
        if (result.header.size() + line.size() > kMaxPartHeader) {
            result.headerTooLong = true;
            result.header.clear();
            result.header.shrink_to_fit();
        } else {
            result.header.append(line);
        }
    }
    result.digest = digest.finish();
    return result;
}

[[noreturn]] void refuse(const std::string& message) { throw RunError(message); }

struct Record {
    bool present = false;
    ShardRecord record;
};

// PART.shard counts when a regular file of that name is there, links
// followed.
Record readRecord(const std::string& part) {
    const std::string name = part + ".shard";
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    std::string text;
    try {
        InputFile file(name);
        std::vector<char> buffer(kMaxRecord + 1);
        for (std::size_t got; text.size() <= kMaxRecord &&
                              (got = file.read(buffer.data(), kMaxRecord + 1 - text.size())) > 0;)
            text.append(buffer.data(), got);
    } catch (const RunError& error) {
        refuse("Shard record " + name + " cannot be read: " + error.message());
    }
    const auto record = text.size() <= kMaxRecord ? parseShardRecord(text) : std::nullopt;
    if (!record)
        refuse("Shard record " + name + " is malformed");
    return {true, *record};
}

// The order the parts are joined in: with records, that of their K's
// (part-10.csv sorts before part-2.csv in a shell), else the order given.
std::vector<std::size_t> checkRecords(const std::vector<std::string>& parts, const std::vector<Scan>& scans) {
    std::vector<std::size_t> order(parts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<Record> records;
    records.reserve(parts.size());
    const std::string& first = parts.front();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        records.push_back(readRecord(parts[i]));
        const Record& own = records.back();
        const Record& theFirst = records.front();
        if (theFirst.present && !own.present)
            refuse("Part " + parts[i] + " has no shard record, but part " + first + " has one");
        if (!theFirst.present && own.present)
            refuse("Part " + parts[i] + " has a shard record, but part " + first + " has none");
        if (!own.present)
            continue;
        if (own.record.part != hexDigest(scans[i].digest))
            refuse("Part " + parts[i] + " is not the part its shard record describes");
        if (own.record.n != theFirst.record.n)
            refuse("Part " + parts[i] + " is a shard of " + std::to_string(own.record.n) + ", but part " + first +
                   " of " + std::to_string(theFirst.record.n));
        if (own.record.files != theFirst.record.files || own.record.names != theFirst.record.names)
            refuse("Part " + parts[i] + " was made from another list of files");
        if (own.record.options != theFirst.record.options)
            refuse("Part " + parts[i] + " was made with other options");
    }
    if (!records.front().present)
        return order;
    const std::int64_t n = records.front().record.n;
    std::vector<std::int64_t> seen;
    seen.reserve(records.size());
    for (const Record& record : records) {
        const std::int64_t k = record.record.k;
        const auto at = std::lower_bound(seen.begin(), seen.end(), k);
        if (at != seen.end() && *at == k)
            refuse("Shard " + std::to_string(k) + " of " + std::to_string(n) + " is given twice");
        seen.insert(at, k);
    }
    // K's are distinct and at most N: the first gap, if any, is the smallest
    // missing one.
    std::int64_t expected = 1;
    for (const std::int64_t k : seen) {
        if (k != expected)
            break;
        ++expected;
    }
    if (expected <= n)
        refuse("Shard " + std::to_string(expected) + " of " + std::to_string(n) + " is missing");
    std::sort(order.begin(), order.end(),
              [&records](std::size_t a, std::size_t b) { return records[a].record.k < records[b].record.k; });
    return order;
}

// Copies a part but its first line to `out`, and checks that the part is
// still the one scanned.
void copyRows(const std::string& name, const Scan& scanned, AtomicFile& out) {
    Part part(name);
    Sha256 digest;
    bool inHeader = true;
    for (std::string_view piece; !(piece = part.piece()).empty();) {
        digest.add(piece);
        if (inHeader) {
            const auto lf = piece.find('\n');
            if (lf == std::string_view::npos)
                continue;
            inHeader = false;
            piece.remove_prefix(lf + 1);
        }
        out.write(piece);
    }
    if (digest.finish() != scanned.digest)
        refuse("Part " + name + " changed while it was read");
}

} // namespace

int mergeStatsParts(const std::string& output, const std::vector<std::string>& parts, std::ostream& err) {
    try {
        // Every check runs before OUTPUT is touched: a missing part, a part
        // cut short or a shard of another list is what a failed task most
        // often leaves. First every part is read, then each is checked in
        // the order given, then the records beside them.
        std::vector<Scan> scans;
        scans.reserve(parts.size());
        for (const std::string& part : parts) {
            scans.push_back(scan(part));
            // Only the first part's header is kept to compare with.
            if (scans.size() > 1) {
                Scan& last = scans.back();
                last.sameHeader = last.header == scans.front().header;
                last.header = std::string();
            }
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (!scans[i].endsWithLineFeed)
                refuse("Part " + parts[i] + " ends inside a row");
            if (scans[i].headerTooLong)
                refuse("Part " + parts[i] + " begins with a line longer than " + std::to_string(kMaxPartHeader) +
                       " bytes, which is no header");
            if (!scans[i].sameHeader)
                refuse("Part " + parts[i] + " has another header");
        }
        const std::vector<std::size_t> order = checkRecords(parts, scans);
        AtomicFile out(output);
        out.write(scans.front().header);
        out.write(std::string_view("\n"));
        for (const std::size_t i : order)
            copyRows(parts[i], scans[i], out);
        out.commit();
        return 0;
    } catch (const RunError& error) {
        err << "orvalent-stats: " << errorBoxText(error.message()) << '\n' << std::flush;
        return 1;
    } catch (const std::bad_alloc&) {
        err << "orvalent-stats: " << errorBoxText(outOfMemory().message()) << '\n' << std::flush;
        return 1;
    }
}

} // namespace orv
