/*
 * Turns a gating strategy into a flat list of column computations and runs that list over a file,
 * one block at a time. The constructor resolves each gate dimension, divider and measure to a
 * numbered column of one shared buffer, adding steps as it goes; only when all columns are
 * numbered is the buffer sized and pointers into it taken. addBlock then runs the steps, tests the
 * gates in the strategy's evaluation order into byte tables of one row per population, and adds to
 * counts, sums and kept values. Errors come either from construction or from a transform that
 * fails during a block. From then on the counts and sums stand still while the event total goes
 * on, so ask error() before reading results.
 */
#include "gating/strategy_run.h"

#include "base/run_error.h"
#include "sample/fcs_display.h"
#include "sample/fcs_keyword_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace orv::gml {

namespace {

// Comparisons with it by < and <= are false, so an event whose value became this falls outside a
// rectangle, quadrant or ellipsoid; the polygon test checks for it by name. A complemented Boolean
// operand can still turn such an event into a member.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// "No parameter named <NAME>." with the name quoted as the standard
// reading's own refusal quotes it, and the error box's full stop.
std::string noParameterNamed(const std::string& name) {
    // The wording lives in one place only: the refusal is raised and caught at once to borrow its
    // text.
    try {
        raiseNoParameterNamed(name);
    } catch (const RunError& e) {
        return std::string(e.what()) + ".";
    }
    return {};
}

const char* transformName(TransformKind kind) {
    switch (kind) {
    case TransformKind::Flin:
        return "flin";
    case TransformKind::Flog:
        return "flog";
    case TransformKind::Fasinh:
        return "fasinh";
    case TransformKind::Logicle:
        return "logicle";
    case TransformKind::Hyperlog:
        return "hyperlog";
    case TransformKind::Ratio:
        break;
    }
    return "fratio";
}

// The median's order: numeric, -0 equal to +0, not-a-number above every
// number.
bool below(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

} // namespace

bool transformValues(const Transform& t, const double* in, double* out, std::size_t count) {
    bool converged = true;
    switch (t.kind) {
    case TransformKind::Flin: {
        const double divisor = t.T + t.A;
        for (std::size_t e = 0; e < count; ++e)
            out[e] = (in[e] + t.A) / divisor;
        break;
    }
    case TransformKind::Flog: {
        // With T = 10000 and M = 4, x = 100 gives 0.25 * -2 + 1 = 0.5, and x = T gives 1. A
        // not-a-number input also fails the x > 0 test and stays not-a-number.
        const double slope = 1 / t.M;
        for (std::size_t e = 0; e < count; ++e) {
            const double x = in[e];
            out[e] = x > 0 ? (slope * std::log10(x / t.T)) + 1 : kNaN;
        }
        break;
    }
    case TransformKind::Fasinh: {
        const double ln10 = std::log(10.0);
        // This factor makes x = T land on 1: asinh(sinh(M ln 10)) is M ln 10, and adding the shift
        // gives the divisor. x = 0 lands on A / (M + A), so M = 4 and A = 1 put it at 0.2.
        const double s = std::sinh(t.M * ln10);
        const double shift = t.A * ln10;
        const double divisor = (t.M + t.A) * ln10;
        for (std::size_t e = 0; e < count; ++e)
            out[e] = (std::asinh((in[e] * s) / t.T) + shift) / divisor;
        break;
    }
    case TransformKind::Logicle:
        for (std::size_t e = 0; e < count; ++e) {
            const std::optional<double> y = t.logicle->forward(in[e]);
            // One failure does not end the loop: the remaining values are still mapped, and the
            // false result covers the whole block.
            converged = converged && y.has_value();
            out[e] = y ? *y : kNaN;
        }
        break;
    case TransformKind::Hyperlog:
        for (std::size_t e = 0; e < count; ++e) {
            const std::optional<double> y = t.hyperlog->forward(in[e]);
            converged = converged && y.has_value();
            out[e] = y ? *y : kNaN;
        }
        break;
    case TransformKind::Ratio:
        // A ratio needs two columns and is worked out by its own step in runStep; a single column
        // passes through unchanged.
        std::copy_n(in, count, out);
        break;
    }
    return converged;
}

namespace {

// Bits no table slot holds a value of: a signalling not-a-number with a
// payload of its own. A value of exactly these bits is mapped without the
// table.
constexpr std::uint64_t kEmpty = 0x7ff4c0de5eed0001ULL;

// Below this share of hits over the values looked up so far (checked from
// the first full block on) the table costs more than it saves.
constexpr std::int64_t kTrialLookups = 4096;
constexpr std::int64_t kHitsPerLookup = 8; // at least one hit in eight

} // namespace

ForwardMemo::ForwardMemo(std::size_t slots) {
    // At least two slots, because a table of one would need a shift by 64 bits, which is undefined
    // for a 64-bit value.
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(slots, 2));
    keys_.assign(size, kEmpty);
    values_.assign(size, 0.0);
    // Leaves as many top bits of the hash as the table has index bits: 1024 slots give a shift of
    // 54, so the slot runs from 0 to 1023.
    shift_ = static_cast<unsigned>(64 - std::countr_zero(size));
}

