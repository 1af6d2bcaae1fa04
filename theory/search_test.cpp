#include "theory/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "theory/latticebrute_test.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;

// The cycle that the stream of Z -> (a*Z + c) mod m from seed reaches, by running it.
u64 cycleFrom(u64 m, u64 a, u64 c, u64 seed) {
    std::vector<u64> seen(m, 0);
    u64 z = seed;
    for (u64 step = 1;; ++step) {
        if (seen[z] != 0) {
            return step - seen[z];
        }
        seen[z] = step;
        z = (a * z + c) % m;
    }
}

// Which multipliers reach the best period of their kind: every state with an increment;
// without one, the longest order of a unit, which then every unit seed reaches.
std::vector<bool> reachingBest(u64 m, std::optional<u64> c) {
    std::vector<u64> cycles(m, 0);
    for (u64 a = 0; a < m; ++a) {
        if (c) {
            cycles[a] = cycleFrom(m, a, *c, 0);
        } else if (std::gcd(a, m) == 1) {
            cycles[a] = cycleFrom(m, a, 0, 1);
        }
    }
    const u64 best = c ? m : *std::max_element(cycles.begin(), cycles.end());
    std::vector<bool> reaching;
    for (u64 cycle : cycles) {
        reaching.push_back(cycle == best);
    }
    return reaching;
}

// Every multiplier reaching the best period any multiplier reaches, each evaluated in
// full, ranked by figure then A.
std::vector<SearchEntry> exhaustive(const SearchParameters& p) {
    const u64 m = static_cast<u64>(p.m);
    const std::vector<bool> reaching =
        reachingBest(m, p.c ? std::optional<u64>(static_cast<u64>(*p.c)) : std::nullopt);
    const MeritCriterion criterion(p.bounds);
    std::vector<SearchEntry> all;
    for (u64 a = static_cast<u64>(p.from); a <= static_cast<u64>(p.to); ++a) {
        if (reaching[a]) {
            const WideInt modulus = latticeModulus(p, a);
            all.push_back({a, modulus, criterion.evaluate(modulus, a, p.normalization)});
        }
    }
    std::sort(all.begin(), all.end(), ranksBefore);
    all.resize(std::min<std::size_t>(all.size(), p.best));
    return all;
}

SearchControl onThreads(unsigned threads) {
    SearchControl control;
    control.threads = threads;
    return control;
}

std::vector<u64> multipliers(const std::vector<SearchEntry>& entries) {
    std::vector<u64> list;
    for (const SearchEntry& entry : entries) {
        list.push_back(static_cast<u64>(entry.a));
    }
    return list;
}

SearchParameters rangeSearch(u64 m, std::optional<u64> c, std::vector<int> bounds, u64 k) {
    SearchParameters p;
    p.m = m;
    if (c) {
        p.c = *c;
    }
    p.bounds = std::move(bounds);
    p.best = k;
    p.from = 0;
    p.to = m - 1;
    return p;
}

TEST(Search, FindsWhatAnExhaustiveSearchFinds) {
    const SearchParameters table[] = {
        rangeSearch(1021, std::nullopt, {8}, 12),
        rangeSearch(509, std::nullopt, {6, 12, 6}, 7),
        rangeSearch(512, std::nullopt, {8, 10}, 9),
        rangeSearch(1024, 1, {8, 16}, 10),
        rangeSearch(900, 7, {5, 30, 8}, 5),
        rangeSearch(625, 3, {4}, 400),  // more asked than there are
    };
    for (const SearchParameters& p : table) {
        SCOPED_TRACE("m " + toDecimal(p.m));
        const std::vector<SearchEntry> expected = exhaustive(p);
        for (unsigned threads : {1u, 7u}) {
            const SearchResult result = runSearch(p, onThreads(threads));
            ASSERT_EQ(multipliers(result.best), multipliers(expected));
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(result.best[i].report.figure, expected[i].report.figure);
                EXPECT_EQ(result.best[i].report.worst, expected[i].report.worst);
            }
            EXPECT_TRUE(result.complete);
            EXPECT_EQ(result.examined, p.m);
        }
    }
}

