/*
 * Checks the base helpers at their edge values, comparing whole results and whole exception texts.
 * Failures are expected as RunError, and the message must match to the last character. Tests that
 * need files use a fixture that gives each test a new temporary directory and removes it
 * afterwards. One test lowers the process-wide limit on open files, so it has to put the old limit
 * back before it ends.
 */
#include "base/error_box.h"
#include "base/input_file.h"
#include "base/real_math.h"
#include "base/run_error.h"
#include "base/wrap32.h"

#include "support/comma_locale.h"
#include "support/special_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <climits>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace orv {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

// The last character's code decides: a stop is added only if it is greater than 46, the code of
// the dot. A closing bracket is 41 and a hyphen 45, so those texts stay unchanged, while a slash
// is 47 and gains a stop.
TEST(ErrorBox, AddsFullStopOnlyAboveTheDot) {
    EXPECT_EQ(errorBoxText("File not found"), "File not found.");
    EXPECT_EQ(errorBoxText(""), "");
    EXPECT_EQ(errorBoxText("ends with a dot."), "ends with a dot.");
    EXPECT_EQ(errorBoxText("Parameter 0 is out of range (1 to 20)"), "Parameter 0 is out of range (1 to 20)");
    EXPECT_EQ(errorBoxText("dash-"), "dash-");
    EXPECT_EQ(errorBoxText("slash/"), "slash/.");
    EXPECT_EQ(errorBoxText("I/O error 5"), "I/O error 5.");
    // The comparison must be unsigned: 0xE9 is then 233 and gains a stop, whereas as a signed char
    // it would be -23 and gain none.
    EXPECT_EQ(errorBoxText("high byte\xE9"), "high byte\xE9.");
}

TEST(ErrorBox, TitleIsTheProgramNameInLowerCase) {
    EXPECT_EQ(errorBoxTitle("/usr/local/bin/orvalent"), "orvalent");
    // The directory goes, the name is cut at its first dot, and letters after the first become
    // lower case. The first letter keeps its case, so ORVALENT.EXE gives Orvalent.
    EXPECT_EQ(errorBoxTitle("C/Progs/ORVALENT.EXE"), "Orvalent");
    EXPECT_EQ(errorBoxTitle("my.tool.v2"), "my");
    EXPECT_EQ(errorBoxTitle("x"), "x");
}

TEST(RealMath, DivisionRaisesInsteadOfInfinityOrNan) {
    EXPECT_EQ(divide(1, 4), 0.25L);
    EXPECT_THAT([] { divide(1, 0); }, ThrowsMessage<RunError>(StrEq("Floating point division by zero")));
    EXPECT_THAT([] { divide(-3, 0); }, ThrowsMessage<RunError>(StrEq("Floating point division by zero")));
    // Zero by zero has no infinite result to report, so it counts as an invalid operation and not
    // as a division by zero.
    EXPECT_THAT([] { divide(0, 0); }, ThrowsMessage<RunError>(StrEq("Invalid floating point operation")));
    EXPECT_THAT([] { divide(LDBL_MAX, 0.5L); }, ThrowsMessage<RunError>(StrEq("Floating point overflow")));
    // LDBL_MAX is finite, but where long double is wider than double it has no double value, so
    // the narrowing itself must raise.
    EXPECT_THAT([] { toDouble(LDBL_MAX); }, ThrowsMessage<RunError>(StrEq("Floating point overflow")));
}

TEST(RealMath, TruncGoesTowardZeroWithin32Bits) {
    EXPECT_EQ(Trunc(2.9L), 2);
    EXPECT_EQ(Trunc(-2.9L), -2);
    EXPECT_EQ(Trunc(-0.5L), 0);
    // The range applies to the truncated value, not the argument: 2147483647.9 lies above INT_MAX
    // yet truncates to it.
    EXPECT_EQ(Trunc(2147483647.9L), INT_MAX);
    EXPECT_EQ(Trunc(-2147483648.9L), INT_MIN);
    EXPECT_THAT([] { Trunc(2147483648.0L); }, ThrowsMessage<RunError>(StrEq("Invalid floating point operation")));
    EXPECT_THAT([] { Trunc(-2147483649.0L); }, ThrowsMessage<RunError>(StrEq("Invalid floating point operation")));
}

