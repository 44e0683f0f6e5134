/*
 * Maps data values to positions on two biexponential scales by root finding and, for the logicle,
 * maps positions back. The base constructor turns the parameters into positions and a slope, from
 * which each scale then derives its coefficients and Taylor terms. After that, forward() only
 * reads these constants: it solves for the magnitude of the value and mirrors the root about x1
 * for negative input. The constructors do not check the parameters, so the caller has to do that
 * first.
 */
#include "sample/logicle.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace orv {

namespace {

constexpr double kEps = DBL_EPSILON;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// With A >= -W, x1 is at least 0 and M + A is at least M / 2, so the divisor in BiexponentialStart
// stays positive; 2W <= M keeps x0 at or below 1.
bool sharedRanges(const LogicleParameters& p) {
    return p.T > 0 && p.M > 0 && p.W >= 0 && 2 * p.W <= p.M && -p.W <= p.A && p.A <= p.M - 2 * p.W && 1 <= p.T &&
           p.T <= 1e300 && p.M >= 0.001 && p.M + p.A <= 10;
}

// The root of 2 (ln d - ln b) + w (b + d) = 0 by Newton's method kept inside
// the bracket [0, b] by bisection; -1 when 39 steps do not find it.
double solveD(double b, double w) {
    if (w == 0)
        return b;
    const double tol = (2 * b) * kEps;
    double lo = 0;
    double hi = b;
    double d = (lo + hi) / 2;
    double last = hi - lo;
    // The part without d. f rises with d, from minus infinity near 0 to 2wb at d = b, so the root
    // lies in the bracket and the sign of f tells which end to move.
    const double fb = ((-2) * std::log(b)) + (w * b);
    double f = ((2 * std::log(d)) + (w * d)) + fb;
    double lastF = kNaN;
    for (int step = 0; step < 39; ++step) {
        const double slope = (2 / d) + w;
        double delta = 0;
        // The product is 0 or more when the Newton step would land on or outside the bracket; the
        // second test holds when that step would exceed about half of the one before. Either way
        // the bracket is halved instead.
        if ((((d - hi) * slope) - f) * (((d - lo) * slope) - f) >= 0 ||
            std::fabs(1.9 * f) > std::fabs(last * slope)) {
            delta = (hi - lo) / 2;
            d = lo + delta;
            if (d == lo)
                return d;
        } else {
            delta = f / slope;
            const double before = d;
            d = d - delta;
            if (d == before)
                return d;
        }
        if (std::fabs(delta) < tol)
            return d;
        last = delta;
        f = ((2 * std::log(d)) + (w * d)) + fb;
        if (f == 0 || f == lastF)
            return d;
        lastF = f;
        if (f < 0)
            lo = d;
        else
            hi = d;
    }
    return -1;
}

// t0 u + t2 u^3 + ... + t15 u^16 by Horner's rule from the top; t1 is not
// read (it is 0 for logicle, and the hyperlog's switch value skips it too).
double seriesWithoutLinearSquare(const std::array<double, 16>& t, double u) {
    double h = t[15] * u;
    for (std::size_t i = 14; i >= 2; --i)
        h = (h + t[i]) * u;
    return ((h * u) + t[0]) * u;
}

} // namespace

// (M + A) is one double, computed once.
BiexponentialStart::BiexponentialStart(const LogicleParameters& p) : p_(p) {
    const double decades = p.M + p.A;
    w_ = p.W / decades;
    x2_ = p.A / decades;
    x1_ = x2_ + w_;
    x0_ = x2_ + (2 * w_);
    b_ = decades * std::log(10.0);
    xTaylor_ = x1_ + (w_ / 4);
}

bool logicleParametersAllowed(const LogicleParameters& p) { return sharedRanges(p); }

bool hyperlogParametersAllowed(const LogicleParameters& p) { return sharedRanges(p) && p.W > 0 && p.W >= 0.001; }

Logicle::Logicle(const LogicleParameters& p) : BiexponentialStart(p) {
    // This d makes (b / d)^2 equal e^((b + d) w), the condition for the second derivatives to
    // cancel at x1.
    d_ = solveD(b_, w_);

    const double ca = std::exp(x0_ * (b_ + d_));
    // fa makes the scale's value 0 at x1; the divisor of T below makes it T at s = 1.
    const double fa = std::exp(b_ * x1_) - (ca / std::exp(d_ * x1_));
    a_ = p.T / ((std::exp(b_) - fa) - (ca / std::exp(d_)));
    c_ = ca * a_;
    f_ = (-fa) * a_;

    double positive = a_ * std::exp(b_ * x1_);
    double negative = (-c_) / std::exp(d_ * x1_);
    // taylor_[i] is the coefficient of (s - x1)^(i + 1): each pass adds one factor of b or -d and
    // divides by the next integer, building up the factorial.
    for (std::size_t i = 0; i < kTaylorTerms; ++i) {
        const auto next = static_cast<double>(i + 1);
        positive = positive * (b_ / next);
        negative = negative * ((-d_) / next);
        taylor_[i] = positive + negative;
    }
    // Exactly 0: the series is a Taylor expansion about data zero, where
    // the two exponentials' second derivatives cancel.
    taylor_[1] = 0;
}

