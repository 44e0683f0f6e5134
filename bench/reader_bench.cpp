// Loading a full-size sample with readFcs4, beside the least a load can cost:
// the same file taken in with one read() call and decoded by a plain loop.
//
// The store holds 32000 events of 20 parameters, but the size formulas never
// derive more than 7 parameters, and with 2-byte values at most 6. So the
// header-driven cases are the largest the formulas produce: 5 parameters of
// 8 bytes (the same 1.28 MB of DATA a 20 x 2-byte sample has) and 6 of 2
// bytes. The full 20 x 2-byte matrix is loaded with fileSelected false,
// where readFcs4 goes straight to the loader with the sizes set in the store.
//
// The standard reading is measured on what other instruments write: an
// FCS3.1 file of 32000 events x 20 little-endian 32-bit floats, on the
// linear rule and on the log scale, beside a plain read of that file and a
// loop that floors each float; and a file of 1000000 events x 40 floats in
// Select File beside files of its first 32000 events.
//
// Compensation: the log-scale file with an 8 x 8 spillover matrix over its
// first 8 parameters, read compensated, beside the same reading with
// compensation switched off plus a plain loop that does the same 64
// multiply-adds an event in double.

#include "base/log_sink.h"
#include "sample/compensation.h"
#include "sample/fcs_keyword_text.h"
#include "sample/fcs_reader.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"
#include "support/recording_log.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using orv::TSampleStore;

constexpr std::int32_t kEvents = 32000;

struct Sample {
    std::string path;
    std::int32_t dataStart = 0;
    std::int32_t parameters = 0;
    std::int32_t width = 0;
    std::int64_t dataBytes = 0;
    // Whether readFcs4 reads the header (the formulas give the sizes) or
    // loads with the sizes set in the store.
    bool viaHeader = true;
};

// Files are written once a run; every timed read finds them in the page cache.
orv::test::TempDir& folder() {
    static orv::test::TempDir dir;
    return dir;
}

Sample writeSample(const std::string& name, int parameters, int width, bool viaHeader) {
    orv::test::FcsFile file;
    file.parameters = parameters;
    file.bytesPerValue = width;
    file.events = orv::test::sampleEvents(kEvents, parameters, 1024);
    Sample sample;
    sample.path = folder().file(name);
    const orv::test::FcsBytes written = orv::test::writeFcs(sample.path, file);
    sample.dataStart = static_cast<std::int32_t>(written.offsets[2]);
    sample.parameters = parameters;
    sample.width = width;
    sample.dataBytes = static_cast<std::int64_t>(written.data.size());
    sample.viaHeader = viaHeader;
    return sample;
}

const Sample& fiveOfEightBytes() {
    static const Sample sample = writeSample("five_of_eight_bytes.fcs", 5, 8, true);
    return sample;
}

const Sample& sixOfTwoBytes() {
    static const Sample sample = writeSample("six_of_two_bytes.fcs", 6, 2, true);
    return sample;
}

const Sample& twentyOfTwoBytes() {
    static const Sample sample = writeSample("twenty_of_two_bytes.fcs", 20, 2, false);
    return sample;
}

void prepare(TSampleStore& store, const Sample& sample) {
    store.fileSelected = sample.viaHeader;
    if (!sample.viaHeader) {
        store.dataStart = sample.dataStart;
        store.eventCount = kEvents;
        store.parameterCount = sample.parameters;
        store.bytesPerValue = sample.width;
    }
}

// What the plain loop decodes, for checking that both sides did the same work.
void decodePlainly(TSampleStore& store, const unsigned char* bytes, const Sample& sample) {
    const unsigned char* in = bytes + sample.dataStart;
    for (std::int32_t e = 0; e < kEvents; ++e) {
        for (std::int32_t p = 0; p < sample.parameters; ++p) {
            std::uint32_t value = 0;
            for (std::int32_t k = 0; k < sample.width; ++k)
                value = value << 8 | *in++;
            store.events[p][e] = static_cast<std::int32_t>(value);
        }
    }
}

// The baselines: each iteration reads the whole file with one read() and
// hands its bytes to decode. False, with the benchmark marked, when the file
// cannot be read whole.
template <class Decode> bool readAndDecode(benchmark::State& state, const std::string& path, Decode decode) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        state.SkipWithError("the sample file is missing");
        return false;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    std::vector<unsigned char> buffer(size);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        const ssize_t got = ::read(fd, buffer.data(), size);
        ::close(fd);
        if (got != static_cast<ssize_t>(size)) {
            state.SkipWithError("short read");
            return false;
        }
        decode(buffer.data());
        benchmark::ClobberMemory();
    }
    return true;
}

