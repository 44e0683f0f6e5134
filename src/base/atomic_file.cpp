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
// The permission bits a replaced file hands on to its successor.
constexpr mode_t kPermissionBits = 0777;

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

} // namespace

int FileSystemCalls::create(const std::string& name, mode_t mode) {
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

long FileSystemCalls::write(int fd, const std::uint8_t* data, std::size_t size) {
    return static_cast<long>(::write(fd, data, size));
}

int FileSystemCalls::checkWritable(const std::string& name) {
    return ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS);
}

int FileSystemCalls::sync(int fd) { return ::fsync(fd); }

FileSystemCalls& systemFileCalls() {
    static FileSystemCalls calls;
    return calls;
}

AtomicFile::AtomicFile(const std::string& path, FileSystemCalls& calls) : calls_(calls), path_(path) {
    if (path.empty())
        raiseCannotCreateFile(path, ENOENT);
    if (path.find('\0') != std::string::npos)
        raiseCannotCreateFile(path, EINVAL);

    // Whatever keeps the target from being looked up (a loop of links, a
    // name too long, a file used as a folder) keeps it from being made too;
    // saying so now spares writing the whole file first.
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (!exists && errno != ENOENT)
        raiseCannotCreateFile(path, errno);
    if (exists && S_ISDIR(target.st_mode))
        raiseCannotCreateFile(path, EISDIR);
    if (exists && !S_ISREG(target.st_mode)) {
        // Opened without waiting: a FIFO that nobody reads would otherwise
        // hold the save until someone does, and refuses at once instead
        // (ENXIO). Once open, writes wait as usual for a slow reader.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            raiseCannotCreateFile(path, errno);
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            const int error = errno;
            ::close(fd_);
            fd_ = -1;
            raiseCannotCreateFile(path, error);
        }
        return;
    }

    finalName_ = path;
    if (!followLinks(finalName_))
        raiseCannotCreateFile(path, errno);
    // Renaming needs only the folder's permission, so a file the user may
    // not write would otherwise be replaced all the same.
    if (exists && calls_.checkWritable(finalName_) != 0)
        raiseCannotCreateFile(path, errno);

    // Beside the target, so the rename stays within one file system; hidden,
    // and named after the target for anyone who finds one left by a crash.
    // The name is shortened so that the extra characters cannot push a name
    // that is valid as a target beyond the system's limit. A replaced file
    // hands on its permission bits, never its set-id bits; they are asked
    // for at once so the new file is never readable by more users than the
    // old one, even for a moment.
    const mode_t mode = exists ? target.st_mode & kPermissionBits : 0666;
    const std::string stem = folderOf(finalName_) + "." + nameOf(finalName_).substr(0, 64) + ".";
    for (int attempt = 0; attempt < kNameAttempts && fd_ < 0; ++attempt) {
        tempName_ = stem + randomSuffix();
        fd_ = calls_.create(tempName_, mode);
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
    // The creation mask may have taken bits away that the old file had.
    if (exists && ::fchmod(fd_, mode) != 0)
        raiseCannotCreateFile(path, errno);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !tempName_.empty())
        ::unlink(tempName_.c_str());
}

void AtomicFile::write(std::string_view bytes) {
    writeAll(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void AtomicFile::write(std::span<const std::uint8_t> bytes) { writeAll(bytes.data(), bytes.size()); }

void AtomicFile::writeAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const long written = calls_.write(fd_, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would never finish the file.
        if (written <= 0)
            raiseStreamWriteError();
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void AtomicFile::commit() {
    // The bytes reach the disk before the name does: after a power cut the
    // name shows either the old file or the whole new one.
    if (!tempName_.empty() && calls_.sync(fd_) != 0)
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
    // Until the folder's list of names is on the disk too, the new name
    // exists only in memory.
    const std::string folder = folderOf(finalName_);
    const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder we may write but not read cannot be flushed by us; the
    // system writes it back in its own time.
    if (folderFd < 0)
        return;
    const int result = calls_.sync(folderFd);
    const int error = errno;
    ::close(folderFd);
    // Some file systems have nothing to flush for a folder and say so.
    if (result != 0 && error != EINVAL)
        raiseStreamWriteError();
}

} // namespace orv