double Logicle::series(double s) const { return seriesWithoutLinearSquare(taylor_, s - x1_); }

std::optional<double> Logicle::forward(double v) const {
    if (v - v != 0)
        return v;
    if (v == 0)
        return x1_;
    const bool negative = v < 0;
    const double u = negative ? -v : v;

    // At x0 the two exponentials are equal and the value is f_. Below that the first guess follows
    // the slope at x1; from there on it solves a e^(b s) = u alone.
    double s = u < f_ ? x1_ + (u / taylor_[0]) : std::log(u / a_) / b_;
    const double tol = s > 1 ? (3 * s) * kEps : 3 * kEps;
    for (int step = 0; step < 40; ++step) {
        const double pos = a_ * std::exp(b_ * s);
        const double neg = c_ / std::exp(d_ * s);
        const double r = s < xTaylor_ ? series(s) - u : (pos + f_) - (neg + u);
        const double pos1 = b_ * pos;
        const double neg1 = d_ * neg;
        const double d1 = pos1 + neg1;
        const double d2 = (b_ * pos1) - (d_ * neg1);
        // Halley's step: Newton's r / d1, corrected with the second derivative d2.
        const double delta = r / (d1 * (1 - ((r * d2) / ((2 * d1) * d1))));
        s = s - delta;
        if (std::fabs(delta) < tol)
            return negative ? (2 * x1_) - s : s;
    }
    return std::nullopt;
}

double Logicle::biexponential(double s) const {
    const bool below = s < x1_;
    const double r = below ? (2 * x1_) - s : s;
    const double value =
        r < xTaylor_ ? series(r) : ((a_ * std::exp(b_ * r)) + f_) - (c_ / std::exp(d_ * r));
    return below ? -value : value;
}

Hyperlog::Hyperlog(const LogicleParameters& p) : BiexponentialStart(p) {
    const double e0 = std::exp(b_ * x0_);
    const double ca = e0 / w_;
    const double fa = std::exp(b_ * x1_) + (ca * x1_);
    a_ = p.T / ((std::exp(b_) + ca) - fa);
    c_ = ca * a_;
    f_ = fa * a_;

    double positive = a_ * std::exp(b_ * x1_);
    for (std::size_t i = 0; i < kTaylorTerms; ++i) {
        positive = positive * (b_ / static_cast<double>(i + 1));
        taylor_[i] = positive;
    }
    // The linear term c s has a slope but no higher derivative, so it enters the first coefficient
    // alone.
    taylor_[0] = taylor_[0] + c_;

    // With w above 0, x0 lies above x1 and xTaylor and only the last
    // branch is taken; the others mirror the logicle's own inverse.
    const bool below = x0_ < x1_;
    const double z = below ? (2 * x1_) - x0_ : x0_;
    const double b0 =
        z < xTaylor_ ? seriesWithoutLinearSquare(taylor_, z - x1_) : (a_ * std::exp(b_ * z)) + (c_ * z);
    v0_ = below ? -b0 : b0;
}

double Hyperlog::series(double s) const {
    const double u = s - x1_;
    double h = taylor_[15] * u;
    // Visits 14 down to 0; testing before the decrement keeps the unsigned index from wrapping
    // inside the body. The square term stays, as a single exponential's second derivative is not 0
    // at x1.
    for (std::size_t i = 15; i-- > 0;)
        h = (h + taylor_[i]) * u;
    return h;
}

std::optional<double> Hyperlog::forward(double v) const {
    if (v - v != 0)
        return v;
    if (v == 0)
        return x1_;
    const bool negative = v < 0;
    const double u = negative ? -v : v;

    // The straight first guess reaches x1 + w = x0 as u reaches v0_; from there on the linear term
    // and f_ are left out of the guess.
    double s = u < v0_ ? x1_ + ((u * w_) / v0_) : std::log(u / a_) / b_;
    const double tol = 3 * kEps;
    for (int step = 0; step < 10; ++step) {
        const double pos = a_ * std::exp(b_ * s);
        const double r = s < xTaylor_ ? series(s) - u : (pos + (c_ * s)) - (f_ + u);
        const double pos1 = b_ * pos;
        const double d1 = pos1 + c_;
        const double d2 = b_ * pos1;
        const double delta = r / (d1 * (1 - ((r * d2) / ((2 * d1) * d1))));
        s = s - delta;
        if (std::fabs(delta) < tol)
            return negative ? (2 * x1_) - s : s;
    }
    return std::nullopt;
}

} // namespace orv
