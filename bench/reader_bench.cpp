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
// FCS3.1 file of 32000 events x 20 little-endian 32-bit floats, beside a
// plain read of that file and a loop that turns each float into its channel.

#include "sample/fcs_reader.h"
#include "support/fcs_standard_writer.h"
#include "support/fcs_writer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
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
    std::int64_t dataStart = 0;
    std::int64_t dataBytes = 0;
};

constexpr std::int32_t kFloatParameters = 20;

const FloatSample& twentyFloats() {
    static const FloatSample sample = [] {
        orv::test::StandardFcs file;
        file.dataType = 'F';
        file.parameters = std::vector<orv::test::StandardParameter>(kFloatParameters, {"32", "1024", ""});
        for (const auto& event : orv::test::sampleEvents(kEvents, kFloatParameters, 1 << 20)) {
            std::vector<double> values;
            for (const std::int64_t v : event)
                values.push_back(static_cast<double>(v) / 1024.0);
            file.reals.push_back(values);
        }
        FloatSample s;
        s.path = folder().file("twenty_floats.fcs");
        const orv::test::StandardBytes written = orv::test::writeStandardFcs(s.path, file);
        s.dataStart = written.dataStart;
        s.dataBytes = static_cast<std::int64_t>(written.data.size());
        return s;
    }();
    return sample;
}

void standardLoad(benchmark::State& state) {
    const FloatSample& sample = twentyFloats();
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
// that floors each float to its channel.
void plainFloatLoad(benchmark::State& state) {
    const FloatSample& sample = twentyFloats();
    auto store = std::make_unique<TSampleStore>();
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

    auto loaded = std::make_unique<TSampleStore>();
    loaded->fileSelected = true;
    orv::readFcs4(*loaded, sample.path);
    if (std::memcmp(loaded->events, store->events, sizeof store->events) != 0)
        state.SkipWithError("the plain loop and the standard reading disagree");
}

} // namespace

BENCHMARK(standardLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(plainFloatLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(readFcs4Load, header_5x8B, &fiveOfEightBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plainLoad, header_5x8B, &fiveOfEightBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(readFcs4Load, header_6x2B, &sixOfTwoBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plainLoad, header_6x2B, &sixOfTwoBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(readFcs4Load, store_20x2B, &twentyOfTwoBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plainLoad, store_20x2B, &twentyOfTwoBytes)->Unit(benchmark::kMicrosecond);
