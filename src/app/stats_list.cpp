/*
 * Builds one run of names from the arguments and then the lists in their given order, and hands
 * them out one by one. The constructor reads through the lists to count their names, keeping those
 * it could not read again; next() later reopens the others one at a time and checks them against
 * the counts. keep() narrows the run to a window of indices, and take() puts a lock and a map over
 * next() so that threads can ask by place.
 */
#include "app/stats_list.h"

#include "app/stats.h"
#include "base/run_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

// Reads a little at a time: a list of 100,000 names costs the buffer, not
// the list.
constexpr std::size_t kBuffer = 64 * 1024;

// Turns an errno value into its message by calling a function that throws and catching the
// RunError; the text is empty when `raise` returns.
std::string failureText(void (*raise)(int), int errorNumber) {
    try {
        raise(errorNumber);
    } catch (const RunError& error) {
        return error.message();
    }
    return {};
}

[[noreturn]] void raiseListChanged(const std::string& list) {
    throw RunError("File list " + list + " changed while it was read");
}

} // namespace

// A list's names, read in pieces from an open file.
class FileNames::Reader {
public:
    Reader(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~Reader() {
        // Standard input is borrowed from the caller, so only a descriptor opened here is closed.
        if (owned_)
            ::close(fd_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Raises "I/O error N" when a read fails.
    bool next(std::string& name) {
        for (;;) {
            if (!line(name))
                return false;
            if (!name.empty())
                return true;
        }
    }

private:
    // The next line, empty or not; false at the end.
    bool line(std::string& text) {
        text.clear();
        // Tells an empty line from the end: "a\nb" gives "a", then "b" although no LF follows it,
        // then false.
        bool any = false;
        for (;;) {
            if (begin_ == end_ && !fill())
                return any;
            any = true;
            const char* start = buffer_.data() + begin_;
            const char* stop = buffer_.data() + end_;
            const char* lf = std::find(start, stop, '\n');
            text.append(start, lf);
            begin_ = static_cast<std::size_t>(lf - buffer_.data());
            if (lf != stop) {
                ++begin_;
                // Looked for in the collected text, not the buffer, so that a CRLF split over two
                // reads is still removed.
                if (!text.empty() && text.back() == '\r')
                    text.pop_back();
                return true;
            }
        }
    }

    bool fill() {
        // Once the end is seen no further read is made; on a terminal another one would wait for
        // more input.
        if (done_)
            return false;
        for (;;) {
            const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                raiseIoError(errno);
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
            done_ = got == 0;
            return !done_;
        }
    }

    int fd_;
    bool owned_;
    std::array<char, kBuffer> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool done_ = false;
};

// `count` is set for both kinds of source, so that whole sources can be skipped by arithmetic;
// `names` stays empty when `list` is set.
struct FileNames::Source {
    // A list file read again as the run goes; empty for names held.
    std::string list;
    std::size_t count = 0;
    std::vector<std::string> names;
};

FileNames::FileNames(std::vector<std::string> arguments, const std::vector<std::string>& lists, int standardInput) {
    auto held = std::make_unique<Source>();
    held->names = std::move(arguments);
    held->count = held->names.size();
    sources_.push_back(std::move(held));
    bool standardInputRead = false;
    for (const std::string& list : lists) {
        auto source = std::make_unique<Source>();
        const bool fromStandardInput = list == "-";
        try {
            int fd = standardInput;
            if (!fromStandardInput) {
                do
                    fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
                while (fd < 0 && errno == EINTR);
                if (fd < 0)
                    throw UsageError("cannot read file list " + list + ": " + failureText(raiseOpenError, errno));
            }
            Reader reader(fd, !fromStandardInput);
            struct stat status {};
            // Only a regular file reads the same a second time.
            const bool again = !fromStandardInput && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
            if (again)
                source->list = list;
            // A second "-" becomes a source of no names, as the first has used up the input.
            if (!fromStandardInput || !standardInputRead) {
                for (std::string name; reader.next(name);) {
                    ++source->count;
                    if (!again)
                        source->names.push_back(name);
                }
            }
            standardInputRead = standardInputRead || fromStandardInput;
        } catch (const RunError& error) {
            throw UsageError("cannot read file list " + list + ": " + error.message());
        }
        sources_.push_back(std::move(source));
    }
    for (const auto& source : sources_)
        total_ += source->count;
    last_ = total_;
}

FileNames::~FileNames() = default;

// `first_` is cut to the total before it serves as the lower limit of `last_`: of 10 names,
// keep(8, 20) leaves 2 and keep(5, 3) leaves none.
void FileNames::keep(std::size_t first, std::size_t last) {
    first_ = std::min(first, total_);
    last_ = std::clamp(last, first_, total_);
}

bool FileNames::next(std::string& name) {
    // Whole sources before the first name kept are passed over unread.
    while (position_ < first_ && source_ < sources_.size() &&
           position_ - inSource_ + sources_[source_]->count <= first_) {
        // With sources of 3 and 5 names and `first_` at 4, the first source is skipped whole; the
        // name at index 3 is then read and dropped below, and the one at index 4 is returned.
        position_ += sources_[source_]->count - inSource_;
        ++source_;
        inSource_ = 0;
        reader_.reset();
    }
    while (position_ < last_) {
        const Source& source = *sources_[source_];
        if (inSource_ == source.count) {
            // A name beyond the count means that the list has grown since it was counted; this is
            // tested on the way to the next source.
            if (reader_ && reader_->next(name))
                raiseListChanged(source.list);
            ++source_;
            inSource_ = 0;
            reader_.reset();
            continue;
        }
        if (source.list.empty()) {
            name = source.names[inSource_];
        } else {
            if (!reader_) {
                int fd = -1;
                do
                    fd = ::open(source.list.c_str(), O_RDONLY | O_CLOEXEC);
                while (fd < 0 && errno == EINTR);
                if (fd < 0)
                    raiseListChanged(source.list);
                reader_ = std::make_unique<Reader>(fd, true);
            }
            if (!reader_->next(name))
                raiseListChanged(source.list);
        }
        ++inSource_;
        if (position_++ >= first_)
            return true;
    }
    return false;
}

std::string NamesByPlace::take(std::size_t place) {
    const std::lock_guard lock(mutex_);
    // Names before `place` wait in the map for other callers: a first take(2) reads three names
    // and keeps 0 and 1, so a later take(0) reads nothing.
    while (read_ <= place) {
        std::string name;
        if (!names_.next(name))
            throw RunError("A file list ended before its names were all read");
        ahead_.emplace(read_++, std::move(name));
    }
    // The entry is there because each place is asked for once; taking it erases it.
    const auto found = ahead_.find(place);
    std::string name = std::move(found->second);
    ahead_.erase(found);
    return name;
}

} // namespace orv
