#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace orv::test {

// Runs `body` in a child process that sees `folder` (an existing, empty
// folder) as a file system of its own holding only `bytes` bytes: a memory
// file system mounted there in a mount namespace of the child's, so that the
// real kernel refuses writes beyond it with "No space left on device", as on
// a full disk. Nothing outside the child sees the mount, and it goes with the
// child. Gives the text `body` returned, or what went wrong when the child
// gave none; nothing when this system does not let a process have
// namespaces of its own (`why` then says what was refused).
std::optional<std::string> runOnSmallDisk(const std::string& folder, std::size_t bytes,
                                          const std::function<std::string()>& body, std::string& why);

} // namespace orv::test