void readFcs4Load(benchmark::State& state, const Sample& (*sampleOf)()) {
    const Sample& sample = sampleOf();
    auto store = std::make_unique<TSampleStore>();
    prepare(*store, sample);
    orv::readFcs4(*store, sample.path);
    if (store->eventCount != kEvents || store->parameterCount != sample.parameters ||
        store->bytesPerValue != sample.width) {
        state.SkipWithError("the file did not load with the intended sizes");
        return;
    }
    for (auto _ : state) {
        prepare(*store, sample);
        orv::readFcs4(*store, sample.path);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * sample.dataBytes);
}

void plainLoad(benchmark::State& state, const Sample& (*sampleOf)()) {
    const Sample& sample = sampleOf();
    auto store = std::make_unique<TSampleStore>();
    if (!readAndDecode(state, sample.path, [&](const unsigned char* bytes) { decodePlainly(*store, bytes, sample); }))
        return;
    state.SetBytesProcessed(state.iterations() * sample.dataBytes);

    auto loaded = std::make_unique<TSampleStore>();
    prepare(*loaded, sample);
    orv::readFcs4(*loaded, sample.path);
    if (std::memcmp(loaded->events, store->events, sizeof store->events) != 0)
        state.SkipWithError("the plain loop and readFcs4 disagree");
}

struct FloatSample {
    std::string path;
    double range = 0;
    std::int64_t dataStart = 0;
    std::int64_t dataBytes = 0;
};

constexpr std::int32_t kFloatParameters = 20;

// 32000 events x 20 little-endian floats, the values spread over four
// decades below `range`, as today's instruments write them.
FloatSample writeFloats(const std::string& name, double range, orv::test::Keywords keywords = {}) {
    orv::test::StandardFcs file;
    file.dataType = 'F';
    file.parameters =
        std::vector<orv::test::StandardParameter>(kFloatParameters, {"32", std::to_string(std::lround(range)), ""});
    for (const auto& event : orv::test::sampleEvents(kEvents, kFloatParameters, 1 << 20)) {
        std::vector<double> values;
        for (const std::int64_t v : event)
            values.push_back(range == 1024 ? static_cast<double>(v) / 1024.0
                                           : range * std::pow(10.0, static_cast<double>(v) / (1 << 18) - 4));
        file.reals.push_back(values);
    }
    file.keywords = std::move(keywords);
    FloatSample s;
    s.path = folder().file(name);
    s.range = range;
    const orv::test::StandardBytes written = orv::test::writeStandardFcs(s.path, file);
    s.dataStart = written.dataStart;
    s.dataBytes = static_cast<std::int64_t>(written.data.size());
    return s;
}

// Range 1024: the linear rule. Range 262144 (18 bits): the log scale.
const FloatSample& linearFloats() {
    static const FloatSample sample = writeFloats("linear_floats.fcs", 1024);
    return sample;
}

const FloatSample& wideFloats() {
    static const FloatSample sample = writeFloats("wide_floats.fcs", 262144);
    return sample;
}

void standardLoad(benchmark::State& state, const FloatSample& (*sampleOf)()) {
    const FloatSample& sample = sampleOf();
    auto store = std::make_unique<TSampleStore>();
    store->fileSelected = true;
    orv::readFcs4(*store, sample.path);
    if (store->eventCount != kEvents || store->parameterCount != kFloatParameters) {
        state.SkipWithError("the file did not load by the standard reading");
        return;
    }
    for (auto _ : state) {
        store->fileSelected = true;
        orv::readFcs4(*store, sample.path);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * sample.dataBytes);
}

