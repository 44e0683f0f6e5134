/*
 * Makes a FIFO or a bound Unix socket under the given name and returns that name, throwing when a
 * system call fails.
 */
#include "support/special_files.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orv::test {

std::string makeFifo(const std::string& name) {
    if (::mkfifo(name.c_str(), 0644) != 0)
        throw std::system_error(errno, std::generic_category(), "mkfifo " + name);
    return name;
}

std::string makeSocket(const std::string& name) {
    sockaddr_un address{};
    if (name.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket name too long: " + name);
    address.sun_family = AF_UNIX;
    // copy() adds no terminator; the zeroed address supplies it, which is why the length check
    // keeps one byte free.
    name.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved first, since close() may change errno.
    const int error = errno;
    ::close(fd);
    if (bound != 0)
        throw std::system_error(error, std::generic_category(), "bind " + name);
    // Closing the descriptor leaves the name in the file system.
    return name;
}

} // namespace orv::test
