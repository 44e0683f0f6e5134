#include "base/input_file.h"

#include "base/run_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

// ENOENT covers both a missing file and a missing folder on its path; the
// operator gets "Invalid filename" for the latter, so look at the folder.
bool parentFolderExists(const std::string& name) {
    const auto slash = name.find_last_of('/');
    if (slash == std::string::npos)
        return true;
    const std::string parent = slash == 0 ? std::string("/") : name.substr(0, slash);
    struct stat info {};
    return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Asks readSome(to, count, done) for the rest until size bytes are in or the
// file ends; a call cut short by a signal is simply asked again.
template <class ReadSome> std::size_t readFully(void* buffer, std::size_t size, ReadSome readSome) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = readSome(out + done, size - done, done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raiseIoError(errno);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace

InputFile::InputFile(const std::string& name) {
    if (name.empty())
        raiseFileNotFound();
    if (name.find('\0') != std::string::npos)
        raiseInvalidFilename();
    // Only regular files are read. Opening without waiting lets a FIFO with
    // no writer be refused like a device instead of holding the window until
    // someone writes to it; a terminal must not become ours either.
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
        const int err = errno;
        if (err == ENOENT && !parentFolderExists(name))
            raiseInvalidFilename();
        // A socket cannot be opened at all; it is refused like the others.
        struct stat info {};
        if (err == ENXIO && ::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            raiseAccessDenied();
        raiseOpenError(err);
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        const int err = errno;
        ::close(fd_);
        raiseIoError(err);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        raiseAccessDenied();
    }
    // Reads of a regular file wait for the disk as usual; some network and
    // user-space file systems would report "try again" while the flag is set.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd_);
        raiseIoError(err);
    }
}

InputFile::~InputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::size_t InputFile::read(void* buffer, std::size_t size) {
    return readFully(buffer, size, [this](unsigned char* to, std::size_t count, std::size_t) {
        return ::read(fd_, to, count);
    });
}

std::int64_t InputFile::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<std::int64_t>(info.st_size);
}

std::size_t InputFile::readAt(std::int64_t offset, void* buffer, std::size_t size) {
    return readFully(buffer, size, [this, offset](unsigned char* to, std::size_t count, std::size_t done) {
        return ::pread(fd_, to, count, static_cast<off_t>(offset) + static_cast<off_t>(done));
    });
}

bool fileExists(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos)
        return false;
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace orv
