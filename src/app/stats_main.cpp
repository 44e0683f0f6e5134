// orvalent-stats: the gated histogram statistics of many files as CSV rows.

#include "app/stats.h"

#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return orv::statsProgram(arguments, std::cout, std::cerr,
                             {::isatty(STDOUT_FILENO) == 1, ::isatty(STDERR_FILENO) == 1});
}
