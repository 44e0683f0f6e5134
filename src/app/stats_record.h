#pragma once

// A shard's record: FILE.shard beside the part FILE of `--shard K/N
// --output FILE`, six lines saying which part of which list it is, made with
// which options, and what the part's bytes are. `--merge` reads them to
// refuse parts that only look as if they belonged together: a shard given
// twice or missing, a part of a list that changed between tasks, a part
// made with other options, a part cut short or rewritten.

#include "app/stats_arguments.h"
#include "app/stats_digest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct ShardRecord {
    std::int64_t k = 1;
    std::int64_t n = 1;
    std::uint64_t files = 0; // names in the whole list, before the shard
    // Each 64 lowercase hexadecimal digits: the SHA-256 of the list (each
    // name followed by LF), of the row-shaping options text, of the part.
    std::string names;
    std::string options;
    std::string part;
};

// The record's bytes:
//   orvalent-stats shard record 1
//   shard <K> of <N>
//   files <F>
//   names <hex>
//   options <hex>
//   part <hex>
// each line ended by one LF.
std::string shardRecordText(const ShardRecord& record);

// Nothing unless `text` is exactly such six lines, numbers in plain decimal
// without leading zeros, 1 <= K <= N.
std::optional<ShardRecord> parseShardRecord(std::string_view text);

// What shapes the rows of a run by gating strategy in place of --parameter
// and --gate: the document's digest and the measured parameters' names, in
// the order given.
struct StrategyShape {
    Sha256Digest document{};
    std::vector<std::string> measures;
};

// The options that change a row's bytes or the header, one a line, each
// ended by LF: "parameter <text as given, 1 when absent>", "gate
// <x1>:<x2>,<y1>:<y2>" (or, with a strategy, "gates <hex>" and a "measure
// <NAME>" line each), a "keyword <KEY>" line each, "compensation on|off",
// "format csv|tsv". The jobs, the output, the shard and the lists do not
// shape rows, and the list and K/N have lines of their own in the record.
std::string rowOptionsText(const StatsOptions& options, const StrategyShape* strategy = nullptr);

// A record hashes names and options as lines, so one holding an LF would
// let two different runs look alike: with a record to write, it is a usage
// error.
bool holdsLineFeed(const StatsOptions& options, const StrategyShape* strategy = nullptr);

} // namespace orv
