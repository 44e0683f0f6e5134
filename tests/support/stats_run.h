#pragma once

#include "app/stats.h"

#include <string>
#include <vector>

namespace orv::test {

// What orvalent-stats gave for a command line, run in this process.
struct StatsOutcome {
    int status = 0;
    std::string out;
    std::string err;
};

StatsOutcome stats(const std::vector<std::string>& arguments, StatsTerminals terminals = {});

} // namespace orv::test
