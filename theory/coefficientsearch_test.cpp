#include <gtest/gtest.h>

#include <algorithm>

#include "theory/coefficientsearch.h"
#include "theory/mrglattice.h"

using namespace pellucine;

namespace {

CoefficientSearchParameters smallSearch() {
    CoefficientSearchParameters parameters;
    parameters.m = 1009;
    parameters.order = 3;
    parameters.places = {1, 3};
    parameters.bounds = {6, 8};
    parameters.best = 5;
    parameters.count = 400;
    parameters.seed = 7;
    return parameters;
}

// Every candidate evaluated in full, the primitive ones ranked: what the search must equal.
std::vector<CoefficientEntry> everyCandidate(const CoefficientSearchParameters& parameters) {
    const MeritCriterion criterion(parameters.bounds);
    std::vector<CoefficientEntry> all;
    for (std::uint64_t i = 0; i < parameters.count; ++i) {
        const MrgCoefficients generator{parameters.m, coefficientCandidate(parameters, i)};
        if (mrgPeriod(generator).verdict == PeriodVerdict::Maximal) {
            all.push_back(
                {i, generator.a, mrgMerit(generator, criterion, parameters.normalization)});
        }
    }
    std::sort(all.begin(), all.end(), coefficientRanksBefore);
    all.resize(std::min<std::size_t>(all.size(), parameters.best));
    return all;
}

void expectSameBest(const std::vector<CoefficientEntry>& x,
                    const std::vector<CoefficientEntry>& y) {
    ASSERT_EQ(x.size(), y.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i].index, y[i].index);
        EXPECT_EQ(x[i].a, y[i].a);
        EXPECT_EQ(x[i].report.figure, y[i].report.figure);
    }
}

TEST(CoefficientSearch, EarlyDiscardKeepsTheBestOfEveryCandidate) {
    const CoefficientSearchParameters parameters = smallSearch();
    const std::vector<CoefficientEntry> expected = everyCandidate(parameters);
    ASSERT_EQ(expected.size(), parameters.best);
    for (unsigned threads : {1u, 4u}) {
        const CoefficientSearchResult result = searchCoefficients(parameters, threads, {});
        EXPECT_TRUE(result.complete);
        EXPECT_EQ(result.examined, parameters.count);
        EXPECT_LT(result.evaluatedFully, result.primitive);  // some were discarded early
        expectSameBest(result.best, expected);
        for (const CoefficientEntry& entry : result.best) {
            EXPECT_EQ(entry.a[1], 0);  // the place not drawn
            EXPECT_NE(entry.a[2], 0);
        }
    }
}

// A modulus so small that the draws repeat vectors: each is kept once, at its first index.
TEST(CoefficientSearch, RepeatedDrawsKeptOnce) {
    CoefficientSearchParameters parameters = smallSearch();
    parameters.m = 7;
    parameters.order = 2;
    parameters.places = {1, 2};
    parameters.bounds = {4};
    parameters.count = 200;
    parameters.best = 30;
    const CoefficientSearchResult result = searchCoefficients(parameters, 3, {});
    // x^2 - a1*x - a2 is primitive mod 7 for phi(48)/2 = 8 pairs (a1, a2) mod 7.
    EXPECT_LE(result.best.size(), 8u * 4u);
    for (std::size_t i = 0; i < result.best.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(result.best[i].a, result.best[j].a);
        }
        std::uint64_t first = 0;
        while (coefficientCandidate(parameters, first) != result.best[i].a) {
            ++first;
        }
        EXPECT_EQ(result.best[i].index, first);
    }
    std::vector<CoefficientShard> shards;
    parameters.shardCount = 2;
    for (std::uint64_t i = 1; i <= 2; ++i) {
        parameters.shardIndex = i;
        shards.push_back({parameters, searchCoefficients(parameters, 1, {})});
    }
    const CoefficientMerge merged = mergeCoefficientShards(shards);
    ASSERT_EQ(merged.result.best.size(), result.best.size());
    for (std::size_t i = 0; i < result.best.size(); ++i) {
        EXPECT_EQ(merged.result.best[i].a, result.best[i].a);
        EXPECT_EQ(merged.result.best[i].index, result.best[i].index);
    }
}

TEST(CoefficientSearch, ShardsMergeIntoOneRun) {
    CoefficientSearchParameters parameters = smallSearch();
    const CoefficientSearchResult whole = searchCoefficients(parameters, 2, {});
    std::vector<CoefficientShard> shards;
    parameters.shardCount = 3;
    for (std::uint64_t i = 1; i <= 3; ++i) {
        parameters.shardIndex = i;
        shards.push_back({parameters, searchCoefficients(parameters, 1, {})});
        EXPECT_FALSE(coefficientShardFault(shards.back()));
    }
    const CoefficientMerge merged = mergeCoefficientShards(shards);
    ASSERT_FALSE(merged.problem);
    EXPECT_TRUE(merged.result.complete);
    EXPECT_EQ(merged.result.candidates, whole.candidates);
    EXPECT_EQ(merged.result.primitive, whole.primitive);
    expectSameBest(merged.result.best, whole.best);

    const CoefficientMerge partial = mergeCoefficientShards({shards[0], shards[2]});
    EXPECT_EQ(partial.missing, std::vector<std::uint64_t>{2});
    EXPECT_FALSE(partial.result.complete);
    EXPECT_TRUE(mergeCoefficientShards({shards[0], shards[0]}).problem);
    CoefficientShard other = shards[1];
    other.parameters.seed = 8;
    EXPECT_TRUE(mergeCoefficientShards({shards[0], other}).problem);
}

TEST(CoefficientSearch, AShardThatDoesNotHoldTogetherIsFound) {
    CoefficientSearchParameters parameters = smallSearch();
    const CoefficientShard shard{parameters, searchCoefficients(parameters, 1, {})};
    ASSERT_FALSE(shard.result.best.empty());
    CoefficientShard figure = shard;
    figure.result.best[0].report.figure += 1e-9;
    CoefficientShard coefficients = shard;
    coefficients.result.best[0].a[0] += 1;
    CoefficientShard order = shard;
    std::swap(order.result.best[0], order.result.best[1]);
    CoefficientShard counts = shard;
    counts.result.examined += 1;
    for (const CoefficientShard* bad : {&figure, &coefficients, &order, &counts}) {
        EXPECT_TRUE(coefficientShardFault(*bad));
    }
}

TEST(CoefficientSearch, RefusesParametersThatCannotRun) {
    const CoefficientSearchParameters good = smallSearch();
    EXPECT_FALSE(coefficientSearchProblem(good));
    auto with = [&](auto change) {
        CoefficientSearchParameters p = good;
        change(p);
        return p;
    };
    const CoefficientSearchParameters bad[] = {
        with([](auto& p) { p.m = 1000; }),        with([](auto& p) { p.places = {1, 2}; }),
        with([](auto& p) { p.places = {3, 1}; }), with([](auto& p) { p.count = 0; }),
        with([](auto& p) { p.best = 0; }),        with([](auto& p) { p.shardIndex = 2; }),
        with([](auto& p) { p.magnitude = 1; }),   with([](auto& p) { p.bounds = {1}; }),
    };
    for (const CoefficientSearchParameters& p : bad) {
        EXPECT_TRUE(coefficientSearchProblem(p));
        EXPECT_THROW(searchCoefficients(p, 1, {}), std::invalid_argument);
    }
}

}  // namespace
