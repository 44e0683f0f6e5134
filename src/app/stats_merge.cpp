#include "app/stats_merge.h"

#include "base/atomic_file.h"
#include "base/error_box.h"
#include "base/input_file.h"
#include "base/run_error.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <vector>

namespace orv {

namespace {

constexpr std::size_t kPiece = 64 * 1024;

[[noreturn]] void raiseOtherHeader(const std::string& part) {
    throw RunError("Part " + part + " has another header");
}

// A part, opened with the program's file messages ("File not found", ...)
// and named in them, since several are read.
class Part {
public:
    explicit Part(const std::string& name) : name_(name), file_(open(name)) {}

    // The bytes up to the first LF (not included), then the position after
    // it; the whole part when it has none.
    std::string firstLine() {
        std::string line;
        for (;;) {
            if (begin_ == end_ && !fill())
                return line;
            const auto start = buffer_.begin() + static_cast<std::ptrdiff_t>(begin_);
            const auto stop = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
            const auto lf = std::find(start, stop, '\n');
            line.append(start, lf);
            begin_ = static_cast<std::size_t>(lf - buffer_.begin());
            if (lf != stop) {
                ++begin_;
                lineEnded_ = true;
                return line;
            }
        }
    }

    bool lineEnded() const { return lineEnded_; }

    // What is left, to the output.
    void copyRest(AtomicFile& out) {
        for (;;) {
            if (begin_ < end_)
                out.write(std::string_view(buffer_.data() + begin_, end_ - begin_));
            begin_ = end_;
            if (!fill())
                return;
        }
    }

private:
    static InputFile open(const std::string& name) {
        try {
            return InputFile(name);
        } catch (const RunError& error) {
            throw RunError("Part " + name + " cannot be read: " + error.message());
        }
    }

    bool fill() {
        try {
            end_ = file_.read(buffer_.data(), buffer_.size());
        } catch (const RunError& error) {
            throw RunError("Part " + name_ + " cannot be read: " + error.message());
        }
        begin_ = 0;
        return end_ > 0;
    }

    std::string name_;
    InputFile file_;
    std::vector<char> buffer_ = std::vector<char>(kPiece);
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool lineEnded_ = false;
};

} // namespace

int mergeStatsParts(const std::string& output, const std::vector<std::string>& parts, std::ostream& err) {
    try {
        // Every part is checked before OUTPUT is touched: a missing part or
        // another header is what a failed task most often leaves.
        std::string header;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            Part part(parts[i]);
            const std::string line = part.firstLine();
            if (i == 0)
                header = line;
            else if (line != header)
                raiseOtherHeader(parts[i]);
        }
        AtomicFile out(output);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            Part part(parts[i]);
            const std::string line = part.firstLine();
            if (line != header)
                raiseOtherHeader(parts[i]);
            if (i == 0) {
                out.write(line);
                if (part.lineEnded())
                    out.write(std::string_view("\n"));
            }
            part.copyRest(out);
        }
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
