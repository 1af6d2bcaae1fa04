#include "stats/moments.h"

#include <cmath>

#include <gtest/gtest.h>

#include "stats/fixedsamples_test.h"

using namespace pellucine;

namespace {

TEST(RunningMoments, MatchesReferenceValues) {
    for (const FixedSampleSet& set : fixedSampleSets()) {
        SCOPED_TRACE(set.name);
        RunningMoments moments;
        LagCorrelation lag;
        for (const double x : set.samples) {
            moments.add(x);
            lag.add(x);
        }
        EXPECT_EQ(set.samples.size(), moments.count());
        EXPECT_NEAR(set.sample.mean, moments.mean(), 1e-13);
        EXPECT_NEAR(set.sample.variance, moments.variance(), 1e-13);
        EXPECT_NEAR(set.sample.skewness, moments.skewness(), 1e-12);
        EXPECT_NEAR(set.sample.excessKurtosis, moments.excessKurtosis(), 1e-12);
        EXPECT_NEAR(set.lag1, lag.correlation(), 1e-12);
    }
}

// A large common offset: sums of powers would lose every digit of the spread.
TEST(RunningMoments, LargeMeanKeepsTheSpread) {
    const FixedSampleSet& set = fixedSampleSets().front();
    RunningMoments moments;
    LagCorrelation lag;
    for (const double x : set.samples) {
        moments.add(1e9 + x);
        lag.add(1e9 + x);
    }
    EXPECT_NEAR(set.sample.variance, moments.variance(), 1e-7);
    EXPECT_NEAR(set.sample.skewness, moments.skewness(), 1e-6);
    EXPECT_NEAR(set.sample.excessKurtosis, moments.excessKurtosis(), 1e-6);
    EXPECT_NEAR(set.lag1, lag.correlation(), 1e-6);
}

// Values 10^12 + k/1024, spread over one unit, their exact moments by Python fractions over
// the doubles themselves (mpmath for the roots): every digit kept, not the 4 that a
// one-pass update around the running mean loses at this offset.
TEST(RunningMoments, HugeOffsetMatchesExactRationalSums) {
    RunningMoments moments;
    LagCorrelation lag;
    for (int i = 0; i < 1000; ++i) {
        const double x = 1e12 + static_cast<double>((i * i * 31) % 1024) / 1024;
        moments.add(x);
        lag.add(x);
    }
    EXPECT_DOUBLE_EQ(1000000000000.5151602, moments.mean());
    EXPECT_NEAR(0.088518405627917957, moments.variance(), 1e-15);
    EXPECT_NEAR(-0.07671047140331243, moments.skewness(), 1e-13);
    EXPECT_NEAR(-1.1874714520097023, moments.excessKurtosis(), 1e-13);
    EXPECT_NEAR(0.0083872902009778045, lag.correlation(), 1e-13);
}

TEST(RunningMoments, TooFewOrEqualValuesHaveNoValue) {
    RunningMoments none;
    EXPECT_TRUE(std::isnan(none.mean()));
    RunningMoments one;
    one.add(3);
    EXPECT_EQ(3.0, one.mean());
    EXPECT_TRUE(std::isnan(one.variance()));
    RunningMoments equal;
    LagCorrelation equalLag;
    for (int i = 0; i < 5; ++i) {
        equal.add(2);
        equalLag.add(2);
    }
    EXPECT_EQ(0.0, equal.variance());
    EXPECT_TRUE(std::isnan(equal.skewness()));
    EXPECT_TRUE(std::isnan(equal.excessKurtosis()));
    EXPECT_TRUE(std::isnan(equalLag.correlation()));
    LagCorrelation two;
    two.add(1);
    two.add(2);
    EXPECT_TRUE(std::isnan(two.correlation()));
}

TEST(LagCorrelation, AlternatingAndTrendingStreams) {
    LagCorrelation alternating;
    LagCorrelation rising;
    for (int i = 0; i < 20; ++i) {
        alternating.add(i % 2);
        rising.add(i);
    }
    EXPECT_NEAR(-1.0, alternating.correlation(), 1e-12);
    EXPECT_NEAR(1.0, rising.correlation(), 1e-12);
}

TEST(LagCorrelation, StaysWithinOneWhereAMemberBarelyVaries) {
    // One large value, then one a few ulps off a constant run: the second member's spread is
    // all rounding.
    LagCorrelation lag;
    lag.add(0x1.6ea9d739bca77p+14);
    lag.add(0x1.16d5c000245d6p+9);
    for (int i = 0; i < 20; ++i) {
        lag.add(0x1.16d5cp+9);
    }
    EXPECT_LE(lag.correlation(), 1.0);
    EXPECT_GE(lag.correlation(), -1.0);
}

}  // namespace
