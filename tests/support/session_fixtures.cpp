#include "support/session_fixtures.h"

#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace orv {

namespace {

namespace fs = std::filesystem;

// Two clusters of events, a dense one low and a sparser one high, so that the
// plots show marks of several colours and the histograms survive smoothing.
test::Events clusteredEvents(int count, int channels, std::uint32_t seed) {
    test::Events events(static_cast<std::size_t>(count));
    std::uint32_t state = seed;
    auto next = [&state](int range) {
        state = state * 1664525U + 1013904223U;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
    };
    const int scale = channels / 256;
    for (auto& event : events) {
        const bool high = next(3) == 0;
        for (int p = 0; p < 5; ++p) {
            const int centre = (high ? 170 + 12 * p : 60 + 8 * p) * scale;
            // Sum of three draws: a rough bell around the centre.
            const int spread = (next(21) + next(21) + next(21) - 30) * scale;
            event.push_back(std::clamp(centre + spread, 0, channels - 1));
        }
    }
    return events;
}

void writeFile(const fs::path& path, int count, int bytesPerValue, std::uint32_t seed) {
    test::FcsFile file;
    file.bytesPerValue = bytesPerValue;
    file.channels = bytesPerValue == 1 ? 256 : 1024;
    file.events = clusteredEvents(count, file.channels, seed);
    test::writeFcs(path.string(), file);
}

// The same clusters as raw values of other instruments: integers spread over
// `range`, or floats over 0..range.
std::vector<std::vector<std::uint64_t>> clusteredIntegers(int count, int parameters, std::uint64_t range,
                                                          std::uint32_t seed) {
    std::vector<std::vector<std::uint64_t>> out;
    for (const auto& event : clusteredEvents(count, 1024, seed)) {
        std::vector<std::uint64_t> values;
        for (int p = 0; p < parameters; ++p)
            values.push_back(static_cast<std::uint64_t>(event[static_cast<std::size_t>(p % 5)]) * range / 1024);
        out.push_back(values);
    }
    return out;
}

std::vector<std::vector<double>> clusteredReals(int count, int parameters, double range, std::uint32_t seed) {
    std::vector<std::vector<double>> out;
    for (const auto& event : clusteredIntegers(count, parameters, 1024, seed)) {
        std::vector<double> values;
        for (const std::uint64_t v : event)
            values.push_back((static_cast<double>(v) + 0.25) * range / 1024);
        out.push_back(values);
    }
    return out;
}

// An eight-parameter file of the most common older analyser: FCS2.0, 16-bit
// big-endian, backslash-delimited TEXT at 256.
test::StandardFcs eightParameterFcs2(int count, std::uint32_t seed) {
    test::StandardFcs f;
    f.version = "FCS2.0";
    f.delimiter = '\\';
    f.textStart = 256;
    f.byteOrder = "4,3,2,1";
    f.parameters = std::vector<test::StandardParameter>(8);
    f.integers = clusteredIntegers(count, 8, 1024, seed);
    return f;
}

test::StandardFcs floatFcs31(int count, std::uint32_t seed) {
    test::StandardFcs f;
    f.dataType = 'F';
    f.parameters = {{"32", "262144", "0,0"}, {"32", "262144", "0,0"}, {"32", "1024", "4,1"}, {"32", "1024", ""}};
    f.reals = clusteredReals(count, 4, 262144, seed);
    for (auto& event : f.reals) {
        event[2] = std::pow(10.0, event[2] * 4 / 262144);
        event[3] = event[3] / 256;
    }
    f.keywords = {{"$P2F", "488//10"}};
    return f;
}

// Today's instruments: floats over ranges of 18 to 22 bits, whose events
// spread over four decades below the top of the range. Each clustered
// channel c becomes the value that the log scale shows at c.
std::vector<std::vector<double>> decadeReals(int count, int parameters, double range, std::uint32_t seed) {
    std::vector<std::vector<double>> out;
    for (const auto& event : clusteredEvents(count, 1024, seed)) {
        std::vector<double> values;
        for (int p = 0; p < parameters; ++p) {
            const double channel = static_cast<double>(event[static_cast<std::size_t>(p % 5)]) + 0.5;
            values.push_back(range * std::pow(10.0, channel / 256 - 4));
        }
        out.push_back(values);
    }
    return out;
}

test::StandardFcs wideFloatFcs31(int count, std::uint32_t seed) {
    test::StandardFcs f;
    f.dataType = 'F';
    f.parameters = {{"32", "262144", "0,0"},
                    {"32", "262144", "0,0"},
                    {"32", "262144", ""},
                    {"32", "262144", ""},
                    {"32", "1024", ""}};
    f.reals = decadeReals(count, 5, 262144, seed);
    for (auto& event : f.reals) {
        event[3] = event[3] / 4;      // linear, as its keyword asks
        event[4] = event[4] / 262144; // a time of day in the plain range
    }
    f.keywords = {{"$P1N", "FSC-A"}, {"$P2N", "SSC-A"},  {"$P3N", "FL1-A"},           {"$P3S", "CD4 FITC"},
                  {"$P4N", "FL2-A"}, {"$P4S", "CD8 PE"}, {"$P4D", "Linear,0,262144"}, {"$P5N", "Time"}};
    return f;
}

// A spectral instrument's file: more parameters than the store holds.
test::StandardFcs spectralFcs31(int count, int parameters, std::uint32_t seed) {
    test::StandardFcs f;
    f.dataType = 'F';
    f.parameters = std::vector<test::StandardParameter>(static_cast<std::size_t>(parameters), {"32", "4194304", ""});
    f.reals = decadeReals(count, parameters, 4194304, seed);
    for (int p = 1; p <= parameters; ++p)
        f.keywords.emplace_back("$P" + std::to_string(p) + "N", "B" + std::to_string(p) + "-A");
    return f;
}

// An FCS 3.2 file of a sorter: float scatter and fluorescence beside 32-bit
// integers of their own type (a fluorescence channel, the clock and the
// event number), in big-endian order.
test::StandardFcs mixedFcs32(int count, std::uint32_t seed) {
    test::StandardFcs f;
    f.version = "FCS3.2";
    f.dataType = 'F';
    f.byteOrder = "4,3,2,1";
    f.parameters = {{"32", "262144", ""},
                    {"32", "262144", ""},
                    {"32", "1048576", "", 'I'},
                    {"32", "16777216", "", 'I'},
                    {"32", "4294967296", "", 'I'}};
    f.reals = decadeReals(count, 5, 262144, seed);
    for (std::size_t e = 0; e < f.reals.size(); ++e) {
        const auto fluorescence = static_cast<std::uint64_t>(f.reals[e][2] * 4);
        const auto clock = static_cast<std::uint64_t>(e * 5000 + e % 7);
        f.integers.push_back({0, 0, fluorescence, clock, e + 1});
    }
    f.keywords = {{"$P1N", "FSC-A"}, {"$P2N", "SSC-A"},  {"$P3N", "FL1-A"},         {"$P3S", "CD3 BV421"},
                  {"$P4N", "Clock"}, {"$P4TYPE", "Time"}, {"$P5N", "Event Number"}};
    return f;
}

// A two-colour file as a cytometer writes it: three populations (neither
// dye, FITC only, PE only) whose measured light includes each dye's
// spillover into the other detector, 30% of FITC into FL2 and 5% of PE into
// FL1, and the matrix that says so.
test::StandardFcs twoColourFcs31(int count, std::uint32_t seed) {
    test::StandardFcs f;
    f.dataType = 'F';
    const double range = 262144;
    f.parameters = std::vector<test::StandardParameter>(4, {"32", "262144", ""});
    std::uint32_t state = seed;
    auto next = [&state](int spread) {
        state = state * 1664525U + 1013904223U;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(spread));
    };
    auto valueAt = [range](double channel) { return range * std::pow(10.0, channel / 256 - 4); };
    const auto scatter = decadeReals(count, 2, range, seed);
    for (int e = 0; e < count; ++e) {
        const int population = next(3);
        const double fitc = valueAt((population == 1 ? 780 : 330) + next(41) + next(41) - 40);
        const double pe = valueAt((population == 2 ? 760 : 310) + next(41) + next(41) - 40);
        const auto& sc = scatter[static_cast<std::size_t>(e)];
        f.reals.push_back({sc[0], sc[1], fitc + 0.05 * pe, 0.3 * fitc + pe});
    }
    f.keywords = {{"$P1N", "FSC-A"},  {"$P2N", "SSC-A"}, {"$P3N", "FL1-A"},
                  {"$P3S", "CD4 FITC"}, {"$P4N", "FL2-A"}, {"$P4S", "CD8 PE"},
                  {"$SPILLOVER", "2,FL1-A,FL2-A,1,0.3,0.05,1"}};
    return f;
}

