#include "image/bitmap_writer.h"

#include "base/run_error.h"
#include "support/special_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Every call of umask in this program comes through here, so a test can
// tell that saving never touches the process-wide file-creation mask, which
// another thread may be creating files under at that very moment.
namespace {
std::atomic<int> umaskCalls{0};
} // namespace

extern "C" mode_t umask(mode_t mask) noexcept {
    ++umaskCalls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace orv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

std::uint32_t readLittle(const Bytes& bytes, std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = (value << 8) | bytes.at(offset + i);
    }
    return value;
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The size of the picture area, and so of every saved picture.
Picture areaPicture() { return Picture(361, 321); }

// ---- The bytes of the file ----------------------------------------------

TEST(BitmapBytes, HeaderOfTheAreasPicture) {
    const Bytes bytes = bitmapBytes(areaPicture());
    ASSERT_EQ(bytes.size(), 463578u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    struct Field {
        const char* name;
        std::size_t offset;
        std::size_t size;
        std::uint32_t value;
    };
    const Field fields[] = {
        {"file size", 2, 4, 463578},  {"reserved", 6, 2, 0},           {"reserved", 8, 2, 0},
        {"pixel offset", 10, 4, 54},  {"info header size", 14, 4, 40}, {"width", 18, 4, 361},
        {"height", 22, 4, 321},       {"planes", 26, 2, 1},            {"bits per pixel", 28, 2, 32},
        {"compression", 30, 4, 0},    {"image size", 34, 4, 1444 * 321}, {"x resolution", 38, 4, 0},
        {"y resolution", 42, 4, 0},   {"colours used", 46, 4, 0},      {"important colours", 50, 4, 0},
    };
    for (const Field& field : fields) {
        EXPECT_EQ(readLittle(bytes, field.offset, field.size), field.value) << field.name << " at " << field.offset;
    }
}

TEST(BitmapBytes, RowsBottomUpAsBlueGreenRedZero) {
    Picture picture(3, 2);
    picture.setPixel(0, 0, kRed);
    picture.setPixel(1, 0, 0x00FF00);
    picture.setPixel(2, 0, 0x123456);
    picture.setPixel(0, 1, kWhite);
    picture.setPixel(1, 1, kBlack);
    picture.setPixel(2, 1, 0xABCDEF);
    const Bytes bytes = bitmapBytes(picture);
    ASSERT_EQ(bytes.size(), 54u + 24u);
    EXPECT_EQ(readLittle(bytes, 2, 4), 78u);
    EXPECT_EQ(readLittle(bytes, 18, 4), 3u);
    EXPECT_EQ(readLittle(bytes, 22, 4), 2u);
    EXPECT_EQ(readLittle(bytes, 34, 4), 24u);
    const Bytes pixels(bytes.begin() + 54, bytes.end());
    EXPECT_THAT(pixels, ElementsAre(0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0xEF, 0,   // bottom row
                                    0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0x12, 0x34, 0x56, 0)); // top row
}

TEST(BitmapBytes, CornerPixelsOfTheAreasPicture) {
    Picture picture = areaPicture();
    picture.setPixel(0, 320, 0x010203);   // bottom left: first after the header
    picture.setPixel(360, 0, 0x040506);   // top right: last in the file
    picture.setPixel(5, 300, 0x070809);
    const Bytes bytes = bitmapBytes(picture);
    auto pixelAt = [&](std::size_t offset) { return Bytes(bytes.begin() + offset, bytes.begin() + offset + 4); };
    EXPECT_THAT(pixelAt(54), ElementsAre(0x01, 0x02, 0x03, 0));
    EXPECT_THAT(pixelAt(bytes.size() - 4), ElementsAre(0x04, 0x05, 0x06, 0));
    EXPECT_THAT(pixelAt(54 + ((320 - 300) * 361 + 5) * 4), ElementsAre(0x07, 0x08, 0x09, 0));
    EXPECT_THAT(pixelAt(58), ElementsAre(0xFF, 0xFF, 0xFF, 0));
}

// ---- Saving ---------------------------------------------------------------

class SaveBitmap : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "orvalent-bmp-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        picture_.setPixel(2, 1, kRed);
    }
    void TearDown() override {
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder_);
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
    Picture picture_{4, 3};
};

