#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/wideint.h"
#include "system/control.h"
#include "theory/normalization.h"
#include "theory/projections.h"

namespace pellucine {

// The search for multipliers A of Z -> (A*Z + C) mod M with the best figure of merit over a
// criterion's projections, among those reaching the best period for their kind.

enum class CandidateSource {
    Range,     // every A from `from` to `to`
    Random,    // `count` A drawn from `seed`, each index on its own so shards agree
    NearSqrt,  // the `count` A closest to sqrt(M) reaching the best period (M = 2^e)
};

struct SearchParameters {
    WideInt m = 2;
    std::optional<WideInt> c;    // the increment; none: the multiplicative generator
    std::vector<int> bounds{8};  // the criterion M_{t1, ..., td}
    Normalization normalization = Normalization::Best;
    std::uint64_t best = 10;  // K
    CandidateSource source = CandidateSource::Range;
    WideInt from = 0;
    WideInt to = 0;
    std::uint64_t count = 0;
    std::uint64_t seed = 0;
    std::uint64_t shardIndex = 1;  // 1 .. shardCount
    std::uint64_t shardCount = 1;
};

constexpr std::uint64_t kDefaultRandomSeed = 20260401;
// The near-sqrt candidates are listed before the search: at most this many.
constexpr std::uint64_t kNearSqrtMost = std::uint64_t{1} << 24;

// Why the parameters cannot run, or nullopt: M outside [2, 2^128], a range outside [0, M),
// K of 0, a shard outside 1 .. N, or a near-sqrt search for a modulus not a power of two.
std::optional<std::string> searchParametersProblem(const SearchParameters& parameters);

// Where passing is periodic in A: A passes exactly when A mod period is one of residues.
struct PassingPattern {
    WideInt period;
    std::vector<WideInt> residues;  // ascending, below period; none where nothing passes
};

// Whether A reaches the best period for the kind: the full period M with an increment, or
// lambda(M) without one. Built once per modulus.
class PeriodFilter {
  public:
    explicit PeriodFilter(const SearchParameters& parameters);
    bool passes(const WideInt& a) const;
    // Nothing can pass: C shares a factor with M.
    bool hopeless() const { return noneCan; }
    // The period of passing, for A from 0 to M - 1: with an increment A = 1 mod the product
    // of M's primes (and 4 where 4 divides M); without one, for M = 2^e, A mod 8. Nothing
    // for the rest, whose passing follows no period below M.
    std::optional<PassingPattern> pattern() const;

  private:
    WideInt m;
    bool multiplicative = false;
    bool noneCan = false;
    int twoExponent = 0;  // e where M = 2^e, else 0
    std::uint64_t m64 = 0;
    bool fourDivides = false;
    std::vector<std::uint64_t> mPrimes;
    std::uint64_t lambda = 0;
    std::vector<std::uint64_t> lambdaPrimes;
    // Moduli above 2^64 not powers of two: the same from their factors, in wide arithmetic.
    bool wide = false;
    std::vector<WideInt> wideMPrimes;
    WideInt wideLambda = 0;
    std::vector<WideInt> wideLambdaPrimes;
    bool passesWide(const WideInt& a) const;
};

struct SearchEntry {
    WideInt a;
    WideInt latticeModulus;  // M' of the lattice the figures describe
    MeritReport report;      // complete
};

// The modulus of the lattice a unit seed's points lie on: M itself with an increment of full
// period; without one M / gcd(M, A - 1), as (A - 1)*Z shares that factor with M for every
// unit Z (4 for A = 5 mod 8 and M = 2^e).
WideInt latticeModulus(const SearchParameters& parameters, const WideInt& a);

// The K best, ranked by figure, then by A ascending.
bool ranksBefore(const SearchEntry& x, const SearchEntry& y);

struct SearchResult {
    std::vector<SearchEntry> best;
    WideInt candidates;      // of this shard
    WideInt examined;        // taken up before the end or an interruption
    WideInt reachingPeriod;  // of those examined
    WideInt evaluatedFully;  // not discarded early
    bool complete = true;    // false: interrupted
};

struct SearchControl {
    unsigned threads = 0;                           // 0: defaultWorkerThreads()
    bool earlyDiscard = true;                       // false: every candidate evaluated fully
    std::atomic<std::int64_t>* progress = nullptr;  // candidates examined, for a bar
    std::function<bool()> stop;                     // polled; true ends the search early
    std::atomic<double>* bestFigure = nullptr;      // the best figure so far, for a bar
};

// How the shards of a range share it: N consecutive parts, cut so that each holds an equal
// share (within one) of the multipliers that reach the period, the first shards one more.
class RangeCuts {
  public:
    // Where passing follows a pattern the cuts come from it at once; elsewhere (no
    // increment, M not a power of two) from one pass of the filter over the range, on
    // control's threads, counted in its progress; a stop ends that pass early.
    RangeCuts(const SearchParameters& parameters, const PeriodFilter& filter,
              const SearchControl& control = {});
    // False: stopped before every candidate was counted; the cuts are then unknown.
    bool complete() const { return finished; }
    const WideInt& passers() const { return total; }
    // The index in the range where shard (1 .. N) begins; N + 1 gives the range's size.
    WideInt begin(std::uint64_t shard) const;

