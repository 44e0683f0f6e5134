#include "gating/histogram.h"

#include "base/real_math.h"
#include "base/wrap32.h"
#include "gating/gate.h"
#include "sample/logicle_channels.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace orv {

namespace {

// ln 10 to the full precision of the extended format, so that the decade
// mapping does not lose digits to a rounded constant.
constexpr Real kLn10 = 2.302585092994045684017991454684364208L;

// Four decades over the channel range: channel C / 4 maps to 10, C / 2 to 100.
double decadeScale(double channel, std::int32_t channels) {
    const Real quarter = divide(static_cast<Real>(channels), 4.0L);
    return toDouble(checkReal(std::exp(divide(kLn10 * static_cast<Real>(channel), quarter))));
}

// Round(sum / 4), half to even, in integers: a quarter of a sum this small
// is exact as a real too, so this is the same number the real division and
// Round give, at a fraction of their cost on every channel of every file.
std::int64_t roundQuarter64(std::int64_t sum) {
    std::int64_t quotient = sum >> 2; // toward minus infinity
    const std::int64_t remainder = sum & 3;
    if (remainder > 2 || (remainder == 2 && (quotient & 1) != 0))
        ++quotient;
    return quotient;
}

// The same for a histogram of 32-bit counts, whose entries must stay in 32
// bits.
std::int32_t roundQuarter(std::int64_t sum) {
    const std::int64_t quotient = roundQuarter64(sum);
    if (quotient < INT32_MIN || quotient > INT32_MAX)
        raiseInvalidFloatOp();
    return static_cast<std::int32_t>(quotient);
}

// The lowest channel of the largest count: among equal counts the first wins.
template <class Counts> std::int32_t modeChannel(const Counts& hist, std::int32_t channels) {
    std::int32_t best = 0;
    for (std::int32_t i = 0; i < channels; ++i)
        if (hist[static_cast<std::size_t>(i)] > hist[static_cast<std::size_t>(best)])
            best = i;
    return best;
}

// Mean, mode and median on four decades, unless the file's mode is not list
// mode.
template <class Stats> void toDecades(Stats& stats, std::int32_t channels, bool modeNotList, const ValueScale& scale) {
    if (modeNotList)
        return;
    if (scale.logicleTop > 0) {
        stats.mean = fcs::logicleStatistic(stats.mean, scale.logicleTop, scale.logicleWidth);
        stats.mode = fcs::logicleStatistic(stats.mode, scale.logicleTop, scale.logicleWidth);
        stats.median = fcs::logicleStatistic(stats.median, scale.logicleTop, scale.logicleWidth);
        return;
    }
    stats.mean = decadeScale(stats.mean, channels);
    stats.mode = decadeScale(stats.mode, channels);
    stats.median = decadeScale(stats.median, channels);
}

// A pair field's column; any number outside the matrix (only a store filled
// by hand can hold one) falls back to the parameter of that role.
std::size_t scatterColumn(std::int32_t p, std::int32_t fallback) {
    return static_cast<std::size_t>((p >= 1 && p <= kMaxParameters ? p : fallback) - 1);
}

// The gated counting both histograms share: every event inside the gate
// adds one to the entry of its value of p.
template <class Counts> void addCounts(Counts& hist, const TSampleStore& store, std::int32_t p, std::int32_t count) {
    const std::int32_t events = eventsInMatrix(count);
    const auto& values = store.events[p - 1];
    // The gate was drawn on forward against side scatter, wherever the file
    // keeps them.
    const auto& forward = store.events[scatterColumn(store.forwardScatter, 1)];
    const auto& side = store.events[scatterColumn(store.sideScatter, 2)];
    for (std::int32_t e = 0; e < events; ++e) {
        if (!inGate1(store, forward[e], side[e]))
            continue;
        // A gate dragged past the picture's edge can admit values without a
        // histogram entry; they are not counted.
        const std::int32_t v = values[e];
        if (v < 0 || v >= kGridSize)
            continue;
        ++hist[static_cast<std::size_t>(v)];
    }
}

} // namespace

