#include "sample/logicle_channels.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orv::fcs {

Logicle logicleOf(double top, double width) { return Logicle(LogicleParameters{top, width, kLogicleDecades, 0}); }

double logicleWidth(double top, std::vector<double>& negatives) {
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
    // Stretches of |x| from 1/16 to twice the larger end of the scale.
    const double largest = std::max(-edges_.front(), edges_.back());
    keyLow_ = std::bit_cast<std::uint64_t>(0.0625) >> kFractionBits;
    const std::uint64_t keyHigh = (std::bit_cast<std::uint64_t>(largest * 2) >> kFractionBits) + 1;
    stretches_ = keyHigh > keyLow_ ? keyHigh - keyLow_ : 0;
    above_.resize(stretches_);
    below_.resize(stretches_);
    const auto channelAt = [this](double x) {
        if (x < edges_.front())
            return std::int16_t{0};
        if (x >= edges_.back())
            return std::int16_t{1023};
        return static_cast<std::int16_t>(search(x));
    };
    for (std::uint64_t i = 0; i < stretches_; ++i) {
        const double low = std::bit_cast<double>((keyLow_ + i) << kFractionBits);
        const double high = std::bit_cast<double>((keyLow_ + i + 1) << kFractionBits);
        // x above 0 lies at or above the stretch's low end; x below 0 above
        // minus its high end.
        above_[i] = channelAt(low);
        below_[i] = channelAt(-high);
    }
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
