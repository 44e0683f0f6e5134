#include "image/bitmap_writer.h"

#include "base/run_error.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kHeaderSize = kFileHeaderSize + kInfoHeaderSize;
constexpr std::size_t kBytesPerPixel = 4;

void put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

} // namespace

int ByteWriter::create(const std::string& name, mode_t mode) {
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

long ByteWriter::write(int fd, const std::uint8_t* data, std::size_t size) {
    return static_cast<long>(::write(fd, data, size));
}

int ByteWriter::checkWritable(const std::string& name) { return ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS); }

int ByteWriter::sync(int fd) { return ::fsync(fd); }

namespace {

// Links are followed this far, as the system does when it opens a path.
constexpr int kMaxLinkHops = 40;
// Names are drawn afresh when one is taken; this many tries only fail when
// something keeps making our names, and then the save gives up.
constexpr int kMaxTempTries = 100;
// The permission bits a replaced file hands on to its successor.
constexpr mode_t kPermissionBits = 0777;

// The temporary file of one save. Unless the save commits it by renaming it
// over the target, it is closed and removed on the way out, whatever failed.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (fd_ != kNotMade && !committed_) {
            ::unlink(name_.c_str());
        }
    }

    // Makes a file under a fresh name from namePrefix; returns false with
    // errno set when none can be made.
    bool create(ByteWriter& writer, const std::string& namePrefix, mode_t mode) {
        for (int attempt = 0; attempt < kMaxTempTries; ++attempt) {
            name_ = namePrefix + randomSuffix();
            const int fd = writer.create(name_, mode);
            if (fd >= 0) {
                fd_ = fd;
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    // Returns false with errno set when closing reports a lost write.
    bool close() {
        const int fd = fd_;
        fd_ = kClosed;
        return ::close(fd) == 0;
    }
    void commit() { committed_ = true; }

private:
    static constexpr int kNotMade = -1;
    static constexpr int kClosed = -2;

    static std::string randomSuffix() {
        static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        thread_local std::mt19937_64 random{std::random_device{}()};
        std::string suffix(6, ' ');
        for (char& c : suffix) {
            c = kLetters[random() % (sizeof kLetters - 1)];
        }
        return suffix;
    }

    std::string name_;
    int fd_ = kNotMade;
    bool committed_ = false;
};

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a save replaces: the target itself, or where its chain of
// symbolic links ends (a link to a file not yet made counts as leading
// there). Replacing the link itself would cut it off from the file it
// shares. Raises "Cannot create file" for a chain that does not end or a
// link that cannot be read.
std::string resolveLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0;; ++hops) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current;
        }
        if (hops == kMaxLinkHops) {
            raiseCannotCreateFile(path, ELOOP);
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
        if (length < 0) {
            raiseCannotCreateFile(path, errno);
        }
        if (static_cast<std::size_t>(length) == sizeof target) {
            raiseCannotCreateFile(path, ENAMETOOLONG);
        }
        const std::string link(target, static_cast<std::size_t>(length));
        current = !link.empty() && link.front() == '/' ? link : folderOf(current) + link;
    }
}

// A hidden name beside the file to replace, so the final rename stays within
// one file system. The file's own name helps anyone who finds a left-over
// after a crash; it is shortened so the extra characters cannot push a name
// that is valid as a target beyond the system's limit.
std::string tempPrefix(const std::string& file) {
    const std::string folder = folderOf(file);
    return folder + "." + file.substr(folder.size(), 64) + ".";
}

// After the rename the new name exists only in the folder's list in memory
// until that list reaches the disk too.
bool syncFolder(ByteWriter& writer, const std::string& file) {
    const std::string folder = folderOf(file);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder we may write but not read cannot be flushed by us; the
    // system writes it back in its own time.
    if (fd < 0) {
        return true;
    }
    const int result = writer.sync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems have nothing to flush for a folder and say so.
    return result == 0 || error == EINVAL;
}

bool writeAll(ByteWriter& writer, int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long written = writer.write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing would never finish the file.
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::vector<std::uint8_t> bitmapBytes(const Picture& picture) {
    const auto width = static_cast<std::size_t>(picture.width());
    const auto height = static_cast<std::size_t>(picture.height());
    // At 32 bits a pixel every row is already a multiple of 4 bytes long.
    const std::size_t rowSize = width * kBytesPerPixel;
    const std::size_t imageSize = rowSize * height;
    std::vector<std::uint8_t> bytes(kHeaderSize + imageSize, 0);

    std::uint8_t* h = bytes.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<std::uint32_t>(bytes.size()));
    put32(h + 10, static_cast<std::uint32_t>(kHeaderSize));
    put32(h + 14, static_cast<std::uint32_t>(kInfoHeaderSize));
    put32(h + 18, static_cast<std::uint32_t>(width));
    put32(h + 22, static_cast<std::uint32_t>(height));
    put16(h + 26, 1);
    put16(h + 28, 32);
    put32(h + 34, static_cast<std::uint32_t>(imageSize));
    // Reserved fields, compression, resolutions and colour counts stay 0.

    std::uint8_t* out = bytes.data() + kHeaderSize;
    for (std::size_t row = height; row-- > 0;) {
        for (std::size_t x = 0; x < width; ++x) {
            const Colour colour = picture.pixel(static_cast<int>(x), static_cast<int>(row));
            out[0] = static_cast<std::uint8_t>(colour >> 16);
            out[1] = static_cast<std::uint8_t>(colour >> 8);
            out[2] = static_cast<std::uint8_t>(colour);
            out[3] = 0;
            out += kBytesPerPixel;
        }
    }
    return bytes;
}

void saveBitmap(const Picture& picture, const std::string& path) {
    ByteWriter writer;
    saveBitmap(picture, path, writer);
}

void saveBitmap(const Picture& picture, const std::string& path, ByteWriter& writer) {
    const std::vector<std::uint8_t> bytes = bitmapBytes(picture);
    const std::string file = resolveLinks(path);

    // Renaming would replace a file whatever its own permissions say, as
    // only the folder's count; a file the user may not write is refused, as
    // writing it in place would be. A folder in the target's place is left
    // to the rename, which refuses it.
    struct stat existing {};
    const bool replaces = ::stat(file.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode);
    if (replaces && writer.checkWritable(file) != 0) {
        raiseCannotCreateFile(path, errno);
    }

    // The temporary file is made where the file goes, so what keeps it from
    // being made (a missing or read-only folder, a name too long) is what keeps
    // the target from being created, and is reported as such. A new file gets
    // the permissions any new file gets; a replaced one hands on its own.
    TempFile temp;
    if (!temp.create(writer, tempPrefix(file), replaces ? existing.st_mode & kPermissionBits : 0666)) {
        raiseCannotCreateFile(path, errno);
    }
    if (replaces && ::fchmod(temp.fd(), existing.st_mode & kPermissionBits) != 0) {
        raiseCannotCreateFile(path, errno);
    }
    // The bytes reach the disk before the name does: after a power cut the
    // name shows either the old file or the whole new one.
    if (!writeAll(writer, temp.fd(), bytes) || writer.sync(temp.fd()) != 0 || !temp.close()) {
        raiseStreamWriteError();
    }
    if (std::rename(temp.name().c_str(), file.c_str()) != 0) {
        raiseCannotCreateFile(path, errno);
    }
    temp.commit();
    if (!syncFolder(writer, file)) {
        raiseStreamWriteError();
    }
}

} // namespace orv
