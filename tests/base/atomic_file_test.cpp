// A file written whole or not at all: what a commit leaves, what a failure
// leaves, the permissions it gets, and where the bytes go for links, pipes
// and devices. The bitmap writer and the statistics program save through it;
// their suites test only what they write.

#include "base/atomic_file.h"
#include "base/run_error.h"
#include "support/special_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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
using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Larger than one write of the system, so that writes come in pieces.
std::string largeContent() {
    std::string bytes(100000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13);
    return bytes;
}

void save(const fs::path& path, const std::string& bytes, FileSystemCalls& calls = systemFileCalls()) {
    AtomicFile file(path.string(), calls);
    file.write(bytes);
    file.commit();
}

std::string cannotCreate(const fs::path& path, const std::string& reason) {
    return "Cannot create file \"" + path.string() + "\". " + reason;
}

long failWith(int error) {
    errno = error;
    return -1;
}

mode_t permissionsOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "orvalent-atomic-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder_);
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
    const std::string content_ = "new content";
};

// ---- What a commit leaves ---------------------------------------------------

TEST_F(AtomicFileTest, ReplacesALongerFile) {
    const fs::path target = folder_ / "plot.jpg";
    writeFile(target, std::string(100000, 'Z'));
    save(target, content_);
    EXPECT_EQ(readFile(target), content_);
    EXPECT_THAT(entries(), ElementsAre("plot.jpg"));
}

TEST_F(AtomicFileTest, WithoutCommitTheTargetStaysAndNothingIsLeft) {
    writeFile(folder_ / "keep.csv", "old");
    {
        AtomicFile file((folder_ / "keep.csv").string());
        file.write("half of it");
    }
    {
        AtomicFile file((folder_ / "fresh.csv").string());
        file.write("half of it");
    }
    EXPECT_EQ(readFile(folder_ / "keep.csv"), "old");
    EXPECT_THAT(entries(), ElementsAre("keep.csv"));
}

// ---- What a failure leaves --------------------------------------------------

// Stands in for the file system below the write.
class ScriptedWriter final : public FileSystemCalls {
public:
    using Step = std::function<long(std::size_t call, std::size_t written, std::size_t asked)>;
    explicit ScriptedWriter(Step step) : step_(std::move(step)) {}

    long write(int fd, const std::uint8_t* data, std::size_t size) override {
        const long result = step_(calls_++, written_, size);
        if (result > 0)
            written_ += static_cast<std::size_t>(::write(fd, data, static_cast<std::size_t>(result)));
        return result;
    }

private:
    Step step_;
    std::size_t calls_ = 0;
    std::size_t written_ = 0;
};

struct WriteFailure {
    const char* name;
    ScriptedWriter::Step step;
};

class FailedWrite : public AtomicFileTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(FailedWrite, LeavesTheExistingFileAsItWas) {
    const fs::path target = folder_ / "plot.bmp";
    const std::string before = largeContent();
    writeFile(target, before);
    ScriptedWriter writer(GetParam().step);
    EXPECT_THAT([&] { save(target, content_, writer); }, ThrowsMessage<RunError>(StrEq("Stream write error")));
    EXPECT_EQ(readFile(target), before);
    EXPECT_THAT(entries(), ElementsAre("plot.bmp"));
}

