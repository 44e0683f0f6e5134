// Logicle and hyperlog values remembered by the bits of their input: the
// same bits as each value's own root finding, for repeated values, both
// zeros, not-a-number payloads, infinities, the table's own empty mark and
// values that do not converge, before and after the table is set aside.

#include "gating/gating_strategy.h"
#include "gating/strategy_run.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orv::gml {
namespace {

Transform scale(TransformKind kind) {
    Transform t;
    t.id = "L";
    t.kind = kind;
    const LogicleParameters p{262144, 0.5, 4.5, 0};
    if (kind == TransformKind::Logicle)
        t.logicle.emplace(p);
    else
        t.hyperlog.emplace(p);
    return t;
}

std::optional<double> own(const Transform& t, double v) {
    return t.kind == TransformKind::Logicle ? t.logicle->forward(v) : t.hyperlog->forward(v);
}

// Maps `values` through a memo in blocks of `block` and checks every bit
// and every failure against each value's own forward value.
void expectSameBits(const Transform& t, const std::vector<double>& values, std::size_t block, ForwardMemo& memo) {
    std::vector<double> out(values.size());
    for (std::size_t first = 0; first < values.size(); first += block) {
        const std::size_t count = std::min(block, values.size() - first);
        bool converged = true;
        for (std::size_t e = first; e < first + count; ++e)
            converged = converged && own(t, values[e]).has_value();
        EXPECT_EQ(memo.map(t, values.data() + first, out.data() + first, count), converged) << first;
    }
    for (std::size_t e = 0; e < values.size(); ++e) {
        const std::optional<double> y = own(t, values[e]);
        const double expected = y ? *y : std::numeric_limits<double>::quiet_NaN();
        ASSERT_EQ(std::bit_cast<std::uint64_t>(out[e]), std::bit_cast<std::uint64_t>(expected))
            << "value " << e << " = " << values[e];
    }
}

class ForwardMemoKinds : public testing::TestWithParam<TransformKind> {};

TEST_P(ForwardMemoKinds, RepeatedValuesGetTheBitsOfTheirOwnRootFinding) {
    const Transform t = scale(GetParam());
    // Whole numbers of a converter's range, each met many times, among the
    // values that take a path of their own.
    std::vector<double> values;
    std::mt19937_64 random(30);
    std::uniform_int_distribution<int> channel(-2000, 262143);
    for (int i = 0; i < 20000; ++i)
        values.push_back(channel(random) % 1500);
    for (const double odd : {0.0, -0.0, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::bit_cast<double>(0x7ff80000000000abULL),
                             std::bit_cast<double>(0x7ff4c0de5eed0001ULL), 1e300, -1e300, 5e-324, -1000.0})
        for (int i = 0; i < 3; ++i)
            values.insert(values.begin() + 37 * (i + 1) + static_cast<int>(values.size() % 17), odd);
    ForwardMemo memo(1024);
    expectSameBits(t, values, 3000, memo);
    EXPECT_FALSE(memo.bypassed());
    EXPECT_GT(memo.hits() * 2, memo.lookups());
}

TEST_P(ForwardMemoKinds, ATableSeldomHitIsSetAsideAndTheBitsStayTheSame) {
    const Transform t = scale(GetParam());
    std::vector<double> values;
    std::mt19937_64 random(31);
    std::normal_distribution<double> spread(500, 3000);
    for (int i = 0; i < 30000; ++i)
        values.push_back(spread(random));
    ForwardMemo memo(4096);
    expectSameBits(t, values, 5000, memo);
    EXPECT_TRUE(memo.bypassed());
    // Values met again after the table was set aside are still mapped
    // value by value.
    expectSameBits(t, std::vector<double>(values.begin(), values.begin() + 5000), 5000, memo);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ForwardMemoKinds, testing::Values(TransformKind::Logicle, TransformKind::Hyperlog),
                         [](const testing::TestParamInfo<TransformKind>& row) {
                             return std::string(row.param == TransformKind::Logicle ? "Logicle" : "Hyperlog");
                         });

} // namespace
} // namespace orv::gml