// Near every whole number and half, on both sides and at both ends of the
// range: the ones where rounding to nearest and stepping back could go
// wrong.
TEST(RealMath, TruncAgreesWithTheLibraryNearWholeNumbersAndHalves) {
    std::vector<long double> centres;
    for (int k = -6; k <= 6; ++k)
        centres.push_back(k * 0.5L);
    // The last centre is 2 to the power 52, far outside 32 bits, so all three of its neighbours
    // must raise.
    for (const long double edge : {2147483647.0L, 2147483646.5L, -2147483648.0L, -2147483647.5L, 4503599627370496.0L})
        centres.push_back(edge);
    for (const long double c : centres)
        for (long double x : {std::nextafter(c, -INFINITY), c, std::nextafter(c, INFINITY)}) {
            const long double want = std::trunc(x);
            // The range is tested while the value is still a long double, because converting an
            // out-of-range one to int is undefined.
            if (want >= INT_MIN && want <= INT_MAX)
                EXPECT_EQ(Trunc(x), static_cast<int>(want)) << static_cast<double>(x);
            else
                EXPECT_THROW(Trunc(x), RunError) << static_cast<double>(x);
        }
}

TEST(RealMath, RoundTakesHalvesToEven) {
    const std::vector<std::pair<long double, int>> cases = {
        {0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {3.5L, 4}, {-0.5L, 0}, {-1.5L, -2}, {-2.5L, -2}, {2.4999L, 2}, {2.5001L, 3}};
    for (const auto& [x, want] : cases)
        EXPECT_EQ(Round(x), want) << static_cast<double>(x);
    EXPECT_EQ(Round(2147483647.4L), INT_MAX);
    // This tie lies between 2147483647 and 2147483648; the even one is past INT_MAX, so it raises.
    // At the other end -2147483648.5 goes to the even -2147483648, which still fits.
    EXPECT_THAT([] { Round(2147483647.5L); }, ThrowsMessage<RunError>(StrEq("Invalid floating point operation")));
    EXPECT_EQ(Round(-2147483648.5L), INT_MIN);
    EXPECT_THAT([] { Round(-2147483648.6L); }, ThrowsMessage<RunError>(StrEq("Invalid floating point operation")));
}

// Results are taken modulo 2 to the power 32 and read as signed: 100000 squared is 10000000000,
// and taking away 4294967296 twice leaves 1410065408.
TEST(Wrap32, WrapsLikeHardware) {
    EXPECT_EQ(wrapMul(65536, 65536), 0);
    EXPECT_EQ(wrapMul(100000, 100000), 1410065408);
    EXPECT_EQ(wrapAdd(INT_MAX, 1), INT_MIN);
    EXPECT_EQ(wrapSub(INT_MIN, 1), INT_MAX);
    EXPECT_EQ(wrapShl(0x01020304, 8), 0x02030400);
    EXPECT_EQ(wrapShl(0x7F000000, 8), 0);
    // Bit 23 moves into bit 31, the sign bit, so a positive operand gives INT_MIN.
    EXPECT_EQ(wrapShl(0x00800000, 8), INT_MIN);
}

class InputFileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array. The
        // pointer it returns refers to this local array, so the name is copied into dir_ before
        // the function ends.
        char pattern[] = "/tmp/orvalent-base-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, destroyed at the end of this statement, so the bytes are
        // written and the file closed before the caller gets its path.
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    std::string dir_;
};

TEST_F(InputFileTest, ReadsAllBytesThenStops) {
    // The length is given because the text holds a zero byte; without it the string would end
    // after "ab".
    const std::string name = write("a.bin", std::string("ab\0c", 4));
    InputFile file(name);
    char buffer[8] = {};
    EXPECT_EQ(file.read(buffer, sizeof buffer), 4U);
    EXPECT_EQ(std::string(buffer, 4), std::string("ab\0c", 4));
    EXPECT_EQ(file.read(buffer, sizeof buffer), 0U);
}

