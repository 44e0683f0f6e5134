#include "app/stats_list.h"

#include "app/stats.h"
#include "base/run_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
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

[[noreturn]] void raiseLineTooLong(std::size_t line) {
    throw RunError("line " + std::to_string(line) + " is longer than " + std::to_string(kMaxListLine) + " bytes");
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

    // Raises "I/O error N" when a read fails, "Is a directory" for a
    // folder (which opens, but reads as EISDIR), and "line <L> is longer
    // than <kMaxListLine> bytes".
    bool next(std::string& name) {
        for (;;) {
            if (!line(name))
                return false;
            if (!name.empty())
                return true;
        }
    }

    // Whether next() failed on a line longer than allowed.
    bool overlong() const { return overlong_; }

private:
    // The next line, empty or not; false at the end.
    bool line(std::string& text) {
        text.clear();
        bool any = false;
        ++lines_;
        for (;;) {
            if (begin_ == end_ && !fill())
                return any;
            any = true;
            const char* start = buffer_.data() + begin_;
            const char* stop = buffer_.data() + end_;
            const char* lf = std::find(start, stop, '\n');
            if (text.size() + static_cast<std::size_t>(lf - start) > kMaxListLine) {
                overlong_ = true;
                raiseLineTooLong(lines_);
            }
            text.append(start, lf);
            begin_ = static_cast<std::size_t>(lf - buffer_.data());
            if (lf != stop) {
                ++begin_;
                if (!text.empty() && text.back() == '\r')
                    text.pop_back();
                return true;
            }
        }
    }

    bool fill() {
        if (done_)
            return false;
        for (;;) {
            const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == EISDIR)
                raiseIsAFolder();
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
    std::size_t lines_ = 0;
    bool overlong_ = false;
};

struct FileNames::Source {
    // A list file read again as the run goes; empty for names held.
    std::string list;
    std::size_t count = 0;
    std::vector<std::string> names;
    // Of a list read again: its names, each followed by LF, as first read.
    Sha256Digest digest{};
};

FileNames::FileNames(std::vector<std::string> arguments, const std::vector<std::string>& lists, int standardInput) {
    Sha256 all;
    const auto hash = [&all](Sha256* own, const std::string& name) {
        all.add(name);
        all.add("\n");
        if (own != nullptr) {
            own->add(name);
            own->add("\n");
        }
    };
    auto held = std::make_unique<Source>();
    held->names = std::move(arguments);
    held->count = held->names.size();
    for (const std::string& name : held->names)
        hash(nullptr, name);
    sources_.push_back(std::move(held));
    bool standardInputRead = false;
    for (const std::string& list : lists) {
        const bool fromStandardInput = list == "-";
        try {
            // Made inside the try: names of a list that ran out of memory
            // are given back before the message is made.
            auto source = std::make_unique<Source>();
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
            const bool known = ::fstat(fd, &status) == 0;
            if (known && S_ISDIR(status.st_mode))
                raiseIsAFolder();
            // Only a regular file reads the same a second time.
            const bool again = !fromStandardInput && known && S_ISREG(status.st_mode);
            Sha256 own;
            if (again)
                source->list = list;
            if (!fromStandardInput || !standardInputRead) {
                for (std::string name; reader.next(name);) {
                    ++source->count;
                    hash(again ? &own : nullptr, name);
                    if (!again)
                        source->names.push_back(name);
                }
            }
            if (again)
                source->digest = own.finish();
            standardInputRead = standardInputRead || fromStandardInput;
            sources_.push_back(std::move(source));
        } catch (const RunError& error) {
            throw UsageError("cannot read file list " + list + ": " + error.message());
        } catch (const std::bad_alloc&) {
            throw UsageError("cannot read file list " + list + ": " + outOfMemory().message());
        }
    }
    for (const auto& source : sources_)
        total_ += source->count;
    last_ = total_;
    digest_ = all.finish();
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
        position_ += sources_[source_]->count - inSource_;
        ++source_;
        inSource_ = 0;
        reader_.reset();
        again_.reset();
    }
    while (position_ < last_) {
        const Source& source = *sources_[source_];
        if (inSource_ == source.count) {
            endSource();
            continue;
        }
        if (source.list.empty())
            name = source.names[inSource_];
        else
            readAgain(name);
        ++inSource_;
        if (position_++ >= first_)
            return true;
    }
    return false;
}

void FileNames::readAgain(std::string& name) {
    const Source& source = *sources_[source_];
    try {
        if (!reader_) {
            int fd = -1;
            do
                fd = ::open(source.list.c_str(), O_RDONLY | O_CLOEXEC);
            while (fd < 0 && errno == EINTR);
            if (fd < 0)
                raiseListChanged(source.list);
            reader_ = std::make_unique<Reader>(fd, true);
            again_ = std::make_unique<Sha256>();
        }
        if (!reader_->next(name))
            raiseListChanged(source.list);
    } catch (const RunError&) {
        // A line too long was not there when the names were counted; a read
        // that fails says so itself.
        if (reader_ && reader_->overlong())
            raiseListChanged(source.list);
        throw;
    }
    again_->add(name);
    again_->add("\n");
}

// Past the last name of the current source: a list read again must end
// there and hold the very names it held at the start.
void FileNames::endSource() {
    const Source& source = *sources_[source_];
    if (reader_) {
        std::string extra;
        bool more = false;
        try {
            more = reader_->next(extra);
        } catch (const RunError&) {
            if (!reader_->overlong())
                throw;
            more = true;
        }
        if (more || again_->finish() != source.digest)
            raiseListChanged(source.list);
    }
    ++source_;
    inSource_ = 0;
    reader_.reset();
    again_.reset();
}

void FileNames::finish() {
    if (!reader_ || source_ >= sources_.size())
        return;
    std::string name;
    while (inSource_ < sources_[source_]->count) {
        readAgain(name);
        ++inSource_;
    }
    endSource();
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
