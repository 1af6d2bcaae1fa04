#include "stats/goodness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "stats/fixedsamples_test.h"

using namespace pellucine;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> sorted(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values;
}

TEST(GoodnessOfFit, MatchesReferenceValues) {
    for (const FixedSampleSet& set : fixedSampleSets()) {
        SCOPED_TRACE(set.name);
        const std::vector<double> x = sorted(set.samples);
        const double d = ksStatistic(x, set.target);
        EXPECT_NEAR(set.ksD, d, 1e-14);
        EXPECT_NEAR(set.ksP, ksPValue(x.size(), d), 1e-9 * std::max(set.ksP, 1e-3));

        const EqualProbabilityBins bins = goodnessOfFit(x, set.target, 4).bins;
        EXPECT_EQ(std::vector<std::uint64_t>(set.chiCounts.begin(), set.chiCounts.end()),
                  bins.counts());
        EXPECT_NEAR(set.chiStatistic, bins.statistic(), 1e-12);
        EXPECT_NEAR(set.chiP, bins.pValue(), 1e-12);

        EXPECT_NEAR(set.a2, andersonDarlingStatistic(x, set.target), 1e-12);
    }
}

// Up to n 100, scipy.stats.kstwo.cdf(d, n) (an exact algorithm of its own); above, where
// SciPy approximates, the matrix formula carried out in exact rational arithmetic (Python
// fractions) and rounded once.
TEST(Kolmogorov, ExactDistributionMatchesReference) {
    struct Case {
        int n;
        double d;
        double cdf;
    };
    const Case cases[] = {
        {1, 0.3, 0.0},
        {1, 0.7, 0.3999999999999999},
        {2, 0.4, 0.18000000000000005},
        {5, 0.2, 0.03840000000000002},
        {5, 0.5, 0.888},
        {10, 0.1, 0.0003628800000000003},
        {10, 0.35, 0.8660394537375009},
        {50, 0.12, 0.5662320338689767},
        {100, 0.05, 0.0467840289364275},
        {100, 0.15, 0.980160757874357},
        {500, 0.03, 0.25268337781915634},
        {1000, 0.02, 0.18910286892978784},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " d " << c.d);
        EXPECT_NEAR(c.cdf, kolmogorovExactCdf(c.n, c.d), 1e-11);
    }
    // Far in the tail the closed form holds to about five digits.
    EXPECT_NEAR(2.0483011649719853e-07, 1 - kolmogorovExactCdf(20, 0.6), 1e-11);
    EXPECT_EQ(0.0, kolmogorovExactCdf(10, 0));
    EXPECT_EQ(1.0, kolmogorovExactCdf(10, 1));
}

// scipy.stats.kstwobign.sf(lambda), across the switch between the two series.
TEST(Kolmogorov, LimitMatchesReference) {
    struct Case {
        double lambda;
        double sf;
    };
    const Case cases[] = {
        {0.3, 0.9999906941986655},    {0.6, 0.8642827790506042},    {0.9, 0.3927307079406543},
        {1.0, 0.26999967167735456},   {1.17, 0.12939004218561884},  {1.2, 0.11224966667072497},
        {1.36, 0.049485876755377876}, {1.63, 0.009846364888486529}, {2.0, 0.0006709252557796953},
        {3.0, 3.045995948942526e-08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lambda);
        EXPECT_NEAR(c.sf, kolmogorovLimitSf(c.lambda), 1e-13 + 1e-12 * c.sf);
    }
    EXPECT_EQ(1.0, kolmogorovLimitSf(0));
}

// The one-sided sum carried out in exact rational arithmetic (Python fractions), rounded once.
TEST(Kolmogorov, OneSidedTailMatchesExactSums) {
    struct Case {
        std::uint64_t n;
        double d;
        double sf;
    };
    const Case cases[] = {
        {10, 0.3, 0.13546355560000001},      {10, 0.6, 0.00028408360000000001},
        {100, 0.1, 0.12659065845628173},     {100, 0.25, 2.7044358882174237e-06},
        {1000, 0.05, 0.0065060373905451692}, {2000, 0.05, 4.37154789794752e-05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " d " << c.d);
        EXPECT_NEAR(c.sf, smirnovSf(c.n, c.d), 1e-10 * c.sf);
    }
    // Above d = 1/2 the two-sided tail is exactly twice the one-sided.
    EXPECT_NEAR(2 * 0.00028408360000000001, ksPValue(10, 0.6), 1e-12 * 0.00057);
}

