// orvalent-stats: the gated histogram statistics of many files as CSV rows.

#include "app/stats.h"
#include "base/error_box.h"
#include "base/run_error.h"

#include <iostream>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    try {
        const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        return orv::statsProgram(arguments, std::cout, std::cerr,
                                 {::isatty(STDOUT_FILENO) == 1, ::isatty(STDERR_FILENO) == 1});
    } catch (const std::bad_alloc&) {
        // The program catches this everywhere it allocates by the input's
        // measure; this is for the little it allocates before that.
        std::cerr << orv::kStatsProgram << ": " << orv::errorBoxText(orv::outOfMemory().message()) << '\n'
                  << std::flush;
        return 1;
    }
}