// The least the same load can cost: one read() of the whole file and a loop
// that floors each float. Outside the timing, the standard reading's
// channels are checked against the rule written out plainly.
void plainFloatLoad(benchmark::State& state, const FloatSample& (*sampleOf)()) {
    const FloatSample& sample = sampleOf();
    auto store = std::make_unique<TSampleStore>();
    std::vector<float> values(static_cast<std::size_t>(kEvents) * kFloatParameters);
    const bool read = readAndDecode(state, sample.path, [&](const unsigned char* bytes) {
        const unsigned char* in = bytes + sample.dataStart;
        for (std::int32_t e = 0; e < kEvents; ++e) {
            for (std::int32_t p = 0; p < kFloatParameters; ++p) {
                float x = 0;
                std::memcpy(&x, in, sizeof x);
                in += sizeof x;
                store->events[p][e] = static_cast<std::int32_t>(std::floor(x));
            }
        }
    });
    if (!read)
        return;
    state.SetBytesProcessed(state.iterations() * sample.dataBytes);

    std::vector<unsigned char> bytes(static_cast<std::size_t>(sample.dataBytes));
    const int fd = ::open(sample.path.c_str(), O_RDONLY);
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), sample.dataStart);
    ::close(fd);
    auto loaded = std::make_unique<TSampleStore>();
    loaded->fileSelected = true;
    orv::readFcs4(*loaded, sample.path);
    if (got != static_cast<ssize_t>(bytes.size())) {
        state.SkipWithError("short read");
        return;
    }
    for (std::int32_t e = 0; e < kEvents; ++e) {
        for (std::int32_t p = 0; p < kFloatParameters; ++p) {
            float x = 0;
            std::memcpy(&x, bytes.data() + 4 * (static_cast<std::size_t>(e) * kFloatParameters + p), sizeof x);
            const double channel = sample.range == 1024 ? std::floor(static_cast<double>(x) * 1024.0 / 1024.0)
                                   : x <= 0             ? 0
                                                        : std::floor(1024.0 + 256.0 * std::log10(x / sample.range));
            if (loaded->events[p][e] != static_cast<std::int32_t>(std::max(channel, 0.0))) {
                state.SkipWithError("the standard reading's channel differs from the rule");
                return;
            }
        }
    }
}

// An FCS 3.2 file whose parameters have types of their own: 16 floats of
// range 1024 and 4 little-endian 32-bit integers of range 1024 (channel =
// value), 32000 events.
constexpr std::int32_t kMixedFloats = 16;

const FloatSample& mixedTypes() {
    static const FloatSample sample = [] {
        orv::test::StandardFcs file;
        file.version = "FCS3.2";
        file.dataType = 'F';
        file.parameters = std::vector<orv::test::StandardParameter>(kMixedFloats, {"32", "1024", ""});
        file.parameters.resize(kFloatParameters, {"32", "1024", "", 'I'});
        for (const auto& event : orv::test::sampleEvents(kEvents, kFloatParameters, 1 << 20)) {
            std::vector<double> reals;
            std::vector<std::uint64_t> integers;
            for (const std::int64_t v : event) {
                reals.push_back(static_cast<double>(v) / 1024.0);
                integers.push_back(static_cast<std::uint64_t>(v) / 1024);
            }
            file.reals.push_back(reals);
            file.integers.push_back(integers);
        }
        FloatSample s;
        s.path = folder().file("mixed_types.fcs");
        s.range = 1024;
        const orv::test::StandardBytes written = orv::test::writeStandardFcs(s.path, file);
        s.dataStart = written.dataStart;
        s.dataBytes = static_cast<std::int64_t>(written.data.size());
        return s;
    }();
    return sample;
}

// The least the mixed load can cost: one read() of the whole file and a
// loop that floors each float and masks each integer to its range's bits.
void plainMixedLoad(benchmark::State& state) {
    const FloatSample& sample = mixedTypes();
    auto store = std::make_unique<TSampleStore>();
    const bool read = readAndDecode(state, sample.path, [&](const unsigned char* bytes) {
        const unsigned char* in = bytes + sample.dataStart;
        for (std::int32_t e = 0; e < kEvents; ++e) {
            for (std::int32_t p = 0; p < kMixedFloats; ++p, in += 4) {
                float x = 0;
                std::memcpy(&x, in, sizeof x);
                store->events[p][e] = static_cast<std::int32_t>(std::floor(x));
            }
            for (std::int32_t p = kMixedFloats; p < kFloatParameters; ++p, in += 4) {
                std::uint32_t v = 0;
                std::memcpy(&v, in, sizeof v);
                store->events[p][e] = static_cast<std::int32_t>(v & 1023U);
            }
        }
    });
    if (!read)
        return;
    state.SetBytesProcessed(state.iterations() * sample.dataBytes);

    auto loaded = std::make_unique<TSampleStore>();
    loaded->fileSelected = true;
    orv::readFcs4(*loaded, sample.path);
    for (std::int32_t p = 0; p < kFloatParameters; ++p)
        if (std::memcmp(loaded->events[p], store->events[p], sizeof(std::int32_t) * kEvents) != 0) {
            state.SkipWithError("the plain loop and the standard reading disagree");
            return;
        }
}

