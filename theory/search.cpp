#include "theory/search.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>

#include "system/resources.h"
#include "system/workers.h"
#include "theory/cycles.h"
#include "theory/multiplicative.h"
#include "theory/threads.h"

namespace pellucine {

namespace {

using u64 = std::uint64_t;

constexpr u64 kChunk = 64;
// A range whose passing follows no pattern is counted in this many chunks at most; finding a
// cut then takes one chunk's pass.
constexpr u64 kCutChunks = 4096;
// Candidates between two polls of the stop while a range is counted.
constexpr u64 kCountPoll = 1024;

unsigned threadsOf(const SearchControl& control) {
    return control.threads != 0 ? control.threads : static_cast<unsigned>(defaultWorkerThreads());
}

// How many A in [0, y) pass, for a pattern with residues.
WideInt passingBelow(const PassingPattern& pattern, const WideInt& y) {
    const WideInt rest = y % pattern.period;
    const auto partial = std::lower_bound(pattern.residues.begin(), pattern.residues.end(), rest) -
                         pattern.residues.begin();
    return y / pattern.period * pattern.residues.size() + static_cast<u64>(partial);
}

int twoExponentOf(const WideInt& m) {
    if (m < 2 || (m & (m - 1)) != 0) {
        return 0;
    }
    return static_cast<int>(boost::multiprecision::msb(m));
}

u64 mix(u64 z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

// The index-th random multiplier: 192 bits of its own hash, reduced mod m (the bias is
// below 2^-64).
WideInt randomCandidate(const SearchParameters& p, const WideInt& index) {
    const auto low = static_cast<u64>(index & UINT64_MAX);
    const auto high = static_cast<u64>(index >> 64);
    WideInt value = 0;
    for (u64 word = 0; word < 3; ++word) {
        value = (value << 64) |
                mix(p.seed ^ mix(low * 3 + word + 0x9e3779b97f4a7c15) ^ mix(high + word));
    }
    return value % p.m;
}

WideInt isqrt(const WideInt& n) {
    WideInt root = boost::multiprecision::sqrt(n);
    return root;
}

// The count multipliers nearest sqrt(m) that pass, nearest first, the lower of two equals
// first.
std::vector<WideInt> nearSqrtCandidates(const SearchParameters& p, const PeriodFilter& filter) {
    std::vector<WideInt> found;
    if (filter.hopeless()) {
        return found;
    }
    const WideInt four = 4 * p.m;
    WideInt lo = isqrt(p.m);
    WideInt hi = lo + 1;
    bool loLeft = true;
    while (found.size() < p.count && (loLeft || hi < p.m)) {
        const bool takeLo = loLeft && (hi >= p.m || four <= (lo + hi) * (lo + hi));
        const WideInt a = takeLo ? lo : hi;
        if (takeLo) {
            loLeft = lo > 0;
            lo = loLeft ? lo - 1 : lo;
        } else {
            ++hi;
        }
        if (filter.passes(a)) {
            found.push_back(a);
        }
    }
    return found;
}

// The share of total that shard index of count takes by index mod count.
WideInt everyNth(const WideInt& total, u64 index, u64 count) {
    const WideInt first = index - 1;
    return total > first ? (total - first - 1) / count + 1 : WideInt(0);
}

// The K best so far and the K-th figure, below which a candidate can be dropped.
class Leaders {
  public:
    Leaders(u64 k, std::atomic<double>* best) : k(k), best(best) {}

    double threshold() const { return bar.load(std::memory_order_relaxed); }

    void offer(SearchEntry entry) {
        std::lock_guard lock(mutex);
        if (entries.size() == k && !ranksBefore(entry, entries.back())) {
            return;
        }
        const auto at = std::upper_bound(entries.begin(), entries.end(), entry, ranksBefore);
        if (at != entries.begin() && std::prev(at)->a == entry.a) {
            return;  // drawn again: the K best are K multipliers
        }
        entries.insert(at, std::move(entry));
        if (entries.size() > k) {
            entries.pop_back();
        }
        if (entries.size() == k) {
            bar.store(entries.back().report.figure, std::memory_order_relaxed);
        }
        if (best != nullptr) {
            best->store(entries.front().report.figure, std::memory_order_relaxed);
        }
    }

    std::vector<SearchEntry> take() { return std::move(entries); }

  private:
    const u64 k;
    std::atomic<double>* const best;
    std::mutex mutex;
    std::vector<SearchEntry> entries;
    std::atomic<double> bar{-std::numeric_limits<double>::infinity()};
};

}  // namespace

std::optional<std::string> searchParametersProblem(const SearchParameters& p) {
    if (p.m < 2 || p.m > kLargestModulus) {
        return "M must be from 2 to 2^128";
    }
    if (p.best == 0) {
        return "K must be at least 1";
    }
    if (p.shardCount == 0 || p.shardIndex == 0 || p.shardIndex > p.shardCount) {
        return "the shard must be I/N with I from 1 to N";
    }
    if (p.source == CandidateSource::Range && (p.from > p.to || p.to >= p.m)) {
        return "the range must run upwards within 0 to M - 1";
    }
    if (p.source == CandidateSource::NearSqrt && twoExponentOf(p.m) == 0) {
        return "multipliers near sqrt(M) are for moduli that are powers of two";
    }
    if (p.source == CandidateSource::NearSqrt && p.count > kNearSqrtMost) {
        return "at most 2^24 multipliers near sqrt(M)";
    }
    try {
        MeritCriterion criterion(p.bounds);
    } catch (const std::invalid_argument& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

PeriodFilter::PeriodFilter(const SearchParameters& p)
    : m(p.m), multiplicative(!p.c), twoExponent(twoExponentOf(p.m)) {
    wide = twoExponent == 0 && p.m > std::numeric_limits<u64>::max();
    if (wide) {
        const FactoredModulus factored = FactoredModulus::of(p.m);
        if (multiplicative) {
            wideLambda = multiplicativeFigures(factored, 1).carmichael;
            for (const WidePrimePower& factor : factorWide(wideLambda)) {
                wideLambdaPrimes.push_back(factor.prime);
            }
        } else {
            noneCan = boost::multiprecision::gcd(*p.c % p.m, p.m) != 1;
            fourDivides = p.m % 4 == 0;
            for (const WidePrimePower& factor : factored.factors) {
                wideMPrimes.push_back(factor.prime);
            }
        }
        return;
    }
    if (twoExponent == 0) {
        m64 = static_cast<u64>(p.m);
    }
    if (!multiplicative) {
        const WideInt c = *p.c % p.m;
        // The full period needs C coprime to M.
        noneCan = twoExponent != 0 ? (c & 1) == 0 : std::gcd(static_cast<u64>(c), m64) != 1;
        if (twoExponent == 0) {
            for (const PrimePower& factor : factorize(m64)) {
                mPrimes.push_back(factor.prime);
            }
            fourDivides = m64 % 4 == 0;
        }
        return;
    }
    if (twoExponent == 0) {
        lambda = carmichael(m64);
        for (const PrimePower& factor : factorize(lambda)) {
            lambdaPrimes.push_back(factor.prime);
        }
    }
}

bool PeriodFilter::passes(const WideInt& wideA) const {
    if (noneCan) {
        return false;
    }
    if (twoExponent != 0) {
        const auto low = static_cast<unsigned>(wideA & 7);
        if (!multiplicative) {
            // A = 1 mod 4 (mod 2 where M = 2).
            return twoExponent == 1 ? (low & 1) == 1 : (low & 3) == 1;
        }
        // lambda(2^e): every odd A for e = 1, A = 3 mod 4 for e = 2, A = 3 or 5 mod 8 beyond.
        switch (twoExponent) {
            case 1:
                return (low & 1) == 1;
            case 2:
                return (low & 3) == 3;
            default:
                return low == 3 || low == 5;
        }
    }
    if (wide) {
        return passesWide(wideA % m);
    }
    const u64 a = static_cast<u64>(wideA % m);
    if (!multiplicative) {
        // A - 1 a multiple of every prime of M, and of 4 where 4 divides M.
        const u64 below = a == 0 ? m64 - 1 : a - 1;
        return (!fourDivides || below % 4 == 0) &&
               std::all_of(mPrimes.begin(), mPrimes.end(), [&](u64 q) { return below % q == 0; });
    }
    if (std::gcd(a, m64) != 1 || powMod(a, lambda, m64) != 1 % m64) {
        return false;
    }
    return std::none_of(lambdaPrimes.begin(), lambdaPrimes.end(),
                        [&](u64 q) { return powMod(a, lambda / q, m64) == 1 % m64; });
}

std::optional<PassingPattern> PeriodFilter::pattern() const {
    if (noneCan) {
        return PassingPattern{1, {}};
    }
    if (multiplicative) {
        switch (twoExponent) {
            case 0:
                return std::nullopt;
            case 1:
                return PassingPattern{2, {1}};
            case 2:
                return PassingPattern{4, {3}};
            default:
                return PassingPattern{8, {3, 5}};
        }
    }
    if (twoExponent != 0) {
        return PassingPattern{twoExponent == 1 ? 2 : 4, {1}};
    }
    WideInt period = fourDivides ? 2 : 1;
    for (u64 q : mPrimes) {
        period *= q;
    }
    for (const WideInt& q : wideMPrimes) {
        period *= q;
    }
    return PassingPattern{period, {1}};
}

bool PeriodFilter::passesWide(const WideInt& a) const {
    if (!multiplicative) {
        const WideInt below = a == 0 ? m - 1 : a - 1;
        return (!fourDivides || below % 4 == 0) &&
               std::all_of(wideMPrimes.begin(), wideMPrimes.end(),
                           [&](const WideInt& q) { return below % q == 0; });
    }
    // m > 2^64 here, so 1 mod m is 1; the products of two residues fit in 256 bits.
    if (boost::multiprecision::gcd(a, m) != 1 ||
        boost::multiprecision::powm(a, wideLambda, m) != 1) {
        return false;
    }
    return std::none_of(wideLambdaPrimes.begin(), wideLambdaPrimes.end(), [&](const WideInt& q) {
        return boost::multiprecision::powm(a, wideLambda / q, m) == 1;
    });
}

WideInt latticeModulus(const SearchParameters& p, const WideInt& a) {
    if (p.c) {
        return p.m;
    }
    const WideInt below = (a % p.m + p.m - 1) % p.m;
    return p.m / boost::multiprecision::gcd(p.m, below);
}

bool ranksBefore(const SearchEntry& x, const SearchEntry& y) {
    if (x.report.figure != y.report.figure) {
        return x.report.figure > y.report.figure;
    }
    return x.a < y.a;
}

RangeCuts::RangeCuts(const SearchParameters& p, const PeriodFilter& filter,
                     const SearchControl& control)
    : filter(filter),
      from(p.from),
      size(p.to - p.from + 1),
      shardCount(p.shardCount),
      pattern(filter.pattern()) {
    if (pattern) {
        total = passingBelow(*pattern, from + size) - passingBelow(*pattern, from);
        return;
    }
    const u64 chunks = size < kCutChunks ? static_cast<u64>(size) : kCutChunks;
    chunk = (size + chunks - 1) / chunks;
    const auto used = static_cast<std::size_t>((size + chunk - 1) / chunk);
    std::vector<WideInt> counts(used);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    runOnThreads(threadsOf(control), [&] {
        for (std::size_t c; !stopped && (c = next.fetch_add(1)) < used;) {
            const WideInt low = from + chunk * c;
            const WideInt high = std::min(low + chunk, from + size);
            WideInt count = 0;
            u64 sincePoll = 0;
            for (WideInt a = low; a < high; ++a) {
                if (++sincePoll == kCountPoll) {
                    sincePoll = 0;
                    if (control.progress) {
                        control.progress->fetch_add(kCountPoll, std::memory_order_relaxed);
                    }
                    if (control.stop && control.stop()) {
                        stopped = true;
                        return;
                    }
                }
                count += filter.passes(a) ? 1 : 0;
            }
            if (control.progress) {
                control.progress->fetch_add(static_cast<std::int64_t>(sincePoll),
                                            std::memory_order_relaxed);
            }
            counts[c] = count;
        }
    });
    if (stopped) {
        finished = false;
        return;
    }
    passersBelow.reserve(used + 1);
    passersBelow.push_back(0);
    for (const WideInt& count : counts) {
        passersBelow.push_back(passersBelow.back() + count);
    }
    total = passersBelow.back();
}

WideInt RangeCuts::indexOfPasser(const WideInt& rank) const {
    if (pattern) {
        const WideInt target = passingBelow(*pattern, from) + rank;
        const WideInt n = pattern->residues.size();
        const WideInt a =
            target / n * pattern->period + pattern->residues[static_cast<std::size_t>(target % n)];
        return a - from;
    }
    // The chunk that holds it, then a pass over that chunk.
    const auto c =
        static_cast<std::size_t>(std::upper_bound(passersBelow.begin(), passersBelow.end(), rank) -
                                 passersBelow.begin() - 1);
    WideInt count = passersBelow[c];
    for (WideInt index = chunk * c;; ++index) {
        if (filter.passes(from + index)) {
            if (count == rank) {
                return index;
            }
            ++count;
        }
    }
}

WideInt RangeCuts::begin(u64 shard) const {
    if (shard <= 1) {
        return 0;
    }
    if (shard > shardCount) {
        return size;
    }
    const WideInt before = shard - 1;
    const WideInt start = before * (total / shardCount) + std::min(before, total % shardCount);
    return start == 0 ? WideInt(0) : indexOfPasser(start - 1) + 1;
}

ShardPlan planShard(const SearchParameters& p, const PeriodFilter& filter,
                    const SearchControl& control) {
    ShardPlan plan;
    switch (p.source) {
        case CandidateSource::Range:
            if (p.shardCount == 1) {
                plan.size = p.to - p.from + 1;  // nothing to cut
                break;
            }
            return planShard(p, RangeCuts(p, filter, control));
        case CandidateSource::Random:
            plan.size = everyNth(p.count, p.shardIndex, p.shardCount);
            break;
        case CandidateSource::NearSqrt:
            plan.nearSqrt = nearSqrtCandidates(p, filter);
            plan.size = everyNth(plan.nearSqrt.size(), p.shardIndex, p.shardCount);
            break;
    }
    return plan;
}

ShardPlan planShard(const SearchParameters& p, const RangeCuts& cuts) {
    ShardPlan plan;
    if (!cuts.complete()) {
        plan.complete = false;
        return plan;
    }
    plan.first = cuts.begin(p.shardIndex);
    plan.size = cuts.begin(p.shardIndex + 1) - plan.first;
    return plan;
}

WideInt shardCandidate(const SearchParameters& p, const ShardPlan& plan, const WideInt& place) {
    const WideInt index = p.shardIndex - 1 + place * p.shardCount;
    switch (p.source) {
        case CandidateSource::Range:
            return p.from + plan.first + place;
        case CandidateSource::Random:
            return randomCandidate(p, index);
        case CandidateSource::NearSqrt:
            return plan.nearSqrt[static_cast<std::size_t>(index)];
    }
    return 0;
}

WideInt shardCandidates(const SearchParameters& p) {
    return planShard(p, PeriodFilter(p)).size;
}

SearchResult runSearch(const SearchParameters& p, const SearchControl& control) {
    if (const std::optional<std::string> problem = searchParametersProblem(p)) {
        throw std::invalid_argument("search: " + *problem);
    }
    const PeriodFilter filter(p);
    return runSearch(p, control, filter, planShard(p, filter, control));
}

SearchResult runSearch(const SearchParameters& p, const SearchControl& control,
                       const PeriodFilter& filter, const ShardPlan& plan) {
    if (const std::optional<std::string> problem = searchParametersProblem(p)) {
        throw std::invalid_argument("search: " + *problem);
    }
    const MeritCriterion criterion(p.bounds);
    SearchResult result;
    if (!plan.complete) {
        result.complete = false;
        return result;
    }
    result.candidates = plan.size;

    Leaders leaders(p.best, control.bestFigure);
    std::mutex mutex;
    WideInt next = 0;  // the next place in the shard to hand out
    bool stopped = false;
    auto takeChunk = [&](WideInt& begin, WideInt& end) {
        std::lock_guard lock(mutex);
        if (stopped || next >= result.candidates) {
            return false;
        }
        begin = next;
        end = std::min(next + kChunk, result.candidates);
        next = end;
        return true;
    };
    std::exception_ptr failure;
    auto work = [&] {
        WideInt begin;
        WideInt end;
        WideInt examined = 0;
        WideInt reaching = 0;
        WideInt full = 0;
        try {
            while (takeChunk(begin, end)) {
                for (WideInt place = begin; place < end; ++place) {
                    if (control.stop && control.stop()) {
                        std::lock_guard lock(mutex);
                        stopped = true;
                        break;
                    }
                    const WideInt a = shardCandidate(p, plan, place);
                    ++examined;
                    if (control.progress) {
                        control.progress->fetch_add(1, std::memory_order_relaxed);
                    }
                    // The near-sqrt list holds only multipliers that pass.
                    if (p.source != CandidateSource::NearSqrt && !filter.passes(a)) {
                        continue;
                    }
                    ++reaching;
                    std::optional<double> bar;
                    if (control.earlyDiscard) {
                        bar = leaders.threshold();
                    }
                    const WideInt modulus = latticeModulus(p, a);
                    // Smallest dimension first, each lattice grown from the one before: moving
                    // the last stopper to the front would reduce it from scratch instead.
                    MeritReport report = criterion.evaluate(modulus, a, p.normalization, bar);
                    if (!report.complete) {
                        continue;
                    }
                    ++full;
                    leaders.offer({a, modulus, std::move(report)});
                }
            }
        } catch (...) {
            // The first failure ends every worker; it is rethrown once they have stopped.
            std::lock_guard lock(mutex);
            if (!failure) {
                failure = std::current_exception();
            }
            stopped = true;
        }
        std::lock_guard lock(mutex);
        result.examined += examined;
        result.reachingPeriod += reaching;
        result.evaluatedFully += full;
    };
    runWithHelpers(
        threadsOf(control) - 1,
        [&] {
            work();
            endTheoryThread();
        },
        [&](unsigned) { work(); });
    if (failure) {
        std::rethrow_exception(failure);
    }
    result.complete = !stopped;
    result.best = leaders.take();
    return result;
}

bool sameSearch(const SearchParameters& x, const SearchParameters& y) {
    return x.m == y.m && x.c == y.c && x.bounds == y.bounds && x.normalization == y.normalization &&
           x.best == y.best && x.source == y.source && x.from == y.from && x.to == y.to &&
           x.count == y.count && x.seed == y.seed && x.shardCount == y.shardCount;
}

MergeOutcome mergeShards(const std::vector<ShardOutcome>& shards) {
    MergeOutcome outcome;
    if (shards.empty()) {
        outcome.problem = "no shards";
        return outcome;
    }
    const SearchParameters& reference = shards.front().parameters;
    std::vector<bool> seen(static_cast<std::size_t>(std::min<u64>(reference.shardCount, 1 << 24)));
    if (reference.shardCount > seen.size()) {
        outcome.problem = "more shards than can be merged";
        return outcome;
    }
    outcome.parameters = reference;
    outcome.parameters.shardIndex = 1;
    outcome.parameters.shardCount = 1;
    std::vector<SearchEntry> all;
    for (const ShardOutcome& shard : shards) {
        if (!sameSearch(shard.parameters, reference)) {
            outcome.problem =
                "shard " + std::to_string(shard.parameters.shardIndex) + "/" +
                std::to_string(shard.parameters.shardCount) + " is of another search than shard " +
                std::to_string(reference.shardIndex) + "/" + std::to_string(reference.shardCount);
            return outcome;
        }
        const u64 index = shard.parameters.shardIndex;
        if (index == 0 || index > reference.shardCount) {
            outcome.problem = "a shard index outside 1 to " + std::to_string(reference.shardCount);
            return outcome;
        }
        if (seen[static_cast<std::size_t>(index - 1)]) {
            outcome.problem = "shard " + std::to_string(index) + " given twice";
            return outcome;
        }
        seen[static_cast<std::size_t>(index - 1)] = true;
        if (!shard.result.complete) {
            outcome.interrupted.push_back(index);
        }
        SearchResult& merged = outcome.result;
        merged.candidates += shard.result.candidates;
        merged.examined += shard.result.examined;
        merged.reachingPeriod += shard.result.reachingPeriod;
        merged.evaluatedFully += shard.result.evaluatedFully;
        all.insert(all.end(), shard.result.best.begin(), shard.result.best.end());
    }
    for (u64 i = 0; i < reference.shardCount; ++i) {
        if (!seen[static_cast<std::size_t>(i)]) {
            outcome.missing.push_back(i + 1);
        }
    }
    std::sort(outcome.interrupted.begin(), outcome.interrupted.end());
    std::sort(all.begin(), all.end(), ranksBefore);
    // Random shards may have drawn the same multiplier.
    all.erase(std::unique(all.begin(), all.end(),
                          [](const SearchEntry& x, const SearchEntry& y) { return x.a == y.a; }),
              all.end());
    if (all.size() > reference.best) {
        all.resize(static_cast<std::size_t>(reference.best));
    }
    outcome.result.best = std::move(all);
    outcome.result.complete = outcome.missing.empty() && outcome.interrupted.empty();
    return outcome;
}

namespace {

std::string decimal(const WideInt& x) {
    return toDecimal(x);
}

std::string real(double x) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
}

// Whether the vector's squared length is nuSquared, without overflow.
bool lengthIs(const std::vector<Int128>& vector, const WideInt& nuSquared) {
    WideInt sum = 0;
    for (Int128 x : vector) {
        const UInt128 magnitude = x < 0 ? 0 - static_cast<UInt128>(x) : static_cast<UInt128>(x);
        const WideInt square = toWide(magnitude) * toWide(magnitude);
        if (square > nuSquared - sum) {
            return false;
        }
        sum += square;
    }
    return sum == nuSquared;
}

// What differs between a multiplier's figures as read and as evaluated again.
std::optional<std::string> figuresFault(const MeritCriterion& criterion, const MeritReport& read,
                                        const MeritReport& again) {
    if (read.figures.size() != again.figures.size()) {
        return "not every projection's figure";
    }
    for (std::size_t i = 0; i < again.figures.size(); ++i) {
        const ProjectionFigure& x = read.figures[i];
        const ProjectionFigure& y = again.figures[i];
        const std::string set = indexSetName(criterion.projections()[i]);
        if (x.nuSquared != y.nuSquared) {
            return "projection " + set + " has nu^2 " + decimal(x.nuSquared) + ", not " +
                   decimal(y.nuSquared);
        }
        if (x.figure != y.figure) {
            return "projection " + set + " has S " + real(x.figure) + ", not " + real(y.figure);
        }
        if (x.vector.size() != criterion.projections()[i].size() ||
            !lengthIs(x.vector, x.nuSquared)) {
            return "projection " + set + " has a vector whose length is not its nu";
        }
    }
    if (read.figure != again.figure) {
        return "the figure " + real(read.figure) + " is not " + real(again.figure);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ShardFault> shardFault(const ShardOutcome& shard, const PeriodFilter& filter,
                                     const ShardPlan& plan) {
    const SearchParameters& p = shard.parameters;
    const SearchResult& r = shard.result;
    const auto counts = [](std::string what) { return ShardFault{std::nullopt, std::move(what)}; };
    if (r.candidates != plan.size) {
        return counts(decimal(r.candidates) + " candidates where the shard has " +
                      decimal(plan.size));
    }
    if (r.examined > r.candidates || r.reachingPeriod > r.examined) {
        return counts("more examined than candidates, or more reaching the period than examined");
    }
    if (r.complete && r.examined != r.candidates) {
        return counts("complete with " + decimal(r.examined) + " of " + decimal(r.candidates) +
                      " candidates examined");
    }
    // Every candidate reaching the period is kept until there are K: a shard of distinct
    // candidates keeps exactly this many; random draws may repeat, so there at least the
    // distinct ones among those surely examined (an interrupted shard's lie below its
    // threads' last chunks).
    const WideInt kept = std::min<WideInt>(p.best, r.reachingPeriod);
    const WideInt slack = WideInt(kSearchThreadsMost) * kChunk;
    WideInt least = kept;
    if (p.source == CandidateSource::Random) {
        const WideInt surely = r.complete           ? r.candidates
                               : r.examined > slack ? r.examined - slack
                                                    : WideInt(0);
        std::set<WideInt> distinct;
        for (WideInt place = 0; place < surely && distinct.size() < kept; ++place) {
            const WideInt a = shardCandidate(p, plan, place);
            if (filter.passes(a)) {
                distinct.insert(a);
            }
        }
        least = distinct.size();
    }
    if (r.best.size() > kept || r.best.size() < least) {
        return counts(std::to_string(r.best.size()) + " multipliers where its counts keep " +
                      (least == kept ? decimal(kept) : decimal(least) + " to " + decimal(kept)));
    }
    const WideInt reach = std::min(r.candidates, r.examined + slack);
    std::set<WideInt> wanted;
    for (const SearchEntry& entry : r.best) {
        wanted.insert(entry.a);
    }
    std::set<WideInt> found;
    if (p.source == CandidateSource::Range) {
        for (const WideInt& a : wanted) {
            if (a >= p.from + plan.first && a - p.from - plan.first < reach) {
                found.insert(a);
            }
        }
    } else {
        for (WideInt place = 0; place < reach && found.size() < wanted.size(); ++place) {
            const WideInt a = shardCandidate(p, plan, place);
            if (wanted.count(a) != 0) {
                found.insert(a);
            }
        }
    }
    const MeritCriterion criterion(p.bounds);
    for (std::size_t i = 0; i < r.best.size(); ++i) {
        const SearchEntry& entry = r.best[i];
        const auto fault = [&](std::string what) {
            return ShardFault{i, "A = " + decimal(entry.a) + ": " + std::move(what)};
        };
        if (entry.a >= p.m) {
            return fault("not below M");
        }
        if (found.count(entry.a) == 0) {
            return fault("not one of the shard's candidates");
        }
        if (i > 0 && !ranksBefore(r.best[i - 1], entry)) {
            return fault("ranked after one it does not follow");
        }
        if (!filter.passes(entry.a)) {
            return fault("does not reach the best period");
        }
        const WideInt modulus = latticeModulus(p, entry.a);
        if (entry.latticeModulus != modulus) {
            return fault("the lattice's modulus is " + decimal(modulus));
        }
        const MeritReport again = criterion.evaluate(modulus, entry.a, p.normalization);
        if (const std::optional<std::string> what = figuresFault(criterion, entry.report, again)) {
            return fault(*what);
        }
    }
    return std::nullopt;
}

std::optional<ShardsFault> shardsFault(const std::vector<ShardOutcome>& shards) {
    if (shards.empty()) {
        return std::nullopt;
    }
    const SearchParameters& reference = shards.front().parameters;
    const PeriodFilter filter(reference);
    std::optional<RangeCuts> cuts;
    if (reference.source == CandidateSource::Range && reference.shardCount > 1) {
        cuts.emplace(reference, filter);
    }
    for (std::size_t i = 0; i < shards.size(); ++i) {
        const SearchParameters& p = shards[i].parameters;
        const ShardPlan plan = cuts ? planShard(p, *cuts) : planShard(p, filter);
        if (std::optional<ShardFault> fault = shardFault(shards[i], filter, plan)) {
            return ShardsFault{i, std::move(*fault)};
        }
    }
    return std::nullopt;
}

namespace {

// Whether a range must be counted before it can be cut into shards: its passing follows no
// pattern (PeriodFilter::pattern), which is so only without an increment and for M not a
// power of two.
bool countsRangeFirst(const SearchParameters& p) {
    return p.source == CandidateSource::Range && p.shardCount > 1 && !p.c &&
           twoExponentOf(p.m) == 0;
}

}  // namespace

SearchReport searchMultipliers(const SearchRequest& request, const RunControl& control) {
    SearchReport report;
    const SearchParameters& p = request.parameters;
    report.parameters = p;
    if (std::optional<std::string> problem = searchParametersProblem(p)) {
        report.problem = std::move(problem);
        return report;
    }
    const PeriodFilter filter(p);
    if (filter.hopeless()) {
        report.problem = "C shares a factor with M: no multiplier gives the full period";
        return report;
    }
    SearchControl search;
    search.threads = request.threads;
    search.progress = control.done;
    search.bestFigure = request.bestFigure;
    search.stop = [&control] { return control.stopRequested(); };
    const ShardPlan plan = planShard(p, filter, search);
    if (!plan.complete) {
        report.stoppedCounting = true;
        report.result.complete = false;
        report.notes.emplace_back(
            "interrupted while the range's multipliers were counted to cut it into shards; "
            "nothing was searched");
        return report;
    }
    try {
        report.result = runSearch(p, search, filter, plan);
    } catch (const std::exception& error) {
        report.problem = error.what();
        return report;
    }
    if (!report.result.complete) {
        report.notes.push_back("interrupted after " + toDecimal(report.result.examined) + " of " +
                               toDecimal(report.result.candidates) +
                               " candidates; the best of those are shown");
    }
    return report;
}

WideInt searchProgressTotal(const SearchParameters& p) {
    if (searchParametersProblem(p)) {
        return 0;
    }
    if (p.source != CandidateSource::Range) {
        return everyNth(p.count, p.shardIndex, p.shardCount);
    }
    const WideInt size = p.to - p.from + 1;
    if (p.shardCount == 1) {
        return size;
    }
    const WideInt share = everyNth(size, p.shardIndex, p.shardCount);
    return countsRangeFirst(p) ? size + share : share;
}

}  // namespace pellucine
