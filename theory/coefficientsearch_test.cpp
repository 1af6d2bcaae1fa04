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
            all.push_back({i, generator.a, mrgMerit(generator, criterion, parameters.normalization)});
        }
    }
    std::sort(all.begin(), all.end(), coefficientRanksBefore);
    all.resize(std::min<std::size_t>(all.size(), parameters.best));
    return all;
}

void expectSameBest(const std::vector<CoefficientEntry>& x, const std::vector<CoefficientEntry>& y) {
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
        with([](auto& p) { p.m = 1000; }),
        with([](auto& p) { p.places = {1, 2}; }),
        with([](auto& p) { p.places = {3, 1}; }),
        with([](auto& p) { p.count = 0; }),
        with([](auto& p) { p.best = 0; }),
        with([](auto& p) { p.shardIndex = 2; }),
        with([](auto& p) { p.magnitude = 1; }),
        with([](auto& p) { p.bounds = {1}; }),
    };
    for (const CoefficientSearchParameters& p : bad) {
        EXPECT_TRUE(coefficientSearchProblem(p));
        EXPECT_THROW(searchCoefficients(p, 1, {}), std::invalid_argument);
    }
}

}  // namespace