// Where ksPValue changes method, and at the counts where it once jumped from the exact
// distribution to the limit, it agrees with the matrix method carried out in full (checked
// against exact rational arithmetic above) to a relative 1e-7.
TEST(Kolmogorov, PValueHoldsAcrossEveryMethod) {
    struct Case {
        std::uint64_t n;
        double lambda;  // sqrt(n) D
        KsMethod method;
    };
    const Case cases[] = {
        {20, 1.74, KsMethod::Smirnov},    {100, 1.7, KsMethod::Exact},
        {1000, 1.0, KsMethod::Exact},     {1000, 1.8, KsMethod::Smirnov},
        {1001, 1.0, KsMethod::Exact},     {3333, 1.74, KsMethod::Smirnov},
        {3500, 1.72, KsMethod::PelzGood}, {5000, 1.5, KsMethod::PelzGood},
        {10000, 0.999, KsMethod::Exact},  {10000, 1.001, KsMethod::PelzGood},
        {10000, 1.8, KsMethod::Smirnov},  {100000, 0.8, KsMethod::PelzGood},
        {100000, 0.3, KsMethod::Exact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " lambda " << c.lambda);
        const double d = c.lambda / std::sqrt(static_cast<double>(c.n));
        EXPECT_EQ(c.method, ksMethod(c.n, d));
        const double exact = 1 - kolmogorovExactCdf(c.n, d);
        EXPECT_NEAR(exact, ksPValue(c.n, d), 1e-7 * exact);
    }
    // The same sqrt(n) D at 1000 and 1001 samples gives nearly the same p-value.
    EXPECT_NEAR(ksPValue(1000, 1.2 / std::sqrt(1000.0)), ksPValue(1001, 1.2 / std::sqrt(1001.0)),
                2e-5);
    EXPECT_NEAR(1 - 0.18910286892978784, ksPValue(1000, 0.02), 1e-12);
    EXPECT_EQ(1.0, ksPValue(10, 0.05));  // D is never below 1/(2n)
    EXPECT_TRUE(std::isnan(ksPValue(0, 0.5)));
    EXPECT_TRUE(std::isnan(ksPValue(5, kNaN)));
}

// scipy.stats.chi2.sf(x, df).
TEST(ChiSquare, TailMatchesReference) {
    struct Case {
        double degrees;
        double x;
        double sf;
    };
    const Case cases[] = {
        {1, 3.84, 0.05004352124870519}, {3, 7.81, 0.05010605635000589},
        {9, 2.0, 0.9914676066288135},   {99, 150.0, 0.0007204453957169282},
        {99, 80.0, 0.9191878735980901},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(c.sf, chiSquareSf(c.x, c.degrees), 1e-14);
    }
}

TEST(ChiSquare, BinEdges) {
    EqualProbabilityBins bins(4);
    for (const double f : {0.0, 0.2499999, 0.25, 0.5, 0.75, 0.9999, 1.0}) {
        bins.add(f);
    }
    EXPECT_EQ((std::vector<std::uint64_t>{2, 1, 1, 3}), bins.counts());
    EXPECT_EQ(7u, bins.count());
    EXPECT_TRUE(std::isnan(EqualProbabilityBins(10).statistic()));
}