// Today's instruments put a clock and an event counter first and the
// scatter signals after them, beside a width of the forward scatter.
test::StandardFcs clockFirstFcs31(int count, std::uint32_t seed) {
    test::StandardFcs f;
    f.dataType = 'F';
    f.parameters = std::vector<test::StandardParameter>(6, {"32", "262144", ""});
    f.reals = decadeReals(count, 6, 262144, seed);
    for (std::size_t e = 0; e < f.reals.size(); ++e) {
        f.reals[e][0] = static_cast<double>(e) * 60;
        f.reals[e][1] = static_cast<double>(e + 1);
    }
    f.keywords = {{"$P1N", "Time"},  {"$P2N", "Event Count"}, {"$P2D", "Linear,0,262144"},
                  {"$P3N", "FSC-A"}, {"$P4N", "SSC-A"},       {"$P5N", "FL1-A"},
                  {"$P5S", "CD4 FITC"}, {"$P6N", "FSC-W"}};
    return f;
}

// A two-colour file of today's instruments: the true amounts of the dyes
// (none, FITC only, PE only) measured through the same spillover as
// twoColourFcs31 plus each detector's noise of a few hundred around 0, as
// floats that may lie below 0. Compensated, the unstained events lie around
// 0 on both dyes, many of them below it.
test::StandardFcs noisyColoursFcs31(int count, std::uint32_t seed) {
    test::StandardFcs f = twoColourFcs31(count, seed);
    std::uint32_t state = seed * 7 + 1;
    auto uniform = [&state](int spread) {
        state = state * 1664525U + 1013904223U;
        return static_cast<double>((state >> 8) % static_cast<std::uint32_t>(spread));
    };
    auto noise = [&uniform] {
        double sum = 0;
        for (int k = 0; k < 4; ++k)
            sum += uniform(2001) - 1000;
        return sum / 4;
    };
    const double range = 262144;
    auto valueAt = [range](double channel) { return range * std::pow(10.0, channel / 256 - 4); };
    for (auto& event : f.reals) {
        const double population = uniform(3);
        const double fitc = population == 1 ? valueAt(800 + uniform(61) - 30) : 0;
        const double pe = population == 2 ? valueAt(780 + uniform(61) - 30) : 0;
        event[2] = fitc + 0.05 * pe + noise();
        event[3] = 0.3 * fitc + pe + noise();
    }
    return f;
}

