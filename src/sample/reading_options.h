#pragma once

namespace orv {

// How the operator asked for files to be read, handed down from the command
// line to every reading (the window's, the series run's, orvalent-stats').
struct ReadingOptions {
    // Apply the spillover matrix a multicolour file carries; off, such a
    // file is read with its raw values and says so in the log.
    bool compensate = true;
};

} // namespace orv