// A sample beyond the support cannot come from the target: A^2 is infinite and every EDF
// test rejects with p 0. One at the bound itself, or where a tail rounds F to 0 or 1, is
// possible: A^2 has no value there and the other tests stand.
TEST(GoodnessOfFit, ASampleOutsideTheSupportIsImpossible) {
    const struct {
        TargetDistribution target;
        std::vector<double> samples;
        std::uint64_t outside;
    } cases[] = {
        {TargetDistribution::uniform(0, 1), {0.2, 0.5, 5.0}, 1},
        {TargetDistribution::uniform(0, 1), {-1, 0.5, 1.5, 2}, 3},
        {TargetDistribution::exponential(0, 1), {-3, 1, 2}, 1},
        {TargetDistribution::weibull(1, 2, 1.5), {0.5, 1, 2}, 1},
        {TargetDistribution::uniform(0, 1), {0.2, 0.5, std::numeric_limits<double>::infinity()}, 1},
        {TargetDistribution::uniform(0, 1), {0.0, 0.5, 1.0}, 0},
        {TargetDistribution::normal(0, 1), {-0.5, 0.5, 40}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples.front() << " .. " << c.samples.back());
        const GoodnessOfFit fit = goodnessOfFit(sorted(c.samples), c.target, 4);
        EXPECT_EQ(c.outside, fit.outside);
        const EdfPValues p = edfPValues(fit, c.samples.size());
        const MethodPValue all[] = {p.ks, p.andersonDarling, p.kuiper, p.cramerVonMises, p.watson};
        if (c.outside > 0) {
            EXPECT_EQ(std::numeric_limits<double>::infinity(), fit.andersonDarling);
            for (const MethodPValue& test : all) {
                EXPECT_EQ(0.0, test.pValue);
                EXPECT_EQ("impossible", test.method);
            }
        } else {
            EXPECT_TRUE(std::isnan(fit.andersonDarling));
            EXPECT_GT(p.ks.pValue, 0.0);
            EXPECT_NE("impossible", p.kuiper.method);
        }
    }
    EXPECT_EQ(0.0, andersonDarlingPValue(5, std::numeric_limits<double>::infinity()));
    EXPECT_EQ(0.0, andersonDarlingPValue(500, std::numeric_limits<double>::infinity()));
}

TEST(AndersonDarling, NoValueWhereASampleSitsAtAnEnd) {
    const TargetDistribution uniform = TargetDistribution::uniform(0, 1);
    EXPECT_TRUE(std::isnan(andersonDarlingStatistic(std::vector<double>{0.0, 0.4, 0.7}, uniform)));
    EXPECT_TRUE(std::isnan(andersonDarlingStatistic(std::vector<double>{0.2, 0.4, 1.0}, uniform)));
    EXPECT_TRUE(std::isnan(andersonDarlingStatistic(std::vector<double>{}, uniform)));
    EXPECT_TRUE(std::isnan(andersonDarlingPValue(3, kNaN)));
}

// For n 5 and 10: the share of 2,000,000 uniform sample sets (numpy, seed 12345) whose A^2
// reached a2; the error of such a share is below 4e-4. For a large n: the limiting
// distribution, sum of chi-square(1) / (j (j + 1)), by Imhof's inversion of its
// characteristic function (scipy.integrate.quad over 200,000 terms).
TEST(AndersonDarling, PValueMatchesSimulationAndTable) {
    struct Case {
        std::uint64_t n;
        double a2;
        double p;
        double tolerance;
    };
    const Case cases[] = {
        {5, 0.3, 0.9369795, 1e-3},
        {5, 0.7, 0.550425, 1.5e-3},
        {5, 1.2, 0.265532, 1.5e-3},
        {5, 2.5, 0.0521685, 1e-3},
        {5, 4.0, 0.0095775, 5e-4},
        {10, 0.3, 0.9372185, 1e-3},
        {10, 0.7, 0.554738, 1.5e-3},
        {10, 1.2, 0.2664255, 1.5e-3},
        {10, 2.5, 0.0507195, 1e-3},
        {10, 4.0, 0.009131, 5e-4},
        {1000000000, 0.5, 0.7468143735319592, 3e-5},
        {1000000000, 1.0, 0.3572666732226526, 3e-5},
        {1000000000, 1.933, 0.0999946233581861, 3e-5},
        {1000000000, 2.492, 0.05002218614379739, 3e-5},
        {1000000000, 3.0775, 0.024998956938745043, 1e-5},
        {1000000000, 3.8781, 0.010000281620187235, 1e-5},
        {1000000000, 6.0, 0.0009674521308151718, 1e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " A2 " << c.a2);
        EXPECT_NEAR(c.p, andersonDarlingPValue(c.n, c.a2), c.tolerance);
    }
    // Far in the tail the p-value keeps its digits rather than becoming 1 - 1.
    const double far = andersonDarlingPValue(1, 30);
    EXPECT_GT(far, 0.0);
    EXPECT_LT(far, 1e-12);
    // And it keeps falling at every count, where 1 - F of the limit has no digits left
    // (A^2 = 93.4 gave NaN at n = 3, A^2 = 1000 gave 0.32).
    for (const std::uint64_t n : {3u, 5u, 100u, 1000000000u}) {
        double previous = andersonDarlingPValue(n, 15);
        for (double a2 = 16; a2 <= 1500; a2 *= 1.1) {
            const double p = andersonDarlingPValue(n, a2);
            EXPECT_TRUE(p >= 0 && p <= previous) << "n " << n << " A2 " << a2 << " p " << p;
            previous = p;
        }
        EXPECT_LT(andersonDarlingPValue(n, 40), 1e-16) << n;
    }
}

