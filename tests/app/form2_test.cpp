#include "app/form2.h"
#include "support/session_fixtures.h"
#include "image/bitmap_writer.h"
#include "ui/scripted_platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orv {
namespace {

namespace fs = std::filesystem;

class FormTest : public testing::Test {
protected:
    void TearDown() override { fs::remove_all(dir_); }

    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    void selectFile(const std::string& name) {
        platform_.queueOpen(file(name));
        ASSERT_TRUE(form_.click("Button1"));
    }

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
    EXPECT_EQ(form_.store().gateX2, 1023);
    EXPECT_EQ(form_.store().gateY2, 1023);
    for (const auto& control : kControls)
        EXPECT_EQ(form_.isVisible(control.name), control.name != "Button2" && control.name != "Button12")
            << control.name;
    EXPECT_FALSE(form_.click("Button2"));
    EXPECT_FALSE(form_.click("Button12"));
    EXPECT_FALSE(form_.click("Memo1"));
    EXPECT_TRUE(form_.click("Button6"));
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
    EXPECT_EQ(form_.store().eventCount, 2000);
}

TEST_F(FormTest, FailedReadingKeepsTheNewNameAndTheOldGate) {
    selectFile("run001.bin");
    form_.mouseDown(MouseButton::Left, 0, 100, 50);
    form_.mouseMove(0, 200, 150);
    form_.mouseUp(MouseButton::Left, 0, 200, 150);
    const TSampleStore& store = form_.store();
    const auto gate = std::tuple(store.gateX1, store.gateY1, store.gateX2, store.gateY2);

    selectFile("missing.bin");
    EXPECT_EQ(form_.Edit1.text(), file("missing.bin"));
    EXPECT_TRUE(store.fileSelected);
    EXPECT_EQ(std::tuple(store.gateX1, store.gateY1, store.gateX2, store.gateY2), gate);
    EXPECT_NE(report_.str().find("ERROR\torvalent\tFile not found.\n"), std::string::npos);
}

TEST_F(FormTest, SavesTheBitmapUnderTheNameGiven) {
    platform_.queueSave(file("early.jpg"));
    form_.click("Button10");
    EXPECT_FALSE(fs::exists(file("early.jpg")));

    selectFile("run001.bin");
    for (const std::string name : {"plot.jpg", "plot"}) {
        platform_.queueSave(file(name));
        form_.click("Button10");
        std::ifstream saved(file(name), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.size(), 463578U) << name;
        EXPECT_EQ(bytes.substr(0, 2), "BM") << name;
    }
    EXPECT_FALSE(fs::exists(file("plot.bmp")));
    EXPECT_FALSE(fs::exists(file("plot.jpg.jpg")));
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

TEST_F(FormTest, SeriesRunLeavesTheLastFileAndTheDialogSettings) {
    selectFile("run001.bin");
    platform_.queueOpen(file("series/s009.bin"));
    for (const char* answer : {"1", "3", "2"})
        platform_.queueAnswer(answer);
    form_.click("Button8");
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

} // namespace
} // namespace orv
