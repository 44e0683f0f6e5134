// Saved pictures: which format a name asks for, the PNG file as an
// independent reader (libpng) sees it, and every rule a save keeps, for the
// bitmap and for PNG alike. AtomicFile's own suite goes through each rule's
// variants; here each rule is seen once through each writer.

#include "app/save_events.h"
#include "gating/gate.h"
#include "image/bitmap_writer.h"
#include "image/picture_file.h"
#include "image/png_writer.h"

#include "base/run_error.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/full_disk.h"
#include "support/png_file.h"
#include "support/special_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string cannotCreate(const fs::path& path, const std::string& reason) {
    return "Cannot create file \"" + path.string() + "\". " + reason;
}

// White with a few plotted marks and a block of every colour channel, as a
// plot looks; `noise` fills it with random colours, which hardly compress.
Picture plotLikePicture(int width, int height, bool noise = false) {
    Picture picture(width, height);
    std::mt19937 random(25);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (noise)
                picture.setPixel(x, y, random() & 0xFFFFFF);
            else if ((x * 7 + y * 13) % 97 == 0)
                picture.setPixel(x, y, kBlack);
            else if (x < 16 && y < 16)
                picture.setPixel(x, y, static_cast<Colour>(x * 16) | (static_cast<Colour>(y * 16) << 8) | 0x800000);
        }
    }
    picture.setPixel(0, 0, kRed);
    picture.setPixel(width - 1, height - 1, 0x00FF00);
    return picture;
}

// ---- Which format a name asks for ------------------------------------------

TEST(PictureFormat, PngOnlyForANameEndingInDotPng) {
    const struct {
        const char* name;
        PictureFormat format;
    } cases[] = {
        {"plot.png", PictureFormat::Png},
        {"plot.PNG", PictureFormat::Png},
        {"plot.pNg", PictureFormat::Png},
        {"/data/run 7/.png", PictureFormat::Png},
        {".png", PictureFormat::Png},
        {"plot.png.bmp", PictureFormat::Bitmap},
        {"plot.png.jpg", PictureFormat::Bitmap},
        {"png", PictureFormat::Bitmap},
        {"plotpng", PictureFormat::Bitmap},
        {"plot.jpg", PictureFormat::Bitmap},
        {"plot", PictureFormat::Bitmap},
        {"plot.png ", PictureFormat::Bitmap},
        {"plot.pn", PictureFormat::Bitmap},
        {"", PictureFormat::Bitmap},
        // Only ASCII letters fold; a letter beyond them is another letter.
        {"plot.p\xC3\x91g", PictureFormat::Bitmap},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pictureFormatFor(c.name), c.format) << '"' << c.name << '"';
}

// ---- The PNG file -----------------------------------------------------------

TEST(PngBytes, PlainRgbWithThePixelsInOneIdatChunk) {
    const Bytes bytes = pngBytes(plotLikePicture(361, 321));
    std::string error;
    const auto file = test::readPng(bytes, error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->width, 361u);
    EXPECT_EQ(file->height, 321u);
    EXPECT_EQ(file->bitDepth, 8);
    EXPECT_EQ(file->colourType, 2); // RGB, no alpha
    EXPECT_EQ(file->interlace, 0);
    EXPECT_THAT(file->chunks, ElementsAre("IHDR", "IDAT", "IEND"));
    // Smaller than the bitmap by far: the reason to have PNG at all.
    EXPECT_LT(bytes.size(), 40000u);
}

// The reader gets back exactly the pixels of the bitmap of the same picture,
// at the area's size on a plain screen and on one of twice the density, and
// for a picture that does not compress at all.
TEST(PngBytes, SamePixelsAsTheBitmap) {
    const struct {
        const char* name;
        Picture picture;
    } cases[] = {
        {"density 1", plotLikePicture(361, 321)},
        {"density 2", plotLikePicture(722, 642)},
        {"noise", plotLikePicture(361, 321, true)},
        {"one pixel", Picture(1, 1)},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto png = test::readPng(pngBytes(c.picture), error);
        ASSERT_TRUE(png) << c.name << ": " << error;
        const auto bitmap = test::readBitmap(bitmapBytes(c.picture));
        ASSERT_TRUE(bitmap) << c.name;
        EXPECT_TRUE(png->pixels == *bitmap) << c.name;
        EXPECT_TRUE(png->pixels == c.picture) << c.name;
    }
}