// One sample: 1 - sqrt(1 - 4 e^-(A^2 + 1)), evaluated with mpmath at 30 digits. Two: the
// area integrated the other way round (u2 outside, the u1 below it inside) with mpmath.quad
// at 25 digits; it agrees with the share of 4e7 sorted pairs of uniforms (std::mt19937_64)
// whose A^2 reached a2 (0.941329, 0.339871, 0.098627, 0.010942, 0.001393), within two of
// their standard errors.
TEST(AndersonDarling, ExactForOneAndTwoSamples) {
    const struct {
        std::uint64_t n;
        double a2;
        double p;
        double tolerance;
    } cases[] = {
        {1, 0.3, 1.0, 0},
        {1, 0.5, 0.67215955190629591, 1e-14},
        {1, 1.0, 0.32275641970296298, 1e-14},
        {1, 5.0, 0.004969854078111578, 1e-16},
        {1, 9.7, 4.5090892420714069e-5, 1e-18},
        {2, 0.2, 1.0, 0},
        {2, 0.3, 0.94127261152174, 1e-12},
        {2, 1.0, 0.3399116392765553, 1e-12},
        {2, 2.0, 0.09861273251268954, 1e-13},
        {2, 4.0, 0.01093929157585961, 1e-14},
        {2, 6.0, 0.001386767864186621, 1e-15},
        {2, 20.0, 1.115817064406724e-9, 1e-18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " A2 " << c.a2);
        EXPECT_NEAR(c.p, andersonDarlingPValue(c.n, c.a2), c.tolerance);
    }
}

