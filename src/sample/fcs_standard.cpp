#include "sample/fcs_standard.h"

#include "base/run_error.h"
#include "text/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {

namespace {

using fcs::DataType;
using fcs::ParameterLayout;

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

std::string readSegment(InputFile& file, std::int64_t first, std::int64_t last) {
    std::string bytes(static_cast<std::size_t>(last - first + 1), '\0');
    bytes.resize(file.readAt(first, bytes.data(), bytes.size()));
    return bytes;
}

// floor(channel) clamped to 32 bits; not-a-number and infinity give -1.
// (floor itself is a library call on this target; the truncation below is
// the same for every value in range.)
std::int32_t floorToChannel(double channel) {
    if (channel >= -2147483648.0 && channel < 2147483647.0) {
        auto whole = static_cast<std::int64_t>(channel);
        if (static_cast<double>(whole) > channel)
            --whole;
        return static_cast<std::int32_t>(whole);
    }
    if (std::isnan(channel) || std::isinf(channel))
        return -1;
    return channel > 0 ? kInt32Max : kInt32Min;
}

// The bytes of one value as an unsigned number, in the file's byte order.
inline std::uint64_t assemble(const ParameterLayout& p, const unsigned char* in) {
    if (p.littleEndian && p.width == 4)
        return std::uint64_t{in[0]} | std::uint64_t{in[1]} << 8 | std::uint64_t{in[2]} << 16 |
               std::uint64_t{in[3]} << 24;
    if (p.littleEndian && p.width == 2)
        return std::uint64_t{in[0]} | std::uint64_t{in[1]} << 8;
    if (p.bigEndian && p.width == 2)
        return std::uint64_t{in[0]} << 8 | std::uint64_t{in[1]};
    std::uint64_t raw = 0;
    for (std::int32_t k = 0; k < p.width; ++k)
        raw |= std::uint64_t{in[k]} << p.shift[static_cast<std::size_t>(k)];
    return raw;
}

// One value's channel; the data type is a template argument so that the
// loop over a block of events carries no test of it.
template <DataType kType>
std::int32_t channelOf(const ParameterLayout& p, const unsigned char* in, std::int32_t channels) {
    std::uint64_t raw = assemble(p, in);
    if constexpr (kType == DataType::Integer) {
        raw &= p.mask;
        if (p.scaled)
            raw = static_cast<std::uint64_t>(fcs::Wide{raw} * static_cast<fcs::Wide>(channels) / p.divisor);
        return raw > static_cast<std::uint64_t>(kInt32Max) ? kInt32Max : static_cast<std::int32_t>(raw);
    } else {
        double x = 0;
        if constexpr (kType == DataType::Float) {
            float f = 0;
            const auto word = static_cast<std::uint32_t>(raw);
            std::memcpy(&f, &word, sizeof f);
            x = f;
        } else {
            std::memcpy(&x, &raw, sizeof x);
        }
        if (p.logarithmic) {
            if (x <= 0)
                return -1;
            return floorToChannel(1024.0 * std::log10(x / p.offset) / p.decades);
        }
        if (p.powerOfTwoRange)
            return floorToChannel(x * p.factor);
        return floorToChannel(x * 1024.0 / p.range);
    }
}

// Events first .. first + count - 1 from `in` into the store; gives how many
// values lie outside the channels.
template <DataType kType>
std::int64_t decodeBlock(TSampleStore& store, const std::vector<ParameterLayout>& parameters, const unsigned char* in,
                         std::int32_t first, std::int32_t count, std::int32_t channels) {
    std::int64_t outside = 0;
    const auto limit = static_cast<std::uint32_t>(channels);
    if constexpr (kType == DataType::Float) {
        // What most instruments write today: little-endian floats on a
        // linear power-of-two range, in a loop without a test per value.
        const bool plain = std::all_of(parameters.begin(), parameters.end(), [](const ParameterLayout& p) {
            return p.littleEndian && !p.logarithmic && p.powerOfTwoRange;
        });
        if (plain && std::endian::native == std::endian::little) {
            // One parameter at a time, so that the store is written in
            // order rather than across twenty rows at once.
            const std::size_t stride = 4 * parameters.size();
            for (std::size_t p = 0; p < parameters.size(); ++p) {
                const double factor = parameters[p].factor;
                const unsigned char* from = in + 4 * p;
                std::int32_t* to = store.events[p];
                for (std::int32_t e = first; e < first + count; ++e, from += stride) {
                    float x = 0;
                    std::memcpy(&x, from, sizeof x);
                    const std::int32_t value = floorToChannel(static_cast<double>(x) * factor);
                    outside += static_cast<std::uint32_t>(value) >= limit ? 1 : 0;
                    to[e] = value;
                }
            }
            return outside;
        }
    }
    for (std::int32_t e = first; e < first + count; ++e) {
        for (std::size_t p = 0; p < parameters.size(); ++p) {
            const ParameterLayout& parameter = parameters[p];
            const std::int32_t value = channelOf<kType>(parameter, in, channels);
            in += parameter.width;
            outside += static_cast<std::uint32_t>(value) >= limit ? 1 : 0;
            store.events[p][e] = value;
        }
    }
    return outside;
}

std::string bitsText(const std::vector<ParameterLayout>& parameters) {
    std::vector<std::int32_t> widths;
    for (const ParameterLayout& p : parameters)
        widths.push_back(p.width);
    std::sort(widths.begin(), widths.end());
    widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
    std::string text;
    for (const std::int32_t w : widths) {
        if (!text.empty())
            text += '/';
        text += std::to_string(8 * w);
    }
    return text;
}

// What a load logs after the line naming the standard reading.
void logLoad(LogSink& log, const fcs::Description& d, std::int32_t loaded, std::int64_t outside) {
    log.appendLine(d.header.version + ", " + std::to_string(d.eventTotal) + " events, " +
                   std::to_string(d.parameterTotal) + " parameters, " + d.typeText + " " + bitsText(d.parameters) +
                   " bits, byte order " + d.byteOrderText);
    log.appendLine("Data Byte Size is " + fmtInt(d.bytesPerValue));
    log.appendLine("Channel Size is " + fmtInt(d.channelCount));
    log.appendLine("Number of Parameters is " + fmtInt(d.parameterTotal));
    if (d.eventTotal > loaded)
        log.appendLine("Only events 1 to " + std::to_string(loaded) + " of " + std::to_string(d.eventTotal) +
                       " are loaded");
    if (d.moreDataSets)
        log.appendLine("Only the first data set is loaded");
    for (const ParameterLayout& p : d.parameters)
        if (!p.scaleLine.empty())
            log.appendLine(p.scaleLine);
    if (outside > 0)
        log.appendLine(std::to_string(outside) + " values lie outside channels 0 to " +
                       std::to_string(d.channelCount - 1));
}

} // namespace