TEST_P(FailedWrite, CreatesNothingWhenThereWasNoFile) {
    ScriptedWriter writer(GetParam().step);
    EXPECT_THAT([&] { save(folder_ / "plot.bmp", largeContent(), writer); },
                ThrowsMessage<RunError>(StrEq("Stream write error")));
    EXPECT_TRUE(entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Writer, FailedWrite,
                         ::testing::Values(WriteFailure{"DiskFull", [](auto, auto, auto) { return failWith(ENOSPC); }},
                                           WriteFailure{"DiskFullPartWay",
                                                        [](auto, std::size_t written, auto) {
                                                            return written < 5 ? 5L - static_cast<long>(written)
                                                                               : failWith(ENOSPC);
                                                        }},
                                           WriteFailure{"IoError", [](auto, auto, auto) { return failWith(EIO); }},
                                           WriteFailure{"TakesNothing", [](auto, auto, auto) { return 0L; }}),
                         [](const ::testing::TestParamInfo<WriteFailure>& paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

TEST_F(AtomicFileTest, KeepsWritingAfterShortAndInterruptedWrites) {
    ScriptedWriter writer([](std::size_t call, auto, std::size_t asked) {
        return call % 2 == 1 ? failWith(EINTR) : static_cast<long>(std::min<std::size_t>(asked, 4096));
    });
    const fs::path target = folder_ / "plot.bmp";
    save(target, largeContent(), writer);
    EXPECT_EQ(readFile(target), largeContent());
}

TEST_F(AtomicFileTest, DevicesAreWrittenDirectly) {
    save("/dev/null", "gone");
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));

    AtomicFile full("/dev/full");
    EXPECT_THAT([&] { full.write("no room"); }, ThrowsMessage<RunError>(StrEq("Stream write error")));
}

// ---- Refusals
// -----------------------------------------------------------------

TEST_F(AtomicFileTest, RefusalsNameThePathAsGivenAndTheReason) {
    fs::create_directory(folder_ / "folder");
    fs::create_symlink("loop", folder_ / "loop");
    fs::create_symlink("b", folder_ / "a");
    fs::create_symlink("a", folder_ / "b");
    writeFile(folder_ / "plain", "x");
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {(folder_ / "none/out.csv").string(), "No such file or directory"},
        {(folder_ / "folder").string(), "Is a directory"},
        {(folder_ / "folder/").string(), "Is a directory"},
        {(folder_ / "loop").string(), "Too many levels of symbolic links"},
        {(folder_ / "a").string(), "Too many levels of symbolic links"},
        {(folder_ / "plain/out.csv").string(), "Not a directory"},
        {(folder_ / std::string(300, 'n')).string(), "File name too long"},
        {"", "No such file or directory"},
    };
    // Each is refused on opening, before the caller has written anything.
    for (const auto& c : cases) {
        EXPECT_THAT([&] { AtomicFile file(c.path); }, ThrowsMessage<RunError>(StrEq(cannotCreate(c.path, c.reason))));
    }
    EXPECT_THAT(entries(), ElementsAre("a", "b", "folder", "loop", "plain"));
}

TEST_F(AtomicFileTest, LeavesAFolderInTheTargetsPlaceAlone) {
    const fs::path target = folder_ / "plots";
    fs::create_directory(target);
    writeFile(target / "kept", "123");
    EXPECT_THAT([&] { save(target, content_); },
                ThrowsMessage<RunError>(StrEq(cannotCreate(target, "Is a directory"))));
    EXPECT_THAT(entries(), ElementsAre("plots"));
    EXPECT_EQ(readFile(target / "kept"), "123");
}

TEST_F(AtomicFileTest, RefusedInAReadOnlyFolder) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not hold back root";
    }
    fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::remove);
    const fs::path target = folder_ / "plot.bmp";
    EXPECT_THAT([&] { save(target, content_); },
                ThrowsMessage<RunError>(StrEq(cannotCreate(target, "Permission denied"))));
}

// The same refusal as the system gives it to an ordinary user, for runs as
// root: the file cannot be made, and an existing one stays as it was.
TEST_F(AtomicFileTest, RefusedAccessKeepsTheExistingFile) {
    class RefusingWriter final : public FileSystemCalls {
    public:
        int create(const std::string&, mode_t) override {
            errno = EACCES;
            return -1;
        }
        long write(int, const std::uint8_t*, std::size_t) override { return failWith(EIO); }
    } refusing;
    const fs::path target = folder_ / "plot.jpg";
    writeFile(target, "987");
    EXPECT_THAT([&] { save(target, content_, refusing); },
                ThrowsMessage<RunError>(StrEq(cannotCreate(target, "Permission denied"))));
    EXPECT_EQ(readFile(target), "987");
    EXPECT_THAT(entries(), ElementsAre("plot.jpg"));
}

// An existing file that the user may not write is refused, though the
// folder would let the save replace it, and stays as it was.
TEST_F(AtomicFileTest, ReadOnlyFileIsRefused) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not hold back root";
    }
    const fs::path target = folder_ / "plot.bmp";
    writeFile(target, "31415");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    EXPECT_THAT([&] { save(target, content_); },
                ThrowsMessage<RunError>(StrEq(cannotCreate(target, "Permission denied"))));
    EXPECT_EQ(readFile(target), "31415");
    EXPECT_THAT(entries(), ElementsAre("plot.bmp"));
}