// Each value has exactly one slot it can lie in, and a newcomer overwrites what was there. Values
// sharing a slot cost repeated work but cannot return each other's result, since the full bit
// pattern is compared. By the same rule -0 and +0 are separate entries.
template <class Scale>
bool ForwardMemo::mapBy(const Scale& scale, const double* in, double* out, std::size_t count) {
    bool converged = true;
    if (off_) {
        for (std::size_t e = 0; e < count; ++e) {
            const std::optional<double> y = scale.forward(in[e]);
            converged = converged && y.has_value();
            out[e] = y ? *y : kNaN;
        }
        return converged;
    }
    std::int64_t hits = 0;
    for (std::size_t e = 0; e < count; ++e) {
        const auto bits = std::bit_cast<std::uint64_t>(in[e]);
        // Fibonacci hashing: the top bits of the product spread values that
        // differ in their low mantissa bits only.
        const auto slot = static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ULL) >> shift_);
        // Without the second test, an input with the marker's own bits would match an unused slot
        // and come back as 0.
        if (keys_[slot] == bits && bits != kEmpty) {
            out[e] = values_[slot];
            ++hits;
            continue;
        }
        const std::optional<double> y = scale.forward(in[e]);
        // A failed value is not stored, so meeting it again computes it again and reports the
        // failure again.
        if (!y) {
            converged = false;
            out[e] = kNaN;
            continue;
        }
        out[e] = *y;
        keys_[slot] = bits;
        values_[slot] = *y;
    }
    lookups_ += static_cast<std::int64_t>(count);
    hits_ += hits;
    // Judged between blocks on the totals so far, and not reversed once made. At 4096 lookups, 511
    // hits give 4088 and turn the table off, while 512 give 4096 and keep it.
    if (lookups_ >= kTrialLookups && hits_ * kHitsPerLookup < lookups_)
        off_ = true;
    return converged;
}

// The key is the input value alone, not the transform, so one memo must serve one transform only;
// transformColumn makes a new one for each step.
bool ForwardMemo::map(const Transform& t, const double* in, double* out, std::size_t count) {
    if (t.kind == TransformKind::Logicle)
        return mapBy(*t.logicle, in, out, count);
    if (t.kind == TransformKind::Hyperlog)
        return mapBy(*t.hyperlog, in, out, count);
    return transformValues(t, in, out, count);
}

