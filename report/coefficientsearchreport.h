#pragma once

#include <optional>
#include <string>
#include <vector>

#include "theory/coefficientsearch.h"

namespace pellucine {

// The documents of a search of MRG coefficients (theory/coefficientsearch.h): its text, its
// JSON lines and the merge of shards' lines read back.

// The K best in words, with how far the search got.
std::string coefficientSearchText(const CoefficientSearchParameters& parameters,
                                  const CoefficientSearchResult& result);

// One JSON line for the search (every parameter, the shard, the counts), then one for each
// coefficient vector kept; integers beyond 64 bits exact literals.
std::string coefficientSearchJsonLines(const CoefficientSearchParameters& parameters,
                                       const CoefficientSearchResult& result);

struct CoefficientMergeReport {
    std::optional<std::string> fault;  // set: nothing merged; names the shard's place
    CoefficientMerge merged;
    std::vector<std::string> notes;  // the shards missing, then those interrupted
};

// Reads each shard's lines (nullopt: a file that could not be read), checks each against its
// parameters and merges them into one run's result; the first fault ends it.
CoefficientMergeReport mergeCoefficientShardTexts(
    const std::vector<std::optional<std::string>>& shards);

}  // namespace pellucine
