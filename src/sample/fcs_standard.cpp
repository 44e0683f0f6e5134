#include "sample/fcs_standard.h"

#include "base/run_error.h"
#include "sample/log_scale.h"
#include "text/format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orv {

namespace {

using fcs::DataType;
using fcs::ParameterLayout;

// The two ends a channel saturates to when its value does not fit 32 bits.
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// Both ends are inclusive, so first 256 and last 1023 ask for 768 bytes. The string is then cut to
// the count readAt gives back, so a short read leaves no padding zeros in the text.
std::string readSegment(InputFile& file, std::int64_t first, std::int64_t last) {
    std::string bytes(static_cast<std::size_t>(last - first + 1), '\0');
    bytes.resize(file.readAt(first, bytes.data(), bytes.size()));
    return bytes;
}

// floor(channel) clamped to 32 bits; not-a-number and infinity give -1.
// (floor itself is a library call on this target; the truncation below is
// the same for every value in range.)
std::int32_t floorToChannel(double channel) {
    // The range is tested before the cast because converting a double that does not fit the
    // integer type is undefined. Not-a-number fails both comparisons and so reaches the tests
    // below.
    if (channel >= -2147483648.0 && channel < 2147483647.0) {
        auto whole = static_cast<std::int64_t>(channel);
        // The cast truncates towards zero, which is one too high for negative fractions: -0.5
        // becomes 0, is found greater than -0.5 and is lowered to -1. Without this step small
        // negative values would land in channel 0 and count as inside.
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
    // Other widths and byte orders place byte k by its own shift: shifts of 16, 8 and 0 turn the
    // bytes 01 02 03 into 0x010203. Each byte is widened to 64 bits first, so that shifts beyond
    // 31 stay defined.
    std::uint64_t raw = 0;
    for (std::int32_t k = 0; k < p.width; ++k)
        raw |= std::uint64_t{in[k]} << p.shift[static_cast<std::size_t>(k)];
    return raw;
}

// One value as a number: an integer's bits masked, a float widened.
template <DataType kType> auto valueAt(const ParameterLayout& p, const unsigned char* in) {
    if constexpr (kType == DataType::Integer) {
        return assemble(p, in) & p.mask;
    } else if constexpr (kType == DataType::Float) {
        // The bits are reinterpreted, not converted: the word 0x3F800000 gives 1.0, not
        // 1065353216.
        const auto word = static_cast<std::uint32_t>(assemble(p, in));
        return static_cast<double>(std::bit_cast<float>(word));
    } else {
        return std::bit_cast<double>(assemble(p, in));
    }
}

// Hands `then` the reader of one value of the parameter: a plain load where
// the file's byte order is this machine's, so that the loop over events
// carries no test of it.
template <DataType kType, class Then> std::int64_t withReader(const ParameterLayout& p, Then then) {
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (kType == DataType::Integer) {
            if (p.littleEndian && p.width == 2)
                return then([mask = p.mask](const unsigned char* in) {
                    std::uint16_t v = 0;
                    std::memcpy(&v, in, sizeof v);
                    return std::uint64_t{v} & mask;
                });
            if (p.littleEndian && p.width == 4)
                return then([mask = p.mask](const unsigned char* in) {
                    std::uint32_t v = 0;
                    std::memcpy(&v, in, sizeof v);
                    return std::uint64_t{v} & mask;
                });
        } else if (p.littleEndian) {
            using Value = std::conditional_t<kType == DataType::Float, float, double>;
            return then([](const unsigned char* in) {
                Value v = 0;
                std::memcpy(&v, in, sizeof v);
                return static_cast<double>(v);
            });
        }
        // Most significant byte first, as many instruments write: one load
        // and a byte swap instead of a byte at a time.
        if (p.bigEndian) {
            if constexpr (kType == DataType::Integer) {
                if (p.width == 2)
                    return then([mask = p.mask](const unsigned char* in) {
                        std::uint16_t v = 0;
                        std::memcpy(&v, in, sizeof v);
                        return std::uint64_t{__builtin_bswap16(v)} & mask;
                    });
                if (p.width == 4)
                    return then([mask = p.mask](const unsigned char* in) {
                        std::uint32_t v = 0;
                        std::memcpy(&v, in, sizeof v);
                        return std::uint64_t{__builtin_bswap32(v)} & mask;
                    });
            } else if constexpr (kType == DataType::Float) {
                return then([](const unsigned char* in) {
                    std::uint32_t v = 0;
                    std::memcpy(&v, in, sizeof v);
                    return static_cast<double>(std::bit_cast<float>(__builtin_bswap32(v)));
                });
            } else {
                return then([](const unsigned char* in) {
                    std::uint64_t v = 0;
                    std::memcpy(&v, in, sizeof v);
                    return std::bit_cast<double>(__builtin_bswap64(v));
                });
            }
        }
    }
    return then([&p](const unsigned char* in) { return valueAt<kType>(p, in); });
}

// One parameter's values of `count` events, `stride` bytes apart, into its
// row of the store; gives how many lie outside the channels. The store is
// written in order, a row at a time, rather than across twenty rows at once.
template <class Read, class Map>
std::int64_t decodeColumn(const unsigned char* in, std::size_t stride, std::int32_t* out, std::int32_t count,
                          std::int32_t channels, Read read, Map map) {
    const auto limit = static_cast<std::uint32_t>(channels);
    std::int64_t outside = 0;
    for (std::int32_t e = 0; e < count; ++e, in += stride) {
        const std::int32_t value = map(read(in));
        // The unsigned comparison checks both ends at once. With 1024 channels, -1 turns into
        // 4294967295 and counts as outside, as 1024 does, while 1023 does not. Values outside are
        // still stored as they are.
        outside += static_cast<std::uint32_t>(value) >= limit ? 1 : 0;
        out[e] = value;
    }
    return outside;
}

// Saturates rather than wraps: 4294967295 gives 2147483647, where a bare cast would give -1.
std::int32_t clampedChannel(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(kInt32Max) ? kInt32Max : static_cast<std::int32_t>(value);
}

// The channel rule is chosen once a parameter, outside the loop over events.
template <DataType kType>
std::int64_t decodeParameter(const ParameterLayout& p, const fcs::LogScale* scale, const unsigned char* in,
                             std::size_t stride, std::int32_t* out, std::int32_t count, std::int32_t channels) {
    using fcs::ChannelRule;
    in += p.offset;
    return withReader<kType>(p, [&](auto read) -> std::int64_t {
        if (p.rule == ChannelRule::LogScale) {
            const fcs::LogScale& s = *scale;
            return decodeColumn(in, stride, out, count, channels, read,
                                [&s](auto x) { return s(static_cast<double>(x)); });
        }
        if constexpr (kType == DataType::Integer) {
            if (p.rule == ChannelRule::ScaledLinear) {
                const auto product = static_cast<fcs::Wide>(channels);
                const fcs::Wide divisor = p.divisor;
                // A value of 32 bits or fewer times the channels stays below
                // 2^63, so 64 bits hold the product and the quotient is the
                // same; a range that is a power of two, as most are,
                // divides by a shift.
                if (p.width <= 4 && channels >= 0 && divisor <= fcs::Wide{~std::uint64_t{0}}) {
                    const auto times = static_cast<std::uint64_t>(channels);
                    const auto by = static_cast<std::uint64_t>(divisor);
                    if (std::has_single_bit(by)) {
                        const int shift = std::countr_zero(by);
                        return decodeColumn(in, stride, out, count, channels, read, [times, shift](std::uint64_t v) {
                            return clampedChannel((v * times) >> shift);
                        });
                    }
                    return decodeColumn(in, stride, out, count, channels, read,
                                        [times, by](std::uint64_t v) { return clampedChannel(v * times / by); });
                }
                return decodeColumn(in, stride, out, count, channels, read, [product, divisor](std::uint64_t v) {
                    return clampedChannel(static_cast<std::uint64_t>(fcs::Wide{v} * product / divisor));
                });
            }
            return decodeColumn(in, stride, out, count, channels, read, clampedChannel);
        } else {
            if (p.rule == ChannelRule::Amplified) {
                const double offset = p.amplificationOffset;
                const double decades = p.decades;
                return decodeColumn(in, stride, out, count, channels, read, [offset, decades](double x) {
                    if (x <= 0)
                        return -1;
                    return floorToChannel(1024.0 * std::log10(x / offset) / decades);
                });
            }
            if (p.powerOfTwoRange) {
                const double factor = p.factor;
                return decodeColumn(in, stride, out, count, channels, read,
                                    [factor](double x) { return floorToChannel(x * factor); });
            }
            const double range = p.range;
            return decodeColumn(in, stride, out, count, channels, read,
                                [range](double x) { return floorToChannel(x * 1024.0 / range); });
        }
    });
}

// Events of a block into the store from row position `first` on, the
// parameters beyond those loaded skipped, and so are those whose channels
// come from compensated values or wait for their load's scale. Each parameter is read by its own type,
// chosen once a column.
std::int64_t decodeBlock(const EventColumns& columns, const fcs::Description& d,
                         const std::vector<fcs::LogScale>& scales, const std::vector<bool>& direct,
                         const unsigned char* in, std::int32_t first, std::int32_t count) {
    std::int64_t outside = 0;
    const auto stride = static_cast<std::size_t>(d.eventSize);
    for (std::size_t p = 0; p < static_cast<std::size_t>(d.loadedParameters); ++p) {
        if (!direct[p])
            continue;
        const ParameterLayout& layout = d.parameters[p];
        std::int32_t* out = columns[p] + first;
        switch (layout.type) {
        case DataType::Integer:
            outside += decodeParameter<DataType::Integer>(layout, &scales[p], in, stride, out, count, d.channelCount);
            break;
        case DataType::Float:
            outside += decodeParameter<DataType::Float>(layout, &scales[p], in, stride, out, count, d.channelCount);
            break;
        case DataType::Double:
            outside += decodeParameter<DataType::Double>(layout, &scales[p], in, stride, out, count, d.channelCount);
            break;
        }
    }
    return outside;
}

// One parameter's values of `count` events as doubles, before channels:
// the masked integer or the float as it is.
template <DataType kType>
void decodeValues(const ParameterLayout& p, const unsigned char* in, std::size_t stride, double* out,
                  std::int32_t count) {
    in += p.offset;
    withReader<kType>(p, [&](auto read) -> std::int64_t {
        for (std::int32_t e = 0; e < count; ++e, in += stride)
            out[e] = static_cast<double>(read(in));
        // There is no outside count here, since no channels are made yet; the zero only satisfies
        // withReader's return type.
        return 0;
    });
}

// Turns the type known at run time into a template argument, once a column, so the loop over
// events does not test it.
void decodeValuesAs(DataType type, const ParameterLayout& p, const unsigned char* in, std::size_t stride, double* out,
                    std::int32_t count) {
    switch (type) {
    case DataType::Integer:
        decodeValues<DataType::Integer>(p, in, stride, out, count);
        break;
    case DataType::Float:
        decodeValues<DataType::Float>(p, in, stride, out, count);
        break;
    case DataType::Double:
        decodeValues<DataType::Double>(p, in, stride, out, count);
        break;
    }
}

// Reads the `count` events of a load from event `first` on through a
// buffer of `bufferEvents` events and hands each run to `decode(bytes, at,
// events)`, `at` counting from the load's first event. A file that no
// longer holds the whole load is refused before anything is decoded.
template <class Decode>
void readLoad(InputFile& file, const fcs::Description& d, std::int32_t first, std::int32_t count,
              unsigned char* buffer, std::size_t bufferEvents, Decode decode) {
    const std::int64_t from = d.dataStart + std::int64_t{first} * d.eventSize;
    if (file.size() - from < std::int64_t{count} * d.eventSize)
        raiseReadBeyondEnd();
    const auto eventBytes = static_cast<std::size_t>(d.eventSize);
    for (std::int32_t done = 0; done < count;) {
        const auto n = static_cast<std::int32_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(bufferEvents), std::int64_t{count} - done));
        const std::size_t want = static_cast<std::size_t>(n) * eventBytes;
        if (file.readAt(from + std::int64_t{done} * d.eventSize, buffer, want) != want)
            raiseReadBeyondEnd();
        decode(static_cast<const unsigned char*>(buffer), done, n);
        done += n;
    }
}

