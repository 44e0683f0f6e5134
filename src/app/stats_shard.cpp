/*
 * Turns a shard, given as text or taken from Slurm's array variables, into a pair K and N, and
 * cuts a list of names by it. Both ways in send their numbers through the same digit check and
 * throw UsageError on bad input. The range arithmetic relies on what they establish: 1 <= K <= N,
 * with N at most 2147483647.
 */
#include "app/stats_shard.h"

#include "app/stats.h"

namespace orv {

namespace {

constexpr std::int64_t kLargest = 2147483647;

// Decimal digits only, at most kLargest; leading zeros are fine.
std::optional<std::int64_t> digits(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so value is small enough before the next multiplication that
        // even a very long text cannot overflow 64 bits.
        if (value > kLargest)
            return std::nullopt;
    }
    return value;
}

// floor(a x f / n) for 0 <= a <= n without a product wider than 64 bits:
// f = q x n + r gives a x q + floor(a x r / n), and a x r < n x n < 2^62.
std::size_t partOf(std::int64_t a, std::size_t f, std::int64_t n) {
    const auto un = static_cast<std::uint64_t>(n);
    const auto ua = static_cast<std::uint64_t>(a);
    const std::uint64_t q = f / un;
    const std::uint64_t r = f % un;
    // For a = 2, f = 10, n = 3: q = 3 and r = 1, so 6 + 2 / 3 gives 6, which is floor(20 / 3).
    return static_cast<std::size_t>(ua * q + ua * r / un);
}

} // namespace

Shard parseShard(std::string_view text) {
    const auto slash = text.find('/');
    const auto bad = [text](const std::string& why) {
        return UsageError("bad shard: " + std::string(text) + " (" + why + ")");
    };
    if (slash == std::string_view::npos)
        throw bad("expected K/N or slurm");
    const auto k = digits(text.substr(0, slash));
    // A second slash stays in this half and fails the digit check, so "1/2/3" is refused.
    const auto n = digits(text.substr(slash + 1));
    if (!k || !n)
        throw bad("K and N are whole numbers up to 2147483647");
    if (*k < 1 || *k > *n)
        throw bad("1 <= K <= N");
    return {*k, *n};
}

Shard slurmShard(const std::function<std::optional<std::string>(const std::string&)>& environment) {
    const auto variable = [&environment](const std::string& name) {
        const auto value = environment(name);
        if (!value)
            throw UsageError("--shard slurm needs " + name + " (run it as a task of an array job)");
        const auto number = digits(*value);
        if (!number)
            throw UsageError("--shard slurm: " + name + " is no whole number (" + *value + ")");
        return *number;
    };
    const std::int64_t id = variable("SLURM_ARRAY_TASK_ID");
    const std::int64_t min = variable("SLURM_ARRAY_TASK_MIN");
    const std::int64_t max = variable("SLURM_ARRAY_TASK_MAX");
    const std::int64_t count = variable("SLURM_ARRAY_TASK_COUNT");
    // Tasks 1, 3, 5, 7 and 9 give min 1, max 9 and count 5; the span of 9 differs from 5.
    if (max < min || max - min + 1 != count)
        throw UsageError("--shard slurm: the array's tasks are not numbered without gaps (" + std::to_string(count) +
                         " tasks from " + std::to_string(min) + " to " + std::to_string(max) +
                         "); give --array a range without a step");
    if (id < min || id > max)
        throw UsageError("--shard slurm: SLURM_ARRAY_TASK_ID " + std::to_string(id) + " lies outside " +
                         std::to_string(min) + " to " + std::to_string(max));
    return {id - min + 1, count};
}

std::pair<std::size_t, std::size_t> shardRange(const Shard& shard, std::size_t total) {
    // One shard's end is the next one's start by the same formula, so neighbours leave no gap or
    // overlap: 10 names in 3 shards give 0-3, 3-6 and 6-10.
    return {partOf(shard.k - 1, total, shard.n), partOf(shard.k, total, shard.n)};
}

} // namespace orv