// The limiting laws against their series summed with mpmath at 30 digits (Anderson and
// Darling's in K_1/4 for W^2; Kuiper's; Kolmogorov's at pi sqrt(U^2) for Watson), at points
// of Stephens' tables of upper percentage points (D'Agostino and Stephens 1986, table 4.2).
TEST(EdfLimits, MatchSeriesAndPublishedPoints) {
    const struct {
        double (*sf)(double);
        double x;
        double p;
        double table;  // the published level, where x is a table point
    } cases[] = {
        {cramerVonMisesLimitSf, 0.1, 0.58487343840679488, kNaN},
        {cramerVonMisesLimitSf, 0.347, 0.10019124868694654, 0.10},
        {cramerVonMisesLimitSf, 0.743, 0.010025523981497414, 0.01},
        {cramerVonMisesLimitSf, 1.168, 0.00099924452023574797, 0.001},
        {cramerVonMisesLimitSf, 2.0, 1.2780736172781673e-5, kNaN},
        {kuiperLimitSf, 0.8, 0.97835107499565087, kNaN},
        {kuiperLimitSf, 1.62, 0.09979740894809154, 0.10},
        {kuiperLimitSf, 2.001, 0.0099943209368938988, 0.01},
        {kuiperLimitSf, 3.0, 1.066098582129884e-6, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(c.p, c.sf(c.x), 1e-13 + 1e-10 * c.p);
        if (!std::isnan(c.table)) {
            EXPECT_NEAR(c.table, c.sf(c.x), 0.003 * c.table + 3e-4);
        }
    }
    // Watson at a large count, where the table has come to the limit.
    EXPECT_NEAR(0.70710034815775905, watsonPValue(1000000000000, 0.05), 1e-9);
    EXPECT_NEAR(0.09952605183279587, watsonPValue(1000000000000, 0.152), 1e-9);
    EXPECT_NEAR(0.010283427032865255, watsonPValue(1000000000000, 0.267), 1e-9);
    // scipy.stats.cramervonmises's documented examples, 500 samples (SciPy 1.11 docs).
    EXPECT_NEAR(0.5508482238203407, cramerVonMisesPValue(500, 0.1072085112565724), 1e-9);
    EXPECT_NEAR(0.00596286797008283, cramerVonMisesPValue(500, 0.8364446265294695), 1e-11);
    // The ends of W^2's range, [1/(12n), n/3].
    EXPECT_EQ(1.0, cramerVonMisesPValue(10, 1.0 / 120));
    EXPECT_EQ(0.0, cramerVonMisesPValue(10, 10.0 / 3));
    EXPECT_TRUE(std::isnan(kuiperPValue(0, 0.5)));
    EXPECT_TRUE(std::isnan(cramerVonMisesPValue(10, kNaN)));
}

// The tail at small counts: the share of 10^8 sorted uniform sample sets (std::mt19937_64,
// eight streams seeded 1000 to 1007) whose A^2 reached a2, with its standard error; the
// p-value lies within three of those and 1% of the value (5% at the far end, 2e-5).
TEST(AndersonDarling, TailAtSmallCountsMatchesSimulation) {
    const struct {
        std::uint64_t n;
        double a2;
        double p;
        double error;
    } cases[] = {
        {3, 5.0, 0.00351485, 5.9e-06}, {3, 6.0, 0.0012356, 3.5e-06},  {3, 8.0, 0.00015881, 1.3e-06},
        {3, 10.0, 2.078e-05, 4.6e-07}, {4, 5.0, 0.00335731, 5.8e-06}, {4, 6.0, 0.00116928, 3.4e-06},
        {4, 8.0, 0.00014804, 1.2e-06}, {4, 10.0, 1.861e-05, 4.3e-07}, {5, 5.0, 0.00326444, 5.7e-06},
        {5, 6.0, 0.0011276, 3.4e-06},  {5, 8.0, 0.00013933, 1.2e-06}, {5, 10.0, 1.734e-05, 4.2e-07},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " A2 " << c.a2);
        const double share = c.a2 < 10 ? 0.01 : 0.05;
        EXPECT_NEAR(c.p, andersonDarlingPValue(c.n, c.a2), 3 * c.error + share * c.p);
    }
}

// The limit by its series against the same series summed by mpmath at 30 digits (its
// integrals by mpmath.quad), which agrees with Imhof's inversion above to 2e-10; at 10 the
// fitted tail of Marsaglia and Marsaglia gives half of it.
TEST(AndersonDarling, LimitSeriesMatchesHighPrecision) {
    const std::pair<double, double> cases[] = {{0.5, 0.74681437353034448},
                                               {1.933, 0.099994623208223499},
                                               {6.0, 0.00096745194152092292},
                                               {10.0, 1.3815035410685864e-5}};
    for (const auto& [z, sf] : cases) {
        EXPECT_NEAR(sf, 1 - andersonDarlingLimitSeriesCdf(z), 1e-13 * sf + 1e-15) << z;
    }
}

// The shares of 10^7 sorted uniform sample sets (std::mt19937_64, eight streams seeded 500
// to 507) whose statistic reached the value: W^2 at n 5 within 5e-4, at 10 within 4e-4; U^2 and
// sqrt(n) V at n 30, in the upper tail, within 5% of the value.
TEST(EdfPValues, SmallCountsMatchSimulation) {
    const struct {
        double (*pValue)(std::uint64_t, double);
        std::uint64_t n;
        double statistic;
        double p;
        double tolerance;
    } cases[] = {
        {cramerVonMisesPValue, 5, 0.347, 0.097008, 5e-4},
        {cramerVonMisesPValue, 5, 0.743, 0.006560, 5e-4},
        {cramerVonMisesPValue, 10, 0.2, 0.269883, 4e-4},
        {cramerVonMisesPValue, 10, 0.461, 0.047896, 4e-4},
        {cramerVonMisesPValue, 10, 0.743, 0.008386, 2e-4},
        {watsonPValue, 30, 0.152, 0.098257, 0.05 * 0.098257},
        {watsonPValue, 30, 0.267, 0.009422, 0.05 * 0.009422},
        {kuiperPValue, 30, 1.62 / std::sqrt(30.0), 0.070983, 0.05 * 0.070983},
        {kuiperPValue, 30, 2.001 / std::sqrt(30.0), 0.005748, 0.05 * 0.005748},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " statistic " << c.statistic);
        EXPECT_NEAR(c.p, c.pValue(c.n, c.statistic), c.tolerance);
    }
}