// The same refusal as the system gives it to an ordinary user, for runs as
// root; a link to such a file is refused under the name the operator gave.
TEST_F(AtomicFileTest, FileTheUserMayNotWriteIsLeftAsItWas) {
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
    const std::string before = "31415926";
    writeFile(folder_ / "plot.bmp", before);
    fs::create_symlink("plot.bmp", folder_ / "link.bmp");
    for (const char* name : {"plot.bmp", "link.bmp"}) {
        const fs::path target = folder_ / name;
        EXPECT_THAT([&] { save(target, content_, writer); },
                    ThrowsMessage<RunError>(StrEq(cannotCreate(target, "Permission denied"))));
    }
    EXPECT_THAT(writer.checked, ElementsAre("plot.bmp", "plot.bmp"));
    EXPECT_EQ(writer.creates, 0);
    EXPECT_EQ(readFile(folder_ / "plot.bmp"), before);
    EXPECT_THAT(entries(), ElementsAre("link.bmp", "plot.bmp"));
    // A file not there yet needs no such permission.
    save(folder_ / "new.bmp", content_, writer);
    EXPECT_EQ(readFile(folder_ / "new.bmp"), content_);
}

// ---- Permissions
// --------------------------------------------------------------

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

TEST_F(AtomicFileTest, NewFileTakesThePermissionsTheMaskLeaves) {
    const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
    for (const auto& [mask, expected] : cases) {
        const fs::path target = folder_ / ("plot" + std::to_string(mask));
        const CreationMask creationMask(mask);
        save(target, content_);
        EXPECT_EQ(permissionsOf(target), expected) << "mask " << std::oct << mask;
    }
}

TEST_F(AtomicFileTest, ReplacedFileKeepsItsPermissions) {
    const CreationMask creationMask(077);
    for (const mode_t mode : {0600, 0640, 0644, 0604, 0755}) {
        const fs::path target = folder_ / ("plot" + std::to_string(mode));
        writeFile(target, "123");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        save(target, content_);
        EXPECT_EQ(readFile(target), content_);
        EXPECT_EQ(permissionsOf(target), mode) << std::oct << mode;
    }
}

TEST_F(AtomicFileTest, NeverChangesTheCreationMask) {
    const CreationMask creationMask(027);
    const int callsBefore = umaskCalls;
    save(folder_ / "new.bmp", content_);
    save(folder_ / "new.bmp", content_);
    EXPECT_EQ(umaskCalls, callsBefore);
}

// ---- The order of the calls
// ---------------------------------------------------

// Records which calls a write makes, passing each on to the system.
class RecordingCalls final : public FileSystemCalls {
public:
    int create(const std::string& name, mode_t mode) override {
        calls.push_back("create");
        return FileSystemCalls::create(name, mode);
    }
    int checkWritable(const std::string& name) override {
        calls.push_back("checkWritable");
        return FileSystemCalls::checkWritable(name);
    }
    int sync(int fd) override {
        calls.push_back("sync");
        return FileSystemCalls::sync(fd);
    }
    std::vector<std::string> calls;
};

// The checks a replacement needs, then the file's flush before the rename
// and the folder's after it.
TEST_F(AtomicFileTest, CallsInTheOrderThatKeepsTheOldFileSafe) {
    writeFile(folder_ / "old.csv", "old");
    RecordingCalls calls;
    AtomicFile file((folder_ / "old.csv").string(), calls);
    file.write("new");
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"checkWritable", "create"}));
    file.commit();
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"checkWritable", "create", "sync", "sync"}));
    EXPECT_EQ(readFile(folder_ / "old.csv"), "new");
}

// Watches a write from below: what the temporary file is when it is written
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
TEST_F(AtomicFileTest, FlushesTheFileBeforeTheRenameAndTheFolderAfter) {
    const fs::path target = folder_ / "plot.bmp";
    writeFile(target, std::string(10, '\1'));
    WatchingWriter writer(target);
    save(target, content_, writer);
    EXPECT_TRUE(writer.closeOnExec);
    const std::string full = std::to_string(content_.size());
    EXPECT_THAT(writer.flushes, ElementsAre(full + " bytes, target holds 10", "folder, target holds " + full));
    EXPECT_EQ(readFile(target), content_);
}

struct FlushFailure {
    const char* name;
    bool fileFails;
    int folderError;     // 0: the folder is flushed
    const char* message; // "" for a write that succeeds
    bool replaced;
};

