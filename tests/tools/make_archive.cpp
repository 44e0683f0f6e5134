// Writes a small archive of the files a facility keeps, for checking
// orvalent-stats over a file list end to end (the Slurm example's check):
//   orvalent_make_archive DIR   ->   files in DIR, their names on stdout
//
// The mix is chosen to catch rows that depend on more than their own file:
// files of both readings, a file without "$MODE" right after one that is
// not in list mode, files of one parameter, a file of more events than the
// store holds, side scatter under the names different makers give it, a
// file that is no FCS file, names with blanks. The same bytes every time.

#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::vector<std::uint64_t>> integers(int events, int parameters, int range, std::uint32_t seed) {
    std::vector<std::vector<std::uint64_t>> out;
    for (const auto& event : orv::test::sampleEvents(events, parameters, range, seed)) {
        out.emplace_back();
        for (const std::int64_t v : event)
            out.back().push_back(static_cast<std::uint64_t>(v));
    }
    return out;
}

std::vector<std::vector<double>> reals(int events, int parameters, double range, std::uint32_t seed) {
    std::vector<std::vector<double>> out;
    for (const auto& event : orv::test::sampleEvents(events, parameters, 1 << 20, seed)) {
        out.emplace_back();
        for (const std::int64_t v : event)
            out.back().push_back(static_cast<double>(v) * range / (1 << 20) - 4.0);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: orvalent_make_archive DIR\n";
        return 2;
    }
    const fs::path dir = argv[1];
    fs::create_directories(dir / "plate");
    std::uint32_t seed = 100;
    const auto put = [&dir](const std::string& name, const std::string& bytes) {
        const std::string path = (dir / name).string();
        orv::test::writeBytes(path, bytes);
        std::cout << path << '\n';
    };
    const std::vector<std::string> cytometers = {"Benchtop A", "Sorter, \"B\"", "Analyser\tC"};
    for (int day = 1; day <= 4; ++day) {
        // The older benchtop family, read by the simple reading.
        orv::test::FcsFile simple;
        simple.parameters = 2 + day % 4;
        simple.bytesPerValue = day % 2 == 0 ? 1 : 2;
        simple.channels = simple.bytesPerValue == 1 ? 256 : 1024;
        simple.events = orv::test::sampleEvents(500 * day, simple.parameters, simple.channels, ++seed);
        simple.keywords = {{"$CYT", cytometers[static_cast<std::size_t>(day) % cytometers.size()]},
                           {"$DATE", "0" + std::to_string(day) + "-MAR-2024"},
                           {"$P2N", "SSC"}};
        put("benchtop day " + std::to_string(day) + ".fcs", orv::test::buildFcs(simple).bytes);

        // Today's instruments, side scatter under three names.
        orv::test::StandardFcs wide;
        wide.dataType = 'F';
        wide.parameters = std::vector<orv::test::StandardParameter>(4, {"32", "262144", ""});
        wide.reals = reals(800 + 100 * day, 4, 262144, ++seed);
        const char* ssc = day % 3 == 0 ? "SSC-A" : day % 3 == 1 ? "SSC-H" : "SS Lin";
        wide.keywords = {{"$P1N", "FSC-A"}, {"$P3N", ssc}, {"$CYT", "Spectral " + std::to_string(day)},
                         {"$DATE", std::to_string(10 + day) + "-Apr-2025"}};
        put("spectral_" + std::to_string(day) + ".fcs", orv::test::buildStandardFcs(wide).bytes);
    }
    // Not in list mode, then a file that does not say.
    orv::test::FcsFile notList;
    notList.mode = "C";
    notList.events = orv::test::sampleEvents(700, 5, 1024, ++seed);
    put("mode-c.fcs", orv::test::buildFcs(notList).bytes);
    orv::test::FcsFile unsaid;
    unsaid.omitKeywords = {"$MODE"};
    unsaid.events = orv::test::sampleEvents(900, 5, 1024, ++seed);
    put("mode-unsaid.fcs", orv::test::buildFcs(unsaid).bytes);

    // Parameter 2 below every channel, then a file of one parameter.
    orv::test::StandardFcs negative;
    negative.dataType = 'F';
    negative.parameters = {{"32", "1024", ""}, {"32", "1024", ""}};
    for (int e = 0; e < 1500; ++e)
        negative.reals.push_back({100.0 + e % 300, -5.0});
    put("negative second.fcs", orv::test::buildStandardFcs(negative).bytes);
    orv::test::StandardFcs one;
    one.parameters = std::vector<orv::test::StandardParameter>(1);
    one.integers = integers(1200, 1, 1024, ++seed);
    one.keywords = {{"$DATE", "01-JAN-2020"}};
    put("one parameter.fcs", orv::test::buildStandardFcs(one).bytes);

    // More events than the store holds, split over its blocks.
    orv::test::StandardFcs large;
    large.version = "FCS3.0";
    large.parameters = std::vector<orv::test::StandardParameter>(3);
    large.integers = integers(70001, 3, 1024, ++seed);
    large.keywords = {{"$CYT", "Archive sorter"}, {"$P2S", "SSC"}};
    large.supplementalKeywords = {"$P3R"};
    put("large.fcs", orv::test::buildStandardFcs(large).bytes);

    put("notes.txt", "not a flow file\n");
    for (int i = 1; i <= 6; ++i) {
        orv::test::FcsFile small;
        small.parameters = 3;
        small.events = orv::test::sampleEvents(50 * i, 3, 1024, ++seed);
        small.keywords = {{"$CYT", "Plate reader"}, {"$DATE", "2" + std::to_string(i) + "-MAY-2023"}};
        put("plate/well " + std::to_string(i) + ".fcs", orv::test::buildFcs(small).bytes);
    }
    return 0;
}