TEST(Search, FiguresDescribeTheLatticeOfThePoints) {
    // Without an increment the states of a unit seed keep the residue of the seed modulo
    // gcd(M, A - 1), so the points lie on a coarser lattice than the one of modulus M; the
    // figures describe that one, as a search over the points themselves finds it.
    struct Row {
        u64 m;
        std::optional<u64> c;
    };
    const Row table[] = {
        {64, std::nullopt}, {128, std::nullopt}, {98, std::nullopt}, {64, 3}, {45, 7}};
    for (const Row& row : table) {
        const SearchParameters p = rangeSearch(row.m, row.c, {3, 6}, row.m);
        const SearchResult result = runSearch(p);
        const MeritCriterion criterion(p.bounds);
        ASSERT_FALSE(result.best.empty());
        for (const SearchEntry& entry : result.best) {
            const auto a = static_cast<u64>(entry.a);
            for (const ProjectionFigure& figure : entry.report.figures) {
                const IndexSet& set = criterion.projections()[figure.projection];
                SCOPED_TRACE("m " + std::to_string(row.m) + " a " + std::to_string(a) + " " +
                             indexSetName(set));
                ASSERT_EQ(figure.nuSquared,
                          bruteShortest(row.m, a, row.c.value_or(0), set, row.c ? 0 : 1));
            }
        }
    }
}

TEST(Search, PublishedBestMultipliers) {
    // The tables of good lattice structure: for M_8, A 65 and 377 mod 1021, 209 and 235 mod
    // 4093 (and the inverses that tie with them) come first.
    struct Row {
        u64 m;
        std::vector<u64> best;
    };
    const Row table[] = {{1021, {65, 377, 644, 956}}, {4093, {209, 235, 3858, 3884}}};
    for (const Row& row : table) {
        const SearchResult result = runSearch(rangeSearch(row.m, std::nullopt, {8}, 4));
        EXPECT_EQ(multipliers(result.best), row.best);
    }
}

TEST(Search, EarlyDiscardChangesOnlyTheCost) {
    SearchParameters p;
    p.m = 1048573;
    p.bounds = {24, 64, 16, 12, 10};
    p.best = 5;
    p.source = CandidateSource::Random;
    p.count = 3000;
    p.seed = kDefaultRandomSeed;
    const SearchResult discarding = runSearch(p);
    SearchControl everything;
    everything.earlyDiscard = false;
    const SearchResult full = runSearch(p, everything);
    EXPECT_EQ(multipliers(discarding.best), multipliers(full.best));
    EXPECT_EQ(discarding.reachingPeriod, full.reachingPeriod);
    EXPECT_EQ(full.evaluatedFully, full.reachingPeriod);
    EXPECT_LT(discarding.evaluatedFully * 10, full.evaluatedFully);
}

TEST(Search, ShardsMergeToOneRun) {
    std::vector<SearchParameters> table;
    table.push_back(rangeSearch(2039, std::nullopt, {8, 12}, 6));
    SearchParameters random;
    random.m = 4294967291;
    random.bounds = {6, 8};
    random.best = 4;
    random.source = CandidateSource::Random;
    random.count = 500;
    random.seed = 5;
    table.push_back(random);
    SearchParameters near = random;
    near.m = WideInt(1) << 64;
    near.c = 1;
    near.source = CandidateSource::NearSqrt;
    near.count = 40;
    table.push_back(near);
    // 2000 draws of 1021: many drawn twice, within a shard and across shards.
    SearchParameters repeated = random;
    repeated.m = 1021;
    repeated.count = 2000;
    repeated.best = 12;
    table.push_back(repeated);
    for (std::optional<u64> c : {std::optional<u64>(1), std::optional<u64>()}) {
        SearchParameters range = rangeSearch(2, c, {6, 8}, 4);
        range.m = WideInt(1) << 32;
        range.from = 69069 - 1000;
        range.to = 69069 + 1000;
        table.push_back(range);
    }
    for (const SearchParameters& p : table) {
        SCOPED_TRACE("m " + toDecimal(p.m));
        const SearchResult one = runSearch(p);
        std::vector<u64> distinct = multipliers(one.best);
        std::sort(distinct.begin(), distinct.end());
        EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
        for (u64 n : {2u, 5u}) {
            std::vector<ShardOutcome> shards;
            WideInt candidates = 0;
            for (u64 i = n; i >= 1; --i) {
                SearchParameters shard = p;
                shard.shardIndex = i;
                shard.shardCount = n;
                shards.push_back({shard, runSearch(shard, onThreads(2))});
                candidates += shardCandidates(shard);
            }
            const MergeOutcome merged = mergeShards(shards);
            ASSERT_FALSE(merged.problem) << *merged.problem;
            EXPECT_TRUE(merged.missing.empty());
            EXPECT_TRUE(merged.result.complete);
            EXPECT_EQ(multipliers(merged.result.best), multipliers(one.best));
            EXPECT_EQ(merged.result.candidates, one.candidates);
            EXPECT_EQ(candidates, one.candidates);
            EXPECT_EQ(merged.result.reachingPeriod, one.reachingPeriod);
            EXPECT_TRUE(sameSearch(merged.parameters, p));
        }
    }
}