TEST_F(SaveBitmap, WritesTheBytesUnderTheGivenName) {
    const mode_t previousMask = ::umask(022);
    const fs::path target = folder_ / "plot";
    saveBitmap(picture_, target.string());
    ::umask(previousMask);
    EXPECT_EQ(readFile(target), bitmapBytes(picture_));
    EXPECT_THAT(entries(), ElementsAre("plot"));
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(SaveBitmap, ReplacesALongerFile) {
    const fs::path target = folder_ / "plot.jpg";
    writeFile(target, Bytes(100000, 0x5A));
    saveBitmap(picture_, target.string());
    EXPECT_EQ(readFile(target), bitmapBytes(picture_));
    EXPECT_THAT(entries(), ElementsAre("plot.jpg"));
}

// Stands in for the file system below the save.
class ScriptedWriter final : public FileSystemCalls {
public:
    using Step = std::function<long(std::size_t call, std::size_t written, std::size_t asked)>;
    explicit ScriptedWriter(Step step) : step_(std::move(step)) {}

    long write(int fd, const std::uint8_t* data, std::size_t size) override {
        const long result = step_(calls_++, written_, size);
        if (result > 0) {
            written_ += static_cast<std::size_t>(::write(fd, data, static_cast<std::size_t>(result)));
        }
        return result;
    }

private:
    Step step_;
    std::size_t calls_ = 0;
    std::size_t written_ = 0;
};

long failWith(int error) {
    errno = error;
    return -1;
}

struct WriteFailure {
    const char* name;
    ScriptedWriter::Step step;
};

class FailedSave : public SaveBitmap, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(FailedSave, LeavesTheExistingFileAsItWas) {
    const fs::path target = folder_ / "plot.bmp";
    Bytes before(5000);
    for (std::size_t i = 0; i < before.size(); ++i) {
        before[i] = static_cast<std::uint8_t>(i * 7);
    }
    writeFile(target, before);
    ScriptedWriter writer(GetParam().step);
    EXPECT_THAT([&] { saveBitmap(picture_, target.string(), writer); },
                ThrowsMessage<RunError>(StrEq("Stream write error")));
    EXPECT_EQ(readFile(target), before);
    EXPECT_THAT(entries(), ElementsAre("plot.bmp"));
}

TEST_P(FailedSave, CreatesNothingWhenThereWasNoFile) {
    ScriptedWriter writer(GetParam().step);
    EXPECT_THAT([&] { saveBitmap(picture_, (folder_ / "plot.bmp").string(), writer); },
                ThrowsMessage<RunError>(StrEq("Stream write error")));
    EXPECT_TRUE(entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Writer, FailedSave,
    ::testing::Values(WriteFailure{"DiskFull", [](auto, auto, auto) { return failWith(ENOSPC); }},
                      WriteFailure{"DiskFullPartWay",
                                   [](auto, std::size_t written, auto) {
                                       return written < 40 ? 40L - static_cast<long>(written) : failWith(ENOSPC);
                                   }},
                      WriteFailure{"IoError", [](auto, auto, auto) { return failWith(EIO); }},
                      WriteFailure{"TakesNothing", [](auto, auto, auto) { return 0L; }}),
    [](const ::testing::TestParamInfo<WriteFailure>& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(SaveBitmap, KeepsWritingAfterShortAndInterruptedWrites) {
    const Picture picture = areaPicture();
    ScriptedWriter writer([](std::size_t call, auto, std::size_t asked) {
        return call % 2 == 1 ? failWith(EINTR) : static_cast<long>(std::min<std::size_t>(asked, 4096));
    });
    const fs::path target = folder_ / "plot.bmp";
    saveBitmap(picture, target.string(), writer);
    EXPECT_EQ(readFile(target), bitmapBytes(picture));
}

std::string cannotCreate(const fs::path& path, const std::string& reason) {
    return "Cannot create file \"" + path.string() + "\". " + reason;
}

TEST_F(SaveBitmap, ReportsWhyTheFileCannotBeCreated) {
    writeFile(folder_ / "plain", Bytes{1});
    struct Case {
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {folder_ / "missing" / "plot.bmp", "No such file or directory"},
        {folder_ / "plain" / "plot.bmp", "Not a directory"},
        {folder_ / std::string(300, 'n'), "File name too long"},
    };
    for (const Case& c : cases) {
        EXPECT_THAT([&] { saveBitmap(picture_, c.path.string()); },
                    ThrowsMessage<RunError>(StrEq(cannotCreate(c.path, c.reason))));
    }
    EXPECT_THAT(entries(), ElementsAre("plain"));
}

TEST_F(SaveBitmap, LeavesAFolderInTheTargetsPlaceAlone) {
    const fs::path target = folder_ / "plots";
    fs::create_directory(target);
    writeFile(target / "kept", Bytes{1, 2, 3});
    EXPECT_THAT([&] { saveBitmap(picture_, target.string()); },
                ThrowsMessage<RunError>(StrEq(cannotCreate(target, "Is a directory"))));
    EXPECT_THAT(entries(), ElementsAre("plots"));
    EXPECT_EQ(readFile(target / "kept"), (Bytes{1, 2, 3}));
}

// Saving to a pipe hands the picture to whoever reads it; a new file renamed
// over it would take the pipe away (and, for root, a device such as
// /dev/null from everyone).
TEST_F(SaveBitmap, APipeInTheTargetsPlaceIsWrittenDirectly) {
    const std::string fifo = test::makeFifo((folder_ / "pipe").string());
    // The reader is there first, so the save need not wait for one.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    saveBitmap(picture_, fifo);
    Bytes received(4096);
    const ssize_t length = ::read(reader, received.data(), received.size());
    ::close(reader);
    ASSERT_GE(length, 0);
    received.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(received, bitmapBytes(picture_));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_THAT(entries(), ElementsAre("pipe"));
}

TEST_F(SaveBitmap, RefusedInAReadOnlyFolder) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not hold back root";
    }
    fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::remove);
    const fs::path target = folder_ / "plot.bmp";
    EXPECT_THAT([&] { saveBitmap(picture_, target.string()); },
                ThrowsMessage<RunError>(StrEq(cannotCreate(target, "Permission denied"))));
}

// The same refusal as the system gives it to an ordinary user, for runs as
// root: the file cannot be made, and an existing one stays as it was.
TEST_F(SaveBitmap, RefusedAccessKeepsTheExistingFile) {
    class RefusingWriter final : public FileSystemCalls {
    public:
        int create(const std::string&, mode_t) override {
            errno = EACCES;
            return -1;
        }
        long write(int, const std::uint8_t*, std::size_t) override { return failWith(EIO); }
    } refusing;
    const fs::path target = folder_ / "plot.jpg";
    writeFile(target, Bytes{9, 8, 7});
    EXPECT_THAT([&] { saveBitmap(picture_, target.string(), refusing); },
                ThrowsMessage<RunError>(StrEq(cannotCreate(target, "Permission denied"))));
    EXPECT_EQ(readFile(target), (Bytes{9, 8, 7}));
    EXPECT_THAT(entries(), ElementsAre("plot.jpg"));
}

// ---- Saving as the system expects it -----------------------------------------

// Sets the file-creation mask for one test and puts the old one back.
class CreationMask {
public:
    explicit CreationMask(mode_t mask) : previous_(::umask(mask)) {}
    ~CreationMask() { ::umask(previous_); }
    CreationMask(const CreationMask&) = delete;
    CreationMask& operator=(const CreationMask&) = delete;

private:
    mode_t previous_;
};

mode_t permissionsOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST_F(SaveBitmap, NewFileTakesThePermissionsTheMaskLeaves) {
    const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
    for (const auto& [mask, expected] : cases) {
        const fs::path target = folder_ / ("plot" + std::to_string(mask));
        const CreationMask creationMask(mask);
        saveBitmap(picture_, target.string());
        EXPECT_EQ(permissionsOf(target), expected) << "mask " << std::oct << mask;
    }
}

TEST_F(SaveBitmap, ReplacedFileKeepsItsPermissions) {
    const CreationMask creationMask(077);
    for (const mode_t mode : {0600, 0640, 0644, 0604, 0755}) {
        const fs::path target = folder_ / ("plot" + std::to_string(mode));
        writeFile(target, Bytes{1, 2, 3});
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        saveBitmap(picture_, target.string());
        EXPECT_EQ(readFile(target), bitmapBytes(picture_));
        EXPECT_EQ(permissionsOf(target), mode) << std::oct << mode;
    }
}

TEST_F(SaveBitmap, NeverChangesTheCreationMask) {
    const CreationMask creationMask(027);
    const int callsBefore = umaskCalls;
    saveBitmap(picture_, (folder_ / "new.bmp").string());
    saveBitmap(picture_, (folder_ / "new.bmp").string());
    EXPECT_EQ(umaskCalls, callsBefore);
}

// Watches a save from below: what the temporary file is when it is written
// and flushed, and what the target holds at each flush.
class WatchingWriter : public FileSystemCalls {
public:
    explicit WatchingWriter(fs::path target) : target_(std::move(target)) {}

    long write(int fd, const std::uint8_t* data, std::size_t size) override {
        const int flags = ::fcntl(fd, F_GETFD);
        closeOnExec = closeOnExec && flags >= 0 && (flags & FD_CLOEXEC) != 0;
        return FileSystemCalls::write(fd, data, size);
    }

    int sync(int fd) override {
        struct stat status {};
        ::fstat(fd, &status);
        const std::string what = S_ISDIR(status.st_mode) ? "folder" : std::to_string(status.st_size) + " bytes";
        flushes.push_back(what + ", target holds " + std::to_string(readFile(target_).size()));
        return FileSystemCalls::sync(fd);
    }

    bool closeOnExec = true;
    std::vector<std::string> flushes;

private:
    fs::path target_;
};

// A program the window starts must not inherit the half-written file; the
// file reaches the disk before its name replaces the old one, and the
// folder's new entry after.
TEST_F(SaveBitmap, FlushesTheFileBeforeTheRenameAndTheFolderAfter) {
    const fs::path target = folder_ / "plot.bmp";
    writeFile(target, Bytes(10, 1));
    WatchingWriter writer(target);
    saveBitmap(picture_, target.string(), writer);
    EXPECT_TRUE(writer.closeOnExec);
    const std::string full = std::to_string(bitmapBytes(picture_).size());
    EXPECT_THAT(writer.flushes, ElementsAre(full + " bytes, target holds 10", "folder, target holds " + full));
    EXPECT_EQ(readFile(target), bitmapBytes(picture_));
}

struct FlushFailure {
    const char* name;
    bool fileFails;
    int folderError; // 0: the folder is flushed
    const char* message; // "" for a save that succeeds
    bool replaced;
};

class FailedFlush : public SaveBitmap, public ::testing::WithParamInterface<FlushFailure> {};

TEST_P(FailedFlush, IsReportedAsAWriteError) {
    const FlushFailure& c = GetParam();
    class FailingFlush final : public FileSystemCalls {
    public:
        explicit FailingFlush(const FlushFailure& failure) : failure_(failure) {}
        int sync(int fd) override {
            struct stat status {};
            ::fstat(fd, &status);
            const int error = S_ISDIR(status.st_mode) ? failure_.folderError : (failure_.fileFails ? EIO : 0);
            return error == 0 ? FileSystemCalls::sync(fd) : failWith(error);
        }

    private:
        const FlushFailure& failure_;
    } writer(c);
    const fs::path target = folder_ / "plot.bmp";
    writeFile(target, Bytes{4, 5, 6});
    if (*c.message) {
        EXPECT_THAT([&] { saveBitmap(picture_, target.string(), writer); },
                    ThrowsMessage<RunError>(StrEq(c.message)));
    } else {
        saveBitmap(picture_, target.string(), writer);
    }
    EXPECT_EQ(readFile(target), c.replaced ? bitmapBytes(picture_) : (Bytes{4, 5, 6}));
    EXPECT_THAT(entries(), ElementsAre("plot.bmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Sync, FailedFlush,
    ::testing::Values(FlushFailure{"FileNotFlushed", true, 0, "Stream write error", false},
                      // The new file is in place but may not survive a power cut.
                      FlushFailure{"FolderNotFlushed", false, EIO, "Stream write error", true},
                      // Nothing to flush for a folder on this file system.
                      FlushFailure{"FolderNeedsNoFlush", false, EINVAL, "", true}),
    [](const ::testing::TestParamInfo<FlushFailure>& paramInfo) { return std::string(paramInfo.param.name); });

// Someone may have made an entry under the temporary name the save picked,
// such as a link to another file; it is never opened, and the save takes
// another name.
TEST_F(SaveBitmap, ATakenTemporaryNameIsNeverOpened) {
    class PlantingWriter final : public FileSystemCalls {
    public:
        explicit PlantingWriter(fs::path victim) : victim_(std::move(victim)) {}
        int create(const std::string& name, mode_t mode) override {
            if (planted.empty()) {
                planted = name;
                fs::create_symlink(victim_, name);
            }
            return FileSystemCalls::create(name, mode);
        }
        std::string planted;

    private:
        fs::path victim_;
    };
    const fs::path victim = folder_ / "victim";
    writeFile(victim, Bytes{7, 7, 7});
    PlantingWriter writer(victim);
    const fs::path target = folder_ / "plot.bmp";
    saveBitmap(picture_, target.string(), writer);
    EXPECT_EQ(readFile(target), bitmapBytes(picture_));
    EXPECT_EQ(readFile(victim), (Bytes{7, 7, 7}));
    ASSERT_FALSE(writer.planted.empty());
    EXPECT_TRUE(fs::is_symlink(writer.planted));
    EXPECT_THAT(entries(), ElementsAre(fs::path(writer.planted).filename().string(), "plot.bmp", "victim"));
}

struct LinkCase {
    const char* name;
    // Links made in the folder before the save: (link, what it holds).
    std::vector<std::pair<std::string, std::string>> links;
    // The file the save must write, relative to the folder.
    std::string file;
    bool fileExisted;
};

class SaveThroughLink : public SaveBitmap, public ::testing::WithParamInterface<LinkCase> {};

// A target that is a symbolic link keeps its link; the file it leads to is
// replaced, and keeps its permissions.
TEST_P(SaveThroughLink, ReplacesTheFileBehindTheLink) {
    const LinkCase& c = GetParam();
    fs::create_directory(folder_ / "real");
    if (c.fileExisted) {
        writeFile(folder_ / c.file, Bytes{1, 2});
        ASSERT_EQ(::chmod((folder_ / c.file).c_str(), 0600), 0);
    }
    for (const auto& [link, holds] : c.links) {
        fs::create_symlink(holds, folder_ / link);
    }
    saveBitmap(picture_, (folder_ / "plot.bmp").string());
    for (const auto& [link, holds] : c.links) {
        ASSERT_TRUE(fs::is_symlink(folder_ / link)) << link;
        EXPECT_EQ(fs::read_symlink(folder_ / link), holds) << link;
    }
    EXPECT_EQ(readFile(folder_ / c.file), bitmapBytes(picture_));
    if (c.fileExisted) {
        EXPECT_EQ(permissionsOf(folder_ / c.file), 0600u);
    }
    // No temporary file left beside the link or beside the file.
    for (const fs::path& dir : {folder_, folder_ / "real"}) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, SaveThroughLink,
    ::testing::Values(LinkCase{"Relative", {{"plot.bmp", "real/picture.bmp"}}, "real/picture.bmp", true},
                      LinkCase{"Chain",
                               {{"plot.bmp", "middle.bmp"}, {"middle.bmp", "real/picture.bmp"}},
                               "real/picture.bmp",
                               true},
                      LinkCase{"RelativeToTheLinksOwnFolder",
                               {{"plot.bmp", "real/link.bmp"}, {"real/link.bmp", "picture.bmp"}},
                               "real/picture.bmp",
                               true},
                      LinkCase{"ToAFileNotYetMade", {{"plot.bmp", "real/new.bmp"}}, "real/new.bmp", false}),
    [](const ::testing::TestParamInfo<LinkCase>& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(SaveBitmap, ThroughAbsoluteLink) {
    writeFile(folder_ / "picture.bmp", Bytes{1});
    fs::create_symlink(folder_ / "picture.bmp", folder_ / "plot.bmp");
    saveBitmap(picture_, (folder_ / "plot.bmp").string());
    EXPECT_TRUE(fs::is_symlink(folder_ / "plot.bmp"));
    EXPECT_EQ(readFile(folder_ / "picture.bmp"), bitmapBytes(picture_));
}

TEST_F(SaveBitmap, LinksThatNeverEndAreRefused) {
    fs::create_symlink("b.bmp", folder_ / "a.bmp");
    fs::create_symlink("a.bmp", folder_ / "b.bmp");
    const fs::path target = folder_ / "a.bmp";
    EXPECT_THAT([&] { saveBitmap(picture_, target.string()); },
                ThrowsMessage<RunError>(StrEq(cannotCreate(target, "Too many levels of symbolic links"))));
    EXPECT_THAT(entries(), ElementsAre("a.bmp", "b.bmp"));
}

// An existing file that the user may not write is refused, though the
// folder would let the save replace it, and stays as it was.
TEST_F(SaveBitmap, ReadOnlyFileIsRefused) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not hold back root";
    }
    const fs::path target = folder_ / "plot.bmp";
    writeFile(target, Bytes{3, 1, 4, 1, 5});
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    EXPECT_THAT([&] { saveBitmap(picture_, target.string()); },
                ThrowsMessage<RunError>(StrEq(cannotCreate(target, "Permission denied"))));
    EXPECT_EQ(readFile(target), (Bytes{3, 1, 4, 1, 5}));
    EXPECT_THAT(entries(), ElementsAre("plot.bmp"));
}

// The same refusal as the system gives it to an ordinary user, for runs as
// root; a link to such a file is refused under the name the operator gave.
TEST_F(SaveBitmap, FileTheUserMayNotWriteIsLeftAsItWas) {
    class ReadOnlyFiles final : public FileSystemCalls {
    public:
        int create(const std::string& name, mode_t mode) override {
            ++creates;
            return FileSystemCalls::create(name, mode);
        }
        int checkWritable(const std::string& name) override {
            checked.push_back(fs::path(name).filename().string());
            return failWith(EACCES);
        }
        int creates = 0;
        std::vector<std::string> checked;
    } writer;
    const Bytes before{3, 1, 4, 1, 5, 9, 2, 6};
    writeFile(folder_ / "plot.bmp", before);
    fs::create_symlink("plot.bmp", folder_ / "link.bmp");
    for (const char* name : {"plot.bmp", "link.bmp"}) {
        const fs::path target = folder_ / name;
        EXPECT_THAT([&] { saveBitmap(picture_, target.string(), writer); },
                    ThrowsMessage<RunError>(StrEq(cannotCreate(target, "Permission denied"))));
    }
    EXPECT_THAT(writer.checked, ElementsAre("plot.bmp", "plot.bmp"));
    EXPECT_EQ(writer.creates, 0);
    EXPECT_EQ(readFile(folder_ / "plot.bmp"), before);
    EXPECT_THAT(entries(), ElementsAre("link.bmp", "plot.bmp"));
    // A file not there yet needs no such permission.
    saveBitmap(picture_, (folder_ / "new.bmp").string(), writer);
    EXPECT_EQ(readFile(folder_ / "new.bmp"), bitmapBytes(picture_));
}

} // namespace
} // namespace orv
