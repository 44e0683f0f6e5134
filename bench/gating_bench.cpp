// A gating strategy of 10 populations (two rectangles on scatter, a polygon,
// a quadrant gate of four, three rectangles on markers) over 1,000,000
// events of 8 float parameters, a block of 32000 at a time, beside a plain
// loop over the same values doing the same comparisons without any
// transform. The strategy twice: its marker dimensions on logicle scales
// (the values below zero a compensated file has), and on the values as they
// are, with bounds that keep the same populations roughly. Last, the
// logicle strategy and the loop on markers of whole numbers, as a
// converter's channels are before compensation: their values repeat, and a
// value's logicle is computed once.
//
//   build/default/bench/gating_bench --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include "gating/gating_strategy.h"
#include "gating/strategy_run.h"
#include "sample/fcs_keyword_text.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kEvents = 1000000;
constexpr std::size_t kBlock = 32000;
const std::vector<std::string> kNames = {"FSC-A", "FSC-H", "SSC-A", "CD3", "CD4", "CD8", "CD19", "Time"};

struct Events {
    orv::fcs::Description description;
    orv::fcs::KeywordTable keywords;
    std::vector<std::vector<double>> columns; // a parameter, an event
};

// Scatter of a few populations, markers spread over decades with a part
// below zero, as compensated values are. `wholeMarkers`: the markers
// rounded to whole numbers, as the channels of an instrument's converter
// are when they are not compensated, so that values repeat.
Events makeEvents(bool wholeMarkers) {
    {
        Events e;
        const std::size_t n = kNames.size();
        e.description.parameterTotal = static_cast<std::int32_t>(n);
        e.description.eventTotal = static_cast<std::int32_t>(kEvents);
        e.description.parameters.resize(n);
        for (std::size_t p = 0; p < n; ++p) {
            e.description.parameters[p].type = orv::fcs::DataType::Float;
            e.description.parameters[p].range = 262144;
            e.keywords[orv::fcs::parameterKeyword(static_cast<std::int64_t>(p + 1), 'N')] = kNames[p];
        }
        std::mt19937_64 random(29);
        std::normal_distribution<double> scatter(60000, 25000);
        std::lognormal_distribution<double> marker(6, 2);
        std::normal_distribution<double> spread(0, 80);
        e.columns.assign(n, std::vector<double>(kEvents));
        for (std::size_t k = 0; k < kEvents; ++k) {
            const double fsc = scatter(random);
            e.columns[0][k] = static_cast<float>(fsc);
            e.columns[1][k] = static_cast<float>(fsc * 0.8 + spread(random));
            e.columns[2][k] = static_cast<float>(scatter(random) * 0.7);
            for (std::size_t p = 3; p < 7; ++p) {
                const double v = marker(random) + spread(random);
                e.columns[p][k] = static_cast<float>(wholeMarkers ? std::round(v) : v);
            }
            e.columns[7][k] = static_cast<float>(k) / 100;
        }
        return e;
    }
}

const Events& events() {
    static const Events made = makeEvents(false);
    return made;
}

const Events& wholeEvents() {
    static const Events made = makeEvents(true);
    return made;
}

std::string dimension(const std::string& name, const std::string& bounds, bool logicle) {
    return "<gating:dimension gating:compensation-ref=\"FCS\" " +
           std::string(logicle ? "gating:transformation-ref=\"L\" " : "") + bounds +
           "><data-type:fcs-dimension data-type:name=\"" + name + "\"/></gating:dimension>";
}

std::string rectangle(const std::string& id, const std::string& parent, const std::string& dimensions) {
    return "<gating:RectangleGate gating:id=\"" + id + "\"" +
           (parent.empty() ? "" : " gating:parent_id=\"" + parent + "\"") + ">" + dimensions +
           "</gating:RectangleGate>";
}

// The bounds of the marker gates on the logicle scale, and the data values
// those scale values stand for, for the linear variant and the plain loop.
struct Bounds {
    double cd3 = 0.45, cd4 = 0.5, cd8 = 0.5, cd19lo = 0.4, cd19hi = 0.9;
};

