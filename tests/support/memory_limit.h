#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The sanitizers reserve far more address space than a test's limit allows,
// so tests that run out of memory for real skip themselves there.
#if defined(__SANITIZE_ADDRESS__)
#define ORVALENT_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVALENT_TEST_SANITIZED 1
#endif
#endif

namespace orv::test {

// Runs `body` in a child process whose address space is limited to what this
// process uses now and `spareMegabytes` more, so that only the child runs out
// of memory. Gives the text `body` returned; nothing when the limit could not
// be set or the child did not report (it crashed, or its report was cut).
std::optional<std::string> runWithLittleMemory(std::int64_t spareMegabytes, const std::function<std::string()>& body);

} // namespace orv::test