// "I 8/16 bits", each type present in the order I, F, D with its distinct
// widths ascending, joined by ", ".
std::string typesText(const std::vector<ParameterLayout>& parameters) {
    std::string text;
    for (const auto& [type, letter] :
         {std::pair{DataType::Integer, "I"}, std::pair{DataType::Float, "F"}, std::pair{DataType::Double, "D"}}) {
        std::vector<std::int32_t> widths;
        for (const ParameterLayout& p : parameters)
            if (p.type == type)
                widths.push_back(p.width);
        if (widths.empty())
            continue;
        // Sorting comes first because unique drops only neighbouring duplicates: 2, 1, 2 becomes
        // 1, 2, 2 and then 1, 2, printed as "8/16".
        std::sort(widths.begin(), widths.end());
        widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
        if (!text.empty())
            text += ", ";
        text += letter;
        text += ' ';
        for (std::size_t k = 0; k < widths.size(); ++k) {
            if (k > 0)
                text += '/';
            text += std::to_string(8 * widths[k]);
        }
        text += " bits";
    }
    return text;
}

// What a load logs after the line naming the standard reading.
void logLoad(LogSink& log, const EventBlocks& blocks, const fcs::Compensation& compensation) {
    const fcs::Description& d = blocks.description();
    const std::int32_t loaded = blocks.count();
    const std::int64_t outside = blocks.outside();
    log.appendLine(d.header.version + ", " + std::to_string(d.eventTotal) + " events, " +
                   std::to_string(d.parameterTotal) + " parameters, " + typesText(d.parameters) + ", byte order " +
                   d.byteOrderText);
    log.appendLine("Data Byte Size is " + fmtInt(d.bytesPerValue));
    log.appendLine("Channel Size is " + fmtInt(d.channelCount));
    log.appendLine("Number of Parameters is " + fmtInt(d.loadedParameters));
    if (d.eventTotal > loaded)
        log.appendLine("Only events 1 to " + std::to_string(loaded) + " of " + std::to_string(d.eventTotal) +
                       " are loaded");
    if (d.parameterTotal > d.loadedParameters)
        log.appendLine("Only parameters 1 to " + std::to_string(d.loadedParameters) + " of " +
                       std::to_string(d.parameterTotal) + " are loaded");
    if (d.moreDataSets)
        log.appendLine("Only the first data set is loaded");
    if (!compensation.key.empty())
        log.appendLine(compensation.logLine());
    for (std::size_t p = 1; p <= static_cast<std::size_t>(d.loadedParameters); ++p)
        log.appendLine(fcs::parameterLine(d, p, compensation.compensates(p - 1), &blocks.ruleText(p - 1)));
    if (d.forwardScatter != 1 || d.sideScatter != 2)
        log.appendLine("Forward and side scatter are parameters " + std::to_string(d.forwardScatter) + " and " +
                       std::to_string(d.sideScatter) + ": the first picture and the gate use them");
    if (outside > 0)
        log.appendLine(std::to_string(outside) + " values lie outside channels 0 to " +
                       std::to_string(d.channelCount - 1));
}

} // namespace

