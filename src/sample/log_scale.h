#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace orv::fcs {

// The display scale of a parameter whose values hold more than 12 bits
// stored linearly: four decades over the 1024 channels, ending at the top of
// the range R, the scale the histogram statistics already read channels on.
//
//   channel = floor(1024 + 256 x log10(x / R)), in double, in that order
//
// x of 0 or less, or a result below 0 (x below R / 10000), gives channel 0;
// not-a-number gives -1; plus infinity gives 2147483647. Values at or above R
// give 1024 or more and lie outside the channels. R is at least 1 (and
// finite); a LogScale of any other range is never to be called.
std::int32_t logScaleChannel(double x, double range);

// The same channel as logScaleChannel for every x, at a fraction of the cost
// of a log10 a value.
//
// For a positive normal x = 2^e x m (1 <= m < 2) the channel's real value is
//   t = 1024 - 256 log10(R) + 256 log10(2) e + 256 log10(m).
// 256 log10(m) is known to within 1e-13 at 2049 points of [1, 2]. The
// formula's own result lies within 1e-10 of t: the library's log10 is off by
// a few units in the last place at most, and x / R by half of one.
//
// - A table gives the channel of every x whose top 11 mantissa bits put it
//   in a stretch where t, with 1e-6 to spare, lies between two whole
//   numbers; it covers x from about R / 2^15 to 4 R (about one stretch in
//   18 holds a channel boundary and has no entry).
// - Otherwise t is estimated by linear interpolation between the two points
//   around m, off by at most h^2 / 8 x max |f''| = 2^-22 / 8 x 256 / ln 10
//   < 3.4e-6 (h = 2^-11), plus less than 1e-10 of rounding; when the
//   estimate lies more than kMargin (3.05e-5) from a whole number, its floor
//   is the formula's.
// - Every other x (near a boundary, 0 or less, subnormal, infinite,
//   not-a-number) takes the formula itself.
class LogScale {
public:
    explicit LogScale(double range);

    std::int32_t operator()(double x) const {
        const auto bits = std::bit_cast<std::uint64_t>(x);
        // The sign bit lies above the key: a negative x falls outside.
        const std::uint64_t key = (bits >> kFractionBits) - keyLow_;
        if (key < tableSize_) {
            const std::int32_t channel = table_[key];
            if (channel >= 0)
                return channel;
        }
        return estimate(bits, x);
    }

    double range() const { return range_; }

private:
    static constexpr int kMantissaBits = 52;
    static constexpr int kBucketBits = 11;
    static constexpr int kFractionBits = kMantissaBits - kBucketBits;
    static constexpr std::uint64_t kInfinityField = 0x7FF;
    static constexpr std::uint64_t kMantissaMask = (std::uint64_t{1} << kMantissaBits) - 1;
    static constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFractionBits) - 1;
    static constexpr double kFractionScale = 0x1p-41;
    static constexpr std::int64_t kBias = 1023;
    static constexpr double kMargin = 0x1p-15;
    // 256 log10(2), rounded to double.
    static constexpr double kStep = 77.06367888997919;

    std::int32_t estimate(std::uint64_t bits, double x) const {
        const std::uint64_t exponentField = bits >> kMantissaBits; // the sign bit above it
        if (exponentField - 1 >= kInfinityField - 1)
            return logScaleChannel(x, range_);
        const std::uint64_t mantissa = bits & kMantissaMask;
        const std::uint64_t bucket = mantissa >> kFractionBits;
        const double within = static_cast<double>(static_cast<std::int64_t>(mantissa & kFractionMask)) * kFractionScale;
        const double t = offset_ + static_cast<double>(static_cast<std::int64_t>(exponentField) - kBias) * kStep +
                         (points_[bucket] + rises_[bucket] * within);
        auto whole = static_cast<std::int64_t>(t);
        if (static_cast<double>(whole) > t)
            --whole;
        const double fraction = t - static_cast<double>(whole);
        if (fraction < kMargin || fraction > 1 - kMargin)
            return logScaleChannel(x, range_);
        return whole < 0 ? 0 : static_cast<std::int32_t>(whole);
    }

    double range_;
    double offset_; // 1024 - 256 log10(R)
    // 256 log10(1 + k / 2048) for k = 0 .. 2047, and the rise to the next
    // point; shared by every scale.
    const double* points_;
    const double* rises_;
    // The channel of each stretch from keyLow_ on, -1 where it has none. It
    // depends only on the mantissa of R (R = 2^e x m moves t by whole
    // octaves of the key), so ranges of one mantissa share it.
    std::uint64_t keyLow_ = 0;
    std::shared_ptr<const std::vector<std::int16_t>> shared_;
    const std::int16_t* table_ = nullptr;
    std::uint64_t tableSize_ = 0;
};

} // namespace orv::fcs
