#pragma once

#include <cstdint>

namespace orv {

// Real intermediates are 80-bit extended on this platform; a value kept from
// one step to a later one is stored as double by the caller.
using Real = long double;

// a / b, raising "Floating point division by zero" (b == 0, a != 0) or
// "Invalid floating point operation" (0 / 0) instead of giving inf or NaN,
// and "Floating point overflow" when the quotient is too large.
Real divide(Real a, Real b);

// Raises "Floating point overflow" for an infinite result and "Invalid
// floating point operation" for a NaN; otherwise gives x back.
Real checkReal(Real x);

// Narrows to double, raising "Floating point overflow" when out of range.
double toDouble(Real x);

// Toward zero; "Invalid floating point operation" when the result does not
// fit in 32 bits.
std::int32_t Trunc(Real x);

// To nearest, an exact half to the even neighbour; "Invalid floating point
// operation" when the result does not fit in 32 bits.
std::int32_t Round(Real x);

} // namespace orv
