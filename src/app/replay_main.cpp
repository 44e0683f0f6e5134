// orvalent-replay: runs an operator script against the window logic without a
// display and reports what the operator would have seen.

#include "app/replay.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    const orv::ReplayCommandLine line = orv::parseReplayCommandLine(argc, argv);
    switch (line.action) {
    case orv::ReplayCommandLine::Action::Help:
        std::cout << orv::replayHelp();
        return 0;
    case orv::ReplayCommandLine::Action::Version:
        std::cout << orv::replayVersion();
        return 0;
    case orv::ReplayCommandLine::Action::Fail:
        std::cerr << orv::replayUsage();
        return 2;
    case orv::ReplayCommandLine::Action::Run:
        break;
    }
    std::ifstream in(line.scriptPath, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read the script " << line.scriptPath << '\n';
        return 2;
    }
    std::ostringstream script;
    script << in.rdbuf();
    return orv::runReplay(script.str(), std::cout, std::cerr, line.options);
}
