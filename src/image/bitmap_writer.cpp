#include "image/bitmap_writer.h"

#include "base/run_error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

int ByteWriter::create(char* namePattern) { return ::mkstemp(namePattern); }

namespace {

class SystemWriter final : public ByteWriter {
public:
    long write(int fd, const std::uint8_t* data, std::size_t size) override {
        return static_cast<long>(::write(fd, data, size));
    }
};

// The temporary file of one save. Unless the save commits it by renaming it
// over the target, it is closed and removed on the way out, whatever failed.
class TempFile {
public:
    explicit TempFile(std::string name) : name_(std::move(name)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (created_ && !committed_) {
            std::remove(name_.c_str());
        }
    }

    // Returns false with errno set when the file cannot be made.
    bool create(ByteWriter& writer) {
        fd_ = writer.create(name_.data());
        created_ = fd_ >= 0;
        return created_;
    }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    // Returns false with errno set when closing reports a lost write.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void commit() { committed_ = true; }

private:
    std::string name_;
    int fd_ = -1;
    bool created_ = false;
    bool committed_ = false;
};

// A hidden name beside the target, so the final rename stays within one file
// system. The target's own name helps anyone who finds a left-over after a
// crash; it is shortened so the extra characters cannot push a name that is
// valid as a target beyond the system's limit.
std::string tempPattern(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name.substr(0, 64) + ".XXXXXX";
}

// A file made by mkstemp is private to its owner; the saved picture gets the
// permissions any newly created file gets.
void giveUsualPermissions(int fd) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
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
    SystemWriter writer;
    saveBitmap(picture, path, writer);
}

void saveBitmap(const Picture& picture, const std::string& path, ByteWriter& writer) {
    const std::vector<std::uint8_t> bytes = bitmapBytes(picture);

    // The temporary file is made where the target goes, so what keeps it from
    // being made (a missing or read-only folder, a name too long) is what keeps
    // the target from being created, and is reported as such.
    TempFile temp(tempPattern(path));
    if (!temp.create(writer)) {
        raiseCannotCreateFile(path, errno);
    }
    giveUsualPermissions(temp.fd());
    if (!writeAll(writer, temp.fd(), bytes) || !temp.close()) {
        raiseStreamWriteError();
    }
    // Renaming replaces an existing file whatever its own permissions, as
    // the folder's permission governs replacing a file here; a folder in the
    // target's place refuses the rename and stays as it was.
    if (std::rename(temp.name().c_str(), path.c_str()) != 0) {
        raiseCannotCreateFile(path, errno);
    }
    temp.commit();
}

} // namespace orv