// Closed forms. One sample: V = 1 and U^2 = 1/12 whatever it is, W^2 = 1/12 + (u - 1/2)^2.
// Two: V is the longer arc between them on the circle, P = 2 (1 - v); U^2 = 1/24 + (s -
// 1/2)^2 / 2 for their spacing s, P = 1 - 2 sqrt(2 (u - 1/24)); W^2 by the area of the disk
// within the triangle u1 < u2, integrated the other way (scipy.integrate.quad over u1 of the
// u2 inside, to about 1e-11; 1 - 2 pi r^2 while the disk lies inside). Three: V < v where
// every arc lies in (2/3 - v, v), P = 1 - 6 (v - 1/3)^2 to 2/3 and 3 (1 - v)^2 beyond.
// U^2 at three, one sample at 0 (U^2 is the same on every turn of the circle): the ellipse
// 1/36 + (2/3)(x^2 - x y + y^2) < u within the triangle, integrated over b (quad, split where
// the a interval bends). Each agrees with the table's simulation (10^8 sets) within 0.4%.
TEST(EdfPValues, ExactForTheFewestSamples) {
    const struct {
        double (*pValue)(std::uint64_t, double);
        std::uint64_t n;
        double statistic;
        double p;
    } cases[] = {
        {kuiperPValue, 1, 1.0, 1.0},
        {kuiperPValue, 1, 1.0000000000000002, 1.0},
        {watsonPValue, 1, 1.0 / 12, 1.0},
        {cramerVonMisesPValue, 1, 1.0 / 12 + 0.04, 0.6},
        {cramerVonMisesPValue, 1, 1.0 / 12 + 0.2025, 0.1},
        {cramerVonMisesPValue, 1, 1.0 / 12 + 0.249001, 0.002},
        {kuiperPValue, 2, 0.5, 1.0},
        {kuiperPValue, 2, 0.6, 0.8},
        {kuiperPValue, 2, 0.9995, 0.001},
        {watsonPValue, 2, 1.0 / 24, 1.0},
        {watsonPValue, 2, 1.0 / 24 + 0.45 * 0.45 / 2, 0.1},
        {watsonPValue, 2, 1.0 / 24 + 0.4995 * 0.4995 / 2, 0.001},
        {cramerVonMisesPValue, 2, 1.0 / 24 + 0.04, 1 - 0.08 * 3.14159265358979324},
        {cramerVonMisesPValue, 2, 0.1, 0.6334808570811914},
        {cramerVonMisesPValue, 2, 0.2, 0.27823007262895194},
        {cramerVonMisesPValue, 2, 0.4, 0.06276865960022371},
        {cramerVonMisesPValue, 2, 0.6, 0.003144271865859971},
        {cramerVonMisesPValue, 2, 0.65, 0.00018786215257227123},
        {kuiperPValue, 3, 1.0 / 3, 1.0},
        {kuiperPValue, 3, 0.5, 1 - 6.0 / 36},
        {kuiperPValue, 3, 0.9, 0.03},
        {watsonPValue, 3, 1.0 / 36, 1.0},
        {watsonPValue, 3, 0.04, 0.8669880466228239},
        {watsonPValue, 3, 0.1, 0.2738905514088007},
        {watsonPValue, 3, 0.15, 0.09282943348945549},
        {watsonPValue, 3, 0.2, 0.019389977323622465},
        {watsonPValue, 3, 0.23, 0.0028441607081857168},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " statistic " << c.statistic);
        EXPECT_NEAR(c.p, c.pValue(c.n, c.statistic), 1e-10 * c.p + 1e-13);
    }
    EXPECT_EQ("exact", kuiperMethod(3));
    EXPECT_EQ("exact", watsonMethod(3));
    EXPECT_EQ("exact", cramerVonMisesMethod(2));
    EXPECT_EQ("table", watsonMethod(4));
    EXPECT_EQ("table", cramerVonMisesMethod(3));
}

