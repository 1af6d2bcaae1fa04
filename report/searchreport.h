#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theory/search.h"

namespace pellucine {

// The documents of a search for multipliers: its text, its JSON lines (also the format of a
// shard), and the merge of shards read back from those lines.

// The report in words: the search, its candidates and a ranked table of the multipliers
// kept (rank, A, figure, worst projection); with details, each one's table of every
// projection after it.
std::string searchText(const SearchParameters& parameters, const SearchResult& result,
                       bool details = false);

// One JSON line for the search (every parameter, the shard, how far it got), then one for
// each multiplier kept; integers beyond 64 bits stay exact literals.
std::string searchJsonLines(const SearchParameters& parameters, const SearchResult& result);

enum class MergeFaultKind {
    Unreadable,   // the file could not be opened
    NotAShard,    // a line that is not part of a shard's output
    Unmergeable,  // shards of different searches, or one twice: no file named
    Refused,      // a shard whose lines do not hold together with its parameters
};

// Why shards were not merged, naming the file (its place among those given) and the line.
struct MergeFault {
    MergeFaultKind kind = MergeFaultKind::NotAShard;
    std::size_t file = 0;
    std::optional<std::size_t> line;  // from 1; none where no line is at fault
    std::string what;
};

struct SearchMergeReport {
    std::optional<MergeFault> fault;  // set: nothing was merged
    MergeOutcome merged;              // its result complete: nothing missing or interrupted
    std::vector<std::string> notes;   // the shards missing, then those interrupted
};

// Reads each shard's JSON lines (nullopt: a file that could not be read), checks each
// against what its parameters give and merges them into exactly one run's result; the first
// fault, in the order of the shards, ends it.
SearchMergeReport mergeShardTexts(const std::vector<std::optional<std::string>>& shards);

// The same over count shards that read(i) gives one at a time, in order: none is asked for
// after the first that cannot be read.
SearchMergeReport mergeShardTexts(
    std::size_t count, const std::function<std::optional<std::string>(std::size_t)>& read);

// The fault in words, with fileName for the file it names.
std::string mergeFaultText(const MergeFault& fault, std::string_view fileName);

}  // namespace pellucine
