/*
 * Runs statsProgram against in-memory streams, keeping its output and error text apart.
 */
#include "support/stats_run.h"

#include <sstream>

namespace orv::test {

StatsOutcome stats(const std::vector<std::string>& arguments, StatsTerminals terminals) {
    std::ostringstream out;
    std::ostringstream err;
    // Must finish before the streams are read below.
    const int status = statsProgram(arguments, out, err, terminals);
    return {status, out.str(), err.str()};
}

} // namespace orv::test
