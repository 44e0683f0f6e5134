#pragma once

#include <cstdint>

namespace orv {

// 32-bit integer arithmetic that wraps around, as the file formulas and the
// event loader expect. Signed overflow is undefined in C++, so every product,
// sum or shift that may wrap goes through unsigned arithmetic here.
constexpr std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrapShl(std::int32_t a, unsigned bits) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (bits & 31U));
}

} // namespace orv
