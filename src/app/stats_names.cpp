#include "app/stats_names.h"

#include "sample/fcs_keyword_text.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

// The first bytes of a file, read with the header in one call: TEXT
// follows the header in nearly every file, and each call to the system
// counts when a run reads a few hundred bytes of each of 100,000 files.
constexpr std::size_t kFirstRead = 64 * 1024;

// A regular file opened for this reading alone, closed on every path.
class Bytes {
public:
    explicit Bytes(const std::string& name)
        : fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {}
    ~Bytes() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    // False when the file cannot be opened or its first bytes cannot be
    // read (a folder, a FIFO). A file shorter than the first read is known
    // whole by it, without asking the system for its size.
    bool start() {
        if (fd_ < 0 || !readAt(0, kFirstRead, first_))
            return false;
        size_ = static_cast<std::int64_t>(first_.size());
        if (first_.size() < kFirstRead)
            return true;
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        size_ = info.st_size;
        return true;
    }

    std::int64_t size() const { return size_; }
    std::string_view first() const { return first_; }

    // Bytes first..last, as many of them as the file has; nothing when a
    // read fails.
    std::optional<std::string> segment(std::int64_t first, std::int64_t last) {
        if (first < 0 || first > last || first >= size_)
            return std::string();
        last = std::min(last, size_ - 1);
        if (last < static_cast<std::int64_t>(first_.size()))
            return first_.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
        std::string bytes;
        if (!readAt(first, last - first + 1, bytes))
            return std::nullopt;
        return bytes;
    }

private:
    // Into a buffer that is not cleared first: a small file's bytes cost
    // their own size, not that of the first read.
    bool readAt(std::int64_t offset, std::int64_t count, std::string& bytes) const {
        const auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(count));
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(count)) {
            const ssize_t got = ::pread(fd_, buffer.get() + done, static_cast<std::size_t>(count) - done,
                                        static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        bytes.assign(buffer.get(), done);
        return true;
    }

    int fd_;
    std::int64_t size_ = 0;
    std::string first_;
};

// n of a key "$P<n><letter>", n decimal without a leading zero and within
// 32 bits; nothing for any other key.
std::optional<std::int32_t> parameterOf(std::string_view key, char letter) {
    if (key.size() < 4 || key.substr(0, 2) != "$P" || key.back() != letter)
        return std::nullopt;
    const std::string_view digits = key.substr(2, key.size() - 3);
    if (digits.front() == '0' || digits.size() > 10)
        return std::nullopt;
    std::int64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(n);
}

std::int32_t lowestNamed(const fcs::KeywordTable& keywords, char letter, std::string_view name,
                         std::int32_t parameters) {
    std::int32_t found = 0;
    for (const auto& [key, value] : keywords) {
        const auto n = parameterOf(key, letter);
        if (n && *n <= parameters && (found == 0 || *n < found) && fcs::trimBlanks(value) == name)
            found = *n;
    }
    return found;
}

} // namespace

std::optional<fcs::KeywordTable> fileKeywords(const std::string& fileName) {
    Bytes file(fileName);
    if (!file.start())
        return std::nullopt;
    const auto header = fcs::describeHeader(file.first().substr(0, fcs::kHeaderSize), file.size());
    if (!header)
        return std::nullopt;
    const auto primary = file.segment(header->textStart(), header->textEnd());
    if (!primary)
        return std::nullopt;
    fcs::Text text = fcs::splitText(*primary, header->fcs20());
    if (const auto where = fcs::supplementalText(text, *header, file.size())) {
        const auto supplement = file.segment(where->first, where->second);
        if (!supplement)
            return std::nullopt;
        fcs::addSupplementalText(text, *supplement);
    }
    return std::move(text.keywords);
}

std::int32_t parameterNamed(const fcs::KeywordTable& keywords, std::string_view name) {
    const auto par = keywords.find("$PAR");
    if (par == keywords.end())
        return 0;
    const auto parameters = fcs::wholeNumber(par->second);
    if (!parameters)
        return 0;
    if (const std::int32_t n = lowestNamed(keywords, 'N', name, *parameters))
        return n;
    return lowestNamed(keywords, 'S', name, *parameters);
}

std::string keywordColumn(const std::optional<fcs::KeywordTable>& keywords, std::string_view key) {
    if (!keywords)
        return {};
    const auto found = keywords->find(fcs::upperAscii(fcs::trimBlanks(key)));
    if (found == keywords->end())
        return {};
    std::string value = found->second;
    for (char& c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127)
            c = '?';
    }
    return value;
}

} // namespace orv
