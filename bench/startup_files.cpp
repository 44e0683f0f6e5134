// Writes what bench/startup.sh times into the folder given: a 20,000-event
// FCS file and two replay scripts, one empty and one that opens the file and
// draws a scatter plot and a histogram plot; and a large multicolour file of
// today's instruments (24 parameters of floats, 16 of them in a spillover
// matrix, 100,000 events) with a script that draws the same two plots of it.

#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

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

    orv::test::StandardFcs colours;
    colours.dataType = 'F';
    colours.byteOrder = "4,3,2,1";
    constexpr int kParameters = 24;
    colours.parameters = std::vector<orv::test::StandardParameter>(kParameters, {"32", "262144", ""});
    for (const auto& event : orv::test::sampleEvents(100000, kParameters, 1 << 18, 7)) {
        std::vector<double> values;
        for (const std::int64_t v : event)
            values.push_back(static_cast<double>(v) - 2000.0);
        colours.reals.push_back(std::move(values));
    }
    std::string spill = "16";
    for (int p = 1; p <= kParameters; ++p) {
        const std::string name = p == 1 ? "FSC-A" : p == 2 ? "SSC-A" : "FL" + std::to_string(p - 2) + "-A";
        colours.keywords.emplace_back("$P" + std::to_string(p) + "N", name);
        if (p >= 5 && p <= 20)
            spill += "," + name;
    }
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            spill += i == j ? ",1" : i + 1 == j ? ",0.12" : j + 1 == i ? ",0.03" : ",0.001";
    colours.keywords.emplace_back("$SPILLOVER", spill);
    const std::string multicolour = (dir / "multicolour.fcs").string();
    orv::test::writeStandardFcs(multicolour, colours);
    std::ofstream(dir / "multicolour.script") << "open " << multicolour << "\n"
                                              << "click Button1\n"
                                              << "answer 1\nanswer 2\nclick Button4\n"
                                              << "answer 7\nclick Button5\n";
    return 0;
}