void writeLayoutRefusals(const fs::path& dir) {
    // Not FCS files to the standard reading, so each refusal stands.
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> refusals = {
        {"float.bin", {"$DATATYPE", "F"}},      {"bits.bin", {"$P2B", "32"}},    {"count.bin", {"$PAR", "8"}},
        {"byteorder.bin", {"$BYTEORD", "1,2"}}, {"range.bin", {"$P1R", "4096"}},
    };
    for (const auto& [name, keyword] : refusals) {
        test::FcsFile file;
        file.version = "FCS1.0";
        file.events = clusteredEvents(2000, 1024, 71);
        file.keywords = {keyword};
        test::writeFcs((dir / name).string(), file);
    }
    test::FcsFile noTot;
    noTot.version = "FCS1.0";
    noTot.events = clusteredEvents(1500, 1024, 72);
    noTot.omitKeywords = {"$TOT"};
    test::writeFcs((dir / "notot.bin").string(), noTot);
}

} // namespace

fs::path makeSessionFixtures() {
    char pattern[] = "/tmp/orvalent-session-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    writeFile(dir / "run001.bin", 2000, 2, 1);
    writeFile(dir / "run002.bin", 1500, 2, 2);
    writeFile(dir / "run003.bin", 2500, 2, 3);
    writeFile(dir / "b8run001.bin", 2000, 1, 4);

    const fs::path series = dir / "series";
    fs::create_directory(series);
    writeFile(series / "s001.bin", 2000, 2, 11);
    writeFile(series / "s002.bin", 2400, 1, 12);
    writeFile(series / "s003.bin", 1800, 2, 13);
    writeFile(series / "s007.bin", 2000, 2, 17);
    writeFile(series / "s012.bin", 2000, 2, 22);
    writeFile(series / "s1000.bin", 2000, 2, 30);
    writeFile(series / "s0-5.bin", 2000, 2, 35);
    writeFile(series / "S001.BIN", 2000, 2, 41);
    writeFile(series / "t001.bin", 2000, 2, 51);
    writeFile(series / "t003.bin", 2000, 2, 53);
    test::FcsFile outside;
    outside.events = clusteredEvents(2000, 1024, 52);
    for (auto& event : outside.events)
        event[0] += 5000;
    test::writeFcs((series / "t002.bin").string(), outside);

    const fs::path other = dir / "other";
    fs::create_directory(other);
    writeLayoutRefusals(other);
    test::writeStandardFcs((other / "eight.bin").string(), eightParameterFcs2(3000, 81));
    test::writeStandardFcs((other / "float.fcs").string(), floatFcs31(2500, 82));
    test::StandardFcs twoSets;
    twoSets.version = "FCS2.0";
    twoSets.textStart = 256;
    twoSets.delimiter = '\\';
    twoSets.byteOrder = "1,2";
    twoSets.parameters = std::vector<test::StandardParameter>(6);
    twoSets.integers = clusteredIntegers(2200, 6, 1024, 83);
    test::StandardFcs second = twoSets;
    second.integers = clusteredIntegers(500, 6, 1024, 84);
    twoSets.secondDataSet = test::buildStandardFcs(second).bytes;
    test::writeStandardFcs((other / "twosets.lmd").string(), twoSets);
    test::StandardFcs many;
    many.byteOrder = "1,2";
    many.parameters = {{"16", "4096", ""}, {"16", "4096", ""}};
    many.integers = clusteredIntegers(32005, 2, 4096, 85);
    test::writeStandardFcs((other / "many001.bin").string(), many);
    test::writeStandardFcs((other / "wide.fcs").string(), wideFloatFcs31(3000, 86));
    test::writeStandardFcs((other / "spectral001.bin").string(), spectralFcs31(2600, 27, 87));
    test::writeStandardFcs((other / "mixed32.fcs").string(), mixedFcs32(2800, 88));
    test::writeStandardFcs((other / "colours.fcs").string(), twoColourFcs31(4000, 89));
    test::writeStandardFcs((other / "noisy.fcs").string(), noisyColoursFcs31(4000, 90));

    // Scatter after a clock and a counter, as a series.
    const fs::path today = dir / "today";
    fs::create_directory(today);
    test::writeStandardFcs((today / "d001.bin").string(), clockFirstFcs31(3000, 101));
    test::writeStandardFcs((today / "d002.bin").string(), clockFirstFcs31(2600, 102));

    // A series of simple and standard files alike.
    const fs::path mixed = dir / "mixed";
    fs::create_directory(mixed);
    writeFile(mixed / "m001.bin", 2000, 2, 91);
    test::writeStandardFcs((mixed / "m002.bin").string(), eightParameterFcs2(2100, 92));
    test::writeStandardFcs((mixed / "m003.bin").string(), floatFcs31(1900, 93));
    writeFile(mixed / "m004.bin", 1800, 1, 94);
    test::StandardFcs littleEndian = twoSets;
    littleEndian.integers = clusteredIntegers(2300, 6, 1024, 95);
    littleEndian.secondDataSet.reset();
    test::writeStandardFcs((mixed / "m005.bin").string(), littleEndian);

    fs::create_directories(dir / "runs.bin");
    writeFile(dir / "runs.bin" / "s001.bin", 2000, 2, 61);
    return dir;
}

} // namespace orv
