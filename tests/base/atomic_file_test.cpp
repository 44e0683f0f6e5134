// A file written whole or not at all: what a commit leaves, what a failure
// leaves, and where the bytes go for links and devices.

#include "base/atomic_file.h"
#include "base/run_error.h"
#include "support/fcs_writer.h"
#include "support/special_files.h"
#include "support/text_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {
namespace {

namespace fs = std::filesystem;
using testing::StrEq;
using testing::ThrowsMessage;

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t permissions(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

void save(const std::string& path, const std::string& bytes) {
    AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

TEST(AtomicFile, NewFileGetsTheUsualPermissions) {
    test::TempDir dir;
    save(dir.file("new.csv"), "a,b\n");
    EXPECT_EQ(test::readBytes(dir.file("new.csv")), "a,b\n");
    // What any program creating a file with open(2) gets under this mask.
    const int fd = ::open(dir.file("plain").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(permissions(dir.file("new.csv")), permissions(dir.file("plain")));
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"new.csv", "plain"}));
}

TEST(AtomicFile, ReplacedFileKeepsItsPermissionBits) {
    test::TempDir dir;
    test::writeBytes(dir.file("old.csv"), "old");
    ::chmod(dir.file("old.csv").c_str(), 0640);
    save(dir.file("old.csv"), "new");
    EXPECT_EQ(test::readBytes(dir.file("old.csv")), "new");
    EXPECT_EQ(permissions(dir.file("old.csv")), 0640U);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"old.csv"});
}

TEST(AtomicFile, WithoutCommitTheTargetStaysAndNothingIsLeft) {
    test::TempDir dir;
    test::writeBytes(dir.file("keep.csv"), "old");
    {
        AtomicFile file(dir.file("keep.csv"));
        file.write("half of it");
    }
    {
        AtomicFile file(dir.file("fresh.csv"));
        file.write("half of it");
    }
    EXPECT_EQ(test::readBytes(dir.file("keep.csv")), "old");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"keep.csv"});
}

TEST(AtomicFile, ALinkStaysALinkAndTheFileItPointsToIsReplaced) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "real");
    test::writeBytes(dir.file("real/data.csv"), "old");
    fs::create_symlink("real/data.csv", dir.path() / "link.csv");
    fs::create_symlink("real/later.csv", dir.path() / "dangling.csv");
    save(dir.file("link.csv"), "new");
    save(dir.file("dangling.csv"), "made");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.csv"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.csv"));
    EXPECT_EQ(test::readBytes(dir.file("real/data.csv")), "new");
    EXPECT_EQ(test::readBytes(dir.file("real/later.csv")), "made");
    EXPECT_EQ(entries(dir.path() / "real"), (std::vector<std::string>{"data.csv", "later.csv"}));
}

TEST(AtomicFile, RefusalsNameThePathAsGivenAndTheReason) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "folder");
    fs::create_symlink("loop", dir.path() / "loop");
    test::writeBytes(dir.file("plain"), "x");
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir.file("none/out.csv"), "No such file or directory"},
        {dir.file("folder"), "Is a directory"},
        {dir.file("folder/"), "Is a directory"},
        {dir.file("loop"), "Too many levels of symbolic links"},
        {dir.file("plain/out.csv"), "Not a directory"},
        {dir.file(std::string(300, 'n')), "File name too long"},
        {"", "No such file or directory"},
    };
    // Each is refused on opening, before the caller has written anything.
    for (const auto& c : cases) {
        EXPECT_THAT([&] { AtomicFile file(c.path); },
                    ThrowsMessage<RunError>(StrEq("Cannot create file \"" + c.path + "\". " + c.reason)));
    }
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder", "loop", "plain"}));
}

TEST(AtomicFile, ATargetTheUserMayNotWriteIsRefusedAndKept) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write every file";
    test::TempDir dir;
    test::writeBytes(dir.file("locked.csv"), "old");
    ::chmod(dir.file("locked.csv").c_str(), 0444);
    EXPECT_THAT([&] { AtomicFile file(dir.file("locked.csv")); },
                ThrowsMessage<RunError>(StrEq("Cannot create file \"" + dir.file("locked.csv") +
                                              "\". Permission denied")));
    EXPECT_EQ(test::readBytes(dir.file("locked.csv")), "old");
}

TEST(AtomicFile, DevicesAreWrittenDirectly) {
    save("/dev/null", "gone");
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));

    AtomicFile full("/dev/full");
    EXPECT_THAT([&] { full.write("no room"); }, ThrowsMessage<RunError>(StrEq("Stream write error")));
}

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

// A pipe has nothing to keep safe and cannot be flushed; a new file renamed
// over it would take the pipe away from whoever reads it.
TEST(AtomicFile, APipeIsWrittenDirectlyAndStaysAPipe) {
    test::TempDir dir;
    const std::string fifo = test::makeFifo(dir.file("fifo"));
    // The reader is there first, so the writer need not wait for one.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    RecordingCalls calls;
    {
        AtomicFile file(fifo, calls);
        file.write("through the pipe");
        file.commit();
    }
    std::string received(64, '\0');
    const ssize_t length = ::read(reader, received.data(), received.size());
    ::close(reader);
    ASSERT_GE(length, 0);
    received.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(calls.calls.empty());
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"fifo"});
}

// The checks a replacement needs, then the file's flush before the rename
// and the folder's after it.
TEST(AtomicFile, CallsInTheOrderThatKeepsTheOldFileSafe) {
    test::TempDir dir;
    test::writeBytes(dir.file("old.csv"), "old");
    RecordingCalls calls;
    AtomicFile file(dir.file("old.csv"), calls);
    file.write("new");
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"checkWritable", "create"}));
    file.commit();
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"checkWritable", "create", "sync", "sync"}));
    EXPECT_EQ(test::readBytes(dir.file("old.csv")), "new");
}

} // namespace
} // namespace orv