// The size is asked of file_, which works because file_ is declared before size_ in the class and
// so is constructed first.
StandardFcsFile::StandardFcsFile(const std::string& fileName, const ReadingOptions& options)
    : file_(fileName), options_(options), size_(file_.size()) {
    char bytes[fcs::kHeaderSize];
    // A file too short for a header is not an error here: header_ stays empty and isFcs() gives
    // false.
    if (size_ < fcs::kHeaderSize || file_.readAt(0, bytes, sizeof bytes) != sizeof bytes)
        return;
    header_ = fcs::describeHeader(std::string_view(bytes, sizeof bytes), size_);
}

const fcs::Description& StandardFcsFile::describe() {
    if (description_)
        return *description_;
    fcs::Text text = fcs::splitText(readSegment(file_, header_->textStart(), header_->textEnd()), header_->fcs20());
    supplement_ = fcs::supplementalText(text, *header_, size_);
    if (supplement_)
        fcs::addSupplementalText(text, readSegment(file_, supplement_->first, supplement_->second));
    textRule_ = text.rule;
    delimiter_ = text.delimiter;
    description_ = fcs::describe(*header_, text.keywords, size_);
    keywords_ = std::move(text.keywords);
    return *description_;
}

std::string StandardFcsFile::primaryTextBytes() {
    if (!description_)
        throw std::logic_error("TEXT of a file not described");
    return readSegment(file_, header_->textStart(), header_->textEnd());
}