// ---- Saving, under every rule, through each writer ----------------------------

// Each writer under every save rule: the bitmap and PNG pictures, and the
// events inside a gate saved as an FCS file (which ignores the picture and
// writes the gated events of one fixture file, larger than the small disk).
struct Writer {
    const char* name;
    const char* suffix; // a name with it gets this writer
    Bytes (*bytes)(const Picture&);
    void (*save)(const Picture&, const std::string&, FileSystemCalls&);
};

void savePictureFile(const Picture& picture, const std::string& path, FileSystemCalls& calls) {
    savePicture(picture, path, calls);
}

// A file of 1000 events of six floats read by the standard, and the events
// of it inside the default gate (all but those outside the channels): some
// 20 KB, more than the small disk holds and less than a pipe does.
GatedEvents& gatedFixture() {
    struct Fixture {
        Fixture() : store(std::make_unique<TSampleStore>()) {
            resetGate(*store);
            test::StandardFcs f;
            f.dataType = 'F';
            f.parameters = std::vector<test::StandardParameter>(6, {"32", "1024", ""});
            for (int e = 0; e < 1000; ++e) {
                std::vector<double> event;
                for (int p = 0; p < 6; ++p)
                    event.push_back(static_cast<double>((e * (p + 3) * 7919) % 1100));
                f.reals.push_back(event);
            }
            test::writeStandardFcs((folder.path() / "source.fcs").string(), f);
            events = std::make_unique<GatedEvents>(*store, (folder.path() / "source.fcs").string(), ReadingOptions{});
        }
        test::TempDir folder;
        std::unique_ptr<TSampleStore> store;
        std::unique_ptr<GatedEvents> events;
    };
    static Fixture fixture;
    return *fixture.events;
}

void saveGatedEvents(const Picture&, const std::string& path, FileSystemCalls& calls) {
    gatedFixture().save(path, calls);
}

Bytes gatedEventBytes(const Picture&) {
    static const Bytes bytes = [] {
        test::TempDir scratch;
        const std::string path = (scratch.path() / "expected.fcs").string();
        gatedFixture().save(path);
        return readFile(path);
    }();
    return bytes;
}

class SavePicture : public ::testing::TestWithParam<Writer> {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "orvalent-picture-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path target(const std::string& stem = "plot") const { return folder_ / (stem + GetParam().suffix); }
    Bytes expected() const { return GetParam().bytes(picture_); }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
    Picture picture_ = plotLikePicture(40, 30);
};

long failWith(int error) {
    errno = error;
    return -1;
}

mode_t permissionsOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST_P(SavePicture, ReplacesTheFileUnderTheNameGiven) {
    writeFile(target(), Bytes(600000, 'Z'));
    GetParam().save(picture_, target().string(), systemFileCalls());
    EXPECT_EQ(readFile(target()), expected());
    EXPECT_THAT(entries(), ElementsAre(target().filename().string()));
}

// Watches the save from below: a new file beside the target, made
// exclusively and close-on-exec, flushed before it takes the target's place
// and the folder after.
TEST_P(SavePicture, WritesANewFileBesideAndFlushesBeforeAndAfterTheRename) {
    class Watching final : public FileSystemCalls {
    public:
        explicit Watching(fs::path target) : target_(std::move(target)) {}
        int create(const std::string& name, mode_t mode) override {
            created.push_back(name);
            return FileSystemCalls::create(name, mode);
        }
        long write(int fd, const std::uint8_t* data, std::size_t size) override {
            const int flags = ::fcntl(fd, F_GETFD);
            closeOnExec = closeOnExec && flags >= 0 && (flags & FD_CLOEXEC) != 0;
            return FileSystemCalls::write(fd, data, size);
        }
        int sync(int fd) override {
            struct stat status {};
            ::fstat(fd, &status);
            flushes.push_back(S_ISDIR(status.st_mode) ? "folder, target holds " + std::to_string(readFile(target_).size())
                                                      : "file, target holds " + std::to_string(readFile(target_).size()));
            return FileSystemCalls::sync(fd);
        }
        std::vector<std::string> created;
        std::vector<std::string> flushes;
        bool closeOnExec = true;

    private:
        fs::path target_;
    } calls(target());
    writeFile(target(), Bytes(10, 1));
    GetParam().save(picture_, target().string(), calls);
    ASSERT_EQ(calls.created.size(), 1u);
    EXPECT_EQ(fs::path(calls.created[0]).parent_path(), folder_);
    EXPECT_NE(calls.created[0], target().string());
    EXPECT_TRUE(calls.closeOnExec);
    const std::string size = std::to_string(expected().size());
    EXPECT_THAT(calls.flushes, ElementsAre("file, target holds 10", "folder, target holds " + size));
}