fcs::Compensation planScaleCompensation(const fcs::KeywordTable& keywords, std::int32_t parameterTotal) {
    // The log-amplified check is the only one that reads "$PnE": without
    // those keys the plan runs every other check in its order.
    fcs::KeywordTable linear = keywords;
    std::erase_if(linear, [](const auto& entry) {
        const std::string& key = entry.first;
        // The length test comes first so that the indexed characters exist and at least one
        // character stands between P and E; all_of would accept an empty range.
        if (key.size() < 4 || key[0] != '$' || key[1] != 'P' || key.back() != 'E')
            return false;
        // Only digits may stand between P and E: "$P12E" is dropped, while a key such as "$PAGE"
        // stays.
        return std::all_of(key.begin() + 2, key.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
    });
    return fcs::planCompensation(linear, parameterTotal, false);
}

StrategyRun::StrategyRun(const Strategy& strategy, const fcs::Description& description,
                         const fcs::KeywordTable& keywords, RunOptions options)
    : strategy_(strategy), description_(description), keywords_(keywords), options_(std::move(options)),
      capacity_(std::max<std::size_t>(options_.blockEvents, 1)) {
    // Counts down so that the lowest parameter wins a shared name: if parameters 5 and 2 have the
    // same name, index 4 is written first and then replaced by 1.
    for (std::int32_t p = description.parameterTotal; p >= 1; --p) {
        const auto at = keywords.find(fcs::parameterKeyword(p, 'N'));
        if (at != keywords.end())
            named_[std::string(fcs::trimBlanks(at->second))] = static_cast<std::size_t>(p - 1);
    }
    if (options_.compensate)
        fileMatrix_ = planScaleCompensation(keywords, description.parameterTotal);

    for (const Gate& g : strategy.gates) {
        // A gate's slots lie together, dimensions first and dividers after them. evaluateGate
        // finds its columns by this offset, and error() reports in this same order, so prepareSlot
        // must add exactly one slot for each call.
        gateSlots_.push_back(slots_.size());
        for (const Dimension& d : g.dimensions)
            prepareSlot(d);
        for (const Divider& dv : g.dividers)
            prepareSlot(dv.dimension);
    }
    for (const Slot& slot : slots_)
        staticError_ = staticError_ || !slot.error.empty();
    for (const MeasureRequest& m : options_.measures) {
        if (!m.parameter) {
            staticError_ = true;
            // An empty entry keeps the columns in step with the measures. It is not dereferenced,
            // because addBlock returns early on a static error.
            measureColumns_.push_back(std::nullopt);
            continue;
        }
        const std::size_t p = *m.parameter;
        std::optional<std::size_t> column;
        // A measure follows the file's matrix when that matrix covers its parameter and otherwise
        // takes the plain scale value. The strategy's own matrices have no part in it.
        if (fileMatrix_.applied() && fileMatrix_.compensates(p)) {
            const Step& s = steps_[fileMatrixStep()];
            for (std::size_t j = 0; j < fileMatrix_.size(); ++j)
                if (fileMatrix_.parameters[j] == p)
                    column = s.outs[j];
        }
        measureColumns_.push_back(column ? column : scaleColumn(p));
    }

    // The inputs in ascending order, and each scale step told where its
    // raw values lie.
    std::sort(inputs_.begin(), inputs_.end());
    for (Step& s : steps_)
        if (s.kind == StepKind::Scale)
            s.in = static_cast<std::size_t>(std::lower_bound(inputs_.begin(), inputs_.end(), s.parameter) -
                                            inputs_.begin());

    // Must follow the last newColumn call, and the buffer must not be resized afterwards: the
    // compensation steps below keep raw pointers into it.
    values_.assign(columns_ * capacity_, 0.0);
    for (Step& s : steps_) {
        for (const std::size_t k : s.ins)
            s.inColumns.push_back(column(k));
        for (const std::size_t k : s.outs)
            s.outColumns.push_back(column(k));
    }
    // One row of capacity_ bytes for each population, overwritten by each evaluated block; the
    // counts and sums below carry over from block to block.
    members_.assign(strategy.populations.size() * capacity_, 0);
    counts_.assign(strategy.populations.size(), 0);
    sums_.assign(strategy.populations.size() * options_.measures.size(), 0.0);
    measured_.resize(sums_.size());
}

std::size_t StrategyRun::newColumn() { return columns_++; }

// Finds or makes the step that turns a raw parameter into its scale value. It also registers the
// parameter as an input, but leaves the step's input index unset, because that is known only once
// the constructor has sorted all inputs.
std::size_t StrategyRun::scaleColumn(std::size_t parameter) {
    if (const auto at = scaleColumns_.find(parameter); at != scaleColumns_.end())
        return at->second;
    Step s;
    s.kind = StepKind::Scale;
    s.parameter = parameter;
    s.out = newColumn();
    const fcs::ParameterLayout& layout = description_.parameters[parameter];
    const auto n = static_cast<std::int64_t>(parameter + 1);
    if (layout.type == fcs::DataType::Integer) {
        if (const std::optional<fcs::Amplification> a = fcs::amplification(keywords_, n)) {
            s.logDecode = true;
            s.decades = a->decades;
            // An offset of 0 would turn every value into 0, so it counts as 1.
            s.offset = a->offset == 0 ? 1.0 : a->offset;
            s.range = layout.range;
        }
    }
    if (!s.logDecode) {
        if (const auto at = keywords_.find(fcs::parameterKeyword(n, 'G')); at != keywords_.end()) {
            const std::optional<double> gain = fcs::decimalNumber(fcs::withoutBlanks(at->second));
            // Text that is no number, or a gain of 0, leaves the values as they are instead of
            // dividing by it; a gain of 1 would change nothing.
            if (gain && *gain != 0 && *gain != 1) {
                s.gain = true;
                s.divisor = *gain;
            }
        }
    }
    inputs_.push_back(parameter);
    scaleColumns_.emplace(parameter, s.out);
    steps_.push_back(std::move(s));
    return steps_.back().out;
}

std::size_t StrategyRun::fileMatrixStep() {
    // Callers get an index rather than a reference, because adding a step may move the whole list
    // in memory.
    if (fileStep_)
        return *fileStep_;
    Step s;
    s.kind = StepKind::Compensate;
    // Points at a member of this run, so the step is tied to the place where the run itself lies.
    s.matrix = &fileMatrix_.inverse;
    // Making the scale columns first puts their steps ahead of this one in the list, which is the
    // order addBlock runs them in.
    for (const std::size_t p : fileMatrix_.parameters)
        s.ins.push_back(scaleColumn(p));
    // Results go to new columns, so the uncompensated values stay available to dimensions that ask
    // for them.
    for (std::size_t j = 0; j < fileMatrix_.size(); ++j)
        s.outs.push_back(newColumn());
    fileStep_ = steps_.size();
    steps_.push_back(std::move(s));
    return *fileStep_;
}

// On failure it sets the error and returns 0, which is also a valid index, so the caller must look
// at the error before using the result.
std::size_t StrategyRun::spectrumStep(std::size_t matrix, std::string& error) {
    if (const auto at = spectrumSteps_.find(matrix); at != spectrumSteps_.end())
        return at->second;
    const SpectrumMatrix& m = strategy_.matrices[matrix];
    // All names are resolved before any column is made, so an unknown detector leaves no unused
    // steps or inputs behind.
    std::vector<std::size_t> detectors;
    for (const std::string& name : m.detectors) {
        const auto at = named_.find(name);
        if (at == named_.end()) {
            error = noParameterNamed(name);
            return 0;
        }
        detectors.push_back(at->second);
    }
    Step s;
    s.kind = StepKind::Compensate;
    s.matrix = &m.applied;
    for (const std::size_t p : detectors)
        s.ins.push_back(scaleColumn(p));
    for (std::size_t j = 0; j < m.size(); ++j)
        s.outs.push_back(newColumn());
    spectrumSteps_.emplace(matrix, steps_.size());
    steps_.push_back(std::move(s));
    return steps_.size() - 1;
}

// The column of a parameter's value by the dimension's compensation-ref.
std::optional<std::size_t> StrategyRun::sourceColumn(const Dimension& d, const std::string& name,
                                                     std::string& error) {
    if (d.compensation == CompensationKind::Matrix) {
        const SpectrumMatrix& m = strategy_.matrices[d.matrix];
        std::optional<std::size_t> index;
        // Fluorochrome names are searched before detector names, and the first match ends both
        // searches. Either kind of name gives a position into the same output columns. A name in
        // neither list falls through to the file's parameters and takes the uncompensated scale
        // value.
        for (const std::vector<std::string>* list : {&m.fluorochromes, &m.detectors})
            for (std::size_t j = 0; j < list->size() && !index; ++j)
                if ((*list)[j] == name)
                    index = j;
        if (index) {
            const std::size_t step = spectrumStep(d.matrix, error);
            if (!error.empty())
                return std::nullopt;
            return steps_[step].outs[*index];
        }
    }
    const auto at = named_.find(name);
    if (at == named_.end()) {
        error = noParameterNamed(name);
        return std::nullopt;
    }
    const std::size_t p = at->second;
    if (d.compensation == CompensationKind::File && options_.compensate && !fileMatrix_.key.empty()) {
        // A matrix the file has but that was refused is an error for every dimension that asks for
        // the file's compensation, even one whose parameter may not be in the matrix.
        if (!fileMatrix_.applied()) {
            error = "Not compensated: " + fileMatrix_.refusal + ".";
            return std::nullopt;
        }
        // A parameter outside the applied matrix drops out of this loop and uses its scale value.
        for (std::size_t j = 0; j < fileMatrix_.size(); ++j)
            if (fileMatrix_.parameters[j] == p)
                return steps_[fileMatrixStep()].outs[j];
    }
    return scaleColumn(p);
}

std::size_t StrategyRun::transformColumn(std::size_t in, std::size_t transform, Slot& slot) {
    // Reuses a step with the same input column and transform. The slot still records that step, so
    // a convergence failure is found from each dimension that shares it.
    for (std::size_t k = 0; k < steps_.size(); ++k) {
        const Step& s = steps_[k];
        if (s.kind == StepKind::Transform && s.in == in && s.transform == transform) {
            slot.transformStep = k;
            return s.out;
        }
    }
    Step s;
    s.kind = StepKind::Transform;
    s.in = in;
    s.transform = transform;
    s.out = newColumn();
    const TransformKind kind = strategy_.transforms[transform].kind;
    if (kind == TransformKind::Logicle || kind == TransformKind::Hyperlog) {
        // A slot for each event up to a table of 1 MB: a file of fewer
        // events has fewer values to tell apart.
        constexpr std::size_t kMostSlots = std::size_t{1} << 16;
        // A file of 500 events asks for 1024 slots, one of 5000 asks for 5000 and gets 8192 after
        // rounding, and one of 100000 is held to 65536. A negative event total counts as 0.
        const auto events = static_cast<std::size_t>(std::max<std::int64_t>(description_.eventTotal, 0));
        s.memo = std::make_unique<ForwardMemo>(std::clamp<std::size_t>(events, 1024, kMostSlots));
    }
    slot.transformStep = steps_.size();
    steps_.push_back(std::move(s));
    return steps_.back().out;
}

// Adds exactly one slot whether or not a column was found, which keeps the gate offsets right. The
// transform goes on top of the compensated, scaled or ratio value.
void StrategyRun::prepareSlot(const Dimension& d) {
    Slot slot;
    std::optional<std::size_t> value;
    if (d.ratio) {
        const Transform& ratio = strategy_.transforms[*d.ratio];
        const std::optional<std::size_t> x1 = sourceColumn(d, ratio.ratioNames[0], slot.error);
        // The second name is looked up only if the first succeeded, so the first error is the one
        // kept.
        const std::optional<std::size_t> x2 = x1 ? sourceColumn(d, ratio.ratioNames[1], slot.error) : std::nullopt;
        if (x1 && x2) {
            for (const Step& s : steps_)
                if (s.kind == StepKind::Ratio && s.in == *x1 && s.in2 == *x2 && s.transform == *d.ratio)
                    value = s.out;
            if (!value) {
                Step s;
                s.kind = StepKind::Ratio;
                s.in = *x1;
                s.in2 = *x2;
                s.transform = *d.ratio;
                s.out = newColumn();
                value = s.out;
                steps_.push_back(std::move(s));
            }
        }
    } else {
        value = sourceColumn(d, d.name, slot.error);
    }
    if (value && d.transform)
        value = transformColumn(*value, *d.transform, slot);
    slot.column = value;
    slots_.push_back(std::move(slot));
}

void StrategyRun::runStep(Step& s, const double* const* raw, std::size_t count) {
    switch (s.kind) {
    case StepKind::Scale: {
        const double* in = raw[s.in];
        double* out = column(s.out);
        if (s.logDecode) {
            // With 4 decades, offset 1 and range 1024, a raw value of 512 gives 10 to the power 2,
            // which is 100.
            for (std::size_t e = 0; e < count; ++e)
                out[e] = s.offset * std::pow(10.0, (s.decades * in[e]) / s.range);
        } else if (s.gain) {
            for (std::size_t e = 0; e < count; ++e)
                out[e] = in[e] / s.divisor;
        } else {
            std::copy_n(in, count, out);
        }
        break;
    }
    case StepKind::Compensate:
        fcs::compensateColumns(*s.matrix, s.ins.size(), s.inColumns.data(), s.outColumns.data(), count);
        break;
    case StepKind::Ratio: {
        const Transform& t = strategy_.transforms[s.transform];
        const double* x1 = column(s.in);
        const double* x2 = column(s.in2);
        double* out = column(s.out);
        // A denominator equal to C gives an infinity or not-a-number rather than an error. An
        // infinite result can still pass a gate that is open on that side.
        for (std::size_t e = 0; e < count; ++e)
            out[e] = (t.A * (x1[e] - t.B)) / (x2[e] - t.C);
        break;
    }
    case StepKind::Transform: {
        const Transform& t = strategy_.transforms[s.transform];
        const bool converged = s.memo ? s.memo->map(t, column(s.in), column(s.out), count)
                                      : transformValues(t, column(s.in), column(s.out), count);
        // The mark is set and not cleared again, so a failure in one block holds for the rest of
        // the file.
        if (!converged)
            s.failed = true;
        break;
    }
    }
}

// Reads the finished rows of the parent and of any Boolean operands for the same block, so those
// populations must already have been evaluated; the strategy's evaluation order has to provide
// this.
void StrategyRun::evaluateGate(std::size_t population, std::size_t count) {
    const Population& pop = strategy_.populations[population];
    const Gate& g = strategy_.gates[pop.gate];
    std::uint8_t* own = members(population);
    const std::size_t first = gateSlots_[pop.gate];
    // Each slot has a column by this point, since addBlock does not reach the gates when a slot
    // has an error.
    auto slotColumn = [&](std::size_t k) { return column(*slots_[first + k].column); };

    switch (g.kind) {
    case GateKind::Rectangle: {
        std::fill_n(own, count, std::uint8_t{1});
        for (std::size_t k = 0; k < g.dimensions.size(); ++k) {
            const Dimension& d = g.dimensions[k];
            const double* v = slotColumn(k);
            // The lower bound is inside and the upper one outside, so a value on the edge shared
            // by two adjoining gates belongs to just one of them.
            if (d.min && d.max) {
                const double lo = *d.min;
                const double hi = *d.max;
                for (std::size_t e = 0; e < count; ++e)
                    own[e] = static_cast<std::uint8_t>(own[e] & (lo <= v[e] && v[e] < hi));
            } else if (d.min) {
                const double lo = *d.min;
                for (std::size_t e = 0; e < count; ++e)
                    own[e] = static_cast<std::uint8_t>(own[e] & (lo <= v[e]));
            } else {
                // A dimension without a minimum must have a maximum, because it is read here
                // without a check.
                const double hi = *d.max;
                for (std::size_t e = 0; e < count; ++e)
                    own[e] = static_cast<std::uint8_t>(own[e] & (v[e] < hi));
            }
        }
        break;
    }
    case GateKind::Polygon: {
        const double* xs = slotColumn(0);
        const double* ys = slotColumn(1);
        const std::vector<Vertex>& vs = g.vertices;
        const std::size_t n = vs.size();
        for (std::size_t e = 0; e < count; ++e) {
            const double px = xs[e];
            const double py = ys[e];
            // The bounding box rejects far events before the walk over the edges. Points exactly
            // on the box still go through the edge test.
            if (std::isnan(px) || std::isnan(py) || px < g.low.x || px > g.high.x || py < g.low.y ||
                py > g.high.y) {
                own[e] = 0;
                continue;
            }
            std::int64_t crossings = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const Vertex& a = vs[i];
                const Vertex& b = vs[i + 1 == n ? 0 : i + 1];
                // Positive when the point lies to the left of the edge from a to b, negative to
                // the right, and zero on its line.
                const double isLeft = ((b.x - a.x) * (py - a.y)) - ((px - a.x) * (b.y - a.y));
                // Each edge includes its lower end and excludes its upper one, so a vertex shared
                // by two edges is not counted twice and horizontal edges do not count. For the
                // square (0,0), (2,0), (2,2), (0,2) and the point (1,1), only the rising edge at x
                // = 2 counts: isLeft is 2, crossings become 1, and the point is inside.
                if (a.y <= py) {
                    if (py < b.y && isLeft > 0)
                        ++crossings;
                } else if (b.y <= py && isLeft < 0) {
                    --crossings;
                }
            }
            // Only odd or even matters: a region the outline winds round twice is outside.
            // Comparing with 0 rather than 1 also covers negative totals, since -1 % 2 is -1.
            own[e] = static_cast<std::uint8_t>(crossings % 2 != 0);
        }
        break;
    }
    case GateKind::Ellipsoid: {
        const std::size_t n = g.dimensions.size();
        std::vector<const double*> v(n);
        for (std::size_t k = 0; k < n; ++k)
            v[k] = slotColumn(k);
        std::vector<double> d(n);
        const std::vector<double>& ci = g.inverseCovariance;
        for (std::size_t e = 0; e < count; ++e) {
            for (std::size_t i = 0; i < n; ++i)
                d[i] = v[i][e] - g.mean[i];
            // Computes d' * C * d, with C the inverse covariance stored row by row. With the
            // identity matrix and offsets 3 and 4, q is 25, so a distanceSquare of 25 still takes
            // the event in.
            double q = 0;
            for (std::size_t j = 0; j < n; ++j) {
                double u = 0;
                for (std::size_t i = 0; i < n; ++i)
                    u = u + d[i] * ci[i * n + j];
                q = q + u * d[j];
            }
            own[e] = static_cast<std::uint8_t>(q <= g.distanceSquare);
        }
        break;
    }
    case GateKind::Quadrant: {
        std::fill_n(own, count, std::uint8_t{1});
        const std::size_t dividers = g.dimensions.size();
        // A quadrant is the intersection of its positions. Divider columns start after the gate's
        // dimension slots, hence the added offset.
        for (const Position& p : g.quadrants[*pop.quadrant].positions) {
            const double* v = slotColumn(dividers + p.divider);
            if (p.lo && p.hi) {
                const double lo = *p.lo;
                const double hi = *p.hi;
                for (std::size_t e = 0; e < count; ++e)
                    own[e] = static_cast<std::uint8_t>(own[e] & (v[e] >= lo && v[e] < hi));
            } else if (p.lo) {
                const double lo = *p.lo;
                for (std::size_t e = 0; e < count; ++e)
                    own[e] = static_cast<std::uint8_t>(own[e] & (v[e] >= lo));
            } else {
                const double hi = *p.hi;
                for (std::size_t e = 0; e < count; ++e)
                    own[e] = static_cast<std::uint8_t>(own[e] & (v[e] < hi));
            }
        }
        break;
    }
    case GateKind::Boolean: {
        const bool any = g.op == BooleanOperator::Or;
        // Starts from the value that leaves the first operand unchanged: 0 for or, 1 for the
        // operators that combine with and.
        std::fill_n(own, count, static_cast<std::uint8_t>(any ? 0 : 1));
        for (const Operand& o : g.operands) {
            const std::uint8_t* m = members(o.population);
            // The operator Not and an operand's complement cancel out: Not alone gives a flip of
            // 1, Not of a complemented operand gives 0, and a complement under And or Or gives 1.
            const auto flip = static_cast<std::uint8_t>(o.complement != (g.op == BooleanOperator::Not));
            for (std::size_t e = 0; e < count; ++e) {
                const auto in = static_cast<std::uint8_t>(m[e] ^ flip);
                own[e] = static_cast<std::uint8_t>(any ? (own[e] | in) : (own[e] & in));
            }
        }
        break;
    }
    }
    // Applied last and to every gate kind, so a stored row already includes all ancestors. A
    // Boolean operand is therefore read with its own parent's limits, not as its bare gate.
    if (pop.parent) {
        const std::uint8_t* parent = members(*pop.parent);
        for (std::size_t e = 0; e < count; ++e)
            own[e] = static_cast<std::uint8_t>(own[e] & parent[e]);
    }
    std::int64_t inside = 0;
    for (std::size_t e = 0; e < count; ++e)
        inside += own[e];
    counts_[population] += inside;
}

