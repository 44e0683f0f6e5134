// Running out of memory ends the command like any other error: the operator
// sees "Out of memory." in the error box and the window goes on.

#include "app/form2.h"
#include "support/fcs_writer.h"
#include "support/memory_limit.h"
#include "ui/scripted_platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <sstream>
#include <string>

#include <unistd.h>

namespace orv {
namespace {

// A platform whose prompt fails to allocate its answer, as a real one can.
class ExhaustedPlatform final : public Platform {
public:
    std::optional<std::string> openFileDialog(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> saveFileDialog(const std::string&, const std::string&) override { return {}; }
    std::string inputPrompt(const std::string&, const std::string&, const std::string&) override {
        throw std::bad_alloc();
    }
    void printerSetup() override {}
    void errorBox(const std::string& title, const std::string& text) override { shown += title + ": " + text + "\n"; }
    std::string shown;
};

TEST(OutOfMemory, EndsTheCommandWithTheCataloguedMessage) {
    ExhaustedPlatform platform;
    TForm2 form(platform, "orvalent");
    EXPECT_TRUE(form.click("Button4"));
    EXPECT_TRUE(form.click("Button4"));
    EXPECT_EQ(platform.shown, "orvalent: Out of memory.\norvalent: Out of memory.\n");
    EXPECT_FALSE(form.closed());
}

// The real thing: a file whose first line runs on for a gigabyte (a sparse
// file, so it takes no disk) read with little memory left. The keyword text
// cannot grow that far. Run in a child process, whose address space alone
// is limited.
TEST(OutOfMemory, AHugeFirstLineEndsTheReading) {
#ifdef ORVALENT_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve far more address space than the limit allows";
#else
    const test::TempDir dir;
    const std::string name = dir.file("huge.bin");
    test::writeBytes(name, "FCS2.0 1 2 3 4 5 6 ");
    ASSERT_EQ(::truncate(name.c_str(), std::int64_t{1} << 30), 0);

    // 32 MB to spare once the window and its store of some 6.5 MB exist.
    const auto report = test::runWithLittleMemory(40, [&name] {
        std::ostringstream shown;
        ScriptedPlatform platform(shown);
        TForm2 form(platform, "orvalent");
        platform.queueOpen(name);
        form.click("Button1");
        return shown.str();
    });
    EXPECT_EQ(report, "OPEN\t\t\nERROR\torvalent\tOut of memory.\n");
#endif
}

} // namespace
} // namespace orv