// An n x n spillover matrix over parameters 1 to n (named P1, P2, ...) as
// instruments write it: 1 on the diagonal, a few percent elsewhere, some
// entries 0.
std::vector<double> spillover(std::size_t n) {
    std::vector<double> s(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            s[i * n + j] = i == j ? 1.0 : static_cast<double>((3 * i + j) % 7) / 100;
    return s;
}

orv::test::Keywords spilloverKeywords(std::size_t n, std::size_t parameters) {
    orv::test::Keywords keywords;
    std::string text = std::to_string(n);
    for (std::size_t i = 1; i <= n; ++i) {
        text += ",P";
        text += std::to_string(i);
    }
    for (const double c : spillover(n)) {
        char number[32];
        std::snprintf(number, sizeof number, ",%.2f", c);
        text += number;
    }
    for (std::size_t p = 1; p <= parameters; ++p) {
        std::string name = "P";
        name += std::to_string(p);
        keywords.emplace_back(orv::fcs::parameterKeyword(static_cast<std::int64_t>(p), 'N'), name);
    }
    keywords.emplace_back("$SPILLOVER", text);
    return keywords;
}

constexpr std::size_t kMatrixSize = 8;

const FloatSample& compensatedFloats() {
    static const FloatSample sample =
        writeFloats("compensated_floats.fcs", 262144, spilloverKeywords(kMatrixSize, kFloatParameters));
    return sample;
}

void compensatedLoad(benchmark::State& state) {
    const FloatSample& sample = compensatedFloats();
    auto store = std::make_unique<TSampleStore>();
    orv::test::RecordingLog log;
    store->fileSelected = true;
    orv::readFcs3(*store, sample.path, log);
    if (std::find(log.lines.begin(), log.lines.end(), "Compensated by $SPILLOVER of 8 parameters") == log.lines.end()) {
        state.SkipWithError("the file was not compensated");
        return;
    }
    for (auto _ : state) {
        store->fileSelected = true;
        orv::readFcs4(*store, sample.path);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * sample.dataBytes);
}

// The baseline: the same file read with compensation switched off, then
// the multiply-adds of the compensation done plainly, event by event, on
// the values of the first 8 parameters held as doubles.
void uncompensatedLoadPlusPlainSums(benchmark::State& state) {
    const FloatSample& sample = compensatedFloats();
    const std::size_t n = kMatrixSize;
    const std::vector<double> inverse = *orv::fcs::invertMatrix(spillover(n), n);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(sample.dataBytes));
    const int fd = ::open(sample.path.c_str(), O_RDONLY);
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), sample.dataStart);
    ::close(fd);
    if (got != static_cast<ssize_t>(bytes.size())) {
        state.SkipWithError("short read");
        return;
    }
    std::vector<double> raw(n * kEvents);
    for (std::size_t e = 0; e < kEvents; ++e)
        for (std::size_t i = 0; i < n; ++i) {
            float x = 0;
            std::memcpy(&x, bytes.data() + 4 * (e * kFloatParameters + i), sizeof x);
            raw[i * kEvents + e] = x;
        }
    std::vector<double> corrected(n * kEvents);
    auto store = std::make_unique<TSampleStore>();
    const orv::ReadingOptions off{false};
    for (auto _ : state) {
        store->fileSelected = true;
        orv::readFcs4(*store, sample.path, off);
        for (std::size_t e = 0; e < kEvents; ++e)
            for (std::size_t j = 0; j < n; ++j) {
                double t = 0;
                for (std::size_t i = 0; i < n; ++i)
                    t = t + raw[i * kEvents + e] * inverse[i * n + j];
                corrected[j * kEvents + e] = t;
            }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(corrected.data());
    state.SetBytesProcessed(state.iterations() * sample.dataBytes);
}

// A spectral instrument's long acquisition, 1000000 events x 40 floats,
// picked in Select File: only its first 32000 events and 20 parameters
// are loaded, so the time and the bytes read should be those of a file of
// 32000 events (the baselines: the same first 32000 events of 40, and of 20
// parameters), not of the 160 MB on the disk.
struct LongSample {
    std::string path;
    std::int64_t fileBytes = 0;
};

