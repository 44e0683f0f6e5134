#pragma once

// The logicle and hyperlog scales: linear near zero, logarithmic far from
// it, and defined for values below zero, which compensated values and the
// floats of today's instruments often are. Both are the roots of
// biexponential functions; the gating strategies map values with forward()
// and the display scale lays out its channels with Logicle::biexponential().
//
// Everything is IEEE double arithmetic in a fixed order, with the C
// library's exp and log only (no pow, log10, sqrt, expm1 or log1p) and no
// fused multiply-add (the build turns contraction off), so that a value
// maps to the same bits on every machine whose exp and log round alike.
// The constants are computed once, when a scale is made; each value is then
// mapped on its own, with nothing carried from one value to the next.
//
// The root finding is the long-standing reference algorithm's: a
// safeguarded Newton search for logicle's constant d, Halley's method for
// the root, a Taylor series about data zero where the exponentials would
// cancel. Its tolerances and iteration limits are part of the result and
// are kept as they are, failures included.

#include <array>
#include <cstddef>
#include <optional>

namespace orv {

// T the top of the data range, W the linear width in decades, M the
// decades of the whole scale, A the extra decades below zero.
struct LogicleParameters {
    double T = 0;
    double W = 0;
    double M = 0;
    double A = 0;
};

// Whether the scales can be made from these parameters with every exp and
// divisor of the constants finite: T > 0, M > 0, W >= 0, 2W <= M,
// -W <= A <= M - 2W, 1 <= T <= 1e300, M >= 0.001, M + A <= 10; a hyperlog
// also needs W > 0 and W >= 0.001. (A logicle must also find its d:
// Logicle::converged().) Not-a-number fails every test.
bool logicleParametersAllowed(const LogicleParameters& p);
bool hyperlogParametersAllowed(const LogicleParameters& p);

// What both scales compute first from their parameters: the width w, the
// positions x0, x1 and x2, the slope b of the logarithmic part and where
// the Taylor series gives way, xTaylor.
class BiexponentialStart {
public:
    const LogicleParameters& parameters() const { return p_; }

    double w() const { return w_; }
    double x0() const { return x0_; }
    double x1() const { return x1_; }
    double x2() const { return x2_; }
    double b() const { return b_; }
    double xTaylor() const { return xTaylor_; }

protected:
    explicit BiexponentialStart(const LogicleParameters& p);

    LogicleParameters p_;
    double w_ = 0;
    double x0_ = 0;
    double x1_ = 0;
    double x2_ = 0;
    double b_ = 0;
    double xTaylor_ = 0;
};

class Logicle : public BiexponentialStart {
public:
    static constexpr std::size_t kTaylorTerms = 16;

    // The constants of the scale; the parameters must be allowed.
    explicit Logicle(const LogicleParameters& p);

    // Whether the search for d found it; a scale without d maps nothing.
    bool converged() const { return d_ >= 0; }

    // The scale value of data value v: the s where
    // a e^(b s) - c e^(-d s) + f = v. Infinities and not-a-number are
    // given back as they are; 0 gives x1. Nothing when Halley's method does
    // not settle within its 40 steps (values far above T).
    std::optional<double> forward(double v) const;

    // The data value at scale value s (the inverse of forward): reflected
    // below data zero, the Taylor series near it, the exponentials beyond.
    double biexponential(double s) const;

    double d() const { return d_; }
    double a() const { return a_; }
    double c() const { return c_; }
    double f() const { return f_; }
    const std::array<double, kTaylorTerms>& taylor() const { return taylor_; }

private:
    double series(double s) const;

    double d_ = 0;
    double a_ = 0;
    double c_ = 0;
    double f_ = 0;
    std::array<double, kTaylorTerms> taylor_{};
};

class Hyperlog : public BiexponentialStart {
public:
    static constexpr std::size_t kTaylorTerms = 16;

    // The constants of the scale; the parameters must be allowed.
    explicit Hyperlog(const LogicleParameters& p);

    // The scale value of data value v: the s where
    // a e^(b s) + c s - f = v, as Logicle::forward, with 10 steps of
    // Halley's method and a tolerance that is not widened above 1 (so some
    // values far above T do not settle: nothing).
    std::optional<double> forward(double v) const;

    double a() const { return a_; }
    double c() const { return c_; }
    double f() const { return f_; }
    // The data value at x0, where the near-linear start gives way to the
    // logarithmic one.
    double v0() const { return v0_; }
    const std::array<double, kTaylorTerms>& taylor() const { return taylor_; }

private:
    double series(double s) const;

    double a_ = 0;
    double c_ = 0;
    double f_ = 0;
    double v0_ = 0;
    std::array<double, kTaylorTerms> taylor_{};
};

} // namespace orv