std::string StandardFcsFile::supplementalTextBytes() {
    if (!description_)
        throw std::logic_error("TEXT of a file not described");
    return supplement_ ? readSegment(file_, supplement_->first, supplement_->second) : std::string();
}

void StandardFcsFile::readEvents(std::int64_t first, std::int64_t count, unsigned char* out) {
    if (!description_)
        throw std::logic_error("events of a file not described");
    const std::int64_t from = description_->dataStart + first * description_->eventSize;
    const auto want = static_cast<std::size_t>(count * description_->eventSize);
    if (file_.readAt(from, out, want) != want)
        raiseReadBeyondEnd();
}

const fcs::Compensation& StandardFcsFile::compensation() {
    if (!description_)
        throw std::logic_error("compensation of a file not described");
    if (!compensation_) {
        compensation_ = fcs::planCompensation(keywords_, description_->parameterTotal, !options_.compensate);
        keywords_ = fcs::KeywordTable();
    }
    return *compensation_;
}

EventBlocks::EventBlocks(StandardFcsFile& file, BlockLimits limits, std::vector<bool> wanted)
    : file_(file.file_),
      d_(file.description_ ? *file.description_ : throw std::logic_error("events of a file not described")),
      compensation_(file.compensation()),
      perLoad_(std::clamp(std::min(limits.events, d_.eventTotal), 1, kMaxEvents)), bufferEvents_(1) {
    if (d_.eventSize > limits.eventBytes)
        raiseEventTooWide(d_.eventSize, limits.eventBytes);
    const auto eventBytes = static_cast<std::size_t>(d_.eventSize);
    bufferEvents_ = std::clamp<std::size_t>(limits.bytes / eventBytes, 1, static_cast<std::size_t>(perLoad_));
    buffer_ = std::make_unique_for_overwrite<unsigned char[]>(bufferEvents_ * eventBytes);
    scales_.reserve(static_cast<std::size_t>(d_.loadedParameters));
    for (std::size_t p = 0; p < static_cast<std::size_t>(d_.loadedParameters); ++p)
        scales_.emplace_back(d_.parameters[p].rule == fcs::ChannelRule::LogScale ? d_.parameters[p].logRange : 0.0);
    wanted.resize(static_cast<std::size_t>(d_.loadedParameters), wanted.empty());
    wanted_ = std::move(wanted);
    compensated_.assign(static_cast<std::size_t>(d_.loadedParameters), false);
    for (const std::size_t p : compensation_.applied() ? compensation_.parameters : std::vector<std::size_t>())
        if (p < compensated_.size() && wanted_[p])
            compensated_[p] = true;
    if (std::find(compensated_.begin(), compensated_.end(), true) != compensated_.end()) {
        const std::size_t n = compensation_.size();
        for (const std::size_t p : compensation_.parameters)
            neededColumns_.push_back(p < compensated_.size() && compensated_[p]);
        raw_.resize(n * bufferEvents_);
        corrected_.resize(n * bufferEvents_);
        const auto floatsOrdered = [this](bool little) {
            return std::all_of(compensation_.parameters.begin(), compensation_.parameters.end(), [&](std::size_t p) {
                const ParameterLayout& layout = d_.parameters[p];
                return layout.type == fcs::DataType::Float && (little ? layout.littleEndian : layout.bigEndian);
            });
        };
        if (std::endian::native == std::endian::little && (floatsOrdered(true) || floatsOrdered(false))) {
            floatsSwapped_ = !floatsOrdered(true);
            for (const std::size_t p : compensation_.parameters)
                floatOffsets_.push_back(static_cast<std::size_t>(d_.parameters[p].offset));
        }
        for (std::size_t i = 0; i < n; ++i) {
            rawColumns_.push_back(raw_.data() + i * bufferEvents_);
            correctedColumns_.push_back(corrected_.data() + i * bufferEvents_);
        }
        outColumns_.resize(n);
    }
    const auto loaded = static_cast<std::size_t>(d_.loadedParameters);
    wideColumn_.assign(loaded, -1);
    direct_.assign(loaded, true);
    for (std::size_t p = 0; p < loaded; ++p) {
        const ParameterLayout& layout = d_.parameters[p];
        direct_[p] = wanted_[p] && !compensated_[p];
        // Uncompensated integers are never below 0.
        if (wanted_[p] && layout.rule == fcs::ChannelRule::LogScale &&
            (layout.type != fcs::DataType::Integer || compensated_[p])) {
            wideColumn_[p] = static_cast<std::int32_t>(wideParameters_.size());
            wideParameters_.push_back(p);
            direct_[p] = false;
        }
    }
    wideValues_ = ScratchArray<double>(wideParameters_.size() * static_cast<std::size_t>(perLoad_),
                                       limits.scratchPagedBytes);
    if (!wideParameters_.empty())
        negatives_ = ScratchArray<double>(static_cast<std::size_t>(perLoad_), limits.scratchPagedBytes);
    logicle_.resize(loaded);
    logicleRules_.resize(loaded);
}

