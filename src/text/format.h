#pragma once

#include <cstdint>
#include <string>

namespace orv {

// n in decimal, "-" right before the digits, right-aligned in 9 characters;
// a longer number is written whole.
std::string fmtInt(std::int32_t n);

// x with exactly 3 decimals, right-aligned in 9 characters; a longer text is
// written whole. The magnitude is rounded first to 18 significant digits
// (ties to even, on the exact binary value), then to 3 decimals with halves
// away from zero. A negative x keeps its "-" even when it prints as 0.000.
std::string fmtReal(double x);

} // namespace orv
