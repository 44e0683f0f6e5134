/*
 * Drives a TForm2 without a real window, through click, the mouse handlers and openFile, then
 * checks its fields, store, picture, saved files and the platform's report. Dialog answers are
 * queued on a scripted platform before the click that asks for them, and dialogs and error boxes
 * come back as TAB-separated lines in a string stream. FormTest supplies a folder of sample files
 * and a ready form. Tests that need another density, a stop request or a second form build their
 * own stream, platform and form, in that order, because the later ones refer to the earlier ones.
 */
#include "app/form2.h"
#include "support/session_fixtures.h"
#include "image/bitmap_writer.h"
#include "support/png_file.h"
#include "support/special_files.h"
#include "ui/scripted_platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace orv {
namespace {

namespace fs = std::filesystem;

// googletest builds a new fixture object for each test, so no gate, queue or report text carries
// over from one test to the next.
class FormTest : public testing::Test {
protected:
    // Runs before the members are destroyed, so the folder goes while the form still exists.
    void TearDown() override { fs::remove_all(dir_); }

    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    // The answer has to be queued before the click, since a dialog with nothing queued is a script
    // error. The ASSERT inside only leaves this helper, not the calling test. It also holds for a
    // file that fails to load, because click reports that the button was pressed, not that reading
    // succeeded.
    void selectFile(const std::string& name) {
        platform_.queueOpen(file(name));
        ASSERT_TRUE(form_.click("Button1"));
    }