TEST_F(InputFileTest, OpenFailuresCarryTheirMessages) {
    write("plain", "x");
    std::filesystem::create_directory(path("folder"));
    // A missing final name gives "File not found", but a missing parent, or a plain file used as
    // one, makes the name invalid. The embedded zero byte must be noticed too: a C string would
    // end there and name another file.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "File not found"},
        {path("missing.bin"), "File not found"},
        {path("nofolder/missing.bin"), "Invalid filename"},
        {path("plain/below.bin"), "Invalid filename"},
        {path("folder"), "File access denied"},
        {path(std::string(4096, 'n')), "Invalid filename"},
        {path("nul") + std::string(1, '\0') + "x", "Invalid filename"},
        // Only regular files are read, and opening never waits: a FIFO
        // without a writer must not hold the window.
        {test::makeFifo(path("fifo.bin")), "File access denied"},
        {test::makeSocket(path("socket.bin")), "File access denied"},
        {"/dev/zero", "File access denied"},
        {"/dev/null", "File access denied"},
    };
    // An init-capture, as clang before 16 cannot capture a structured binding.
    for (const auto& [name, message] : cases)
        EXPECT_THAT([&name = name] { InputFile file(name); }, ThrowsMessage<RunError>(StrEq(message))) << name;
}

TEST_F(InputFileTest, TooManyOpenFiles) {
    const std::string name = write("a.bin", "x");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<std::unique_ptr<InputFile>> open;
    rlimit lowered = saved;
    // Only the soft limit is lowered; with the hard limit kept, an unprivileged process may raise
    // it again. As 32 is below the 64 attempts, the loop must run out of descriptors.
    lowered.rlim_cur = 32;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Stays empty if nothing is thrown, which makes the final comparison fail.
    std::string message;
    try {
        for (int i = 0; i < 64; ++i)
            open.push_back(std::make_unique<InputFile>(name));
    } catch (const RunError& e) {
        // Descriptors first: the sanitizers' own checks need one or two.
        open.clear();
        setrlimit(RLIMIT_NOFILE, &saved);
        message = e.message();
    }
    // Covers the path without an exception; after the catch block it merely repeats what was done
    // there.
    open.clear();
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(message, "Too many open files");
}

TEST_F(InputFileTest, ExistenceCountsRegularFilesOnly) {
    // The file is empty on purpose: existence must not depend on content.
    const std::string name = write("a.bin", "");
    std::filesystem::create_directory(path("folder.bin"));
    EXPECT_TRUE(fileExists(name));
    EXPECT_FALSE(fileExists(path("folder.bin")));
    EXPECT_FALSE(fileExists(test::makeFifo(path("fifo.bin"))));
    EXPECT_FALSE(fileExists(test::makeSocket(path("socket.bin"))));
    EXPECT_FALSE(fileExists("/dev/null"));
    EXPECT_FALSE(fileExists(path("none.bin")));
    EXPECT_FALSE(fileExists(""));
}

TEST(Messages, CatalogueTexts) {
    EXPECT_THAT([] { raiseOpenError(EIO); }, ThrowsMessage<RunError>(StrEq("I/O error 5")));
    EXPECT_THAT([] { raiseCannotCreateFile("/x/y.jpg", ENOENT); },
                ThrowsMessage<RunError>(StrEq("Cannot create file \"/x/y.jpg\". No such file or directory")));
    // One more than the limit named in the text, as is the 21 below.
    EXPECT_THAT([] { raiseTooManyEvents(32001); },
                ThrowsMessage<RunError>(StrEq("Too many events (32001); at most 32000 can be loaded")));
    EXPECT_THAT([] { raiseTooManyParameters(21); },
                ThrowsMessage<RunError>(StrEq("Too many parameters (21); at most 20 can be loaded")));
    EXPECT_THAT([] { raiseParameterOutOfRange(-3); },
                ThrowsMessage<RunError>(StrEq("Parameter -3 is out of range (1 to 20)")));
}

// The window adopts the operator's locale; the reason of a failed save stays
// the C library's own text, as the replay driver gives it.
TEST(Messages, SystemReasonIgnoresTheLocale) {
    const test::CommaDecimalLocale locale;
    // Ends the test if the locale reports a problem, since the check below would prove nothing
    // without it in force.
    ASSERT_EQ(locale.problem(), "");
    EXPECT_THAT([] { raiseCannotCreateFile("/x/y.jpg", EACCES); },
                ThrowsMessage<RunError>(StrEq("Cannot create file \"/x/y.jpg\". Permission denied")));
}

} // namespace
} // namespace orv