const std::string& EventBlocks::ruleText(std::size_t p) const {
    return logicle_.at(p) ? logicleRules_[p] : d_.parameters.at(p).ruleText;
}

// A wide parameter's scale is chosen once, by the first load: a logicle
// scale when it holds a finite value below 0, else the four decades. -0,
// minus infinity and not-a-number are no values below 0.
void EventBlocks::chooseScale(std::size_t c, std::int32_t count) {
    const std::size_t p = wideParameters_[c];
    const double* values = wideValues_.data() + c * static_cast<std::size_t>(perLoad_);
    // Every value is written and only those below 0 kept: whether one is
    // goes either way at random, which a branch would pay for.
    double* const kept = negatives_.data();
    std::size_t n = 0;
    for (std::int32_t e = 0; e < count; ++e) {
        const double v = values[e];
        kept[n] = v;
        n += static_cast<std::size_t>(v < 0) & static_cast<std::size_t>(v > -std::numeric_limits<double>::infinity());
    }
    if (n == 0)
        return;
    const double top = d_.parameters[p].logRange;
    const double width = fcs::logicleWidth(top, std::span<double>(negatives_.data(), n));
    // Parameters with few values below 0 often come to the same width, the
    // least one: the scale of an earlier one is taken rather than made again.
    const auto same = std::find_if(wideParameters_.begin(), wideParameters_.begin() + static_cast<std::ptrdiff_t>(c),
                                   [&](std::size_t q) {
                                       return logicle_[q] && logicle_[q]->top() == top && logicle_[q]->width() == width;
                                   });
    if (same != wideParameters_.begin() + static_cast<std::ptrdiff_t>(c))
        logicle_[p] = logicle_[*same];
    else
        logicle_[p].emplace(top, width);
    logicleRules_[p] = logicle_[p]->ruleText(d_.parameters[p].rangeText);
}

