#include "sample/compensation.h"

#include "sample/fcs_display.h"
#include "sample/fcs_keyword_text.h"

// What the C library found of the processor at start. Its header is C: clang
// builds it as C++ only with C's name for bool spelled out.
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace orv::fcs {

namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Events compensated at a time: the values of a few dozen parameters for
// this many events stay in the processor's nearest cache.
constexpr std::size_t kTile = 256;

// A file's text in a one-line message: control bytes as "?".
std::string quoted(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        // Where char is signed, a byte such as 0xE9 would be negative and pass for a control byte;
        // as unsigned it is left as it is.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127)
            c = '?';
    }
    return shown;
}

// A coefficient: a decimal number as a range is read, with an optional sign
// in front. A blank left inside ("- 0.5") makes it no number.
std::optional<double> coefficient(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::optional<double> value = decimalNumber(text);
    if (!value)
        return std::nullopt;
    return negative ? -*value : *value;
}

// The most names a matrix may have to be applied. A matrix is inverted in n
// cubed steps on the reader's thread; today's instruments name a few dozen
// detectors at most.
constexpr std::uint64_t kMaxNames = 256;

// The parts of a value one after the other, trimmed of blanks, without
// holding them all: a value may be hundreds of megabytes of commas.
class Parts {
public:
    explicit Parts(std::string_view text) : rest_(text) {}

    std::string_view next() {
        const auto comma = rest_.find(',');
        const std::string_view part = trimBlanks(rest_.substr(0, comma));
        rest_ = comma == std::string_view::npos ? std::string_view() : rest_.substr(comma + 1);
        return part;
    }

private:
    std::string_view rest_;
};

struct Matrix {
    std::size_t n = 0;
    std::vector<std::string_view> names;
    std::vector<double> coefficients;
};

// n, n names and n x n coefficients row by row (nothing when the value is
// not that), or only n when there are more names than are compensated. The
// parts are counted before any is kept, so a value of any length costs no
// more memory than a matrix of the largest size applied.
std::optional<Matrix> parseMatrix(std::string_view value) {
    const std::uint64_t partCount = static_cast<std::uint64_t>(std::count(value.begin(), value.end(), ',')) + 1;
    Parts parts(value);
    const std::optional<std::int32_t> size = wholeNumber(parts.next());
    if (!size || *size < 1)
        return std::nullopt;
    const auto n = static_cast<std::uint64_t>(*size);
    if (partCount != 1 + n + n * n)
        return std::nullopt;
    const bool kept = n <= kMaxNames;
    Matrix m;
    m.n = static_cast<std::size_t>(n);
    if (kept) {
        m.names.reserve(m.n);
        m.coefficients.reserve(m.n * m.n);
    }
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::string_view name = parts.next();
        if (kept)
            m.names.push_back(name);
    }
    for (std::uint64_t k = 0; k < n * n; ++k) {
        const std::optional<double> c = coefficient(parts.next());
        if (!c)
            return std::nullopt;
        if (kept)
            m.coefficients.push_back(*c);
    }
    return m;
}

class Planner {
public:
    Planner(const KeywordTable& keywords, std::int32_t parameterTotal)
        : keywords_(keywords), parameterTotal_(parameterTotal) {}

    // The refusal, or "" with plan.parameters and plan.inverse filled in.
    std::string plan(const std::string& key, std::string_view value, Compensation& out) const {
        const std::optional<Matrix> m = parseMatrix(value);
        if (!m)
            return key + " is not n, n names and n x n numbers";
        if (m->n > kMaxNames)
            return key + " names " + std::to_string(m->n) + " parameters; at most " + std::to_string(kMaxNames) +
                   " are compensated";
        const std::string prefix = key + " names ";
        if (const auto twice = nameGivenTwice(m->names))
            return prefix + shownName(*twice) + " twice";
        const auto named = parametersNamed(m->names);
        for (std::size_t i = 0; i < m->n; ++i)
            if (named[i].empty())
                return prefix + shownName(m->names[i]) + ", which no $PnN names";
        for (std::size_t i = 0; i < m->n; ++i)
            if (named[i].size() > 1)
                return prefix + shownName(m->names[i]) + ", which " + parameterKeyword(named[i][0], 'N') + " and " +
                       parameterKeyword(named[i][1], 'N') + " both name";
        for (std::size_t i = 0; i < m->n; ++i) {
            const std::int64_t p = named[i][0];
            if (amplification(keywords_, p))
                return prefix + shownName(m->names[i]) + ", which is log-amplified (" + parameterKeyword(p, 'E') +
                       " is " + quoted(keywords_.at(parameterKeyword(p, 'E'))) + ")";
        }
        std::optional<std::vector<double>> inverse = invertMatrix(m->coefficients, m->n);
        if (!inverse)
            return key + " cannot be inverted";
        for (std::size_t i = 0; i < m->n; ++i)
            out.parameters.push_back(static_cast<std::size_t>(named[i][0] - 1));
        out.inverse = std::move(*inverse);
        return "";
    }

private:
    static std::optional<std::string_view> nameGivenTwice(const std::vector<std::string_view>& names) {
        std::unordered_map<std::string_view, bool> seen;
        for (const std::string_view name : names)
            if (!seen.emplace(name, true).second)
                return name;
        return std::nullopt;
    }

