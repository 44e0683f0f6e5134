#pragma once

// A gating strategy applied to one file's events, a block of events at a
// time: the values of the parameters its dimensions name, compensated by
// the file's own matrix or the strategy's, mapped by the transforms, tested
// by the gates, and counted for each population. Memory is sized once for
// the largest block; nothing is allocated per event, so a file of any
// length takes the same memory (the medians of --measure aside, which keep
// each population's values).
//
//     StrategyRun run(strategy, description, keywords, options);
//     // for each block: the raw values of run.inputs(), one column each
//     run.addBlock(columns, count);
//     ... run.membership(p) for the block's per-event table
//     if (run.error()) ... else run.count(p), run.mean(p, m), ...
//
// A dimension's value is its scale value: the I value log-decoded by
// "$PnE" (f1 above 0) or divided by "$PnG" (a number other than 0 and 1),
// F and D values divided by "$PnG" only. Each distinct value of the
// strategy (a parameter, its compensation, its transform) is computed once
// a block, however many gates use it.

#include "gating/gating_strategy.h"
#include "sample/compensation.h"
#include "sample/fcs_description.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orv::gml {

// A --measure: the parameter it names (from 0), or the row error when it
// names none ("Parameter <n> is out of range (1 to <$PAR>).").
struct MeasureRequest {
    std::optional<std::size_t> parameter;
    std::string error;
};

struct RunOptions {
    // False (--no-compensation): "FCS" keeps the values. A strategy's own
    // spectrumMatrix always applies.
    bool compensate = true;
    std::vector<MeasureRequest> measures;
    // The most events a block holds.
    std::size_t blockEvents = 32000;
};

// The transform's values of `count` values, in IEEE double in the order
// its definition writes them: flin (x + A) / (T + A); flog
// (1 / M) x log10(x / T) + 1, not-a-number for x of 0 or less; fasinh
// (asinh((x x sinh(M ln 10)) / T) + A ln 10) / ((M + A) ln 10); logicle
// and hyperlog by their forward values. False when a logicle or hyperlog
// value does not converge (its place holds not-a-number). Not for fratio,
// which takes two values.
bool transformValues(const Transform& t, const double* in, double* out, std::size_t count);

// Forward values of one logicle or hyperlog remembered by the bits of the
// value they were computed from. Each value maps on its own, with nothing
// carried from one to the next, so a value met again gets the same bits
// without its root finding, which costs some ten calls of exp; integer data
// and log-decoded channels repeat a few thousand values over and over. A
// table that is seldom hit is set aside for the rest of the file.
class ForwardMemo {
public:
    // `slots` is rounded up to a power of two, at least 2.
    explicit ForwardMemo(std::size_t slots);

    // As transformValues for a logicle or hyperlog transform.
    bool map(const Transform& t, const double* in, double* out, std::size_t count);

    std::int64_t lookups() const { return lookups_; }
    std::int64_t hits() const { return hits_; }
    bool bypassed() const { return off_; }

private:
    template <class Scale> bool mapBy(const Scale& scale, const double* in, double* out, std::size_t count);

    std::vector<std::uint64_t> keys_; // the value's bits, or kEmpty
    std::vector<double> values_;
    unsigned shift_ = 63;
    std::int64_t lookups_ = 0;
    std::int64_t hits_ = 0;
    bool off_ = false;
};

// The file's own matrix as gating applies it to scale values: every check
// of planCompensation but the log-amplified one (scale values are linear
// already).
fcs::Compensation planScaleCompensation(const fcs::KeywordTable& keywords, std::int32_t parameterTotal);

class StrategyRun {
public:
    // `description` and `keywords` are the file's; `strategy` must outlive
    // the run.
    StrategyRun(const Strategy& strategy, const fcs::Description& description, const fcs::KeywordTable& keywords,
                RunOptions options);

    // The parameters (from 0, ascending) whose raw values addBlock takes:
    // the masked I value or the F or D value, as a double.
    const std::vector<std::size_t>& inputs() const { return inputs_; }

    // The next `count` events (at most blockEvents) in file order:
    // raw[k][e] is the value of inputs()[k] for event e.
    void addBlock(const double* const* raw, std::size_t count);

    // The file's row error, the first in the strategy's order: gate by
    // gate, each dimension (divider) in element order, then each measure.
    // "No parameter named <NAME>.", "Not compensated: <K><reason>.",
    // "Transformation <id> (logicle) does not converge." ...
    std::optional<std::string> error() const;
    // True once no later block can change error(): the error is known and
    // nothing before it can still fail to converge.
    bool settled() const;