    // The declaration order matters from here on: the platform keeps a reference to the stream and
    // the form is built on the platform, so each must be constructed earlier and destroyed later
    // than its user.
    fs::path dir_ = makeSessionFixtures();
    std::ostringstream report_;
    ScriptedPlatform platform_{report_};
    TForm2 form_{platform_, "/usr/bin/orvalent"};
};

TEST_F(FormTest, StartsAsTheWindowIsCreated) {
    EXPECT_EQ(form_.Edit1.text(), "Edit1");
    EXPECT_EQ(form_.Memo1.text(), "Memo1\n");
    EXPECT_FALSE(form_.Image1.hasPicture());
    EXPECT_FALSE(form_.store().fileSelected);
    // The gate starts wide open, with its upper corner at 1023 on both axes, though no file has
    // been read.
    EXPECT_EQ(form_.store().gateX2, 1023);
    EXPECT_EQ(form_.store().gateY2, 1023);
    for (const auto& control : kControls)
        EXPECT_EQ(form_.isVisible(control.name), control.name != "Button2" && control.name != "Button12")
            << control.name;
    // click returns false for the two hidden buttons, and also for a name that is a control but
    // not a push button.
    EXPECT_FALSE(form_.click("Button2"));
    EXPECT_FALSE(form_.click("Button12"));
    EXPECT_FALSE(form_.click("Memo1"));
    EXPECT_TRUE(form_.click("Button6"));
    // Still empty, so neither the refused clicks nor Button6 opened a dialog or an error box.
    EXPECT_EQ(report_.str(), "");
}

TEST_F(FormTest, CancelledChoiceKeepsTheSample) {
    selectFile("run001.bin");
    ASSERT_EQ(form_.store().eventCount, 2000);
    EXPECT_EQ(form_.Edit1.text(), file("run001.bin"));
    EXPECT_TRUE(form_.store().fileSelected);

    platform_.queueOpen(std::nullopt);
    form_.click("Button1");
    EXPECT_EQ(form_.Edit1.text(), "<No File Selected>");
    EXPECT_FALSE(form_.store().fileSelected);
    // Cancelling replaces the shown name and clears fileSelected, but the 2000 events already read
    // stay in the store.
    EXPECT_EQ(form_.store().eventCount, 2000);
}

TEST_F(FormTest, FailedReadingKeepsTheNewNameAndTheOldGate) {
    selectFile("run001.bin");
    form_.mouseDown(MouseButton::Left, 0, 100, 50);
    form_.mouseMove(0, 200, 150);
    form_.mouseUp(MouseButton::Left, 0, 200, 150);
    const TSampleStore& store = form_.store();
    // The tuple copies the four corners, whereas store is a reference that follows the form.
    // Comparing the two later shows whether the failed reading moved the gate.
    const auto gate = std::tuple(store.gateX1, store.gateY1, store.gateX2, store.gateY2);

    selectFile("missing.bin");
    EXPECT_EQ(form_.Edit1.text(), file("missing.bin"));
    // fileSelected tells that a name was chosen, not that its file could be read.
    EXPECT_TRUE(store.fileSelected);
    EXPECT_EQ(std::tuple(store.gateX1, store.gateY1, store.gateX2, store.gateY2), gate);
    EXPECT_NE(report_.str().find("ERROR\torvalent\tFile not found.\n"), std::string::npos);
}

TEST_F(FormTest, SavesTheBitmapUnderTheNameGiven) {
    // With no picture yet the save must write nothing. Answers are used in order, so one left over
    // here would be handed to the first save below and plot.jpg would be missing.
    platform_.queueSave(file("early.jpg"));
    form_.click("Button10");
    EXPECT_FALSE(fs::exists(file("early.jpg")));

    selectFile("run001.bin");
    for (const std::string name : {"plot.jpg", "plot"}) {
        platform_.queueSave(file(name));
        form_.click("Button10");
        std::ifstream saved(file(name), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
        // The size follows from the picture: 361 x 321 pixels at 4 bytes are 463524 bytes, and 54
        // bytes of bitmap headers make 463578.
        EXPECT_EQ(bytes.size(), 463578U) << name;
        EXPECT_EQ(bytes.substr(0, 2), "BM") << name;
    }
    // The name is used exactly as given: no extension is added to "plot", and none is doubled on
    // "plot.jpg".
    EXPECT_FALSE(fs::exists(file("plot.bmp")));
    EXPECT_FALSE(fs::exists(file("plot.jpg.jpg")));
}

// A name ending in ".png", in any case, gets a PNG file of the picture's
// pixels; every other name the bitmap, as always. At twice the density the
// picture, and so both files, have four times the pixels.
TEST_F(FormTest, SavesPngForAPngNameAndTheBitmapOtherwise) {
    // Only the very end of the name counts: "c.png.bmp" has .png in the middle and "png" has no
    // dot, so both get the bitmap.
    const struct {
        const char* name;
        bool png;
    } names[] = {{"a.png", true}, {"b.PNG", true}, {"c.png.bmp", false}, {"png", false}, {"d.jpg", false}};
    // Density is fixed when the form is constructed, so each pass needs its own form and platform
    // in place of the fixture's.
    for (const double density : {1.0, 2.0}) {
        std::ostringstream report;
        ScriptedPlatform platform(report);
        TForm2 form(platform, "/usr/bin/orvalent", density);
        platform.queueOpen(file("run001.bin"));
        ASSERT_TRUE(form.click("Button1"));
        const Picture& picture = *form.Image1.existingPicture();
        ASSERT_EQ(picture.width(), density == 1.0 ? 361 : 722);
        // A folder per density keeps a file from the first pass from standing in for one the
        // second pass failed to write.
        const std::string folder = "density" + std::to_string(static_cast<int>(density));
        fs::create_directory(dir_ / folder);
        for (const auto& n : names) {
            const std::string path = file(folder + "/" + n.name);
            platform.queueSave(path);
            ASSERT_TRUE(form.click("Button10"));
            EXPECT_EQ(form.SaveDialog1.filter(), "JPEG (*.jpg)|*.jpg|PNG (*.png)|*.png");
            std::ifstream saved(path, std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(saved)),
                                                  std::istreambuf_iterator<char>());
            std::string error;
            // Both decoders get the same bytes and exactly one must accept them, which tests the
            // real format whatever the name says.
            const auto png = test::readPng(bytes, error);
            const auto bitmap = test::readBitmap(bytes);
            EXPECT_EQ(png.has_value(), n.png) << n.name << " " << error;
            EXPECT_EQ(bitmap.has_value(), !n.png) << n.name;
            if (png) {
                EXPECT_TRUE(png->pixels == picture) << n.name << " at density " << density;
            }
            if (bitmap) {
                EXPECT_TRUE(*bitmap == picture) << n.name << " at density " << density;
            }
        }
        EXPECT_EQ(report.str().find("ERROR"), std::string::npos) << report.str();
    }
}

TEST_F(FormTest, SaveIntoMissingFolderShowsTheReason) {
    selectFile("run001.bin");
    platform_.queueSave(file("none/plot.jpg"));
    form_.click("Button10");
    EXPECT_NE(report_.str().find("ERROR\torvalent\tCannot create file \"" + file("none/plot.jpg") +
                                 "\". No such file or directory.\n"),
              std::string::npos)
        << report_.str();
}

// A FIFO nobody reads would hold the window until someone did; the save is
// refused at once and the FIFO stays.
TEST_F(FormTest, SaveToAFifoWithoutAReaderIsRefusedAtOnce) {
    selectFile("run001.bin");
    const std::string fifo = test::makeFifo(file("pipe"));
    platform_.queueSave(fifo);
    // Should the save wait after all, the alarm ends the suite instead of
    // leaving it hanging.
    ::alarm(30);
    form_.click("Button10");
    ::alarm(0);
    // "No such device or address" is the system's text for opening a FIFO for writing without
    // waiting while no reader has it open.
    EXPECT_NE(report_.str().find("ERROR\torvalent\tCannot create file \"" + fifo +
                                 "\". No such device or address.\n"),
              std::string::npos)
        << report_.str();
    EXPECT_TRUE(fs::is_fifo(fifo));
    // rfind with position 0 matches only at the start of the name, so this fails if any entry
    // beginning with ".pipe" is left beside the FIFO.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_NE(entry.path().filename().string().rfind(".pipe", 0), 0U) << entry.path();
}

TEST_F(FormTest, SeriesRunLeavesTheLastFileAndTheDialogSettings) {
    selectFile("run001.bin");
    platform_.queueOpen(file("series/s009.bin"));
    for (const char* answer : {"1", "3", "2"})
        platform_.queueAnswer(answer);
    form_.click("Button8");
    // The run went from 1 to 3, so the store holds the last file's events, while Edit1 below still
    // names the file picked before the run.
    EXPECT_EQ(form_.store().eventCount, 1800); // s003.bin
    EXPECT_TRUE(form_.store().fileSelected);
    EXPECT_EQ(form_.Edit1.text(), file("run001.bin"));
    EXPECT_EQ(form_.OpenDialog1.filter(), "FCS (*.bin)|*.bin");
    EXPECT_EQ(form_.OpenDialog1.fileName(), file("series/s009.bin"));
}

TEST_F(FormTest, ExitClosesTheWindow) {
    EXPECT_FALSE(form_.closed());
    form_.click("Button3");
    EXPECT_TRUE(form_.closed());
}

// Answers as a script does, and asks the series run to stop once it has
// been asked a given number of times.
class StoppingPlatform final : public Platform {
public:
    // The count is the number of questions answered with "go on": 0 stops at the first question, 2
    // at the third.
    StoppingPlatform(std::ostream& report, int checksBeforeStop)
        : script(report), checksBeforeStop_(checksBeforeStop) {}