// An entry planted under the name the save picks for its new file, such as
// a link to another file, is never opened.
TEST_P(SavePicture, NeverOpensAnEntryAlreadyUnderItsTemporaryName) {
    class Planting final : public FileSystemCalls {
    public:
        explicit Planting(fs::path victim) : victim_(std::move(victim)) {}
        int create(const std::string& name, mode_t mode) override {
            if (!planted) {
                planted = true;
                fs::create_symlink(victim_, name);
            }
            return FileSystemCalls::create(name, mode);
        }
        bool planted = false;

    private:
        fs::path victim_;
    } calls(folder_ / "victim");
    writeFile(folder_ / "victim", Bytes{7, 7, 7});
    GetParam().save(picture_, target().string(), calls);
    EXPECT_TRUE(calls.planted);
    EXPECT_EQ(readFile(target()), expected());
    EXPECT_EQ(readFile(folder_ / "victim"), (Bytes{7, 7, 7}));
}

TEST_P(SavePicture, NewFileTakesTheUsualPermissionsAndAReplacedOneKeepsItsOwn) {
    const mode_t previous = ::umask(027);
    GetParam().save(picture_, target("new").string(), systemFileCalls());
    writeFile(target("old"), Bytes{1});
    ASSERT_EQ(::chmod(target("old").c_str(), 0604), 0);
    GetParam().save(picture_, target("old").string(), systemFileCalls());
    ::umask(previous);
    EXPECT_EQ(permissionsOf(target("new")), 0640u);
    EXPECT_EQ(permissionsOf(target("old")), 0604u);
    EXPECT_EQ(readFile(target("old")), expected());
}

// The link stays a link; the file it leads to gets the picture.
TEST_P(SavePicture, ALinkKeepsPointingAtTheFileItReplaces) {
    fs::create_directory(folder_ / "real");
    const fs::path file = folder_ / "real" / target().filename();
    writeFile(file, Bytes{1, 2});
    fs::create_symlink(fs::path("real") / target().filename(), target());
    GetParam().save(picture_, target().string(), systemFileCalls());
    EXPECT_TRUE(fs::is_symlink(target()));
    EXPECT_EQ(readFile(file), expected());
}

// As the system refuses an ordinary user (the suites may run as root, so the
// refusal comes from the calls), and, where it can, for real.
TEST_P(SavePicture, AFileTheUserMayNotWriteIsRefusedAndKept) {
    class ReadOnly final : public FileSystemCalls {
    public:
        int checkWritable(const std::string&) override { return static_cast<int>(failWith(EACCES)); }
    } readOnly;
    writeFile(target(), Bytes{3, 1, 4});
    ASSERT_EQ(::chmod(target().c_str(), 0444), 0);
    EXPECT_THAT([&] { GetParam().save(picture_, target().string(), readOnly); },
                ThrowsMessage<RunError>(StrEq(cannotCreate(target(), "Permission denied"))));
    if (::geteuid() != 0) {
        EXPECT_THAT([&] { GetParam().save(picture_, target().string(), systemFileCalls()); },
                    ThrowsMessage<RunError>(StrEq(cannotCreate(target(), "Permission denied"))));
    }
    EXPECT_EQ(readFile(target()), (Bytes{3, 1, 4}));
    EXPECT_THAT(entries(), ElementsAre(target().filename().string()));
}