// The held values of a whole load into channels by their parameters'
// scales, which the first load chooses. A column at a time, its scale
// chosen right before it is mapped: the second walk over its values finds
// them still in the cache.
std::int64_t EventBlocks::mapWideValues(std::int32_t count, const EventColumns& columns) {
    const auto limit = static_cast<std::uint32_t>(d_.channelCount);
    std::int64_t outside = 0;
    for (std::size_t c = 0; c < wideParameters_.size(); ++c) {
        if (!scalesChosen_)
            chooseScale(c, count);
        const std::size_t p = wideParameters_[c];
        const double* values = wideValues_.data() + c * static_cast<std::size_t>(perLoad_);
        std::int32_t* out = columns[p];
        const auto map = [&](const auto& scale) {
            for (std::int32_t e = 0; e < count; ++e) {
                const std::int32_t channel = scale(values[e]);
                outside += static_cast<std::uint32_t>(channel) >= limit ? 1 : 0;
                out[e] = channel;
            }
        };
        if (logicle_[p])
            map(*logicle_[p]);
        else
            map(scales_[p]);
    }
    scalesChosen_ = true;
    return outside;
}

// The values of every parameter the matrix names (loaded or not) as
// doubles, compensated, then the loaded ones' channels by their own rules.
std::int64_t EventBlocks::compensate(const unsigned char* in, std::int32_t at, std::int32_t events,
                                     const EventColumns& columns) {
    const std::size_t n = compensation_.size();
    const auto stride = static_cast<std::size_t>(d_.eventSize);
    if (!floatOffsets_.empty()) {
        // Floats all in one byte order, as instruments write them: an
        // event's values are read together, a cache line or two, instead of
        // one parameter's values across the buffer at a time.
        const auto count = static_cast<std::size_t>(events);
        const auto read = [&](auto value) {
            for (std::size_t e = 0; e < count; ++e, in += stride)
                for (std::size_t i = 0; i < n; ++i)
                    raw_[i * bufferEvents_ + e] = value(in + floatOffsets_[i]);
            in -= stride * count;
        };
        if (floatsSwapped_)
            read([](const unsigned char* bytes) {
                std::uint32_t v = 0;
                std::memcpy(&v, bytes, sizeof v);
                return static_cast<double>(std::bit_cast<float>(__builtin_bswap32(v)));
            });
        else
            read([](const unsigned char* bytes) {
                float v = 0;
                std::memcpy(&v, bytes, sizeof v);
                return static_cast<double>(v);
            });
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const ParameterLayout& layout = d_.parameters[compensation_.parameters[i]];
            decodeValuesAs(layout.type, layout, in, stride, raw_.data() + i * bufferEvents_, events);
        }
    }
    // The values of a wide parameter are summed straight into where the
    // load holds them; the others into the buffer's columns, to be mapped.
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t p = compensation_.parameters[j];
        outColumns_[j] = neededColumns_[j] && wideColumn_[p] >= 0
                             ? wideValues_.data() +
                                   static_cast<std::size_t>(wideColumn_[p]) * static_cast<std::size_t>(perLoad_) +
                                   static_cast<std::size_t>(at)
                             : correctedColumns_[j];
    }
    fcs::compensateColumns(compensation_.inverse, n, rawColumns_.data(), outColumns_.data(),
                           static_cast<std::size_t>(events), &neededColumns_);
    std::int64_t outside = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t p = compensation_.parameters[j];
        if (neededColumns_[j] && wideColumn_[p] < 0)
            outside += fcs::compensatedChannels(d_.parameters[p], scales_[p], correctedColumns_[j],
                                                columns[p] + at, events, d_.channelCount);
    }
    return outside;
}

