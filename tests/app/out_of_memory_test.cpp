// Running out of memory ends the command like any other error: the operator
// sees "Out of memory." in the error box and the window goes on.

#include "app/form2.h"
#include "support/fcs_writer.h"
#include "ui/scripted_platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ORVALENT_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVALENT_TEST_SANITIZED 1
#endif
#endif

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

    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        std::ostringstream report;
        ScriptedPlatform platform(report);
        TForm2 form(platform, "orvalent");
        // What the process uses now, and 32 MB more.
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const auto used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        const rlimit limit{used + (rlim_t{32} << 20), used + (rlim_t{32} << 20)};
        if (::setrlimit(RLIMIT_AS, &limit) == 0) {
            platform.queueOpen(name);
            form.click("Button1");
        }
        const std::string text = report.str();
        const ssize_t written = ::write(channel[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(report, "OPEN\t\t\nERROR\torvalent\tOut of memory.\n");
#endif
}

} // namespace
} // namespace orv
