#pragma once

// The files of an orvalent-stats run: the FILE arguments, then the names of
// each --files-from list, one a line. A facility's list runs to hundreds of
// thousands of names, so lists on disk are read again as the run goes
// rather than held; only a list that cannot be read twice (standard input,
// a pipe) is kept in memory. A line is held only up to kMaxListLine bytes,
// so that a list with no line breaks (/dev/zero) is refused, not taken in
// whole.

#include "app/stats_digest.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv {

// The most bytes a line of a list may hold before its LF (a CR before it
// counted): far more than any file name the system can open.
inline constexpr std::size_t kMaxListLine = std::size_t{1} << 20;

class FileNames {
public:
    // Reads each list once, so that one that cannot be read (missing, a
    // folder, a read error, a line longer than kMaxListLine, more names
    // than memory holds) is a usage error before anything is written:
    // "cannot read file list <LIST>: <reason>". "-" is standard input
    // (`standardInput`, read at most once however often it is named).
    FileNames(std::vector<std::string> arguments, const std::vector<std::string>& lists, int standardInput = 0);
    ~FileNames();
    FileNames(const FileNames&) = delete;
    FileNames& operator=(const FileNames&) = delete;

    // How many names the arguments and lists hold together.
    std::size_t total() const { return total_; }

    // The SHA-256 of every name in order, each followed by one LF.
    const Sha256Digest& digest() const { return digest_; }

    // Only names first to last - 1 (from 0, in order) are given; before any
    // next().
    void keep(std::size_t first, std::size_t last);
    std::size_t size() const { return last_ - first_; }

    // The next name kept, in order; false after the last. Raises RunError
    // when a list on disk no longer holds the names it held at the start.
    bool next(std::string& name);

    // Once the last name kept has been taken: reads the rest of the list
    // that name came from and raises RunError, as next() does, when that
    // list changed. Every list a run took names from is then known to hold
    // what it held at the start, so the rows are those of the names counted
    // and hashed then.
    void finish();

private:
    struct Source;
    class Reader;

    void readAgain(std::string& name);
    void endSource();

    std::vector<std::unique_ptr<Source>> sources_;
    std::size_t total_ = 0;
    std::size_t first_ = 0;
    std::size_t last_ = 0;
    // Where next() stands: the source, the names given from it, and the
    // index of the next name over all sources.
    std::size_t source_ = 0;
    std::size_t inSource_ = 0;
    std::size_t position_ = 0;
    std::unique_ptr<Reader> reader_;
    // The names read again from the list being read, for its digest.
    std::unique_ptr<Sha256> again_;
    Sha256Digest digest_{};
};

// The kept names for workers that ask for them by their place in the run
// (0 for the first kept), each place once, in any order among the few they
// hold at a time: the names are read in order and each is held only until
// it is taken. Safe to call from several threads.
class NamesByPlace {
public:
    explicit NamesByPlace(FileNames& names) : names_(names) {}

    // Raises RunError as FileNames::next does, and when the names end
    // before `place`.
    std::string take(std::size_t place);

private:
    FileNames& names_;
    std::mutex mutex_;
    std::size_t read_ = 0;
    std::map<std::size_t, std::string> ahead_;
};

} // namespace orv
