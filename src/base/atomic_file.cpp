#include "base/atomic_file.h"

#include "base/run_error.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

// Links deeper than this are taken as a loop, as the system itself does.
constexpr int kMaxLinks = 40;
constexpr int kNameAttempts = 100;

// The folder part of a path with its final "/", or nothing for a bare name.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name a chain of symbolic links ends at; that file need not exist yet
// (a dangling link makes the file it points to). Gives false with errno set.
bool followLinks(std::string& path) {
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
            if (length < 0)
                return false;
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            target.resize(target.size() * 2);
        }
        path = !target.empty() && target.front() == '/' ? target : folderOf(path) + target;
    }
    errno = ELOOP;
    return false;
}

// Six characters that make a new name unlikely to be taken; O_EXCL makes
// sure, and a taken one is simply drawn again.
std::string randomSuffix() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}() ^
                                        static_cast<std::uint64_t>(
                                            std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                        static_cast<std::uint64_t>(::getpid())};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string suffix(6, ' ');
    for (char& c : suffix)
        c = kChars[pick(engine)];
    return suffix;
}

// The rename is only lasting once the folder that holds the new name is on
// the disk too. The file itself is already complete, so a folder that cannot
// be flushed is no reason to report a failed save.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
    if (path.empty())
        raiseCannotCreateFile(path, ENOENT);
    if (path.find('\0') != std::string::npos)
        raiseCannotCreateFile(path, EINVAL);

    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode))
        raiseCannotCreateFile(path, EISDIR);
    if (exists && !S_ISREG(target.st_mode)) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0)
            raiseCannotCreateFile(path, errno);
        return;
    }

    finalName_ = path;
    if (!followLinks(finalName_))
        raiseCannotCreateFile(path, errno);
    // Renaming needs only the folder's permission, so a file the user may
    // not write would otherwise be replaced all the same.
    if (exists && ::faccessat(AT_FDCWD, finalName_.c_str(), W_OK, AT_EACCESS) != 0)
        raiseCannotCreateFile(path, errno);

    // Beside the target, so the rename stays within one file system; hidden,
    // and named after the target for anyone who finds one left by a crash.
    // The name is shortened so that the extra characters cannot push a name
    // that is valid as a target beyond the system's limit.
    const std::string stem = folderOf(finalName_) + "." + nameOf(finalName_).substr(0, 64) + ".";
    for (int attempt = 0; attempt < kNameAttempts && fd_ < 0; ++attempt) {
        tempName_ = stem + randomSuffix();
        fd_ = ::open(tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0 && errno != EEXIST) {
            const int error = errno;
            tempName_.clear();
            raiseCannotCreateFile(path, error);
        }
    }
    if (fd_ < 0) {
        tempName_.clear();
        raiseCannotCreateFile(path, EEXIST);
    }
    // A replaced file keeps its permissions; never its set-id bits.
    if (exists)
        ::fchmod(fd_, target.st_mode & 0777);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !tempName_.empty())
        ::unlink(tempName_.c_str());
}

void AtomicFile::write(std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would never finish the file.
        if (written <= 0)
            raiseStreamWriteError();
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void AtomicFile::commit() {
    if (!tempName_.empty() && ::fsync(fd_) != 0)
        raiseStreamWriteError();
    const int fd = fd_;
    fd_ = -1;
    // Closing reports a write the system had still to carry out.
    if (::close(fd) != 0)
        raiseStreamWriteError();
    if (tempName_.empty()) {
        committed_ = true;
        return;
    }
    if (std::rename(tempName_.c_str(), finalName_.c_str()) != 0)
        raiseCannotCreateFile(path_, errno);
    committed_ = true;
    syncFolder(folderOf(finalName_));
}

} // namespace orv