double onData(double scale) { return orv::Logicle({262144, 0.5, 4.5, 0}).biexponential(scale); }

std::string strategy(bool logicle) {
    const Bounds b;
    auto v = [&](double scale) { return std::to_string(logicle ? scale : onData(scale)); };
    std::string doc = R"(<gating:Gating-ML xmlns:gating="http://www.isac-net.org/std/Gating-ML/v2.0/gating"
        xmlns:transforms="http://www.isac-net.org/std/Gating-ML/v2.0/transformations"
        xmlns:data-type="http://www.isac-net.org/std/Gating-ML/v2.0/datatypes">
      <transforms:transformation transforms:id="L">
        <transforms:logicle transforms:T="262144" transforms:W="0.5" transforms:M="4.5" transforms:A="0"/>
      </transforms:transformation>)";
    doc += rectangle("Cells", "", dimension("FSC-A", R"(gating:min="10000" gating:max="250000")", false));
    doc += rectangle("Singlets", "Cells",
                     dimension("FSC-A", R"(gating:min="10000")", false) +
                         dimension("FSC-H", R"(gating:min="5000" gating:max="200000")", false));
    doc += R"(<gating:PolygonGate gating:id="Lymphocytes" gating:parent_id="Singlets">)" +
           dimension("FSC-A", "", false) + dimension("SSC-A", "", false);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {20000, 5000}, {90000, 8000}, {120000, 40000}, {100000, 90000}, {40000, 80000}, {15000, 30000}})
        doc += "<gating:vertex><gating:coordinate data-type:value=\"" + std::to_string(x) +
               "\"/><gating:coordinate data-type:value=\"" + std::to_string(y) + "\"/></gating:vertex>";
    doc += "</gating:PolygonGate>";
    doc += rectangle("CD3", "Lymphocytes", dimension("CD3", "gating:min=\"" + v(b.cd3) + "\"", logicle));
    doc += R"(<gating:QuadrantGate gating:id="CD4CD8" gating:parent_id="CD3">)";
    doc += "<gating:divider gating:id=\"D4\" gating:compensation-ref=\"FCS\"" +
           std::string(logicle ? " gating:transformation-ref=\"L\"" : "") +
           "><data-type:fcs-dimension data-type:name=\"CD4\"/><gating:value>" + v(b.cd4) +
           "</gating:value></gating:divider>";
    doc += "<gating:divider gating:id=\"D8\" gating:compensation-ref=\"FCS\"" +
           std::string(logicle ? " gating:transformation-ref=\"L\"" : "") +
           "><data-type:fcs-dimension data-type:name=\"CD8\"/><gating:value>" + v(b.cd8) +
           "</gating:value></gating:divider>";
    for (const auto& [id, l4, l8] : std::vector<std::tuple<std::string, const char*, const char*>>{
             {"CD4+CD8+", "2", "2"}, {"CD4+CD8-", "2", "-2"}, {"CD4-CD8+", "-2", "2"}, {"CD4-CD8-", "-2", "-2"}})
        doc += "<gating:Quadrant gating:id=\"" + id +
               "\"><gating:position gating:divider_ref=\"D4\" gating:location=\"" + l4 +
               "\"/><gating:position gating:divider_ref=\"D8\" gating:location=\"" + l8 + "\"/></gating:Quadrant>";
    doc += "</gating:QuadrantGate>";
    doc += rectangle("CD19", "Lymphocytes",
                     dimension("CD19", "gating:min=\"" + v(b.cd19lo) + "\" gating:max=\"" + v(b.cd19hi) + "\"",
                               logicle));
    doc += rectangle("Stable", "", dimension("Time", R"(gating:min="100" gating:max="9000")", false));
    return doc + "</gating:Gating-ML>";
}