// The quantiles at p 0.5, 0.05, 0.003 and 0.001 of an independent simulation, 10^8 sample
// sets per count (scripts/edf_small_tables.cpp levels 100000000 7 N: seed 7, where the
// table's is 20261231), on and between the table's counts and beyond them; the p-value at
// each lies within 2% of its level (0.005 in the bulk). The formulas used before were up to
// 40% high at n 10 (Kuiper, Watson) and 3e-3 off at n 3 (Cramer-von Mises).
TEST(EdfPValues, SmallCountsMatchAnIndependentSimulation) {
    const double levels[] = {0.5, 0.05, 0.003, 0.001};
    const struct {
        double (*pValue)(std::uint64_t, double);
        std::uint64_t n;
        double quantiles[4];
    } cases[] = {
        {watsonPValue, 3, {0.0737280282, 0.173265325, 0.229477672, 0.237991699}},
        {cramerVonMisesPValue, 3, {0.125427184, 0.439436669, 0.748858065, 0.821502442}},
        {andersonDarlingPValue, 3, {0.756219591, 2.56022689, 5.15368856, 6.20836203}},
        {kuiperPValue, 7, {0.421056061, 0.603914705, 0.73593324, 0.775170403}},
        {watsonPValue, 7, {0.070759888, 0.180386645, 0.294986842, 0.333949569}},
        {cramerVonMisesPValue, 7, {0.121590119, 0.451175937, 0.882709418, 1.03998192}},
        {andersonDarlingPValue, 7, {0.767134845, 2.52166582, 5.04392076, 6.07179106}},
        {kuiperPValue, 10, {0.357577148, 0.513913806, 0.631411378, 0.668126317}},
        {watsonPValue, 10, {0.0703547465, 0.182340473, 0.305866073, 0.350212819}},
        {cramerVonMisesPValue, 10, {0.120758474, 0.454144678, 0.907966081, 1.07994121}},
        {andersonDarlingPValue, 10, {0.769436224, 2.51230953, 5.02035047, 6.04381714}},
        {kuiperPValue, 23, {0.241801785, 0.34833377, 0.431475083, 0.458280955}},
        {watsonPValue, 23, {0.0698127233, 0.184961898, 0.319516629, 0.370513632}},
        {cramerVonMisesPValue, 23, {0.119675892, 0.458309276, 0.940181373, 1.13146162}},
        {andersonDarlingPValue, 23, {0.772131436, 2.50096342, 4.98959865, 6.00200514}},
        {kuiperPValue, 75, {0.137038006, 0.197050048, 0.244662426, 0.260221466}},
        {watsonPValue, 75, {0.0695251564, 0.186294818, 0.326431863, 0.380628945}},
        {cramerVonMisesPValue, 75, {0.119116872, 0.460494967, 0.956763779, 1.1574575}},
        {andersonDarlingPValue, 75, {0.773533295, 2.49507373, 4.97230766, 5.98141274}},
        {kuiperPValue, 150, {0.0977432575, 0.140365496, 0.174242515, 0.185345439}},
        {watsonPValue, 150, {0.069452454, 0.186644377, 0.32784112, 0.382688846}},
        {kuiperPValue, 250, {0.0760787043, 0.10913081, 0.135474277, 0.144101815}},
        {watsonPValue, 250, {0.0694261417, 0.186721266, 0.328485601, 0.383719057}},
    };
    for (const auto& c : cases) {
        for (int l = 0; l < 4; ++l) {
            SCOPED_TRACE(testing::Message() << "n " << c.n << " level " << levels[l]);
            const double tolerance = levels[l] > 0.25 ? 0.005 : 0.02 * levels[l];
            EXPECT_NEAR(levels[l], c.pValue(c.n, c.quantiles[l]), tolerance);
        }
    }
}

