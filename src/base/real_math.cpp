#include "base/real_math.h"

#include "base/run_error.h"

#include <cfloat>
#include <cmath>

namespace orv {

namespace {
constexpr Real kInt32Min = -2147483648.0L;
constexpr Real kInt32Max = 2147483647.0L;
} // namespace

Real checkReal(Real x) {
    if (std::isnan(x))
        raiseInvalidFloatOp();
    if (std::isinf(x))
        raiseFloatOverflow();
    return x;
}

Real divide(Real a, Real b) {
    checkReal(a);
    checkReal(b);
    if (b == 0.0L) {
        if (a == 0.0L)
            raiseInvalidFloatOp();
        raiseDivisionByZero();
    }
    return checkReal(a / b);
}

double toDouble(Real x) {
    checkReal(x);
    if (std::fabs(x) > static_cast<Real>(DBL_MAX))
        raiseFloatOverflow();
    return static_cast<double>(x);
}

std::int32_t Trunc(Real x) {
    const Real t = std::trunc(checkReal(x));
    if (t < kInt32Min || t > kInt32Max)
        raiseInvalidFloatOp();
    return static_cast<std::int32_t>(t);
}

std::int32_t Round(Real x) {
    // rint follows the current rounding mode, which is never changed from
    // the default round-to-nearest-even. (nearbyint gives the same value but
    // saves and restores the floating-point environment on every call, which
    // the histogram smoothing pays a thousand times a file.)
    const Real r = std::rint(checkReal(x));
    if (r < kInt32Min || r > kInt32Max)
        raiseInvalidFloatOp();
    return static_cast<std::int32_t>(r);
}

} // namespace orv
