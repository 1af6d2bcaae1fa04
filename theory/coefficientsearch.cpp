#include "theory/coefficientsearch.h"

#include <flint/flint.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "system/resources.h"
#include "theory/factoring.h"
#include "theory/mrglattice.h"
#include "theory/threads.h"

namespace pellucine {

namespace {

using u64 = std::uint64_t;

u64 splitMix(u64 x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

WideInt magnitudeOf(const CoefficientSearchParameters& parameters) {
    return parameters.magnitude == 0 ? parameters.m : parameters.magnitude;
}

// Keeps the K best under a lock, and the figure a candidate must reach to enter them.
class BestList {
  public:
    explicit BestList(std::size_t k) : k(k) {}

    double threshold() const {
        std::lock_guard lock(mutex);
        return entries.size() < k ? -std::numeric_limits<double>::infinity()
                                  : entries.back().report.figure;
    }

    // A vector drawn again at another index is kept once, at its first.
    void offer(CoefficientEntry entry) {
        std::lock_guard lock(mutex);
        for (CoefficientEntry& kept : entries) {
            if (kept.a == entry.a) {
                kept.index = std::min(kept.index, entry.index);
                return;
            }
        }
        entries.insert(
            std::upper_bound(entries.begin(), entries.end(), entry, coefficientRanksBefore),
            std::move(entry));
        if (entries.size() > k) {
            entries.pop_back();
        }
    }

    std::vector<CoefficientEntry> take() {
        std::lock_guard lock(mutex);
        return std::move(entries);
    }

  private:
    std::size_t k;
    mutable std::mutex mutex;
    std::vector<CoefficientEntry> entries;
};

}  // namespace

std::optional<std::string> coefficientSearchProblem(const CoefficientSearchParameters& parameters) {
    const CoefficientSearchParameters& p = parameters;
    if (p.m < 2 || p.m >= kLargestMrgLatticeModulus) {
        return "the modulus must be from 2 to below 2^126";
    }
    if (p.order < 1 || p.order > kMrgOrderMost) {
        return "the order must be from 1 to " + std::to_string(kMrgOrderMost);
    }
    if (p.places.empty() || !std::is_sorted(p.places.begin(), p.places.end()) ||
        std::adjacent_find(p.places.begin(), p.places.end()) != p.places.end() ||
        p.places.front() < 1 || p.places.back() != p.order) {
        return "the coefficients drawn must be ascending places from 1 to the order, the order "
               "among them";
    }
    if (p.magnitude != 0 && (p.magnitude < 2 || p.magnitude > p.m)) {
        return "the coefficients' bound must be from 2 to the modulus";
    }
    if (p.best == 0) {
        return "the number of coefficient vectors kept must be at least 1";
    }
    if (p.count == 0) {
        return "the number of candidates must be at least 1";
    }
    if (p.shardCount == 0 || p.shardIndex < 1 || p.shardIndex > p.shardCount) {
        return "the shard must be I/N with I from 1 to N";
    }
    if (!isPrimeWide(p.m)) {
        return "the modulus " + toDecimal(p.m) + " is not prime: maximal period needs a prime";
    }
    try {
        const MeritCriterion criterion(p.bounds);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return std::nullopt;
}

std::vector<SignedWide> coefficientCandidate(const CoefficientSearchParameters& parameters,
                                             u64 index) {
    const WideInt bound = magnitudeOf(parameters);
    // |a| < bound: 2*bound - 1 values, from -(bound - 1).
    const WideInt values = 2 * bound - 1;
    std::vector<SignedWide> a(static_cast<std::size_t>(parameters.order), 0);
    u64 state = splitMix(parameters.seed ^ splitMix(index));
    for (int place : parameters.places) {
        for (;;) {
            WideInt draw = 0;
            for (int word = 0; word < 4; ++word) {
                state = splitMix(state);
                draw = (draw << 64) | state;
            }
            const SignedWide value = SignedWide(draw % values) - SignedWide(bound - 1);
            if (value != 0 || place != parameters.order) {
                a[static_cast<std::size_t>(place - 1)] = value;
                break;
            }
        }
    }
    return a;
}

bool coefficientRanksBefore(const CoefficientEntry& x, const CoefficientEntry& y) {
    if (x.report.figure != y.report.figure) {
        return x.report.figure > y.report.figure;
    }
    if (x.a != y.a) {
        return x.a < y.a;
    }
    return x.index < y.index;
}

CoefficientSearchResult searchCoefficients(const CoefficientSearchParameters& parameters,
                                           unsigned threads, const RunControl& control) {
    if (const std::optional<std::string> problem = coefficientSearchProblem(parameters)) {
        throw std::invalid_argument(*problem);
    }
    const PeriodFactors factors(parameters.m, parameters.order);
    const MeritCriterion criterion(parameters.bounds);
    CoefficientSearchResult result;
    const u64 first = parameters.shardIndex - 1;
    result.candidates =
        first < parameters.count ? (parameters.count - first - 1) / parameters.shardCount + 1 : 0;
    BestList best(static_cast<std::size_t>(parameters.best));
    std::atomic<u64> next{0};
    std::atomic<u64> examined{0};
    std::atomic<u64> primitive{0};
    std::atomic<u64> undetermined{0};
    std::atomic<u64> full{0};
    std::atomic<bool> stopped{false};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto work = [&] {
        std::vector<std::size_t> order = criterion.trialOrder();
        try {
            for (;;) {
                if (control.stopRequested()) {
                    stopped = true;
                    break;
                }
                const u64 place = next.fetch_add(1);
                if (place >= result.candidates) {
                    break;
                }
                const u64 index = first + place * parameters.shardCount;
                MrgCoefficients generator{parameters.m, coefficientCandidate(parameters, index)};
                const PeriodVerdict verdict = mrgPrimitivity(generator, factors);
                if (verdict == PeriodVerdict::Maximal) {
                    ++primitive;
                    const double threshold = best.threshold();
                    MeritReport report =
                        mrgMerit(generator, criterion, parameters.normalization, threshold, &order);
                    if (report.complete) {
                        ++full;
                        best.offer({index, std::move(generator.a), std::move(report)});
                    }
                } else if (verdict == PeriodVerdict::Undetermined) {
                    ++undetermined;
                }
                ++examined;
                control.advance(1);
            }
        } catch (...) {
            std::lock_guard lock(failureMutex);
            failure = std::current_exception();
            stopped = true;
        }
        flint_cleanup();
    };
    unsigned count = threads != 0 ? threads : static_cast<unsigned>(defaultWorkerThreads());
    count = static_cast<unsigned>(std::min<u64>(count, std::max<u64>(1, result.candidates)));
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < count; ++i) {
        pool.emplace_back([&] {
            work();
            endTheoryThread();
        });
    }
    work();
    for (std::thread& thread : pool) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    result.best = best.take();
    result.examined = examined;
    result.primitive = primitive;
    result.undetermined = undetermined;
    result.evaluatedFully = full;
    result.complete = !stopped && result.examined == result.candidates;
    return result;
}

bool sameCoefficientSearch(const CoefficientSearchParameters& x,
                           const CoefficientSearchParameters& y) {
    return x.m == y.m && x.order == y.order && x.places == y.places &&
           magnitudeOf(x) == magnitudeOf(y) && x.bounds == y.bounds &&
           x.normalization == y.normalization && x.best == y.best && x.count == y.count &&
           x.seed == y.seed && x.shardCount == y.shardCount;
}

CoefficientMerge mergeCoefficientShards(const std::vector<CoefficientShard>& shards) {
    CoefficientMerge merge;
    if (shards.empty()) {
        merge.problem = "no shard";
        return merge;
    }
    merge.parameters = shards.front().parameters;
    std::set<u64> seen;
    for (const CoefficientShard& shard : shards) {
        if (!sameCoefficientSearch(shard.parameters, merge.parameters)) {
            merge.problem = "the shards are of different searches";
            return merge;
        }
        if (!seen.insert(shard.parameters.shardIndex).second) {
            merge.problem = "shard " + std::to_string(shard.parameters.shardIndex) + " given twice";
            return merge;
        }
    }
    for (u64 i = 1; i <= merge.parameters.shardCount; ++i) {
        if (seen.count(i) == 0) {
            merge.missing.push_back(i);
        }
    }
    CoefficientSearchResult& result = merge.result;
    for (const CoefficientShard& shard : shards) {
        const CoefficientSearchResult& part = shard.result;
        if (!part.complete) {
            merge.interrupted.push_back(shard.parameters.shardIndex);
        }
        result.candidates += part.candidates;
        result.examined += part.examined;
        result.primitive += part.primitive;
        result.undetermined += part.undetermined;
        result.evaluatedFully += part.evaluatedFully;
        result.best.insert(result.best.end(), part.best.begin(), part.best.end());
    }
    std::sort(result.best.begin(), result.best.end(), coefficientRanksBefore);
    // A vector kept by several shards: once, at its first index.
    result.best.erase(std::unique(result.best.begin(), result.best.end(),
                                  [](const CoefficientEntry& x, const CoefficientEntry& y) {
                                      return x.a == y.a;
                                  }),
                      result.best.end());
    if (result.best.size() > merge.parameters.best) {
        result.best.resize(static_cast<std::size_t>(merge.parameters.best));
    }
    result.complete = merge.missing.empty() && merge.interrupted.empty();
    merge.parameters.shardIndex = 1;
    merge.parameters.shardCount = 1;
    return merge;
}

std::optional<std::string> coefficientShardFault(const CoefficientShard& shard) {
    const CoefficientSearchParameters& parameters = shard.parameters;
    if (const std::optional<std::string> problem = coefficientSearchProblem(parameters)) {
        return *problem;
    }
    const CoefficientSearchResult& result = shard.result;
    const u64 first = parameters.shardIndex - 1;
    const u64 candidates =
        first < parameters.count ? (parameters.count - first - 1) / parameters.shardCount + 1 : 0;
    if (result.candidates != candidates || result.examined > candidates ||
        result.primitive + result.undetermined > result.examined ||
        result.evaluatedFully > result.primitive || result.best.size() > parameters.best ||
        result.best.size() > result.evaluatedFully ||
        (result.complete && result.examined != candidates)) {
        return "the counts do not fit the shard's parameters";
    }
    const PeriodFactors factors(parameters.m, parameters.order);
    const MeritCriterion criterion(parameters.bounds);
    for (std::size_t i = 0; i < result.best.size(); ++i) {
        const CoefficientEntry& entry = result.best[i];
        const std::string which = "entry " + std::to_string(i + 1);
        if (entry.index >= parameters.count || entry.index % parameters.shardCount != first ||
            coefficientCandidate(parameters, entry.index) != entry.a) {
            return which + ": not the shard's candidate " + std::to_string(entry.index);
        }
        if (i > 0 && (!coefficientRanksBefore(result.best[i - 1], entry) ||
                      result.best[i - 1].a == entry.a)) {
            return which + ": out of order";
        }
        const MrgCoefficients generator{parameters.m, entry.a};
        if (mrgPrimitivity(generator, factors) != PeriodVerdict::Maximal) {
            return which + ": not of maximal period";
        }
        const MeritReport again = mrgMerit(generator, criterion, parameters.normalization);
        if (again.figure != entry.report.figure || again.worst != entry.report.worst) {
            return which + ": its figure differs from evaluating it again";
        }
    }
    return std::nullopt;
}

}  // namespace pellucine
