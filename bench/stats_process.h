#pragma once

// orvalent-stats run as a process of its own, as a task of an array runs it,
// for the benchmarks that time whole processes. ORVALENT_STATS_PROGRAM names
// the program.

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace orv::bench {

// Starts the program with these arguments (spawned, without a copy of
// this process); gives posix_spawn's error, 0 when `child` runs.
inline int spawnStatsProcess(const std::vector<std::string>& arguments, pid_t& child) {
    std::string program = ORVALENT_STATS_PROGRAM;
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv = {program.data()};
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
}

// False when it did not end with status 0.
inline bool runStatsProcess(const std::vector<std::string>& arguments) {
    pid_t child = 0;
    if (spawnStatsProcess(arguments, child) != 0)
        return false;
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace orv::bench
