#pragma once

#include <cstdint>
#include <limits>

namespace orv {

// Real intermediates are 80-bit extended on this platform; a value kept from
// one step to a later one is stored as double by the caller.
using Real = long double;

// Pixels and printed digits come out exactly as intended only with at least
// the 64-bit mantissa of the x86 80-bit extended format: with a plain double
// in its place some histogram bars end one row off and some printed
// statistics change in their last digits. Refuse to build rather than draw
// and print slightly different numbers.
static_assert(std::numeric_limits<Real>::digits >= 64,
              "long double must carry at least 64 mantissa bits (x86 80-bit extended or wider): "
              "pixels and printed digits rely on extended real intermediates");

// a / b, raising "Floating point division by zero" (b == 0, a != 0) or
// "Invalid floating point operation" (0 / 0) instead of giving inf or NaN,
// and "Floating point overflow" when the quotient is too large.
Real divide(Real a, Real b);

// Raises "Floating point overflow" for an infinite result and "Invalid
// floating point operation" for a NaN; otherwise gives x back.
Real checkReal(Real x);

// Narrows to double, raising "Floating point overflow" when out of range.
double toDouble(Real x);

// What Trunc and Round raise for an argument they cannot narrow: "Floating
// point overflow" for an infinite one, else "Invalid floating point
// operation". Out of line, so that the narrowing itself stays a few
// instructions at every pixel that calls it.
[[noreturn]] void raiseNotNarrowable(Real x);

// Toward zero; "Invalid floating point operation" when the result does not
// fit in 32 bits (or x is not a number), "Floating point overflow" when x is
// infinite. A not-a-number and an infinity fail the range test too, so one
// comparison pair guards every argument.
//
// Both narrow through double: a whole number of 32 bits is exact there, and
// the conversion from double truncates by itself, where one from the 80-bit
// format switches the unit's rounding mode and back around each value. For
// the same reason Trunc rounds to nearest and steps back toward zero when
// that went past x: truncl would switch the mode too.
inline std::int32_t Trunc(Real x) {
    Real t = __builtin_rintl(x);
    if (x >= 0 ? t > x : t < x)
        t += x >= 0 ? -1.0L : 1.0L;
    if (!(t >= -2147483648.0L && t <= 2147483647.0L)) [[unlikely]]
        raiseNotNarrowable(x);
    return static_cast<std::int32_t>(static_cast<double>(t));
}

// To nearest, an exact half to the even neighbour; the same errors as Trunc.
// rint follows the current rounding mode, which is never changed from the
// default round-to-nearest-even. (nearbyint gives the same value but saves
// and restores the floating-point environment on every call, which the
// histogram smoothing pays a thousand times a file.)
inline std::int32_t Round(Real x) {
    const Real r = __builtin_rintl(x);
    if (!(r >= -2147483648.0L && r <= 2147483647.0L)) [[unlikely]]
        raiseNotNarrowable(x);
    return static_cast<std::int32_t>(static_cast<double>(r));
}

} // namespace orv
