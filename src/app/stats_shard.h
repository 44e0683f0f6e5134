#pragma once

// Shards: the K-th of N contiguous parts of a file list, so that an array
// of jobs on a cluster measures a list that one machine would take too long
// over, and the parts, concatenated in order, are one run's table.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orv {

struct Shard {
    std::int64_t k = 1;
    std::int64_t n = 1;
};

// "K/N": decimal digits only, each at most 2147483647, 1 <= K <= N. Raises
// UsageError.
Shard parseShard(std::string_view text);

// The shard of this task of a Slurm array job: K = SLURM_ARRAY_TASK_ID -
// SLURM_ARRAY_TASK_MIN + 1, N = SLURM_ARRAY_TASK_COUNT. Raises UsageError
// when a variable is missing or no number, or when the array's indices are
// not contiguous (a step, as in --array=1-9:2, or a list with gaps), where
// the tasks would not cover the list. `environment` gives a variable's
// value, nothing when it is not set.
Shard slurmShard(const std::function<std::optional<std::string>(const std::string&)>& environment);

// Names first to last - 1 (from 0) of `total`: from floor((K-1) x F / N) to
// floor(K x F / N), exactly, for any F.
std::pair<std::size_t, std::size_t> shardRange(const Shard& shard, std::size_t total);

} // namespace orv
