#include "theory/projections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "theory/latticebrute_test.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;

TEST(MeritCriterion, ListsEachSetOnce) {
    const MeritCriterion small({4, 5, 4});
    const std::vector<IndexSet> expected = {{1, 2}, {1, 2, 3}, {1, 2, 3, 4}, {1, 3},
                                            {1, 4}, {1, 5},    {1, 2, 4},    {1, 3, 4}};
    EXPECT_EQ(small.projections(), expected);
    // The criterion of the modern tables of good multipliers.
    EXPECT_EQ(MeritCriterion({24, 64, 16, 12, 10}).projections().size(), 478u);
    EXPECT_EQ(MeritCriterion({8}).projections().size(), 7u);
    EXPECT_EQ(indexSetName({1, 2, 3, 4}), "1-4");
    EXPECT_EQ(indexSetName({1, 2}), "1,2");
    EXPECT_EQ(indexSetName({1, 3, 7}), "1,3,7");
    EXPECT_EQ(small.name(), "4,5,4");
}

TEST(MeritCriterion, RefusesBoundsOutOfRange) {
    const std::vector<std::vector<int>> table = {
        {}, {1}, {33}, {8, 1}, {8, 5, 2}, {8, 2000}, {8, 200, 200, 200}, std::vector<int>(33, 40),
    };
    for (const std::vector<int>& bounds : table) {
        EXPECT_THROW(MeritCriterion{bounds}, std::invalid_argument) << bounds.size();
    }
}

TEST(MeritCriterion, FiguresMatchTheProjectedPointsOnSmallModuli) {
    // Full-period constants: the cycle holds every state.
    struct Row {
        u64 m;
        u64 a;
    };
    const Row table[] = {{16, 5}, {27, 10}, {30, 31 % 30}, {32, 13}, {49, 8}, {45, 16}, {64, 21}};
    const MeritCriterion criterion({4, 9, 6});
    for (const Row& row : table) {
        const MeritReport report = criterion.evaluate(row.m, row.a, Normalization::Best);
        ASSERT_TRUE(report.complete);
        ASSERT_EQ(report.figures.size(), criterion.projections().size());
        for (const ProjectionFigure& figure : report.figures) {
            const IndexSet& set = criterion.projections()[figure.projection];
            SCOPED_TRACE("m " + std::to_string(row.m) + " a " + std::to_string(row.a) + " " +
                         indexSetName(set));
            ASSERT_EQ(figure.nuSquared, bruteShortest(row.m, row.a, 1, set));
            const double expected = std::sqrt(
                static_cast<double>(figure.nuSquared) /
                normalizationConstant(Normalization::Best, static_cast<int>(set.size())) /
                std::pow(static_cast<double>(row.m), 2.0 / static_cast<double>(set.size())));
            ASSERT_NEAR(figure.figure, expected, 1e-12);
            ASSERT_GE(figure.figure, report.figure);
        }
    }
}

TEST(MeritCriterion, ViewsOfAnyLags) {
    // Lags not starting at 1 see the same cycle, shifted.
    struct Row {
        u64 m;
        u64 a;
        u64 c;
        IndexSet lags;
    };
    const Row table[] = {{64, 21, 1, {2, 4, 7}},
                         {49, 8, 3, {3, 5}},
                         {45, 16, 2, {2, 3, 4}},
                         {32, 13, 5, {5, 6, 9, 10}},
                         {27, 10, 1, {4, 9}}};
    for (const Row& row : table) {
        SCOPED_TRACE("m " + std::to_string(row.m) + " " + indexSetName(row.lags));
        EXPECT_EQ(projectionVector(row.m, row.a, row.lags).nuSquared,
                  bruteShortest(row.m, row.a, row.c, row.lags));
    }
    // RANDU's planes through any three successive lags.
    EXPECT_EQ(projectionVector(2147483648, 65539, {7, 8, 9}).vector,
              (std::vector<Int128>{9, -6, 1}));
    for (const IndexSet& lags : std::vector<IndexSet>{{1}, {0, 2}, {3, 2}, {2, 2}, {1, 2000}}) {
        EXPECT_THROW(projectionVector(101, 7, lags), std::invalid_argument);
    }
}

TEST(MeritCriterion, WorstProjectionAndEarlyDiscard) {
    // RANDU: every triple on 15 planes.
    const MeritCriterion criterion({8, 16, 8});
    const MeritReport randu = criterion.evaluate(2147483648, 65539, Normalization::Best);
    EXPECT_EQ(indexSetName(criterion.projections()[randu.worst]), "1-3");
    EXPECT_EQ(randu.figures[randu.worst].nuSquared, 118);

    std::mt19937_64 random(7);
    for (int i = 0; i < 40; ++i) {
        const u64 m = 1048573;
        const u64 a = random() % m;
        const MeritReport full = criterion.evaluate(m, a, Normalization::Best);
        // A threshold at or below the figure changes nothing; above it, the evaluation stops
        // at a projection that falls below it.
        const MeritReport same = criterion.evaluate(m, a, Normalization::Best, full.figure);
        EXPECT_TRUE(same.complete);
        EXPECT_EQ(same.figure, full.figure);
        EXPECT_EQ(same.worst, full.worst);
        const MeritReport cut =
            criterion.evaluate(m, a, Normalization::Best, std::nextafter(full.figure, 2.0));
        EXPECT_FALSE(cut.complete);
        EXPECT_LT(cut.figure, std::nextafter(full.figure, 2.0));
    }
}

}  // namespace