constexpr std::int32_t kWideParameters = 40;

LongSample writeLong(const std::string& name, std::int32_t events, std::int32_t parameters) {
    orv::test::StandardFcs file;
    file.dataType = 'F';
    file.dataOffsetsOnlyInText = true; // 160 MB of offsets do not fit the header's 8 digits
    file.parameters =
        std::vector<orv::test::StandardParameter>(static_cast<std::size_t>(parameters), {"32", "262144", ""});
    for (const auto& event : orv::test::sampleEvents(kEvents, parameters, 1 << 20)) {
        std::vector<double> values;
        for (const std::int64_t v : event)
            values.push_back(262144 * std::pow(10.0, static_cast<double>(v) / (1 << 18) - 4));
        file.reals.push_back(values);
    }
    file.keywords = {{"$TOT", std::to_string(events)}};
    orv::test::StandardBytes written = orv::test::buildStandardFcs(file);
    // The events after the first 32000 repeat them; $ENDDATA is set to the
    // end of all of them in place (it is written with a fixed width).
    const std::int64_t eventBytes = 4 * static_cast<std::int64_t>(parameters);
    const std::int64_t dataEnd = written.dataStart + events * eventBytes - 1;
    const std::string endKey = "/$ENDDATA/";
    const std::size_t at = written.bytes.find(endKey) + endKey.size();
    const std::string digits = std::to_string(dataEnd);
    written.bytes.replace(at, 12, std::string(12 - digits.size(), '0') + digits);
    LongSample s;
    s.path = folder().file(name);
    {
        const int fd = ::open(s.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool ok = ::write(fd, written.bytes.data(), written.bytes.size()) == static_cast<ssize_t>(written.bytes.size());
        for (std::int64_t left = static_cast<std::int64_t>(events - kEvents) * eventBytes; ok && left > 0;) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, written.data.size()));
            ok = ::write(fd, written.data.data(), n) == static_cast<ssize_t>(n);
            left -= static_cast<std::int64_t>(n);
        }
        ::close(fd);
    }
    struct stat info {};
    ::stat(s.path.c_str(), &info);
    s.fileBytes = info.st_size;
    return s;
}

const LongSample& millionOfForty() {
    static const LongSample sample = writeLong("million_of_forty.fcs", 1000000, kWideParameters);
    return sample;
}

const LongSample& firstEventsOfForty() {
    static const LongSample sample = writeLong("first_events_of_forty.fcs", kEvents, kWideParameters);
    return sample;
}

const LongSample& firstEventsOfTwenty() {
    static const LongSample sample = writeLong("first_events_of_twenty.fcs", kEvents, kFloatParameters);
    return sample;
}

// The bytes this process has read so far, from read() and pread() alike.
std::int64_t bytesReadSoFar() {
    std::FILE* io = std::fopen("/proc/self/io", "r");
    if (io == nullptr)
        return -1;
    long long rchar = -1;
    char key[32] = {};
    long long value = 0;
    while (std::fscanf(io, "%31s %lld", key, &value) == 2)
        if (std::strcmp(key, "rchar:") == 0)
            rchar = value;
    std::fclose(io);
    return rchar;
}

void selectFile(benchmark::State& state, const LongSample& (*sampleOf)()) {
    const LongSample& sample = sampleOf();
    auto store = std::make_unique<TSampleStore>();
    orv::NullLog log;
    store->fileSelected = true;
    orv::readFcs3(*store, sample.path, log);
    if (store->eventCount != kEvents || store->parameterCount != kFloatParameters) {
        state.SkipWithError("the file did not load 32000 events of 20 parameters");
        return;
    }
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::int64_t before = bytesReadSoFar();
        store->fileSelected = true;
        orv::readFcs3(*store, sample.path, log);
        benchmark::ClobberMemory();
        bytes += bytesReadSoFar() - before;
    }
    state.counters["bytes_read"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    state.counters["file_bytes"] = static_cast<double>(sample.fileBytes);
    state.counters["parameters_loaded"] = store->parameterCount;
}

// The largest matrix applied: a file of 1000 events x 256 floats whose
// $SPILLOVER names all 256, against the same file without it. The
// difference is the inversion (once a file) and 256 x 256 multiply-adds an
// event.
constexpr std::size_t kLargestMatrix = 256;
constexpr std::int32_t kWideFileEvents = 1000;

