#pragma once

#include "base/run_error.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace orv {

constexpr int kMaxParameters = 20;
constexpr int kMaxEvents = 32000;
constexpr int kGridSize = 1024;

// A parameter number the operator typed must name a column of the event
// matrix. Raises "Parameter N is out of range (1 to 20)" otherwise, before the
// caller has drawn, counted or changed anything.
inline void checkParameter(std::int32_t p) {
    if (p < 1 || p > kMaxParameters)
        raiseParameterOutOfRange(p);
}

// How many events of the matrix, and how many channels of the density grid
// or a histogram, a computation takes for a count it was given. A reading
// leaves at most 32000 events and 0, 256 or 1024 channels, so for a loaded
// sample these change nothing; they decide for counts a caller passes in
// (makeHist takes both as arguments, and a negative event count from a file
// scans nothing), and they keep every loop inside the arrays.
inline std::int32_t eventsInMatrix(std::int32_t count) { return std::clamp(count, 0, kMaxEvents); }
inline std::int32_t channelsInGrid(std::int32_t channels) { return std::clamp(channels, 0, kGridSize); }

// The counts of the last scatter plot, a cell for each pair of channels
// below 1024: row = the plot's second parameter's channel, column = its
// first's. A plot rewrites the block of cells its sample's channels span
// and adds to the cells beyond it, which keep what earlier plots left.
//
// A plot over all 1024 channels leaves nothing of the grid before it, so it
// keeps only its filled cells, row by row (`list()`), and the 4 MB of cells
// are written only when something needs them whole: a plot over fewer
// channels, or a caller of rows() or cell(). The grid reads the same either
// way. Zero at creation, like the rest of the store.
class DensityGrid {
public:
    // Where a plot over all channels leaves its filled cells: those of row r
    // are entries[rowStart[r] .. rowStart[r] + filled[r] - 1], in ascending
    // columns, each count << kColumnBits | column (a count is at most
    // kMaxEvents). A plot may use it as its own working space.
    struct FilledList {
        static constexpr std::int32_t kColumnBits = 10;
        std::int32_t entries[kMaxEvents];
        std::int32_t rowStart[kGridSize + 1];
        std::int32_t filled[kGridSize];
    };

    std::int32_t at(std::int32_t row, std::int32_t column) const {
        if (!listed_)
            return cells_[row][column];
        const std::int32_t end = list_.rowStart[row] + list_.filled[row];
        for (std::int32_t i = list_.rowStart[row]; i < end; ++i)
            if ((list_.entries[i] & (kGridSize - 1)) == column)
                return list_.entries[i] >> FilledList::kColumnBits;
        return 0;
    }

    // Every cell, written out first if the grid is only listed.
    std::int32_t (&rows())[kGridSize][kGridSize] {
        if (listed_)
            writeOut();
        return cells_;
    }
    std::int32_t& cell(std::int32_t row, std::int32_t column) { return rows()[row][column]; }

    // The list a plot over all channels fills, and the mark that it holds
    // the whole grid from then on.
    FilledList& list() { return list_; }
    void setListed() { listed_ = true; }

private:
    void writeOut() {
        for (std::int32_t r = 0; r < kGridSize; ++r) {
            std::int32_t* row = cells_[r];
            std::fill_n(row, kGridSize, 0);
            const std::int32_t end = list_.rowStart[r] + list_.filled[r];
            for (std::int32_t i = list_.rowStart[r]; i < end; ++i)
                row[list_.entries[i] & (kGridSize - 1)] = list_.entries[i] >> FilledList::kColumnBits;
        }
        listed_ = false;
    }

    std::int32_t cells_[kGridSize][kGridSize];
    bool listed_ = false;
    FilledList list_;
};

struct TRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// The whole analysis state: what the file read last said about itself, its
// events, the density grid of the last scatter plot and the gate. One store
// lives inside the window for the whole run (it is about 6.6 MiB, so the owner
// puts it on the heap once); loading overwrites fields in place and clears
// nothing, so a field a new file does not set keeps what an earlier file left.
// The files of the two reading passes are local to each pass.
//
// Every field is zero at creation but the scatter pair. The arrays of events
// and of the grid, nearly all of the store, have no initialiser of their own:
// create a store value-initialised (TSampleStore{},
// std::make_unique<TSampleStore>()), which zeroes them, or default-initialised
// on memory that is zero already, as the window does to leave fresh zero pages
// unwritten.
struct TSampleStore {
    // The order of the fields follows the 2 MB pages of a store made on
    // fresh pages (the window's): the grid's cells fill the first two; its
    // list of filled cells, the small fields and the first 15 parameters'
    // events the third. A session whose plots span all channels on a file
    // of up to 15 parameters touches that one page of the store.
    DensityGrid densityGrid;
    std::int32_t textStart = 0;
    std::int32_t textEnd = 0;
    std::int32_t dataStart = 0;
    std::int32_t dataEnd = 0;
    std::int32_t analysisStart = 0;
    std::int32_t analysisEnd = 0;
    std::string textSegment;
    bool fileSelected = false;
    std::int32_t eventCount = 0;
    bool modeNotList = false;
    std::int32_t assumedParameterCount = 0;
    std::int32_t bytesPerValue = 0;
    std::int32_t parameterCount = 0;
    std::int32_t channelCount = 0;
    // The parameters (from 1) in the roles of forward and side scatter: the
    // first picture draws them and the histogram's gate tests them. They
    // belong to the events held: every load sets them, 1 and 2 unless the
    // file names its scatter signals elsewhere.
    std::int32_t forwardScatter = 1;
    std::int32_t sideScatter = 2;
    // Parameters of the load shown on a logicle scale: its top T and width
    // W; a top of 0 for every other parameter. Set by every load.
    double logicleTop[kMaxParameters]{};
    double logicleWidth[kMaxParameters]{};
    std::int32_t gateX1 = 0;
    std::int32_t gateY1 = 0;
    TRect focusRect;
    std::int32_t gateX2 = 0;
    std::int32_t gateY2 = 0;
    bool dragging = false;
    // events[p - 1][e - 1]: parameter by parameter, all events of one
    // parameter adjacent.
    std::int32_t events[kMaxParameters][kMaxEvents];
};

} // namespace orv
