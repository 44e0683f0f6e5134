#pragma once

// A wide linear parameter whose load holds values below zero (compensated
// values, floats as today's instruments store them) has no place on four
// decades for them: they would pile up in channel 0. Such a parameter is
// shown on a logicle scale instead, linear around zero and logarithmic
// above, ending at the top of its range T like the four decades, with
// M = 4.5 decades and the linear width W chosen from the load's own values.
//
//   logicleWidth      W from the values below zero of a load
//   LogicleChannels   the channel of a value: the 1025 channel edges
//                     e_k = B(k / 1024) are computed once, a value goes to
//                     the last edge at or below it
//   logicleStatistic  a histogram statistic in channels as a value, in ten
//                     thousandths of T, as the four decades report theirs
//
// B is the logicle scale's inverse (logicle.h). All of it is IEEE double
// in a fixed order.

#include "sample/logicle.h"

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orv::fcs {

constexpr double kLogicleDecades = 4.5;

// W for a load of top T whose finite values below 0 are `negatives` (at
// least one; reordered): r is the one at index floor(n / 20) in ascending
// order, W = (4.5 - log10(T / -r)) / 2, kept within 0.5 to 2.
double logicleWidth(double top, std::span<double> negatives);

class LogicleChannels {
public:
    LogicleChannels(double top, double width);

    // Not-a-number gives -1; below e_0 (minus infinity too) 0; at or above
    // e_1024 (plus infinity too) 1024, outside the channels; otherwise the
    // largest k, 0 to 1023, with e_k <= x.
    //
    // A search over the edges for every value would cost several times the
    // four decades' table. Instead the top bits of |x| (its exponent and 8
    // bits of mantissa, a stretch of at most 0.4% of x) pick a channel at
    // or below x's, from which the edges above are stepped over; a stretch
    // holds at most a few edges. The stretches begin at a power of two
    // below the edges on either side of 0's channel: every smaller |x| (0
    // among them) lies in that channel or the one below.
    std::int32_t operator()(double x) const {
        if (!(x >= edges_.front()))
            return x < edges_.front() ? 0 : -1;
        if (x >= edges_.back())
            return 1024;
        const auto bits = std::bit_cast<std::uint64_t>(x);
        const std::uint64_t index = ((bits & kMagnitudeMask) >> kFractionBits) - keyLow_;
        if (index >= stretches_) [[unlikely]]
            return nearZero(x);
        // The sign picks a half of the table by arithmetic: a branch on it
        // would go either way at random for values around 0.
        std::int32_t k = starts_[index + (bits >> 63) * stretches_];
        // A stretch of the scales in use holds one edge at most: that step
        // is taken without a branch, whose way would depend on each value.
        k += edges_[static_cast<std::size_t>(k) + 1] <= x ? 1 : 0;
        if (steps_ > 1) [[unlikely]]
            while (edges_[static_cast<std::size_t>(k) + 1] <= x)
                ++k;
        return k;
    }

    double top() const { return top_; }
    double width() const { return width_; }
    const std::array<double, 1025>& edges() const { return edges_; }
    // The most edges above its first channel that a stretch of |x| may hold
    // (at least the true number): beyond one, values are stepped over them
    // one by one.
    std::int32_t steps() const { return steps_; }

    // "channel = 1024 x logicle(value; T=<range>, W=<W>, M=4.5)", W with
    // four decimals.
    std::string ruleText(const std::string& rangeText) const;

private:
    static constexpr int kFractionBits = 52 - 8;
    static constexpr std::uint64_t kMagnitudeMask = ~(std::uint64_t{1} << 63);

    // The largest k, 0 to 1023, with e_k <= x, or 0; for x from e_0 to e_1024.
    std::int32_t search(double x) const;
    // The same for |x| below the first stretch.
    std::int32_t nearZero(double x) const {
        return zeroChannel_ - (x < edges_[static_cast<std::size_t>(zeroChannel_)] ? 1 : 0);
    }

    double top_;
    double width_;
    std::array<double, 1025> edges_{};
    // For each stretch of |x| from keyLow_ on: a channel at or below that of
    // every x of the stretch, for x above 0, then for x below 0.
    std::uint64_t keyLow_ = 0;
    std::int32_t zeroChannel_ = 0;
    std::uint64_t stretches_ = 0;
    std::vector<std::int16_t> starts_;
    // The most edges a stretch holds above its channel, or more.
    std::int32_t steps_ = 0;
};

// (10000 x B(v / 1024)) / T: a mean, mode or median v in channels.
double logicleStatistic(double v, double top, double width);

// The scale's constants for a top and a width (M = 4.5, A = 0).
Logicle logicleOf(double top, double width);

} // namespace orv::fcs