  private:
    WideInt indexOfPasser(const WideInt& rank) const;

    const PeriodFilter& filter;
    WideInt from;
    WideInt size;
    std::uint64_t shardCount;
    std::optional<PassingPattern> pattern;
    WideInt chunk;                      // candidates per counted chunk
    std::vector<WideInt> passersBelow;  // before each chunk, and in all
    WideInt total = 0;
    bool finished = true;
};

// The candidates one shard takes, worked out once before the search.
struct ShardPlan {
    WideInt size;                   // the shard's candidates
    WideInt first;                  // a range: the index in the range of the shard's first
    std::vector<WideInt> nearSqrt;  // near sqrt(M): every shard's, nearest first
    bool complete = true;           // false: a stop came while a range's cuts were counted
};

// The shard's candidates; filter is the parameters' own, built once (factoring a wide M is
// the costly part), and cuts, where given, the range's. A range in one shard is not counted.
ShardPlan planShard(const SearchParameters& parameters, const PeriodFilter& filter,
                    const SearchControl& control = {});
ShardPlan planShard(const SearchParameters& parameters, const RangeCuts& cuts);

// The place-th candidate of the shard (place below plan.size).
WideInt shardCandidate(const SearchParameters& parameters, const ShardPlan& plan,
                       const WideInt& place);

// How many candidates the shard takes.
WideInt shardCandidates(const SearchParameters& parameters);

// Runs the search; the result depends only on the parameters, not on the threads or the
// order they work in. Throws std::invalid_argument for parameters with a problem.
SearchResult runSearch(const SearchParameters& parameters, const SearchControl& control = {});
SearchResult runSearch(const SearchParameters& parameters, const SearchControl& control,
                       const PeriodFilter& filter, const ShardPlan& plan);

// Whether two shards' parameters are those of one search (everything but the shard index).
bool sameSearch(const SearchParameters& x, const SearchParameters& y);

struct ShardOutcome {
    SearchParameters parameters;
    SearchResult result;
};

struct MergeOutcome {
    std::optional<std::string> problem;  // shards of different searches, or a shard twice
    std::vector<std::uint64_t> missing;  // shard indices not given
    std::vector<std::uint64_t> interrupted;
    SearchParameters parameters;  // of the whole search: shard 1 of 1
    SearchResult result;          // exactly one run's where nothing is missing or interrupted
};

MergeOutcome mergeShards(const std::vector<ShardOutcome>& shards);

// The most threads runSearch is given by the tool: an interrupted shard's examined
// candidates lie within this many chunks of its count.
constexpr unsigned kSearchThreadsMost = 1024;

// What is wrong with a shard read back; entry: the multiplier's place in result.best, none
// for the counts of the search line.
struct ShardFault {
    std::optional<std::size_t> entry;
    std::string what;
};

// Checks a shard read back: counts that fit its plan (planShard of its parameters), as many
// multipliers as those counts keep, each A one of its candidates that reaches the period,
// ranked in order, with the figures that evaluating it again gives (one evaluation each).
std::optional<ShardFault> shardFault(const ShardOutcome& shard, const PeriodFilter& filter,
                                     const ShardPlan& plan);

// A shard's fault and which of the shards it is in.
struct ShardsFault {
    std::size_t shard = 0;  // its place in the shards given
    ShardFault fault;
};

// The first fault of shards that mergeShards accepts, each checked by shardFault against its
// own plan (a range's cuts counted once for all), or nullopt.
std::optional<ShardsFault> shardsFault(const std::vector<ShardOutcome>& shards);

// A search as a front end asks for it: its parameters and the threads to run it on.
struct SearchRequest {
    SearchParameters parameters;
    unsigned threads = 0;  // 0: defaultWorkerThreads()
    // Where given, set to the best figure found so far as the search goes, for a progress
    // bar; untouched until a multiplier is kept.
    std::atomic<double>* bestFigure = nullptr;
};

struct SearchReport {
    SearchParameters parameters;
    // Why nothing was searched: parameters with a problem, an increment that no multiplier
    // gives the full period, or a failure of the search itself.
    std::optional<std::string> problem;
    // A stop came while a range's multipliers were counted to cut it into shards: nothing
    // was searched and result holds nothing.
    bool stoppedCounting = false;
    SearchResult result;             // complete false: stopped, the best of those examined
    std::vector<std::string> notes;  // what to tell beside the result, in order
};

// Runs the search of the request: the range's cuts where they must be counted, then the
// shard's candidates, both counted in control's progress; a stop ends either early.
SearchReport searchMultipliers(const SearchRequest& request, const RunControl& control);

// About how far searchMultipliers's progress goes for the parameters, for a bar: the
// shard's candidates (a range's share taken as its size / N), and where the range is
// counted first its size before them. Cheap: nothing is factored or listed.
WideInt searchProgressTotal(const SearchParameters& parameters);

}  // namespace pellucine