void StrategyRun::addBlock(const double* const* raw, std::size_t count) {
    // Each column has room for capacity_ values; a larger count would run into the next column.
    count = std::min(count, capacity_);
    for (Step& s : steps_)
        runStep(s, raw, count);
    events_ += static_cast<std::int64_t>(count);
    // Asked after the steps, because a transform may have failed in this very block. The
    // membership rows then keep what the last evaluated block left in them.
    if (staticError_ || error())
        return;
    for (const std::size_t p : strategy_.evaluationOrder)
        evaluateGate(p, count);
    const std::size_t measures = options_.measures.size();
    for (std::size_t p = 0; p < strategy_.populations.size() && measures > 0; ++p) {
        const std::uint8_t* m = members(p);
        for (std::size_t k = 0; k < measures; ++k) {
            const double* v = column(*measureColumns_[k]);
            double& sum = sums_[p * measures + k];
            std::vector<double>& values = measured_[p * measures + k];
            for (std::size_t e = 0; e < count; ++e) {
                if (m[e] != 0) {
                    // A single not-a-number among the members makes the sum, and so the mean,
                    // not-a-number, while the median only ranks it last.
                    sum = sum + v[e];
                    values.push_back(v[e]);
                }
            }
        }
    }
}

std::optional<std::string> StrategyRun::error() const {
    // Goes by slot order, not by when a failure happened, so a transform failing late in the file
    // can replace an error already reported from a later slot.
    for (const Slot& slot : slots_) {
        if (!slot.error.empty())
            return slot.error;
        if (slot.transformStep && steps_[*slot.transformStep].failed) {
            const Transform& t = strategy_.transforms[steps_[*slot.transformStep].transform];
            return "Transformation " + t.id + " (" + transformName(t.kind) + ") does not converge.";
        }
    }
    for (const MeasureRequest& m : options_.measures)
        if (!m.parameter)
            return m.error;
    return std::nullopt;
}