TEST(Search, ShardsOfARangeShareItsPassersEqually) {
    // Split by A mod N, shards 1-3 of 4 of a power-of-two M with an increment would get no
    // multiplier of full period (A = 1 mod 4), and 6 of 8 without one (A = 3, 5 mod 8).
    const WideInt two32 = WideInt(1) << 32;
    struct Row {
        WideInt m;
        std::optional<u64> c;
        WideInt from;
        WideInt to;
    };
    const Row table[] = {
        {two32, 1, two32 / 2 - 3000, two32 / 2 + 3001},
        {two32, std::nullopt, 7, 6007},
        {2147483647, std::nullopt, 100000, 106000},  // primitive roots: counted, no pattern
        {1000, std::nullopt, 0, 999},
        {1000, 3, 1, 998},
        {1021, 1, 0, 1020},  // a prime with an increment: A = 1 alone
    };
    for (const Row& row : table) {
        SearchParameters p = rangeSearch(2, row.c, {4}, 3);
        p.m = row.m;
        p.from = row.from;
        p.to = row.to;
        const PeriodFilter filter(p);
        WideInt passers = 0;
        for (WideInt a = p.from; a <= p.to; ++a) {
            passers += filter.passes(a) ? 1 : 0;
        }
        for (u64 n : {2u, 3u, 4u, 8u, 13u}) {
            SCOPED_TRACE("m " + toDecimal(row.m) + " from " + toDecimal(row.from) + ", " +
                         std::to_string(n) + " shards");
            p.shardCount = n;
            const RangeCuts cuts(p, filter);
            EXPECT_EQ(cuts.passers(), passers);
            std::vector<WideInt> all;
            std::vector<WideInt> shares;
            for (u64 i = 1; i <= n; ++i) {
                p.shardIndex = i;
                const ShardPlan plan = planShard(p, cuts);
                EXPECT_EQ(plan.size, shardCandidates(p));
                WideInt share = 0;
                for (WideInt place = 0; place < plan.size; ++place) {
                    all.push_back(shardCandidate(p, plan, place));
                    share += filter.passes(all.back()) ? 1 : 0;
                }
                shares.push_back(share);
            }
            std::vector<WideInt> whole;
            for (WideInt a = p.from; a <= p.to; ++a) {
                whole.push_back(a);
            }
            EXPECT_TRUE(all == whole);  // in order, each once
            const auto [least, most] = std::minmax_element(shares.begin(), shares.end());
            EXPECT_LE(*most - *least, 1) << toDecimal(*most) << " " << toDecimal(*least);
        }
    }
}

TEST(Search, MergeNamesMissingInterruptedAndForeignShards) {
    SearchParameters p = rangeSearch(1021, std::nullopt, {8}, 3);
    auto shard = [&](u64 i, u64 n) {
        SearchParameters q = p;
        q.shardIndex = i;
        q.shardCount = n;
        return q;
    };
    std::atomic<int> calls{0};
    SearchControl stopping;
    stopping.threads = 1;
    stopping.stop = [&] { return ++calls > 100; };
    const SearchResult cut = runSearch(shard(2, 4), stopping);
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(cut.examined, 100);
    EXPECT_LT(cut.examined, cut.candidates);

    const MergeOutcome partial =
        mergeShards({{shard(1, 4), runSearch(shard(1, 4))}, {shard(2, 4), cut}});
    EXPECT_FALSE(partial.problem);
    EXPECT_EQ(partial.missing, (std::vector<u64>{3, 4}));
    EXPECT_EQ(partial.interrupted, (std::vector<u64>{2}));
    EXPECT_FALSE(partial.result.complete);

    SearchParameters other = shard(2, 4);
    other.bounds = {8, 8};
    const SearchResult first = runSearch(shard(1, 4));
    EXPECT_TRUE(mergeShards({{shard(1, 4), first}, {other, first}}).problem);
    EXPECT_TRUE(mergeShards({{shard(1, 4), first}, {shard(2, 3), first}}).problem);
    EXPECT_TRUE(mergeShards({{shard(1, 4), first}, {shard(1, 4), first}}).problem);
}

