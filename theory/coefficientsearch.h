#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/generatorfamily.h"
#include "engine/wideint.h"
#include "system/control.h"
#include "theory/mrgperiod.h"
#include "theory/normalization.h"
#include "theory/projections.h"

namespace pellucine {

// The search for the coefficients (a_1, ..., a_k) of an MRG of prime modulus m with the best
// figure of merit over a criterion's projections, among those of maximal period: each
// candidate's characteristic polynomial must be primitive before its lattice is looked at.
// As the search for multipliers: early discard below the K-th best, shards that merge into
// exactly one run's result, whatever the threads.

struct CoefficientSearchParameters {
    WideInt m = 2;  // prime, below 2^126
    int order = 3;  // k, 1 .. 32
    // The 1-based places of the coefficients drawn, ascending, k among them; the others 0.
    std::vector<int> places;
    WideInt magnitude = 0;       // |a_i| below it, 2 .. m; 0 stands for m
    std::vector<int> bounds{8};  // the criterion M_{t1, ..., td}
    Normalization normalization = Normalization::Best;
    std::uint64_t best = 10;  // K
    std::uint64_t count = 0;  // random candidates, each drawn from (seed, index) alone
    std::uint64_t seed = 20260401;
    std::uint64_t shardIndex = 1;  // 1 .. shardCount: candidates index = shardIndex - 1 mod N
    std::uint64_t shardCount = 1;
};

// Why the parameters cannot run, or nullopt.
std::optional<std::string> coefficientSearchProblem(const CoefficientSearchParameters& parameters);

// The index-th candidate of the whole search (index below count), a_k never 0.
std::vector<SignedWide> coefficientCandidate(const CoefficientSearchParameters& parameters,
                                             std::uint64_t index);

struct CoefficientEntry {
    std::uint64_t index = 0;  // of the candidate
    std::vector<SignedWide> a;
    MeritReport report;  // complete
};

// The K best, ranked by figure, then by the coefficients ascending; K different vectors, each
// at the first index that drew it.
bool coefficientRanksBefore(const CoefficientEntry& x, const CoefficientEntry& y);

struct CoefficientSearchResult {
    std::vector<CoefficientEntry> best;
    std::uint64_t candidates = 0;      // of this shard
    std::uint64_t examined = 0;        // taken up before the end or a stop
    std::uint64_t primitive = 0;       // of those examined: maximal period proven
    std::uint64_t undetermined = 0;    // primitivity not decided within the bound: skipped
    std::uint64_t evaluatedFully = 0;  // not discarded early
    bool complete = true;              // false: stopped
};

// Runs the shard on threads (0: defaultWorkerThreads()); the result depends only on the parameters.
// Progress counts the candidates examined. std::invalid_argument for parameters with a problem.
CoefficientSearchResult searchCoefficients(const CoefficientSearchParameters& parameters,
                                           unsigned threads, const RunControl& control);

// Whether two shards' parameters are those of one search (everything but the shard index).
bool sameCoefficientSearch(const CoefficientSearchParameters& x,
                           const CoefficientSearchParameters& y);

struct CoefficientShard {
    CoefficientSearchParameters parameters;
    CoefficientSearchResult result;
};

struct CoefficientMerge {
    std::optional<std::string> problem;  // shards of different searches, or a shard twice
    std::vector<std::uint64_t> missing;
    std::vector<std::uint64_t> interrupted;
    CoefficientSearchParameters parameters;  // of the whole search: shard 1 of 1
    CoefficientSearchResult result;          // one run's where nothing is missing or stopped
};

CoefficientMerge mergeCoefficientShards(const std::vector<CoefficientShard>& shards);

// What is wrong with a shard read back: an entry whose coefficients are not one of the
// shard's candidates, not of maximal period, or whose figures differ from evaluating it again;
// entries out of order or more than K. Nullopt when it holds together.
std::optional<std::string> coefficientShardFault(const CoefficientShard& shard);

}  // namespace pellucine
