// orvalent-replay: runs an operator script against the window logic without a
// display and reports what the operator would have seen.

#include "app/replay.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    std::string scriptPath;
    orv::ReplayOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--log" || arg == "--picture") && i + 1 < argc) {
            (arg == "--log" ? options.logPath : options.picturePath) = argv[++i];
        } else if (scriptPath.empty() && !arg.empty() && arg.front() != '-') {
            scriptPath = arg;
        } else {
            scriptPath.clear();
            break;
        }
    }
    if (scriptPath.empty()) {
        std::cerr << "usage: orvalent-replay SCRIPT [--log FILE] [--picture FILE]\n";
        return 2;
    }
    std::ifstream in(scriptPath, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read the script " << scriptPath << '\n';
        return 2;
    }
    std::ostringstream script;
    script << in.rdbuf();
    return orv::runReplay(script.str(), std::cout, std::cerr, options);
}