TEST(Search, PeriodFilterAndProblems) {
    // The kinds' best periods, against running the generator.
    struct Row {
        u64 m;
        std::optional<u64> c;
    };
    const Row kinds[] = {{64, 1}, {64, std::nullopt}, {2, std::nullopt}, {4, std::nullopt}, {90, 7},
                         {90, 6}, {97, std::nullopt}, {98, std::nullopt}};
    for (const Row& row : kinds) {
        SearchParameters p = rangeSearch(row.m, row.c, {2}, 1);
        const PeriodFilter filter(p);
        const std::vector<bool> reaching = reachingBest(row.m, row.c);
        const std::optional<PassingPattern> pattern = filter.pattern();
        // Every kind has a pattern but those without an increment and M not 2^e.
        EXPECT_EQ(pattern.has_value(), row.c || (row.m & (row.m - 1)) == 0) << row.m;
        for (u64 a = 0; a < row.m; ++a) {
            EXPECT_EQ(filter.passes(a), reaching[a]) << row.m << " " << a;
            if (pattern) {
                const auto& residues = pattern->residues;
                EXPECT_EQ(std::binary_search(residues.begin(), residues.end(), a % pattern->period),
                          reaching[a])
                    << row.m << " " << a;
            }
        }
    }
    SearchParameters wide = rangeSearch(2, 1, {8}, 1);
    wide.m = WideInt(1) << 128;
    wide.to = (WideInt(1) << 128) - 1;
    const PeriodFilter wideFilter(wide);
    EXPECT_TRUE(wideFilter.passes(WideInt("47026247687942121848144207491837523525")));
    EXPECT_FALSE(wideFilter.passes(WideInt("47026247687942121848144207491837523527")));

    std::vector<SearchParameters> problems(7, rangeSearch(1021, std::nullopt, {8}, 3));
    problems[0].m = 1;
    problems[1].best = 0;
    problems[2].shardIndex = 3;
    problems[2].shardCount = 2;
    problems[3].to = 1021;
    problems[4].source = CandidateSource::NearSqrt;
    problems[5].bounds = {40};
    problems[6].from = 9;
    problems[6].to = 8;
    for (const SearchParameters& p : problems) {
        EXPECT_TRUE(searchParametersProblem(p).has_value()) << toDecimal(p.m);
        EXPECT_THROW(runSearch(p), std::invalid_argument);
    }
}

TEST(Search, WideModulusOnManyThreads) {
    // Wide arithmetic on every worker: the same best as on one thread.
    SearchParameters p = rangeSearch(2, std::nullopt, {8, 6}, 3);
    p.m = (WideInt(1) << 128) - 159;  // the largest prime below 2^128
    p.source = CandidateSource::Random;
    p.count = 96;
    SearchControl control;
    control.threads = 1;
    const SearchResult one = runSearch(p, control);
    control.threads = 6;
    const SearchResult many = runSearch(p, control);
    ASSERT_FALSE(one.best.empty());
    EXPECT_EQ(multipliers(many.best), multipliers(one.best));
    EXPECT_EQ(many.reachingPeriod, one.reachingPeriod);
}

TEST(Search, PeriodFilterBeyondSixtyFourBits) {
    // 3^41 > 2^64 and 4 * 3^41: A - 1 must be a multiple of 3 (of 12 with 4 dividing M) for
    // the full period; without an increment A must be a primitive root, which mod 3^k
    // (k >= 2) is A = 2 or 5 mod 9.
    WideInt power = 1;
    for (int i = 0; i < 41; ++i) {
        power *= 3;
    }
    struct Row {
        WideInt m;
        std::optional<u64> c;
        std::vector<u64> passing;  // of 0 .. 40
    };
    const Row rows[] = {
        {power, 1, {1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40}},
        {power * 4, 5, {1, 13, 25, 37}},
        {power * 4, 6, {}},
        {power, std::nullopt, {2, 5, 11, 14, 20, 23, 29, 32, 38}},
        // A prime: only A = 1 gives the full period with an increment.
        {(WideInt(1) << 127) - 1, 3, {1}},
    };
    for (const Row& row : rows) {
        SearchParameters p = rangeSearch(2, row.c, {2}, 1);
        p.m = row.m;
        p.to = 40;
        const PeriodFilter filter(p);
        std::vector<u64> passing;
        for (u64 a = 0; a <= 40; ++a) {
            if (filter.passes(a)) {
                passing.push_back(a);
            }
        }
        EXPECT_EQ(passing, row.passing) << toDecimal(row.m);
    }

    // 2^127 - 1 without an increment: A must be a primitive root. The orders are checked
    // against the published factors of 2^126 - 1 = (2^63 - 1)(2^63 + 1) (the Cunningham
    // tables): 3^3 7^2 19 43 73 127 337 5419 92737 649657 77158673929.
    const WideInt prime = (WideInt(1) << 127) - 1;
    const std::vector<WideInt> belowPrimes = {
        2, 3, 7, 19, 43, 73, 127, 337, 5419, 92737, 649657, WideInt("77158673929")};
    WideInt product = 2 * 27 * 49;
    for (std::size_t i = 3; i < belowPrimes.size(); ++i) {
        product *= belowPrimes[i];
    }
    ASSERT_EQ(product, prime - 1);
    SearchParameters p = rangeSearch(2, std::nullopt, {2}, 1);
    p.m = prime;
    p.to = prime - 1;
    const PeriodFilter filter(p);
    const WideInt candidates[] = {
        0,  1,  2,  3,     5,         9,         43,
        45, 53, 55, 65539, prime - 1, prime - 3, WideInt("85070591730234615865843651857942052863")};
    int roots = 0;
    for (const WideInt& a : candidates) {
        bool root = a != 0;
        for (const WideInt& q : belowPrimes) {
            root = root && boost::multiprecision::powm(a, (prime - 1) / q, prime) != 1;
        }
        roots += root ? 1 : 0;
        EXPECT_EQ(filter.passes(a), root) << toDecimal(a);
    }
    EXPECT_GT(roots, 2);  // the table holds roots as well as non-roots
}

}  // namespace