TEST(SerialCorrelation, PValue) {
    EXPECT_NEAR(0.01, serialCorrelationPValue(10000, 2.5758293035489 / 100), 1e-12);
    EXPECT_NEAR(1.0, serialCorrelationPValue(100, 0), 1e-15);
    EXPECT_TRUE(std::isnan(serialCorrelationPValue(100, kNaN)));
}

TEST(Verdict, SaysWhatRejectsAndWhatIsMissing) {
    struct Case {
        std::uint64_t count;
        std::uint64_t notNumbers;
        std::vector<TestOutcome> tests;
        const char* text;
    };
    const std::vector<Case> cases{
        {100,
         0,
         {{"KS", 0.5}, {"chi-square", 0.02}},
         "Consistent with the distribution at the 1% level."},
        {100,
         0,
         {{"KS", 0.5}, {"chi-square", 0.0012}, {"AD", 0.0}},
         "Not consistent with the distribution at the 1% level: rejected by chi-square "
         "(p = 0.0012) and AD (p = 0)."},
        {100,
         0,
         {{"KS", 0.5}, {"AD", kNaN}},
         "Consistent with the distribution at the 1% level; no value for AD."},
        {100,
         3,
         {{"KS", 0.5}},
         "Not consistent with the distribution at the 1% level: 3 samples are not numbers."},
        {100,
         1,
         {{"KS", 0.001}, {"AD", kNaN}},
         "Not consistent with the distribution at the 1% level: 1 sample is not a number; "
         "rejected by KS (p = 0.001); no value for AD."},
        {0, 0, {{"KS", kNaN}}, "No samples to test."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, verdict(c.count, c.notNumbers, c.tests));
    }
}

TEST(Verdict, AtAnyLevelWithItsGrade) {
    const std::vector<TestOutcome> tests{{"KS", 0.03}, {"AD", 0.2}, {"W2", kNaN}};
    const Verdict strict = judge(100, 0, tests, 0.01);
    EXPECT_EQ("consistent", strict.grade);
    EXPECT_TRUE(strict.rejectedBy.empty());
    const Verdict loose = judge(100, 0, tests, 0.05);
    EXPECT_EQ("rejected", loose.grade);
    EXPECT_EQ(std::vector<std::string>{"KS"}, loose.rejectedBy);
    EXPECT_EQ(
        "Not consistent with the distribution at the 5% level: rejected by KS (p = 0.03); no "
        "value for W2.",
        loose.text);
    EXPECT_EQ("rejected", judge(100, 2, {}, 0.05).grade);
    EXPECT_EQ("untested", judge(0, 0, tests).grade);
}

}  // namespace

namespace {

std::vector<double> scrambled(std::size_t n) {
    std::vector<double> values;
    std::uint64_t z = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        z = z * 6364136223846793005u + 1442695040888963407u;
        values.push_back(static_cast<double>(z >> 11) / 9007199254740992.0);
    }
    return values;
}

TEST(Threads, SortAndTestsDoNotDependOnTheThreadCount) {
    const std::vector<double> values = scrambled(1000003);
    std::vector<double> expected = values;
    std::sort(expected.begin(), expected.end());
    const TargetDistribution uniform = TargetDistribution::uniform(0, 1);
    const GoodnessOfFit single = goodnessOfFit(expected, uniform, 50);
    for (const unsigned threads : {1u, 2u, 3u, 8u, 16u, 40u}) {
        SCOPED_TRACE(threads);
        std::vector<double> sortedHere = values;
        std::atomic<std::int64_t> progress{0};
        sortOnThreads(sortedHere, threads, &progress);
        EXPECT_EQ(expected, sortedHere);
        EXPECT_EQ(1000003, progress.load());
        progress = 0;
        const GoodnessOfFit fit = goodnessOfFit(sortedHere, uniform, 50, &progress, threads);
        EXPECT_EQ(1000003, progress.load());
        EXPECT_EQ(single.ksStatistic, fit.ksStatistic);
        EXPECT_EQ(single.andersonDarling, fit.andersonDarling);
        EXPECT_EQ(single.bins.counts(), fit.bins.counts());
        EXPECT_EQ(1000003u, fit.bins.count());
    }
    std::vector<double> few{3, 1, 2};
    sortOnThreads(few, 8);
    EXPECT_EQ((std::vector<double>{1, 2, 3}), few);
}

}  // namespace