bool StrategyRun::settled() const {
    for (const Slot& slot : slots_) {
        if (!slot.error.empty() || (slot.transformStep && steps_[*slot.transformStep].failed))
            return true;
        if (slot.transformStep) {
            const TransformKind kind = strategy_.transforms[steps_[*slot.transformStep].transform].kind;
            // This transform has not failed yet but still may, and its error would come before any
            // later one. A missing name in the next slot is thus already reported by error() but
            // not settled.
            if (kind == TransformKind::Logicle || kind == TransformKind::Hyperlog)
                return false;
        }
    }
    // Reached when no slot has an error or can still get one; what remains is a measure without a
    // parameter, which no block can change.
    return staticError_;
}

std::int64_t StrategyRun::parentCount(std::size_t population) const {
    const std::optional<std::size_t> parent = strategy_.populations[population].parent;
    return parent ? counts_[*parent] : events_;
}

std::optional<double> StrategyRun::mean(std::size_t population, std::size_t measure) const {
    if (counts_[population] == 0)
        return std::nullopt;
    const std::size_t k = population * options_.measures.size() + measure;
    return sums_[k] / static_cast<double>(counts_[population]);
}

std::optional<double> StrategyRun::median(std::size_t population, std::size_t measure) const {
    if (counts_[population] == 0)
        return std::nullopt;
    // Works on a copy, since nth_element reorders its range and the kept values stay in file
    // order.
    std::vector<double> values = measured_[population * options_.measures.size() + measure];
    // Takes the lower of two middle values instead of averaging them: 4 values give rank 2, and 5
    // give rank 3.
    const std::size_t rank = (values.size() + 1) / 2;
    // Plain < is no valid ordering once not-a-number values are present, and the algorithm
    // requires one; below ranks them last.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank - 1), values.end(), below);
    return values[rank - 1];
}

} // namespace orv::gml
