/*
 * Forks a child that lowers its own address space limit, runs the body and sends the text back
 * through a pipe. The parent reads to the end of the pipe before waiting, so a long text does not
 * leave both processes stuck. The text counts only if the child exits with 0.
 */
#include "support/memory_limit.h"

#include <fstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::test {

std::optional<std::string> runWithLittleMemory(std::int64_t spareMegabytes, const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(channel[0]);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        // The first number in statm is the total size in pages, and the shift by 20 turns
        // megabytes into bytes: 64 spare megabytes add 67108864 bytes.
        const auto limitBytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                                (static_cast<rlim_t>(spareMegabytes) << 20);
        const rlimit limit{limitBytes, limitBytes};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(1);
        const std::string text = body();
        const ssize_t written = ::write(channel[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return report;
}

} // namespace orv::test