    // For each name, the first two parameters (from 1) whose "$PnN" without
    // its outer blanks is that name, letter case counting. A parameter
    // without "$PnN" is named by nothing.
    std::vector<std::vector<std::int64_t>> parametersNamed(const std::vector<std::string_view>& names) const {
        std::unordered_map<std::string_view, std::size_t> index;
        for (std::size_t i = 0; i < names.size(); ++i)
            index.emplace(names[i], i);
        std::vector<std::vector<std::int64_t>> named(names.size());
        // The counter is wider than the total, so it can step past the largest 32-bit total and
        // end the loop.
        for (std::int64_t p = 1; p <= parameterTotal_; ++p) {
            const auto at = keywords_.find(parameterKeyword(p, 'N'));
            if (at == keywords_.end())
                continue;
            const auto name = index.find(trimBlanks(at->second));
            // Two are enough to show that a name is ambiguous, and the refusal quotes just two.
            if (name != index.end() && named[name->second].size() < 2)
                named[name->second].push_back(p);
        }
        return named;
    }

    const KeywordTable& keywords_;
    std::int32_t parameterTotal_;
};

} // namespace

// The order of the keys is their precedence. The first one present is taken whatever its value, so
// a malformed matrix under it is refused later rather than replaced by one under another key.
std::optional<Spillover> findSpillover(const KeywordTable& keywords) {
    for (const char* key : {"$SPILLOVER", "SPILL", "$SPILL", "SPILLOVER"}) {
        const auto at = keywords.find(key);
        if (at != keywords.end())
            return Spillover{at->first, at->second};
    }
    return std::nullopt;
}

// Gauss-Jordan elimination: the row steps that reduce a to the identity turn m from the identity
// into the inverse. For 1, 0.1, 0, 1 the second column's step takes 0.1 times row 1 from row 0,
// giving 1, -0.1, 0, 1. The matrix must hold n * n numbers; it is a copy, so the caller's stays
// unchanged.
std::optional<std::vector<double>> invertMatrix(std::vector<double> s, std::size_t n) {
    std::vector<double>& a = s;
    std::vector<double> m(n * n, 0.0);
    for (std::size_t k = 0; k < n; ++k)
        m[k * n + k] = 1.0;
    for (std::size_t k = 0; k < n; ++k) {
        // The largest number in the column, from row k down, becomes the divisor. This limits
        // rounding errors and lets a matrix such as 0, 1, 1, 0 be inverted although it starts with
        // a zero.
        std::size_t pivot = k;
        for (std::size_t r = k + 1; r < n; ++r)
            if (std::fabs(a[r * n + k]) > std::fabs(a[pivot * n + k]))
                pivot = r;
        // A pivot of not-a-number compares as no larger than any other;
        // the finiteness test at the end refuses such a matrix.
        if (a[pivot * n + k] == 0)
            return std::nullopt;
        if (pivot != k) {
            std::swap_ranges(a.begin() + static_cast<std::ptrdiff_t>(pivot * n),
                             a.begin() + static_cast<std::ptrdiff_t>(pivot * n + n),
                             a.begin() + static_cast<std::ptrdiff_t>(k * n));
            std::swap_ranges(m.begin() + static_cast<std::ptrdiff_t>(pivot * n),
                             m.begin() + static_cast<std::ptrdiff_t>(pivot * n + n),
                             m.begin() + static_cast<std::ptrdiff_t>(k * n));
        }
        // Copied first, since the loop overwrites this element with 1 when j reaches k, and the
        // columns after it still need the old divisor. The factor f below is copied for the same
        // reason.
        const double d = a[k * n + k];
        for (std::size_t j = 0; j < n; ++j) {
            a[k * n + j] = a[k * n + j] / d;
            m[k * n + j] = m[k * n + j] / d;
        }
        for (std::size_t r = 0; r < n; ++r) {
            if (r == k)
                continue;
            const double f = a[r * n + k];
            if (f == 0)
                continue;
            for (std::size_t j = 0; j < n; ++j) {
                a[r * n + j] = a[r * n + j] - f * a[k * n + j];
                m[r * n + j] = m[r * n + j] - f * m[k * n + j];
            }
        }
    }
    // A tiny pivot can overflow the division: the single coefficient 1e-310 reduces to 1 in a but
    // leaves infinity in m, so both are tested.
    const auto finite = [](double x) { return std::isfinite(x); };
    if (!std::all_of(a.begin(), a.end(), finite) || !std::all_of(m.begin(), m.end(), finite))
        return std::nullopt;
    return m;
}

