#include "sample/logicle_channels.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orv::fcs {

Logicle logicleOf(double top, double width) { return Logicle(LogicleParameters{top, width, kLogicleDecades, 0}); }

double logicleWidth(double top, std::span<double> negatives) {
    const auto at = negatives.begin() + static_cast<std::ptrdiff_t>(negatives.size() / 20);
    std::nth_element(negatives.begin(), at, negatives.end());
    const double q = top / -*at;
    const double w = (kLogicleDecades - std::log10(q)) / 2;
    // A subnormal r gives q = +infinity and W = -infinity: the narrowest.
    return std::clamp(w, 0.5, 2.0);
}

LogicleChannels::LogicleChannels(double top, double width) : top_(top), width_(width) {
    const Logicle scale = logicleOf(top, width);
    for (std::size_t k = 0; k < edges_.size(); ++k)
        edges_[k] = scale.biexponential(static_cast<double>(k) / 1024);
    // Stretches of |x| to twice the larger end of the scale, from a power
    // of two at or below e_(z+1) and -e_(z-1), z being the channel of 0:
    // an x of smaller magnitude then lies in z, or in z - 1 when below e_z.
    // Compensated values near 0 are common, and this takes them without a
    // search; it also keeps the table small, some twenty octaves.
    zeroChannel_ = search(0.0);
    const auto z = static_cast<std::size_t>(zeroChannel_);
    double nearest = edges_[z + 1];
    if (z > 0)
        nearest = std::min(nearest, -edges_[z - 1]);
    const double largest = std::max(-edges_.front(), edges_.back());
    // The exponent of `nearest` alone: a power of two at or below it.
    keyLow_ = (std::bit_cast<std::uint64_t>(nearest) >> 52) << (52 - kFractionBits);
    const std::uint64_t keyHigh = (std::bit_cast<std::uint64_t>(largest * 2) >> kFractionBits) + 1;
    stretches_ = keyHigh > keyLow_ ? keyHigh - keyLow_ : 0;
    starts_.resize(2 * stretches_);
    // The largest k, 0 to 1023, with e_k <= x, for x taken in increasing
    // order: one walk over the edges for all the stretches.
    std::int32_t k = 0;
    const auto channelAt = [this, &k](double x) {
        while (k < 1023 && edges_[static_cast<std::size_t>(k) + 1] <= x)
            ++k;
        return k;
    };
    // x below 0 lies above minus its stretch's high end: the stretches from
    // the largest magnitude down give increasing x. Each reaches no channel
    // beyond the first of the next one walked (the stretch of smaller
    // magnitude), the last none beyond 0's channel.
    std::int32_t previous = 0;
    for (std::uint64_t i = stretches_; i-- > 0;) {
        const std::int32_t first = channelAt(-std::bit_cast<double>((keyLow_ + i + 1) << kFractionBits));
        if (i + 1 < stretches_)
            steps_ = std::max(steps_, first - previous);
        starts_[stretches_ + i] = static_cast<std::int16_t>(first);
        previous = first;
    }
    if (stretches_ > 0)
        steps_ = std::max(steps_, zeroChannel_ - previous);
    // x above 0 lies at or above its stretch's low end. Each reaches no
    // channel beyond the next one's first, the last none beyond 1023.
    for (std::uint64_t i = 0; i < stretches_; ++i) {
        const std::int32_t first = channelAt(std::bit_cast<double>((keyLow_ + i) << kFractionBits));
        if (i > 0)
            steps_ = std::max(steps_, first - previous);
        starts_[i] = static_cast<std::int16_t>(first);
        previous = first;
    }
    if (stretches_ > 0)
        steps_ = std::max(steps_, 1023 - previous);
}

std::int32_t LogicleChannels::search(double x) const {
    // The first edge above x, less one.
    const auto above = std::upper_bound(edges_.begin(), edges_.end(), x);
    return std::max<std::int32_t>(static_cast<std::int32_t>(above - edges_.begin()) - 1, 0);
}

std::string LogicleChannels::ruleText(const std::string& rangeText) const {
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, width_, std::chars_format::fixed, 4).ptr;
    return "channel = 1024 x logicle(value; T=" + rangeText + ", W=" + std::string(digits, end) + ", M=4.5)";
}

double logicleStatistic(double v, double top, double width) {
    const double value = logicleOf(top, width).biexponential(v / 1024);
    return (10000 * value) / top;
}

} // namespace orv::fcs
