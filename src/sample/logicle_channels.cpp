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
}

std::int32_t LogicleChannels::operator()(double x) const {
    if (std::isnan(x))
        return -1;
    if (x < edges_.front())
        return 0;
    if (x >= edges_.back())
        return 1024;
    // The first edge above x, less one.
    const auto above = std::upper_bound(edges_.begin(), edges_.end(), x);
    return static_cast<std::int32_t>(above - edges_.begin()) - 1;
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
