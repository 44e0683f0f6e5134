#include "sample/log_scale.h"

#include <array>
#include <cmath>
#include <limits>

namespace orv::fcs {

namespace {

constexpr int kBuckets = 1024;

struct Table {
    std::array<double, kBuckets> points{};
    std::array<double, kBuckets> rises{};

    Table() {
        std::array<long double, kBuckets + 1> exact{};
        for (int k = 0; k <= kBuckets; ++k)
            exact[static_cast<std::size_t>(k)] = 256.0L * std::log10(1.0L + static_cast<long double>(k) / kBuckets);
        for (std::size_t k = 0; k < kBuckets; ++k) {
            points[k] = static_cast<double>(exact[k]);
            rises[k] = static_cast<double>(exact[k + 1] - exact[k]);
        }
    }
};

const Table& table() {
    static const Table shared;
    return shared;
}

} // namespace

std::int32_t logScaleChannel(double x, double range) {
    if (std::isnan(x))
        return -1;
    if (x <= 0)
        return 0;
    const double channel = 1024.0 + 256.0 * std::log10(x / range);
    if (channel < 0)
        return 0;
    if (!(channel < 2147483647.0))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::floor(channel));
}

LogScale::LogScale(double range)
    : range_(range), offset_(static_cast<double>(1024.0L - 256.0L * std::log10(static_cast<long double>(range)))),
      points_(table().points.data()), rises_(table().rises.data()) {}

} // namespace orv::fcs