void EventBlocks::decode(const unsigned char* in, std::int32_t at, std::int32_t events,
                         const EventColumns& columns) {
    outside_ += decodeBlock(columns, d_, scales_, direct_, in, at, events);
    const auto stride = static_cast<std::size_t>(d_.eventSize);
    for (std::size_t c = 0; c < wideParameters_.size(); ++c) {
        const std::size_t p = wideParameters_[c];
        if (compensated_[p])
            continue;
        const ParameterLayout& layout = d_.parameters[p];
        decodeValuesAs(layout.type, layout, in, stride,
                       wideValues_.data() + c * static_cast<std::size_t>(perLoad_) + at, events);
    }
    if (!neededColumns_.empty())
        outside_ += compensate(in, at, events, columns);
}

bool EventBlocks::next(TSampleStore& store) {
    EventColumns columns{};
    for (std::size_t p = 0; p < columns.size(); ++p)
        columns[p] = store.events[p];
    if (!next(columns))
        return false;
    store.textStart = static_cast<std::int32_t>(d_.header.fields[0]);
    store.textEnd = static_cast<std::int32_t>(d_.header.fields[1]);
    store.dataStart = static_cast<std::int32_t>(d_.dataStart);
    store.dataEnd = static_cast<std::int32_t>(d_.dataEnd);
    store.analysisStart = static_cast<std::int32_t>(d_.header.fields[4]);
    store.analysisEnd = static_cast<std::int32_t>(d_.header.fields[5]);
    store.eventCount = count_;
    store.modeNotList = false;
    store.parameterCount = d_.loadedParameters;
    store.bytesPerValue = d_.bytesPerValue;
    store.channelCount = d_.channelCount;
    store.forwardScatter = d_.forwardScatter;
    store.sideScatter = d_.sideScatter;
    for (std::size_t p = 0; p < static_cast<std::size_t>(kMaxParameters); ++p) {
        const bool logicle = p < logicle_.size() && logicle_[p];
        store.logicleTop[p] = logicle ? logicle_[p]->top() : 0.0;
        store.logicleWidth[p] = logicle ? logicle_[p]->width() : 0.0;
    }
    return true;
}

