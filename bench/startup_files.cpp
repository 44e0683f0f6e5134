// Writes what bench/startup.sh times into the folder given: a 20,000-event
// FCS file and two replay scripts, one empty and one that opens the file and
// draws a scatter plot and a histogram plot.

#include "support/fcs_writer.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: startup_files FOLDER\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    orv::test::FcsFile file;
    file.events = orv::test::sampleEvents(20000, 5, 1024);
    const std::string events = (dir / "events.fcs").string();
    orv::test::writeFcs(events, file);

    std::ofstream(dir / "empty.script");
    std::ofstream(dir / "plots.script") << "open " << events << "\n"
                                        << "click Button1\n"
                                        << "answer 1\nanswer 2\nclick Button4\n"
                                        << "answer 3\nclick Button5\n";
    return 0;
}