TEST(Search, OneCallRunsRefusesAndStops) {
    // The front ends' call: refusals and stops come back as data, and the progress it
    // counts reaches the total a bar is drawn against.
    SearchParameters random = rangeSearch(4093, std::nullopt, {6}, 3);
    random.source = CandidateSource::Random;
    random.count = 300;
    random.shardIndex = 2;
    random.shardCount = 3;
    SearchParameters whole = rangeSearch(1021, std::nullopt, {6}, 3);
    SearchParameters counted = rangeSearch(2147483647, std::nullopt, {4}, 2);
    counted.from = 100000;
    counted.to = 106000;
    counted.shardIndex = 2;
    counted.shardCount = 3;
    SearchParameters hopeless = rangeSearch(1000, 5, {6}, 3);
    SearchParameters bad = whole;
    bad.best = 0;

    for (const SearchParameters& p : {random, whole}) {
        std::atomic<std::int64_t> done{0};
        const SearchReport report = searchMultipliers({p, 2}, RunControl{nullptr, &done});
        ASSERT_FALSE(report.problem) << *report.problem;
        EXPECT_TRUE(report.result.complete);
        EXPECT_TRUE(report.notes.empty());
        EXPECT_EQ(multipliers(report.result.best), multipliers(runSearch(p).best));
        EXPECT_EQ(WideInt(done.load()), searchProgressTotal(p));

        // The best figure a bar shows ends as the first of those kept.
        std::atomic<double> best{-1};
        SearchRequest request{p, 2};
        request.bestFigure = &best;
        const SearchReport shown = searchMultipliers(request, {});
        ASSERT_FALSE(shown.result.best.empty());
        EXPECT_EQ(best.load(), shown.result.best.front().report.figure);
    }
    {
        // A range without a pattern is counted first: all of it, then the shard's part.
        std::atomic<std::int64_t> done{0};
        const SearchReport report = searchMultipliers({counted, 2}, RunControl{nullptr, &done});
        ASSERT_TRUE(report.result.complete);
        EXPECT_EQ(WideInt(done.load()), counted.to - counted.from + 1 + report.result.candidates);
    }

    const std::atomic<bool> stop{true};
    const SearchReport stopped = searchMultipliers({random, 2}, RunControl{&stop, nullptr});
    EXPECT_FALSE(stopped.problem);
    EXPECT_FALSE(stopped.stoppedCounting);
    EXPECT_FALSE(stopped.result.complete);
    EXPECT_EQ(stopped.result.examined, 0);
    EXPECT_EQ(stopped.notes, (std::vector<std::string>{
                                 "interrupted after 0 of 100 candidates; the best of those are "
                                 "shown"}));
    // The count polls the stop every 1024 candidates of a chunk: chunks that long here.
    SearchParameters longRange = counted;
    longRange.to = 100000000;
    const SearchReport cut = searchMultipliers({longRange, 2}, RunControl{&stop, nullptr});
    EXPECT_TRUE(cut.stoppedCounting);
    EXPECT_FALSE(cut.result.complete);
    EXPECT_TRUE(cut.result.best.empty());
    ASSERT_EQ(cut.notes.size(), 1u);

    EXPECT_EQ(searchMultipliers({hopeless, 1}, {}).problem,
              "C shares a factor with M: no multiplier gives the full period");
    EXPECT_EQ(searchMultipliers({bad, 1}, {}).problem, searchParametersProblem(bad));
}