void applyStrategy(benchmark::State& state, bool logicle, const Events& e) {
    const orv::gml::Strategy s = orv::gml::readStrategy(strategy(logicle));
    std::int64_t total = 0;
    for (auto _ : state) {
        orv::gml::StrategyRun run(s, e.description, e.keywords, {});
        std::vector<const double*> raw(run.inputs().size());
        for (std::size_t first = 0; first < kEvents; first += kBlock) {
            for (std::size_t k = 0; k < raw.size(); ++k)
                raw[k] = e.columns[run.inputs()[k]].data() + first;
            run.addBlock(raw.data(), std::min(kBlock, kEvents - first));
        }
        for (std::size_t p = 0; p < run.populations(); ++p)
            total += run.count(p);
        benchmark::DoNotOptimize(total);
    }
    state.counters["populations"] = static_cast<double>(s.populations.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kEvents));
}

void BM_StrategyOnLogicleScales(benchmark::State& state) { applyStrategy(state, true, events()); }
void BM_StrategyOnValues(benchmark::State& state) { applyStrategy(state, false, events()); }
void BM_StrategyOnLogicleScalesOfWholeMarkers(benchmark::State& state) {
    applyStrategy(state, true, wholeEvents());
}

// The same tests written out by hand over the same columns: bounds on the
// values, the polygon's crossings, the quadrant's sides, the parents.
void plainLoop(benchmark::State& state, const Events& e) {
    const Bounds b;
    const double cd3 = onData(b.cd3), cd4 = onData(b.cd4), cd8 = onData(b.cd8);
    const double cd19lo = onData(b.cd19lo), cd19hi = onData(b.cd19hi);
    const std::vector<std::pair<double, double>> vs = {
        {20000, 5000}, {90000, 8000}, {120000, 40000}, {100000, 90000}, {40000, 80000}, {15000, 30000}};
    for (auto _ : state) {
        std::int64_t counts[10] = {};
        for (std::size_t k = 0; k < kEvents; ++k) {
            const double fsc = e.columns[0][k], fsch = e.columns[1][k], ssc = e.columns[2][k];
            const bool cells = 10000 <= fsc && fsc < 250000;
            const bool singlets = cells && 10000 <= fsc && 5000 <= fsch && fsch < 200000;
            bool lymph = false;
            if (singlets && fsc >= 15000 && fsc <= 120000 && ssc >= 5000 && ssc <= 90000) {
                int crossings = 0;
                for (std::size_t i = 0; i < vs.size(); ++i) {
                    const auto& [ax, ay] = vs[i];
                    const auto& [bx, by] = vs[i + 1 == vs.size() ? 0 : i + 1];
                    const double isLeft = (bx - ax) * (ssc - ay) - (fsc - ax) * (by - ay);
                    if (ay <= ssc) {
                        if (ssc < by && isLeft > 0)
                            ++crossings;
                    } else if (by <= ssc && isLeft < 0) {
                        --crossings;
                    }
                }
                lymph = crossings % 2 != 0;
            }
            const bool t = lymph && cd3 <= e.columns[3][k];
            const bool p4 = e.columns[4][k] >= cd4, p8 = e.columns[5][k] >= cd8;
            counts[0] += cells;
            counts[1] += singlets;
            counts[2] += lymph;
            counts[3] += t;
            counts[4] += t && p4 && p8;
            counts[5] += t && p4 && !p8;
            counts[6] += t && !p4 && p8;
            counts[7] += t && !p4 && !p8;
            counts[8] += lymph && cd19lo <= e.columns[6][k] && e.columns[6][k] < cd19hi;
            counts[9] += 100 <= e.columns[7][k] && e.columns[7][k] < 9000;
        }
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kEvents));
}

void BM_PlainLoop(benchmark::State& state) { plainLoop(state, events()); }
void BM_PlainLoopOfWholeMarkers(benchmark::State& state) { plainLoop(state, wholeEvents()); }

BENCHMARK(BM_StrategyOnLogicleScales)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrategyOnValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrategyOnLogicleScalesOfWholeMarkers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoopOfWholeMarkers)->Unit(benchmark::kMillisecond);

} // namespace