StandardFcsFile::StandardFcsFile(const std::string& fileName) : file_(fileName), size_(file_.size()) {
    char bytes[fcs::kHeaderSize];
    if (size_ < fcs::kHeaderSize || file_.readAt(0, bytes, sizeof bytes) != sizeof bytes)
        return;
    header_ = fcs::describeHeader(std::string_view(bytes, sizeof bytes), size_);
}

const fcs::Description& StandardFcsFile::describe() {
    if (description_)
        return *description_;
    fcs::Text text = fcs::splitText(readSegment(file_, header_->textStart(), header_->textEnd()), header_->fcs20());
    if (const auto supplement = fcs::supplementalText(text, *header_, size_))
        fcs::addSupplementalText(text, readSegment(file_, supplement->first, supplement->second));
    description_ = fcs::describe(*header_, text.keywords, size_);
    return *description_;
}

std::int64_t StandardFcsFile::loadEvents(TSampleStore& store, std::int32_t first, std::int32_t count) {
    if (!description_ || first < 0 || count < 1 || count > kMaxEvents || first > description_->eventTotal - count)
        throw std::out_of_range("events outside the described file");
    const fcs::Description& d = *description_;
    const auto eventBytes = static_cast<std::size_t>(d.eventSize);
    const std::size_t eventsPerBlock = std::max<std::size_t>(1, kBlockSize / eventBytes);
    std::array<unsigned char, kBlockSize> buffer;
    std::int64_t outside = 0;
    for (std::int32_t done = 0; done < count;) {
        const auto n =
            static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(eventsPerBlock), count - done));
        const std::size_t want = static_cast<std::size_t>(n) * eventBytes;
        if (file_.readAt(d.dataStart + (std::int64_t{first} + done) * d.eventSize, buffer.data(), want) != want)
            raiseReadBeyondEnd();
        switch (d.type) {
        case DataType::Integer:
            outside += decodeBlock<DataType::Integer>(store, d.parameters, buffer.data(), done, n, d.channelCount);
            break;
        case DataType::Float:
            outside += decodeBlock<DataType::Float>(store, d.parameters, buffer.data(), done, n, d.channelCount);
            break;
        case DataType::Double:
            outside += decodeBlock<DataType::Double>(store, d.parameters, buffer.data(), done, n, d.channelCount);
            break;
        }
        done += n;
    }

    store.textStart = static_cast<std::int32_t>(d.header.fields[0]);
    store.textEnd = static_cast<std::int32_t>(d.header.fields[1]);
    store.dataStart = static_cast<std::int32_t>(d.dataStart);
    store.dataEnd = static_cast<std::int32_t>(d.dataEnd);
    store.analysisStart = static_cast<std::int32_t>(d.header.fields[4]);
    store.analysisEnd = static_cast<std::int32_t>(d.header.fields[5]);
    store.eventCount = count;
    store.modeNotList = false;
    store.parameterCount = d.parameterTotal;
    store.bytesPerValue = d.bytesPerValue;
    store.channelCount = d.channelCount;
    return outside;
}

bool readStandardFcs(TSampleStore& store, const std::string& fileName, LogSink& log, const std::string& simpleMessage,
                     EventLimit limit) {
    StandardFcsFile file(fileName);
    if (!file.isFcs())
        return false;
    log.appendLine("Standard reading used (" + simpleMessage + ")");
    const fcs::Description& d = file.describe();
    if (limit == EventLimit::Refuse)
        fcs::checkEventLimit(d);
    const std::int32_t loaded = std::min(d.eventTotal, kMaxEvents);
    const std::int64_t outside = file.loadEvents(store, 0, loaded);
    logLoad(log, d, loaded, outside);
    return true;
}

} // namespace orv