    std::size_t populations() const { return strategy_.populations.size(); }
    std::int64_t events() const { return events_; }
    std::int64_t count(std::size_t population) const { return counts_[population]; }
    // The parent's count; all events for a population without parent.
    std::int64_t parentCount(std::size_t population) const;

    // Of the last block: 1 for each event in the population, else 0.
    const std::uint8_t* membership(std::size_t population) const {
        return members_.data() + population * capacity_;
    }

    // --measure m of the population: the sum of its values in file order
    // from +0 divided by its count, and the ceil(count / 2)-th smallest
    // (not-a-number above every number); nothing when the count is 0.
    std::optional<double> mean(std::size_t population, std::size_t measure) const;
    std::optional<double> median(std::size_t population, std::size_t measure) const;

private:
    // What is computed a block, in the order made: every step's inputs are
    // made by earlier steps.
    enum class StepKind { Scale, Compensate, Ratio, Transform };
    struct Step {
        StepKind kind = StepKind::Scale;
        std::size_t in = 0;  // Scale: the index into inputs(); else a column
        std::size_t in2 = 0; // Ratio: the denominator's column
        std::size_t out = 0;
        std::size_t transform = 0;
        // Scale: f2' x 10^((f1 x v) / R) for log-decoded I values, v / G
        // for a gain; neither leaves v as it is.
        bool logDecode = false;
        double decades = 0;
        double offset = 1;
        double range = 1;
        bool gain = false;
        double divisor = 1;
        std::size_t parameter = 0;
        // Compensate: the matrix applied (row by row), its columns in and out.
        const std::vector<double>* matrix = nullptr;
        std::vector<std::size_t> ins;
        std::vector<std::size_t> outs;
        std::vector<const double*> inColumns;
        std::vector<double*> outColumns;
        // Transform: a value did not converge.
        bool failed = false;
        // Logicle and hyperlog: their values met before.
        std::unique_ptr<ForwardMemo> memo;
    };
    // A gate's dimension or divider: its value's column, or why it has none;
    // the transform step that may fail to converge on it.
    struct Slot {
        std::optional<std::size_t> column;
        std::string error;
        std::optional<std::size_t> transformStep;
    };

    std::size_t scaleColumn(std::size_t parameter);
    std::optional<std::size_t> sourceColumn(const Dimension& d, const std::string& name, std::string& error);
    std::size_t fileMatrixStep();
    std::size_t spectrumStep(std::size_t matrix, std::string& error);
    std::size_t transformColumn(std::size_t in, std::size_t transform, Slot& slot);
    void prepareSlot(const Dimension& d);
    std::size_t newColumn();
    double* column(std::size_t k) { return values_.data() + k * capacity_; }
    const double* column(std::size_t k) const { return values_.data() + k * capacity_; }
    std::uint8_t* members(std::size_t population) { return members_.data() + population * capacity_; }
    void runStep(Step& step, const double* const* raw, std::size_t count);
    void evaluateGate(std::size_t population, std::size_t count);

    const Strategy& strategy_;
    const fcs::Description& description_;
    const fcs::KeywordTable& keywords_;
    RunOptions options_;
    std::size_t capacity_;
    fcs::Compensation fileMatrix_;
    // The lowest parameter (from 0) of each "$PnN" without outer blanks.
    std::unordered_map<std::string, std::size_t> named_;
    std::unordered_map<std::size_t, std::size_t> scaleColumns_;
    std::optional<std::size_t> fileStep_;
    std::unordered_map<std::size_t, std::size_t> spectrumSteps_;
    std::vector<std::size_t> inputs_;
    std::vector<Step> steps_;
    std::vector<Slot> slots_;
    // For each gate, its first slot; its dimensions (dividers) follow.
    std::vector<std::size_t> gateSlots_;
    std::vector<std::optional<std::size_t>> measureColumns_;
    bool staticError_ = false;
    std::size_t columns_ = 0;
    std::vector<double> values_;
    std::vector<std::uint8_t> members_;
    std::vector<std::int64_t> counts_;
    std::int64_t events_ = 0;
    // One a population and measure: the sum and every value, in file order.
    std::vector<double> sums_;
    std::vector<std::vector<double>> measured_;
};

} // namespace orv::gml