class FailedFlush : public AtomicFileTest, public ::testing::WithParamInterface<FlushFailure> {};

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
    writeFile(target, "456");
    if (*c.message) {
        EXPECT_THAT([&] { save(target, content_, writer); }, ThrowsMessage<RunError>(StrEq(c.message)));
    } else {
        save(target, content_, writer);
    }
    EXPECT_EQ(readFile(target), c.replaced ? content_ : "456");
    EXPECT_THAT(entries(), ElementsAre("plot.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Sync, FailedFlush,
                         ::testing::Values(FlushFailure{"FileNotFlushed", true, 0, "Stream write error", false},
                                           // The new file is in place but may not survive a power cut.
                                           FlushFailure{"FolderNotFlushed", false, EIO, "Stream write error", true},
                                           // Nothing to flush for a folder on this file system.
                                           FlushFailure{"FolderNeedsNoFlush", false, EINVAL, "", true}),
                         [](const ::testing::TestParamInfo<FlushFailure>& paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

// Someone may have made an entry under the temporary name the write picked,
// such as a link to another file; it is never opened, and the write takes
// another name.
TEST_F(AtomicFileTest, ATakenTemporaryNameIsNeverOpened) {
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
    writeFile(victim, "777");
    PlantingWriter writer(victim);
    const fs::path target = folder_ / "plot.bmp";
    save(target, content_, writer);
    EXPECT_EQ(readFile(target), content_);
    EXPECT_EQ(readFile(victim), "777");
    ASSERT_FALSE(writer.planted.empty());
    EXPECT_TRUE(fs::is_symlink(writer.planted));
    EXPECT_THAT(entries(), ElementsAre(fs::path(writer.planted).filename().string(), "plot.bmp", "victim"));
}

// ---- Links, pipes
// -------------------------------------------------------------

struct LinkCase {
    const char* name;
    // Links made in the folder before the write: (link, what it holds).
    std::vector<std::pair<std::string, std::string>> links;
    // The file the write must reach, relative to the folder.
    std::string file;
    bool fileExisted;
};

class WriteThroughLink : public AtomicFileTest, public ::testing::WithParamInterface<LinkCase> {};

// A target that is a symbolic link keeps its link; the file it leads to is
// replaced, and keeps its permissions.
TEST_P(WriteThroughLink, ReplacesTheFileBehindTheLink) {
    const LinkCase& c = GetParam();
    fs::create_directory(folder_ / "real");
    if (c.fileExisted) {
        writeFile(folder_ / c.file, "12");
        ASSERT_EQ(::chmod((folder_ / c.file).c_str(), 0600), 0);
    }
    for (const auto& [link, holds] : c.links) {
        fs::create_symlink(holds, folder_ / link);
    }
    save(folder_ / "plot.bmp", content_);
    for (const auto& [link, holds] : c.links) {
        ASSERT_TRUE(fs::is_symlink(folder_ / link)) << link;
        EXPECT_EQ(fs::read_symlink(folder_ / link), holds) << link;
    }
    EXPECT_EQ(readFile(folder_ / c.file), content_);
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
    Links, WriteThroughLink,
    ::testing::Values(
        LinkCase{"Relative", {{"plot.bmp", "real/picture.bmp"}}, "real/picture.bmp", true},
        LinkCase{"Chain", {{"plot.bmp", "middle.bmp"}, {"middle.bmp", "real/picture.bmp"}}, "real/picture.bmp", true},
        LinkCase{"RelativeToTheLinksOwnFolder",
                 {{"plot.bmp", "real/link.bmp"}, {"real/link.bmp", "picture.bmp"}},
                 "real/picture.bmp",
                 true},
        LinkCase{"ToAFileNotYetMade", {{"plot.bmp", "real/new.bmp"}}, "real/new.bmp", false}),
    [](const ::testing::TestParamInfo<LinkCase>& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(AtomicFileTest, ThroughAbsoluteLink) {
    writeFile(folder_ / "picture.bmp", "1");
    fs::create_symlink(folder_ / "picture.bmp", folder_ / "plot.bmp");
    save(folder_ / "plot.bmp", content_);
    EXPECT_TRUE(fs::is_symlink(folder_ / "plot.bmp"));
    EXPECT_EQ(readFile(folder_ / "picture.bmp"), content_);
}

// A pipe has nothing to keep safe and cannot be flushed; a new file renamed
// over it would take the pipe away from whoever reads it (and, for root, a
// device such as /dev/null from everyone).
TEST_F(AtomicFileTest, APipeIsWrittenDirectlyAndStaysAPipe) {
    const std::string fifo = test::makeFifo((folder_ / "fifo").string());
    // The reader is there first, so the writer need not wait for one.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    RecordingCalls calls;
    save(fifo, "through the pipe", calls);
    std::string received(64, '\0');
    const ssize_t length = ::read(reader, received.data(), received.size());
    ::close(reader);
    ASSERT_GE(length, 0);
    received.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(calls.calls.empty());
    EXPECT_THAT(entries(), ElementsAre("fifo"));
}

} // namespace
} // namespace orv
