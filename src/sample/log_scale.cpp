#include "sample/log_scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

namespace orv::fcs {

namespace {

constexpr int kBuckets = 2048;
// Below R / 2^15 every channel is 0; at 4 R it is about 1178.
constexpr int kOctavesBelow = 15;
constexpr int kOctavesAbove = 2;
// Room for the rounding of the stretch ends and the library's error.
constexpr double kTableMargin = 0x1p-20;

struct Points {
    std::array<double, kBuckets> points{};
    std::array<double, kBuckets> rises{};

    // In double: within 1e-13 of the true values, far inside the margins
    // below, and at a third of the cost of the 80-bit log10, which a short
    // session would notice.
    Points() {
        std::array<double, kBuckets + 1> near{};
        for (int k = 0; k <= kBuckets; ++k)
            near[static_cast<std::size_t>(k)] = 256.0 * std::log10(1.0 + static_cast<double>(k) / kBuckets);
        for (std::size_t k = 0; k < kBuckets; ++k) {
            points[k] = near[k];
            rises[k] = near[k + 1] - near[k];
        }
    }
};

const Points& shared() {
    static const Points points;
    return points;
}

using Table = std::vector<std::int16_t>;

// floor(t) for the moderate t of a table (|t| below 2^31); std::floor is a
// library call on this target. In 32 bits the table's loop runs on vectors.
std::int32_t floorOf(double t) {
    const auto whole = static_cast<std::int32_t>(t);
    return static_cast<double>(whole) > t ? whole - 1 : whole;
}

// The table of the ranges whose mantissa is m: t = offset + 256 log10(2) d
// + 256 log10(x's mantissa), d the octaves of x above R's.
std::shared_ptr<const Table> buildTable(double mantissa, double step) {
    auto table = std::make_shared<Table>(static_cast<std::size_t>(kOctavesBelow + 1 + kOctavesAbove) * kBuckets);
    const auto offset = static_cast<double>(1024.0L - 256.0L * std::log10(static_cast<long double>(mantissa)));
    const Points& p = shared();
    std::size_t at = 0;
    for (int octave = -kOctavesBelow; octave <= kOctavesAbove; ++octave) {
        const double base = offset + octave * step;
        for (std::size_t k = 0; k < kBuckets; ++k, ++at) {
            const std::int32_t low = floorOf(base + p.points[k] - kTableMargin);
            const std::int32_t high = floorOf(base + (p.points[k] + p.rises[k]) + kTableMargin);
            (*table)[at] = low != high ? std::int16_t{-1} : static_cast<std::int16_t>(std::max(low, 0));
        }
    }
    return table;
}

// Built once for each mantissa a file brings; most ranges are powers of two
// and share one.
std::shared_ptr<const Table> tableFor(double mantissa, double step) {
    static std::mutex guard;
    static std::map<double, std::shared_ptr<const Table>> tables;
    constexpr std::size_t kKept = 64;
    const std::lock_guard<std::mutex> lock(guard);
    if (const auto found = tables.find(mantissa); found != tables.end())
        return found->second;
    std::shared_ptr<const Table> table = buildTable(mantissa, step);
    if (tables.size() < kKept)
        tables.emplace(mantissa, table);
    return table;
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
    : range_(range), offset_(0), points_(shared().points.data()), rises_(shared().rises.data()) {
    if (!(range >= 1) || std::isinf(range))
        return;
    offset_ = static_cast<double>(1024.0L - 256.0L * std::log10(static_cast<long double>(range)));
    // The stretches run from kOctavesBelow octaves under R's to kOctavesAbove
    // over it, as far as normal doubles reach.
    const auto rangeField = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(range) >> kMantissaBits);
    if (rangeField - kOctavesBelow < 1 || rangeField + kOctavesAbove > static_cast<std::int64_t>(kInfinityField) - 1)
        return;
    const double mantissa = std::bit_cast<double>((std::bit_cast<std::uint64_t>(range) & kMantissaMask) |
                                                  (std::uint64_t{kBias} << kMantissaBits));
    shared_ = tableFor(mantissa, kStep);
    table_ = shared_->data();
    tableSize_ = shared_->size();
    keyLow_ = static_cast<std::uint64_t>(rangeField - kOctavesBelow) << kBucketBits;
}

} // namespace orv::fcs