bool EventBlocks::next(const EventColumns& columns) {
    if (next_ >= d_.eventTotal)
        return false;
    const std::int32_t count = std::min(perLoad_, d_.eventTotal - next_);
    outside_ = 0;
    // A file that shrank since it was described is refused before a cell of
    // the store changes.
    readLoad(file_, d_, next_, count, buffer_.get(), bufferEvents_,
             [&](const unsigned char* in, std::int32_t at, std::int32_t events) { decode(in, at, events, columns); });
    outside_ += mapWideValues(count, columns);
    first_ = next_;
    count_ = count;
    next_ += count;
    return true;
}

bool readStandardFcs(TSampleStore& store, const std::string& fileName, LogSink& log, const std::string& simpleMessage,
                     EventLimit limit, const ReadingOptions& options, const WantedParameters& wanted) {
    StandardFcsFile file(fileName, options);
    if (!file.isFcs())
        return false;
    log.appendLine("Read by the FCS standard (simple reading: " + simpleMessage + ")");
    const fcs::Description& d = file.describe();
    if (limit == EventLimit::Refuse)
        fcs::checkEventLimit(d);
    // The window reads one file at a time, and its load's held values are
    // best on zeroed pages; a series run reads many, one after the other,
    // and the heap gives it the same memory for each.
    BlockLimits limits;
    if (limit == EventLimit::LoadFirst)
        limits.scratchPagedBytes = kPagedBytes;
    EventBlocks blocks(file, limits, wanted ? wanted(d) : std::vector<bool>());
    blocks.next(store);
    logLoad(log, blocks, file.compensation());
    return true;
}

ValueBlocks::ValueBlocks(StandardFcsFile& file, std::vector<std::size_t> parameters, BlockLimits limits)
    : file_(file.file_),
      d_(file.description_ ? *file.description_ : throw std::logic_error("events of a file not described")),
      parameters_(std::move(parameters)), perLoad_(std::max(std::min(limits.events, d_.eventTotal), 1)),
      bufferEvents_(1) {
    if (d_.eventSize > limits.eventBytes)
        raiseEventTooWide(d_.eventSize, limits.eventBytes);
    for (const std::size_t p : parameters_)
        if (p >= d_.parameters.size())
            throw std::logic_error("values of a parameter the file does not have");
    const auto eventBytes = static_cast<std::size_t>(d_.eventSize);
    bufferEvents_ = std::clamp<std::size_t>(limits.bytes / eventBytes, 1, static_cast<std::size_t>(perLoad_));
    buffer_ = std::make_unique_for_overwrite<unsigned char[]>(bufferEvents_ * eventBytes);
    const auto perColumn = static_cast<std::size_t>(perLoad_);
    values_.resize(parameters_.size() * perColumn);
    for (std::size_t k = 0; k < parameters_.size(); ++k)
        columns_.push_back(values_.data() + k * perColumn);
}

bool ValueBlocks::next() {
    if (next_ >= d_.eventTotal)
        return false;
    const std::int32_t count = std::min(perLoad_, d_.eventTotal - next_);
    const auto eventBytes = static_cast<std::size_t>(d_.eventSize);
    const auto perColumn = static_cast<std::size_t>(perLoad_);
    readLoad(file_, d_, next_, count, buffer_.get(), bufferEvents_,
             [&](const unsigned char* in, std::int32_t at, std::int32_t events) {
                 for (std::size_t k = 0; k < parameters_.size(); ++k) {
                     const ParameterLayout& layout = d_.parameters[parameters_[k]];
                     decodeValuesAs(layout.type, layout, in, eventBytes,
                                    values_.data() + k * perColumn + static_cast<std::size_t>(at), events);
                 }
             });
    first_ = next_;
    count_ = count;
    next_ += count;
    return true;
}

} // namespace orv