void makeHist(THistogram& hist, const TSampleStore& store, std::int32_t p, std::int32_t count,
              std::int32_t channels) {
    // A parameter number without a column in the event matrix is refused
    // before the histogram is touched.
    checkParameter(p);

    hist.fill(0);
    addCounts(hist, store, p, count);

    // One sweep, left to right, in place: each step sees its left neighbour
    // already smoothed and its right neighbour still raw, so the smoothed
    // counts need not keep the raw total. The sum stays integral and only the
    // quarter is rounded, half to even.
    const std::int32_t last = channelsInGrid(channels) - 2;
    const auto at = [&hist](std::int32_t i) {
        return static_cast<std::int64_t>(hist[static_cast<std::size_t>(i)]);
    };
    for (std::int32_t k = 1; k <= last; ++k) {
        const std::int64_t sum = at(k - 1) + 2 * at(k) + at(k + 1);
        hist[static_cast<std::size_t>(k)] = roundQuarter(sum);
    }
}

void addGatedCounts(THistogram64& hist, const TSampleStore& store, std::int32_t p, std::int32_t count) {
    checkParameter(p);
    addCounts(hist, store, p, count);
}

ValueScale valueScaleOf(const TSampleStore& store, std::int32_t p) {
    if (p < 1 || p > kMaxParameters)
        return {};
    const auto k = static_cast<std::size_t>(p - 1);
    return {store.logicleTop[k], store.logicleWidth[k]};
}

void smoothHist(THistogram64& hist, std::int32_t channels) {
    const std::int32_t last = channelsInGrid(channels) - 2;
    for (std::int32_t k = 1; k <= last; ++k) {
        const auto i = static_cast<std::size_t>(k);
        hist[i] = roundQuarter64(hist[i - 1] + 2 * hist[i] + hist[i + 1]);
    }
}

HistStats histStats(const THistogram& hist, std::int32_t channels, bool modeNotList, const ValueScale& scale) {
    const std::int32_t c = channelsInGrid(channels);
    const auto n = [&hist](std::int32_t i) { return hist[static_cast<std::size_t>(i)]; };
    HistStats stats;

    for (std::int32_t i = 0; i < c; ++i)
        stats.total = wrapAdd(stats.total, n(i));

    // The sum is held as a real, but each term is a 32-bit integer and there
    // are at most 1024 of them, so every partial sum is a whole number far
    // inside a double's exact range: adding them as integers gives it
    // exactly.
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < c; ++i)
        sum += wrapMul(i, n(i));
    // With nothing counted this is 0 / 0, and the error ends the statistics
    // here: no median or mode is worth reporting for an empty histogram.
    stats.mean = toDouble(divide(static_cast<Real>(static_cast<double>(sum)), static_cast<Real>(stats.total)));

    // "Reaches", not "exceeds": with an even split between two channels the
    // lower one is the median. Running count >= total / 2, doubled so that it
    // stays in integers.
    const std::int64_t total = stats.total;
    std::int32_t running = 0;
    for (std::int32_t i = 0; i < c; ++i) {
        running = wrapAdd(running, n(i));
        if (2 * static_cast<std::int64_t>(running) >= total) {
            stats.median = i;
            break;
        }
    }

    stats.mode = modeChannel(hist, c);
    toDecades(stats, c, modeNotList, scale);
    return stats;
}

HistStats64 histStats(const THistogram64& hist, std::int32_t channels, bool modeNotList, const ValueScale& scale) {
    const std::int32_t c = channelsInGrid(channels);
    const auto n = [&hist](std::int32_t i) { return hist[static_cast<std::size_t>(i)]; };
    HistStats64 stats;

    for (std::int32_t i = 0; i < c; ++i)
        stats.total += n(i);

    // Every partial sum of channel times count is a whole number far inside
    // a double's exact range, so it is the double sum the steps describe.
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < c; ++i)
        sum += i * n(i);
    stats.mean = toDouble(divide(static_cast<Real>(static_cast<double>(sum)), static_cast<Real>(stats.total)));

    std::int64_t running = 0;
    for (std::int32_t i = 0; i < c; ++i) {
        running += n(i);
        if (2 * running >= stats.total) {
            stats.median = i;
            break;
        }
    }

    stats.mode = modeChannel(hist, c);
    toDecades(stats, c, modeNotList, scale);
    return stats;
}

} // namespace orv