// Here k counts from 0, as the parameter list does.
bool Compensation::compensates(std::size_t k) const {
    return applied() && std::find(parameters.begin(), parameters.end(), k) != parameters.end();
}

std::string Compensation::logLine() const {
    if (key.empty())
        return "";
    if (!refusal.empty())
        return "Not compensated: " + refusal;
    return "Compensated by " + key + " of " + std::to_string(parameters.size()) + " parameters";
}

Compensation planCompensation(const KeywordTable& keywords, std::int32_t parameterTotal, bool switchedOff) {
    Compensation out;
    const std::optional<Spillover> found = findSpillover(keywords);
    if (!found)
        return out;
    // Set before the switch is looked at, so that a file with a matrix still logs "Not
    // compensated: switched off", while a file without one logs nothing.
    out.key = found->key;
    if (switchedOff) {
        out.refusal = "switched off";
        return out;
    }
    out.refusal = Planner(keywords, parameterTotal).plan(found->key, found->value, out);
    if (!out.refusal.empty()) {
        out.parameters.clear();
        out.inverse.clear();
    }
    return out;
}

namespace {

// The sums of compensateColumns, inlined into a copy for each instruction
// set it is built for. The copies differ only in how many sums one
// instruction carries: every sum is taken alone, in the same order, with no
// fused multiply-add, so each gives the same bits.
[[gnu::always_inline]] inline void compensateTiles(const std::vector<double>& inverse, std::size_t n,
                                                   const double* const* in, double* const* out, std::size_t count,
                                                   const std::vector<bool>* needed) {
    for (std::size_t from = 0; from < count; from += kTile) {
        const std::size_t size = std::min(kTile, count - from);
        for (std::size_t j = 0; j < n; ++j) {
            if (needed != nullptr && !(*needed)[j])
                continue;
            double* __restrict t = out[j] + from;
            // +0 to start with, so that no sum is -0.
            std::fill_n(t, size, 0.0);
            // Four terms a pass, still added one after the other: the
            // order of the sum is the same, with a quarter of the passes.
            std::size_t i = 0;
            for (; i + 4 <= n; i += 4) {
                const double m0 = inverse[i * n + j];
                const double m1 = inverse[(i + 1) * n + j];
                const double m2 = inverse[(i + 2) * n + j];
                const double m3 = inverse[(i + 3) * n + j];
                const double* __restrict o0 = in[i] + from;
                const double* __restrict o1 = in[i + 1] + from;
                const double* __restrict o2 = in[i + 2] + from;
                const double* __restrict o3 = in[i + 3] + from;
                for (std::size_t e = 0; e < size; ++e)
                    t[e] = (((t[e] + o0[e] * m0) + o1[e] * m1) + o2[e] * m2) + o3[e] * m3;
            }
            for (; i < n; ++i) {
                const double m = inverse[i * n + j];
                const double* __restrict o = in[i] + from;
                for (std::size_t e = 0; e < size; ++e)
                    t[e] = t[e] + o[e] * m;
            }
        }
    }
}

using CompensateKernel = void (*)(const std::vector<double>&, std::size_t, const double* const*, double* const*,
                                  std::size_t, const std::vector<bool>*);

void compensateBaseline(const std::vector<double>& inverse, std::size_t n, const double* const* in,
                        double* const* out, std::size_t count, const std::vector<bool>* needed) {
    compensateTiles(inverse, n, in, out, count, needed);
}

[[gnu::target("avx2")]] void compensateAvx2(const std::vector<double>& inverse, std::size_t n,
                                            const double* const* in, double* const* out, std::size_t count,
                                            const std::vector<bool>* needed) {
    compensateTiles(inverse, n, in, out, count, needed);
}

// The copy for this processor, chosen once; ORVALENT_CPU=baseline takes the
// copy any x86-64 runs, as the test suites do to check it on a machine
// that has more.
CompensateKernel compensateKernel() {
    static const CompensateKernel kernel = [] {
        const char* forced = std::getenv("ORVALENT_CPU");
        if (forced != nullptr && std::string_view(forced) == "baseline")
            return &compensateBaseline;
        // Asking the processor itself again would cost trips to the
        // hypervisor on a virtual machine, some microseconds each.
        return CPU_FEATURE_ACTIVE(AVX2) ? &compensateAvx2 : &compensateBaseline;
    }();
    return kernel;
}

} // namespace

