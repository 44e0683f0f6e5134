/*
 * Forks a child, gives it user and mount namespaces with a small tmpfs over the folder, and runs
 * the body there. Two pipes lead back to the parent: one carries the body's text, the other the
 * reason the set-up was refused. The child writes to just one of them. The parent reads both to
 * their end, then waits for the exit status and decides from the three what to return.
 */
#include "support/full_disk.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::test {

namespace {

bool writeSmallFile(const char* name, const std::string& text) {
    const int fd = ::open(name, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

// In the child: a user namespace, where this process may mount, mapped to
// the user it was, so that its files keep their owner; then a mount
// namespace whose mounts nobody else sees.
std::string enterNamespaces(const std::string& folder, std::size_t bytes) {
    // Read before unshare: in a new user namespace without a mapping yet, both would come back as
    // the overflow id.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    if (!writeSmallFile("/proc/self/setgroups", "deny") ||
        !writeSmallFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !writeSmallFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
        return std::string("user mapping: ") + std::strerror(errno);
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private mounts: ") + std::strerror(errno);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("orvalent-full-disk", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return std::string("mount: ") + std::strerror(errno);
    return {};
}

} // namespace

std::optional<std::string> runOnSmallDisk(const std::string& folder, std::size_t bytes,
                                          const std::function<std::string()>& body, std::string& why) {
    int report[2];
    int failure[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    if (::pipe2(failure, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        return std::string("pipe: ") + std::strerror(errno);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ::close(failure[0]);
        const std::string error = enterNamespaces(folder, bytes);
        const std::string text = error.empty() ? body() : std::string();
        const int channel = error.empty() ? report[1] : failure[1];
        const std::string& sent = error.empty() ? text : error;
        // The _exit after this write skips exit handlers and the flushing of stdio buffers copied
        // from the parent, whose contents could otherwise appear twice.
        const ssize_t written = ::write(channel, sent.data(), sent.size());
        ::_exit(written == static_cast<ssize_t>(sent.size()) ? 0 : 1);
    }
    ::close(report[1]);
    ::close(failure[1]);
    auto readAll = [](int fd) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        return text;
    };
    if (child < 0) {
        ::close(report[0]);
        ::close(failure[0]);
        return std::string("fork: ") + std::strerror(errno);
    }
    // Reading comes before waitpid: a text longer than the pipe holds would block the child's
    // write, and both processes would wait forever.
    std::string text = readAll(report[0]);
    why = readAll(failure[0]);
    int status = 0;
    const bool reported =
        ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (reported && !why.empty())
        return std::nullopt;
    // status is the raw wait value, so an exit code of 1 appears as 256.
    if (!reported)
        return "the child ended without a report (status " + std::to_string(status) + ")";
    return text;
}

} // namespace orv::test
