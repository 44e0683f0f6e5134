#pragma once

#include <string>

namespace orv::test {

// Entries that are not regular files, for the cases where an operator picks
// one as a file. Each gives back its name; they throw std::runtime_error
// when the entry cannot be made.
std::string makeFifo(const std::string& name);   // a FIFO that nobody writes to
std::string makeSocket(const std::string& name); // a bound local socket, left closed

} // namespace orv::test