    std::optional<std::string> openFileDialog(const std::string& filter, const std::string& name) override {
        return script.openFileDialog(filter, name);
    }
    std::optional<std::string> saveFileDialog(const std::string& filter, const std::string& name) override {
        return script.saveFileDialog(filter, name);
    }
    std::string inputPrompt(const std::string& title, const std::string& prompt, const std::string& answer) override {
        return script.inputPrompt(title, prompt, answer);
    }
    void printerSetup() override { script.printerSetup(); }
    void errorBox(const std::string& title, const std::string& text) override { script.errorBox(title, text); }
    // Counts every question, including those answered with false, so a test can also check how
    // often the run asked.
    bool stopRequested() override { return ++checks > checksBeforeStop_; }

    ScriptedPlatform script;
    int checks = 0;

private:
    int checksBeforeStop_;
};

// A stop asked for during a series run takes effect between two files: the
// file at hand is finished, the line naming its number follows, and the run
// closes as usual.
TEST_F(FormTest, SeriesRunStopsBetweenFiles) {
    struct Case {
        int start;
        int end;
        int checksBeforeStop;
        std::vector<std::string> lastLines; // "#" stands for the series folder
        int checks;
    };
    // The run asks after each file except the last: 1 to 3 without a stop gives 2 questions, and 3
    // to 3 gives none. In the final case the files -2, -1 and 0 use up the three permitted checks,
    // and the fourth, after file 1, stops the run.
    const Case cases[] = {
        {1, 3, 0, {"        1", "Series run stopped at 1", ""}, 1},
        {1, 3, 1, {"        2", "Series run stopped at 2", ""}, 2},
        // After the last file there is nothing left to stop.
        {1, 3, 2, {"        2", "        3", ""}, 2},
        {3, 3, 0, {"        3", ""}, 0},
        {4, 6, 0, {"File not found <#/s004.bin> operation skipped", "Series run stopped at 4", ""}, 1},
        // Missing files count as files; the end far away is never reached.
        {-2, 2147483647, 3, {"        1", "Series run stopped at 1", ""}, 4},
    };
    for (const Case& c : cases) {
        std::ostringstream report;
        StoppingPlatform platform(report, c.checksBeforeStop);
        TForm2 form(platform, "orvalent");
        platform.script.queueOpen(file("series/s009.bin"));
        for (const int answer : {c.start, c.end, 1})
            platform.script.queueAnswer(std::to_string(answer));
        form.click("Button8");
        const auto& lines = form.Memo1.lines();
        // Must come before the loop, where the unsigned subtraction would wrap if the log were
        // shorter than the expected ending.
        ASSERT_GE(lines.size(), c.lastLines.size());
        for (std::size_t i = 0; i < c.lastLines.size(); ++i) {
            std::string expected = c.lastLines[i];
            if (const auto hash = expected.find('#'); hash != std::string::npos)
                expected.replace(hash, 1, file("series"));
            // Aligns the expected lines with the end of the log: with 10 lines and 3 expected, i =
            // 0 reads lines[7]. An expected text of exactly 9 characters, such as eight spaces and
            // "1", marks a table line, so only that much is compared.
            const std::string& line = lines[lines.size() - c.lastLines.size() + i];
            // Table lines are compared by their series number.
            EXPECT_EQ(expected.size() == 9 ? line.substr(0, 9) : line, expected) << c.start << ".." << c.end;
        }
        EXPECT_EQ(platform.checks, c.checks) << c.start << ".." << c.end;
    }
}

// A file given on the command line or dropped on the window is taken as the
// confirmed choice of "Select File": read, plotted, and offered again by the
// next opening of the dialog.
TEST_F(FormTest, OpenedFileActsAsAConfirmedChoice) {
    // These answers and the drag below give the form a state of its own, so the later checks can
    // show that opening a file does not depend on it.
    platform_.queueAnswer("1");
    platform_.queueAnswer("2");
    form_.click("Button4");
    form_.mouseDown(MouseButton::Left, 0, 100, 50);
    form_.mouseMove(0, 200, 150);
    form_.mouseUp(MouseButton::Left, 0, 200, 150);
    const std::size_t before = form_.Memo1.lines().size();

    // No dialog answer is queued here, so an attempt to open the file dialog would be a script
    // error.
    form_.openFile(file("run002.bin"));
    EXPECT_EQ(form_.Edit1.text(), file("run002.bin"));
    EXPECT_TRUE(form_.store().fileSelected);
    EXPECT_EQ(form_.store().eventCount, 1500);
    EXPECT_EQ(std::tuple(form_.store().gateX1, form_.store().gateY1, form_.store().gateX2, form_.store().gateY2),
              std::tuple(0, 0, 1023, 1023));
    EXPECT_GT(form_.Memo1.lines().size(), before);
    EXPECT_EQ(form_.OpenDialog1.fileName(), file("run002.bin"));

    // The same picture as a confirmed dialog gives.
    std::ostringstream otherReport;
    ScriptedPlatform otherPlatform(otherReport);
    TForm2 other(otherPlatform, "orvalent");
    otherPlatform.queueOpen(file("run002.bin"));
    other.click("Button1");
    ASSERT_TRUE(form_.Image1.existingPicture() && other.Image1.existingPicture());
    // The other form had neither the answers nor the drag, so equal pictures mean that nothing of
    // them shows in the plot.
    EXPECT_EQ(*form_.Image1.existingPicture(), *other.Image1.existingPicture());

    // Button4 has already written to the report, so only the text added after this point is
    // compared.
    const std::size_t reportSoFar = report_.str().size();
    platform_.queueOpen(std::nullopt);
    form_.click("Button1");
    EXPECT_EQ(report_.str().substr(reportSoFar), "OPEN\t\t" + file("run002.bin") + "\n");
}

TEST_F(FormTest, OpenedFileThatFailsShowsTheErrorBox) {
    form_.openFile(file("missing.bin"));
    // Compares the whole report, so the error box is the only thing shown and no dialog precedes
    // it.
    EXPECT_EQ(report_.str(), "ERROR\torvalent\tFile not found.\n");
    EXPECT_EQ(form_.Edit1.text(), file("missing.bin"));
    EXPECT_FALSE(form_.Image1.hasPicture());
}

// The picture is made at the area's size on the screen's density, so that it
// shows one picture pixel per device pixel.
TEST(FormDensity, PictureTakesTheScreensDensity) {
    struct Case {
        double ratio;
        int width;
        int height;
    };
    // The sizes are 361 x 321 times the ratio, rounded to the nearest pixel: 1.25 gives 451.25 and
    // so 451, while 1.5 gives 541.5 and so 542, where cutting off would give 541.
    for (const Case& c : {Case{1.0, 361, 321}, Case{1.25, 451, 401}, Case{1.5, 542, 482}, Case{2.0, 722, 642}}) {
        std::ostringstream report;
        ScriptedPlatform platform(report);
        TForm2 form(platform, "orvalent", c.ratio);
        EXPECT_EQ(form.Image1.width(), c.width) << c.ratio;
        EXPECT_EQ(form.Image1.height(), c.height) << c.ratio;
        // No file is loaded: this button and one press and release in the picture area are enough
        // to bring a picture into being.
        form.click("Button7");
        form.mouseDown(MouseButton::Left, 0, 1, 1);
        form.mouseUp(MouseButton::Left, 0, 1, 1);
        ASSERT_TRUE(form.Image1.existingPicture());
        EXPECT_EQ(form.Image1.existingPicture()->width(), c.width) << c.ratio;
        EXPECT_EQ(form.Image1.existingPicture()->height(), c.height) << c.ratio;
    }
}

// The store is made on fresh memory: every field reads zero, also after an
// earlier window filled its own store and went away.
TEST(FormStore, EveryFieldIsZeroAtCreation) {
    const fs::path dir = makeSessionFixtures();
    // The gate corners and fileSelected are left out of this check; the loop below tests them on
    // their own.
    auto zero = [](const TSampleStore& store) {
        const auto allZero = [](const auto& rows) {
            for (const auto& row : rows)
                for (const std::int32_t value : row)
                    if (value != 0)
                        return false;
            return true;
        };
        // The grid is read through at(r, c) rather than as nested rows, so allZero cannot walk it.
        const auto gridZero = [](const DensityGrid& grid) {
            for (std::int32_t r = 0; r < kGridSize; ++r)
                for (std::int32_t c = 0; c < kGridSize; ++c)
                    if (grid.at(r, c) != 0)
                        return false;
            return true;
        };
        return store.textStart == 0 && store.textEnd == 0 && store.dataStart == 0 && store.dataEnd == 0 &&
               store.analysisStart == 0 && store.analysisEnd == 0 && store.textSegment.empty() &&
               store.eventCount == 0 && !store.modeNotList && store.assumedParameterCount == 0 &&
               store.bytesPerValue == 0 && store.parameterCount == 0 && store.channelCount == 0 &&
               allZero(store.events) && gridZero(store.densityGrid) && store.focusRect.left == 0 &&
               store.focusRect.top == 0 && store.focusRect.right == 0 && store.focusRect.bottom == 0 &&
               !store.dragging;
    };
    // The first round fills a store and destroys it with its form, so the second may be given the
    // same memory and would show any field left unset.
    for (int round = 0; round < 2; ++round) {
        std::ostringstream report;
        ScriptedPlatform platform(report);
        TForm2 form(platform, "orvalent");
        TSampleStore& store = form.store();
        // The creation handler's default gate is the only thing set.
        EXPECT_EQ(std::tuple(store.gateX1, store.gateY1, store.gateX2, store.gateY2), std::tuple(0, 0, 1023, 1023));
        store.gateX2 = 0;
        store.gateY2 = 0;
        EXPECT_FALSE(store.fileSelected);
        EXPECT_TRUE(zero(store)) << "round " << round;
        platform.queueOpen((dir / "run001.bin").string());
        form.click("Button1");
        ASSERT_EQ(store.eventCount, 2000);
        // Proves that loading really dirtied the store and that the check can fail at all.
        ASSERT_FALSE(zero(store));
    }
    // This test does not use the fixture, so no TearDown removes its folder.
    fs::remove_all(dir);
}

} // namespace
} // namespace orv
