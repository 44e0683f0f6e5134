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
#include <cstdint>
#include <string>
#include <vector>

namespace orv::fcs {

constexpr double kLogicleDecades = 4.5;

// W for a load of top T whose finite values below 0 are `negatives` (at
// least one; reordered): r is the one at index floor(n / 20) in ascending
// order, W = (4.5 - log10(T / -r)) / 2, kept within 0.5 to 2.
double logicleWidth(double top, std::vector<double>& negatives);

class LogicleChannels {
public:
    LogicleChannels(double top, double width);

    // Not-a-number gives -1; below e_0 (minus infinity too) 0; at or above
    // e_1024 (plus infinity too) 1024, outside the channels; otherwise the
    // largest k, 0 to 1023, with e_k <= x.
    std::int32_t operator()(double x) const;

    double top() const { return top_; }
    double width() const { return width_; }
    const std::array<double, 1025>& edges() const { return edges_; }

    // "channel = 1024 x logicle(value; T=<range>, W=<W>, M=4.5)", W with
    // four decimals.
    std::string ruleText(const std::string& rangeText) const;

private:
    double top_;
    double width_;
    std::array<double, 1025> edges_{};
};

// (10000 x B(v / 1024)) / T: a mean, mode or median v in channels.
double logicleStatistic(double v, double top, double width);

// The scale's constants for a top and a width (M = 4.5, A = 0).
Logicle logicleOf(double top, double width);

} // namespace orv::fcs
