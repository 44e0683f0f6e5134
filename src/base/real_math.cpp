/*
 * Turns NaN, infinity and a zero divisor into raised errors, so that any Real returned by
 * checkReal or divide is finite.
 */
#include "base/real_math.h"

#include "base/run_error.h"

#include <cfloat>
#include <cmath>

namespace orv {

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

void raiseNotNarrowable(Real x) {
    checkReal(x);
    // Reached only by a finite x too large for 32 bits, such as 3e9.
    raiseInvalidFloatOp();
}

} // namespace orv