std::string writeWideFile(const std::string& name, bool withMatrix) {
    orv::test::StandardFcs file;
    file.dataType = 'F';
    file.parameters = std::vector<orv::test::StandardParameter>(kLargestMatrix, {"32", "262144", ""});
    for (const auto& event : orv::test::sampleEvents(kWideFileEvents, static_cast<int>(kLargestMatrix), 1 << 18)) {
        std::vector<double> values(event.begin(), event.end());
        file.reals.push_back(values);
    }
    file.keywords = spilloverKeywords(kLargestMatrix, kLargestMatrix);
    if (!withMatrix)
        file.keywords.pop_back();
    const std::string path = folder().file(name);
    orv::test::writeStandardFcs(path, file);
    return path;
}

void selectWideFile(benchmark::State& state, bool withMatrix) {
    static const std::string with = writeWideFile("matrix_256.fcs", true);
    static const std::string without = writeWideFile("no_matrix_256.fcs", false);
    const std::string& path = withMatrix ? with : without;
    auto store = std::make_unique<TSampleStore>();
    orv::test::RecordingLog log;
    store->fileSelected = true;
    orv::readFcs3(*store, path, log);
    const bool compensated = std::find(log.lines.begin(), log.lines.end(),
                                       "Compensated by $SPILLOVER of 256 parameters") != log.lines.end();
    if (compensated != withMatrix || store->eventCount != kWideFileEvents) {
        state.SkipWithError("the file did not load as it should");
        return;
    }
    for (auto _ : state) {
        store->fileSelected = true;
        log.lines.clear();
        orv::readFcs3(*store, path, log);
        benchmark::ClobberMemory();
    }
}

} // namespace

// Each benchmark beside its baseline; run with --benchmark_repetitions and
// --benchmark_enable_random_interleaving for figures to quote.
// The compensation sums alone: 16 parameters of 32000 events, in the runs
// the reader hands them over in. The sums run on the processor's widest
// copy; run again with ORVALENT_CPU=baseline for the copy any x86-64 runs
// (the label says which ran).
void compensationSums(benchmark::State& state) {
    constexpr std::size_t n = 16;
    constexpr std::size_t kRun = 682;
    const std::vector<double> inverse = *orv::fcs::invertMatrix(spillover(n), n);
    std::vector<double> raw(n * kRun);
    std::vector<double> corrected(n * kRun);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<double>(i % 4093) * 61.5 - 2000;
    std::vector<const double*> in;
    std::vector<double*> out;
    for (std::size_t i = 0; i < n; ++i) {
        in.push_back(raw.data() + i * kRun);
        out.push_back(corrected.data() + i * kRun);
    }
    for (auto _ : state) {
        for (std::size_t done = 0; done < kEvents; done += kRun)
            orv::fcs::compensateColumns(inverse, n, in.data(), out.data(), std::min(kRun, kEvents - done));
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(orv::fcs::compensationInstructions()));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEvents * n * n));
}

BENCHMARK_CAPTURE(standardLoad, linear_20xF, &linearFloats)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plainFloatLoad, linear_20xF, &linearFloats)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(standardLoad, log_scale_20xF, &wideFloats)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plainFloatLoad, log_scale_20xF, &wideFloats)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(standardLoad, mixed_16xF_4xI, &mixedTypes)->Unit(benchmark::kMicrosecond);
BENCHMARK(plainMixedLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(compensatedLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(uncompensatedLoadPlusPlainSums)->Unit(benchmark::kMicrosecond);
BENCHMARK(compensationSums)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(selectWideFile, matrix_256x256, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(selectWideFile, no_matrix_256_parameters, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(selectFile, events_1000000_of_40xF, &millionOfForty)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(selectFile, events_32000_of_40xF, &firstEventsOfForty)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(selectFile, events_32000_of_20xF, &firstEventsOfTwenty)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(readFcs4Load, header_5x8B, &fiveOfEightBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plainLoad, header_5x8B, &fiveOfEightBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(readFcs4Load, header_6x2B, &sixOfTwoBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plainLoad, header_6x2B, &sixOfTwoBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(readFcs4Load, store_20x2B, &twentyOfTwoBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plainLoad, store_20x2B, &twentyOfTwoBytes)->Unit(benchmark::kMicrosecond);