TEST_P(SavePicture, RefusedWhereNoFileCanBeMade) {
    fs::create_directory(folder_ / "folder");
    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {
        {folder_ / "none" / target().filename(), "No such file or directory"},
        {folder_ / ("folder" + std::string(GetParam().suffix)), "Is a directory"},
    };
    fs::create_directory(cases[1].path);
    for (const auto& c : cases) {
        EXPECT_THAT([&] { GetParam().save(picture_, c.path.string(), systemFileCalls()); },
                    ThrowsMessage<RunError>(StrEq(cannotCreate(c.path, c.reason))));
    }
}

// A FIFO is written directly when someone reads it, and refused at once,
// rather than waited on, when nobody does.
TEST_P(SavePicture, AFifoIsWrittenWhenReadAndRefusedOtherwise) {
    const fs::path fifo = test::makeFifo(target().string());
    EXPECT_THAT([&] { GetParam().save(picture_, fifo.string(), systemFileCalls()); },
                ThrowsMessage<RunError>(StrEq(cannotCreate(fifo, "No such device or address"))));

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    GetParam().save(picture_, fifo.string(), systemFileCalls());
    Bytes got(expected().size() + 1);
    const ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    ASSERT_GE(n, 0);
    got.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(got, expected());
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_THAT(entries(), ElementsAre(fifo.filename().string()));
}

// A write error part way through, as the calls report it: the old file
// stays and the new one is gone.
TEST_P(SavePicture, AFailedWriteKeepsTheOldFile) {
    class FullAfterSome final : public FileSystemCalls {
    public:
        long write(int fd, const std::uint8_t* data, std::size_t size) override {
            if (written_ > 0)
                return failWith(ENOSPC);
            written_ = std::min<std::size_t>(size, 20);
            return FileSystemCalls::write(fd, data, written_);
        }

    private:
        std::size_t written_ = 0;
    } fullDisk;
    writeFile(target(), Bytes{1, 2, 3});
    EXPECT_THAT([&] { GetParam().save(picture_, target().string(), fullDisk); },
                ThrowsMessage<RunError>(StrEq("Stream write error")));
    EXPECT_EQ(readFile(target()), (Bytes{1, 2, 3}));
    EXPECT_THAT(entries(), ElementsAre(target().filename().string()));
}

// A disk that is really full: the folder is a file system of 16 KB, which
// the kernel itself refuses to fill beyond, holding the old picture. A
// picture of noise does not compress, so neither format fits.
TEST_P(SavePicture, OnAFullDiskTheOldFileStays) {
    const fs::path disk = folder_ / "disk";
    fs::create_directory(disk);
    const fs::path file = disk / target().filename();
    const Picture noise = plotLikePicture(361, 321, true);
    std::string why;
    const auto outcome = test::runOnSmallDisk(
        disk.string(), 16384,
        [&]() -> std::string {
            writeFile(file, Bytes(100, 9));
            std::string result;
            try {
                GetParam().save(noise, file.string(), systemFileCalls());
                result = "saved";
            } catch (const RunError& error) {
                result = error.message();
            }
            result += readFile(file) == Bytes(100, 9) ? ", old file kept" : ", old file changed";
            for (const auto& entry : fs::directory_iterator(disk))
                result += ", " + entry.path().filename().string();
            return result;
        },
        why);
    if (!outcome)
        GTEST_SKIP() << "no file system of its own for this test: " << why;
    EXPECT_EQ(*outcome, "Stream write error, old file kept, " + file.filename().string());
}

INSTANTIATE_TEST_SUITE_P(Writers, SavePicture,
                         ::testing::Values(Writer{"Bitmap", ".jpg", bitmapBytes, savePictureFile},
                                           Writer{"Png", ".png", pngBytes, savePictureFile},
                                           Writer{"Fcs", ".fcs", gatedEventBytes, saveGatedEvents}),
                         [](const ::testing::TestParamInfo<Writer>& paramInfo) { return std::string(paramInfo.param.name); });

} // namespace
} // namespace orv
