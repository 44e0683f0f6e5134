#pragma once

#include "sample/sample_store.h"

#include <array>
#include <cstdint>

namespace orv {

// Entry v counts the events whose value is the channel v.
using THistogram = std::array<std::int32_t, kGridSize>;

// The gated histogram of parameter p over events 1..count (gate tested on
// the store's forward and side scatter), smoothed once in place over channels 1..channels - 2.
// Raises "Parameter N is out of range (1 to 20)" for p outside 1..20.
void makeHist(THistogram& hist, const TSampleStore& store, std::int32_t p, std::int32_t count,
              std::int32_t channels);

struct HistStats {
    double mean = 0;
    double mode = 0;
    double median = 0;
    std::int32_t total = 0;
};

// How the statistics of a histogram in channels become values: four decades
// over the channels, or the logicle scale of top T and width W its load
// chose (a top of 0: none).
struct ValueScale {
    double logicleTop = 0;
    double logicleWidth = 0;
};

// The scale of parameter p (from 1) in the store's load.
ValueScale valueScaleOf(const TSampleStore& store, std::int32_t p);

// Total, mean, median and mode over channels 0..channels - 1, mapped onto four
// decades (or `scale`'s logicle) unless modeNotList. Raises "Invalid floating
// point operation" when the total is 0.
HistStats histStats(const THistogram& hist, std::int32_t channels, bool modeNotList, const ValueScale& scale = {});

// The same histogram for a sample measured in parts: raw counts of any size
// are added part by part, then smoothed and measured once. Counts, the
// smoothing sums, the total, the products of channel and count and the
// median's running count are all 64-bit, so no count wraps however many
// events a sample has.
using THistogram64 = std::array<std::int64_t, kGridSize>;

// Adds the gated raw counts of parameter p over events 1..count of the
// loaded events to hist, exactly as makeHist counts them (no smoothing).
// Raises "Parameter N is out of range (1 to 20)" for p outside 1..20.
void addGatedCounts(THistogram64& hist, const TSampleStore& store, std::int32_t p, std::int32_t count);

// makeHist's one smoothing sweep over channels 1..channels - 2.
void smoothHist(THistogram64& hist, std::int32_t channels);

struct HistStats64 {
    double mean = 0;
    double mode = 0;
    double median = 0;
    std::int64_t total = 0;
};

// histStats on 64-bit counts: the same steps and the same error.
HistStats64 histStats(const THistogram64& hist, std::int32_t channels, bool modeNotList,
                      const ValueScale& scale = {});

} // namespace orv