void compensateColumns(const std::vector<double>& inverse, std::size_t n, const double* const* in,
                       double* const* out, std::size_t count, const std::vector<bool>* needed) {
    compensateKernel()(inverse, n, in, out, count, needed);
}

std::string_view compensationInstructions() { return compensateKernel() == &compensateAvx2 ? "avx2" : "baseline"; }

std::int32_t linearChannel(double value) {
    // Written as a negated test so that not-a-number also gives -1. A value of -0.5 gives -1 too,
    // where the cast alone would cut it to 0.
    if (!(value >= 0))
        return -1;
    // Tested before the cast, which is undefined for a double beyond the 32-bit range.
    if (value >= 2147483647.0)
        return kInt32Max;
    return static_cast<std::int32_t>(value);
}

// Returns how many events fall outside 0 to channels - 1. Their channels are still written
// unclamped, so out may hold -1 or numbers of channels and above. The channel count must not be
// negative.
std::int64_t compensatedChannels(const ParameterLayout& p, const LogScale& scale, const double* values,
                                 std::int32_t* out, std::int32_t count, std::int32_t channels) {
    const auto limit = static_cast<std::uint32_t>(channels);
    std::int64_t outside = 0;
    // The rule is chosen once for the column, and each case hands its own formula to this loop.
    auto map = [&](auto channel) {
        for (std::int32_t e = 0; e < count; ++e) {
            const std::int32_t c = channel(values[e]);
            // As unsigned, -1 becomes 4294967295, so one comparison catches both ends.
            outside += static_cast<std::uint32_t>(c) >= limit ? 1 : 0;
            out[e] = c;
        }
    };
    switch (p.rule) {
    case ChannelRule::Value:
        map([](double t) { return linearChannel(t); });
        break;
    case ChannelRule::ScaledLinear: {
        const double c = channels;
        // The range is rounded up first: with 256 channels and a range of 999.5, a value of 500
        // gives 500 * 256 / 1000 = channel 128.
        const double r = std::ceil(p.range);
        map([c, r](double t) { return linearChannel(t * c / r); });
        break;
    }
    case ChannelRule::Linear: {
        const double r = p.range;
        // The scale is 1024 whatever the channel count: with a range of 4096, a value of 1000
        // gives channel 250.
        map([r](double t) { return linearChannel(t * 1024.0 / r); });
        break;
    }
    case ChannelRule::LogScale:
        map([&scale](double t) { return scale(t); });
        break;
    case ChannelRule::Amplified: {
        // Not reached: a matrix that names a log-amplified parameter is
        // refused. Mapped by the amplification's own formula all the same.
        const double offset = p.amplificationOffset;
        const double decades = p.decades;
        // Zero and below have no logarithm and give -1 directly. With offset 1 and 4 decades, 100
        // gives 1024 * 2 / 4 = 512; a value below the offset has a negative logarithm and ends as
        // -1 in linearChannel.
        map([offset, decades](double t) {
            return t <= 0 ? -1 : linearChannel(1024.0 * std::log10(t / offset) / decades);
        });
        break;
    }
    }
    return outside;
}

} // namespace orv::fcs
