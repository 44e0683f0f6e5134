// The Gating-ML reader on any bytes: a document is either refused with a
// one-line message or read whole, and a document that is read is applied to
// a small file of every kind of value (negative, zero, huge, infinite,
// not-a-number) without leaving its bounds. Its names are tried against the
// file's parameters as they are, so the evaluation's name lookups, matrices
// and row errors are exercised too.

#include "gating/gating_strategy.h"
#include "gating/strategy_run.h"
#include "sample/fcs_keyword_text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

struct Sample {
    orv::fcs::Description description;
    orv::fcs::KeywordTable keywords;
    std::vector<std::vector<double>> columns;
};

// The names of the compliance suite's file and a few of today's.
const Sample& sample() {
    static const Sample made = [] {
        const std::vector<std::string> names = {"FSC-H", "SSC-H", "FL1-H", "FL2-H", "FL3-H", "FL2-A",
                                                "FL4-H", "Time",  "FITC",  "PE",    "X",     "Y"};
        const double inf = std::numeric_limits<double>::infinity();
        const std::vector<double> values = {0,   -0.0, 1,    -1,   1e-300, 512, 1023, 262144, -5000, 1e200,
                                            inf, -inf, std::numeric_limits<double>::quiet_NaN()};
        Sample s;
        s.description.parameterTotal = static_cast<std::int32_t>(names.size());
        s.description.eventTotal = static_cast<std::int32_t>(values.size());
        s.description.parameters.resize(names.size());
        for (std::size_t p = 0; p < names.size(); ++p) {
            const auto n = static_cast<std::int64_t>(p + 1);
            s.description.parameters[p].type = p < 4 ? orv::fcs::DataType::Integer : orv::fcs::DataType::Float;
            s.description.parameters[p].range = 1024;
            s.keywords[orv::fcs::parameterKeyword(n, 'N')] = names[p];
            s.columns.emplace_back();
            for (std::size_t e = 0; e < values.size(); ++e)
                s.columns.back().push_back(values[(e + p) % values.size()]);
        }
        s.keywords["$P3E"] = "4,0";
        s.keywords["$P1G"] = "3.67";
        s.keywords["$SPILLOVER"] = "2,FITC,PE,1,0.1,0.05,1";
        return s;
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    orv::gml::Strategy strategy;
    try {
        strategy = orv::gml::readStrategy(text);
    } catch (const orv::gml::StrategyRefused& refused) {
        const std::string message = refused.what();
        check(!message.empty());
        return 0;
    }
    check(strategy.evaluationOrder.size() == strategy.populations.size());
    const Sample& s = sample();
    orv::gml::RunOptions options;
    options.blockEvents = 5;
    options.measures = {{0, ""}, {9, ""}};
    orv::gml::StrategyRun run(strategy, s.description, s.keywords, options);
    const auto events = static_cast<std::size_t>(s.description.eventTotal);
    std::vector<const double*> raw(run.inputs().size());
    for (std::size_t first = 0; first < events; first += options.blockEvents) {
        for (std::size_t k = 0; k < raw.size(); ++k) {
            check(run.inputs()[k] < s.columns.size());
            raw[k] = s.columns[run.inputs()[k]].data() + first;
        }
        const std::size_t count = std::min(options.blockEvents, events - first);
        run.addBlock(raw.data(), count);
        for (std::size_t p = 0; p < run.populations(); ++p)
            for (std::size_t e = 0; e < count; ++e)
                check(run.membership(p)[e] <= 1);
    }
    if (!run.error()) {
        for (std::size_t p = 0; p < run.populations(); ++p) {
            check(run.count(p) >= 0 && run.count(p) <= run.parentCount(p));
            check(run.mean(p, 0).has_value() == (run.count(p) > 0));
            check(run.median(p, 1).has_value() == (run.count(p) > 0));
        }
    }
    return 0;
}
