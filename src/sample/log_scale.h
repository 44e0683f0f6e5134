#pragma once

#include <bit>
#include <cstdint>

namespace orv::fcs {

// The display scale of a parameter whose values hold more than 12 bits
// stored linearly: four decades over the 1024 channels, ending at the top of
// the range R, the scale the histogram statistics already read channels on.
//
//   channel = floor(1024 + 256 x log10(x / R)), in double, in that order
//
// x of 0 or less, or a result below 0 (x below R / 10000), gives channel 0;
// not-a-number gives -1; plus infinity gives 2147483647. Values at or above R
// give 1024 or more and lie outside the channels. R is at least 1.
std::int32_t logScaleChannel(double x, double range);

// The same channel as logScaleChannel for every x, at a fraction of the cost
// of a log10 a value.
//
// For a positive normal x = 2^e x m (1 <= m < 2) the channel's real value is
//   t = 1024 - 256 log10(R) + 256 log10(2) e + 256 log10(m),
// and 256 log10(m) is interpolated linearly between 1025 points of [1, 2]
// taken in extended precision. The interpolation is off by at most
// h^2 / 8 x max |f''| = 2^-20 / 8 x 256 / ln 10 < 1.33e-5 (h = 2^-10), the
// rounding of the few double operations by less than 1e-10. The library's
// log10 (at most a few units in the last place) and the rounding of x / R
// put the formula's own result within 1e-10 of t. So when the estimate lies
// more than kMargin (3.05e-5) from a whole number, both floors agree; every
// other x (within the margin, 0 or less, subnormal, infinite, not-a-number)
// takes the formula itself.
class LogScale {
public:
    explicit LogScale(double range);

    std::int32_t operator()(double x) const {
        const auto bits = std::bit_cast<std::uint64_t>(x);
        const std::uint64_t exponentField = bits >> kMantissaBits; // the sign bit above it
        if (exponentField - 1 >= kInfinityField - 1)
            return logScaleChannel(x, range_);
        const std::uint64_t mantissa = bits & kMantissaMask;
        const std::uint64_t bucket = mantissa >> kFractionBits;
        const double within = static_cast<double>(mantissa & kFractionMask) * kFractionScale;
        const double estimate = offset_ +
                                static_cast<double>(static_cast<std::int64_t>(exponentField) - kBias) * kStep +
                                (points_[bucket] + rises_[bucket] * within);
        auto whole = static_cast<std::int64_t>(estimate);
        if (static_cast<double>(whole) > estimate)
            --whole;
        const double fraction = estimate - static_cast<double>(whole);
        if (fraction < kMargin || fraction > 1 - kMargin)
            return logScaleChannel(x, range_);
        return whole < 0 ? 0 : static_cast<std::int32_t>(whole);
    }

    double range() const { return range_; }

private:
    static constexpr int kMantissaBits = 52;
    static constexpr std::uint64_t kInfinityField = 0x7FF;
    static constexpr std::uint64_t kMantissaMask = (std::uint64_t{1} << kMantissaBits) - 1;
    static constexpr int kBucketBits = 10;
    static constexpr int kFractionBits = kMantissaBits - kBucketBits;
    static constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFractionBits) - 1;
    static constexpr double kFractionScale = 0x1p-42;
    static constexpr std::int64_t kBias = 1023;
    static constexpr double kMargin = 0x1p-15;
    // 256 log10(2), rounded to double.
    static constexpr double kStep = 77.06367888997919;

    double range_;
    double offset_; // 1024 - 256 log10(R)
    // 256 log10(1 + k / 1024) for k = 0 .. 1023, and the rise to the next
    // point; shared by every scale.
    const double* points_;
    const double* rises_;
};

} // namespace orv::fcs
