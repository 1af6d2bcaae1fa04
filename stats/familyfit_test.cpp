/*
 * Draws samples from distributions with known parameters, fits the same families to them, and
 * compares the estimates and standard errors with values found by other routes. A seed and an
 * index are scrambled into unit values, which the quantile function turns into samples. One table
 * of cases feeds the first two tests: the first compares estimates with stored references, the
 * second differentiates the log-likelihood numerically at the fitted point. The last test hands
 * the estimator samples whose likelihood has no usable maximum and looks for the stated reason.
 */
#include "stats/familyfit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "stats/estimate.h"

using namespace pellucine;

namespace {

using K = DistributionKind;

// Scrambles one 64-bit counter value and keeps no state, so value i of a stream can be had without
// computing those before it. The addition and the multiplications count on unsigned arithmetic
// wrapping modulo 2^64. Each step can be undone, so two different inputs never give the same
// output.
std::uint64_t splitMix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15u;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

// The family's quantiles of n unit values of the seed's stream, sorted: the samples that
// stats/familyfit_reference.py draws with scipy's quantiles.
std::vector<double> drawn(K kind, const ParameterValues& p, std::uint64_t seed, std::size_t n) {
    const TargetDistribution target = TargetDistribution::of(kind, p);
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Shifting the seed up by 32 bits gives it a run of 2^32 counters of its own, so streams
        // stay apart for n up to that size: seed 2 starts at 8589934592. The shift by 11 leaves 53
        // bits, as many as a double holds exactly. The added half keeps u above 0, where the
        // logistic or Cauchy quantile is minus infinity: a draw of 0 becomes 2^-54.
        const double u = (static_cast<double>(splitMix((seed << 32) + i) >> 11) + 0.5) * 0x1p-53;
        x[i] = target.quantile(u);
    }
    // The fitters take sorted samples, and the drawn values come in the scrambled order of their
    // counters.
    std::sort(x.begin(), x.end());
    return x;
}

// The parameters --estimate fits: all but the bounds and shifts.
ParameterChoice keptBounds(K kind, const ParameterValues& p) {
    // An empty entry is a parameter to estimate, a filled one is held at its value. The
    // lognormal's {0.0, 1.5, 0.6} becomes {0.0, empty, empty}, so the true 1.5 and 0.6 do not
    // reach the estimator this way.
    ParameterChoice choice;
    for (std::size_t i = 0; i < kMostParameters; ++i) {
        if (isBoundParameter(kind, static_cast<int>(i))) {
            choice[i] = p[i];
        }
    }
    return choice;
}

// One drawn sample and the two answers expected for it. The sample is not stored: it is rebuilt
// from kind, drawnFrom, seed and n, so a change to the generator or to a quantile function makes
// both references stale.
struct MleCase {
    K kind;
    // The true parameters. The estimates differ from them by sampling error, so they are not what
    // the tests expect back; they also supply the bounds and shifts that are held.
    ParameterValues drawnFrom;
    std::uint64_t seed;
    std::size_t n;
    ParameterValues solved;  // the likelihood equations solved apart
    ParameterValues scipy;   // scipy's fit
};

// Both references from /usr/bin/python3 stats/familyfit_reference.py (scipy 1.10.1): the
// likelihood equations solved there with its own scores (brentq, or root's hybr to a residual
// below 1e-9 n) and scipy.stats' fit, with floc=0 where the shift is fixed (beta also
// fscale=1, Pareto fscale=1), whose optimiser stops near 1e-5.
const MleCase kMleCases[] = {
    {K::Lognormal,
     {0.0, 1.5, 0.6},
     1,
     50,
     {0.0, 1.5106816185116634, 0.5194180617504318},
     {0.0, 1.5106816185116634, 0.5194180617504318}},
    {K::Lognormal,
     {0.0, 1.5, 0.6},
     2,
     50,
     {0.0, 1.4344191648810645, 0.5254219048202872},
     {0.0, 1.4344191648810647, 0.5254219048202873}},
    {K::Lognormal,
     {0.0, 1.5, 0.6},
     3,
     1000,
     {0.0, 1.4793242406317426, 0.5992065519595445},
     {0.0, 1.4793242406317426, 0.5992065519595445}},
    {K::Lognormal,
     {0.0, 1.5, 0.6},
     4,
     1000,
     {0.0, 1.4948246282878734, 0.6009298091873665},
     {0.0, 1.4948246282878737, 0.6009298091873665}},
    {K::Lognormal,
     {0.0, 1.5, 0.6},
     5,
     100000,
     {0.0, 1.498538976984435, 0.599953534054354},
     {0.0, 1.4985389769844348, 0.599953534054354}},
    {K::Gamma,
     {0.0, 2.0, 3.0},
     1,
     50,
     {0.0, 1.4981336226853226, 3.941181719972093},
     {0.0, 1.498133622685323, 3.941181719972092}},
    {K::Gamma,
     {0.0, 2.0, 3.0},
     2,
     50,
     {0.0, 1.4851526938939072, 3.6915077854167713},
     {0.0, 1.4851526938939066, 3.691507785416773}},
    {K::Gamma,
     {0.0, 2.0, 3.0},
     3,
     1000,
     {0.0, 1.980928397828114, 2.9707531709404287},
     {0.0, 1.9809283978281063, 2.9707531709404402}},
    {K::Gamma,
     {0.0, 2.0, 3.0},
     4,
     1000,
     {0.0, 2.002084888307363, 2.9824908809641917},
     {0.0, 2.0020848883073645, 2.98249088096419}},
    {K::Gamma,
     {0.0, 2.0, 3.0},
     5,
     100000,
     {0.0, 1.9987934833398462, 2.9978215357853237},
     {0.0, 1.998793483339848, 2.997821535785321}},
    {K::Beta,
     {0.0, 1.0, 2.5, 4.0},
     1,
     50,
     {0.0, 1.0, 3.2798858285656642, 5.2275160856799925},
     {0.0, 1.0, 3.279885827676196, 5.2275160858469665}},
    {K::Beta,
     {0.0, 1.0, 2.5, 4.0},
     2,
     50,
     {0.0, 1.0, 3.0539907445673893, 5.391699214849825},
     {0.0, 1.0, 3.053990744559078, 5.391699214846431}},
    {K::Beta,
     {0.0, 1.0, 2.5, 4.0},
     3,
     1000,
     {0.0, 1.0, 2.4727241147472503, 4.0582578859182465},
     {0.0, 1.0, 2.4727241147472503, 4.058257885918239}},
    {K::Beta,
     {0.0, 1.0, 2.5, 4.0},
     4,
     1000,
     {0.0, 1.0, 2.483888596814159, 4.001841459809905},
     {0.0, 1.0, 2.483888596814254, 4.001841459810198}},
    {K::Beta,
     {0.0, 1.0, 2.5, 4.0},
     5,
     100000,
     {0.0, 1.0, 2.497995646020464, 4.003751838971692},
     {0.0, 1.0, 2.49799564602048, 4.0037518389716675}},
    {K::Logistic,
     {3.0, 2.0},
     1,
     50,
     {2.951532020417339, 1.7287147007607992},
     {2.9515320203679485, 1.7287147008620853}},
    {K::Logistic,
     {3.0, 2.0},
     2,
     50,
     {2.77708072934352, 1.7184993404935496},
     {2.7770807293435205, 1.7184993404935498}},
    {K::Logistic,
     {3.0, 2.0},
     3,
     1000,
     {2.882254509587953, 1.9930304564585517},
     {2.882254509588106, 1.9930304564585246}},
    {K::Logistic,
     {3.0, 2.0},
     4,
     1000,
     {2.982218643793481, 2.00992552243745},
     {2.982218643801445, 2.0099255224438406}},
    {K::Logistic,
     {3.0, 2.0},
     5,
     100000,
     {2.9898492027864045, 2.0002564672591325},
     {2.9898492027864134, 2.0002564672591125}},
    {K::Gumbel,
     {-1.0, 0.5},
     1,
     50,
     {-0.9778534715714835, 0.42099409731929033},
     {-0.9778534715714831, 0.4209940973192906}},
    {K::Gumbel,
     {-1.0, 0.5},
     2,
     50,
     {-1.0439274418001092, 0.4436073609440235},
     {-1.0439274418001094, 0.4436073609440234}},
    {K::Gumbel,
     {-1.0, 0.5},
     3,
     1000,
     {-1.0174887512549127, 0.4929656678609497},
     {-1.017488751254913, 0.4929656678609497}},
    {K::Gumbel,
     {-1.0, 0.5},
     4,
     1000,
     {-1.0050889562642114, 0.5011960196148284},
     {-1.0050889562642116, 0.5011960196148283}},
    {K::Gumbel,
     {-1.0, 0.5},
     5,
     100000,
     {-1.0012773207542767, 0.49926927224323364},
     {-1.001277320754277, 0.4992692722432334}},
    {K::Pareto, {1.0, 2.5}, 1, 50, {1.0, 2.6368467008249774}, {1.0, 2.6368467008249774}},
    {K::Pareto, {1.0, 2.5}, 2, 50, {1.0, 3.0287253717207547}, {1.0, 3.0287253717207547}},
    {K::Pareto, {1.0, 2.5}, 3, 1000, {1.0, 2.579512062438104}, {1.0, 2.579512062438104}},
    {K::Pareto, {1.0, 2.5}, 4, 1000, {1.0, 2.521804107412007}, {1.0, 2.5218041074120072}},
    {K::Pareto, {1.0, 2.5}, 5, 100000, {1.0, 2.504989813711324}, {1.0, 2.504989813711324}},
    {K::Cauchy,
     {10.0, 3.0},
     1,
     50,
     {9.442695008391675, 2.488115644307221},
     {9.442721195497697, 2.4880818817578545}},
    {K::Cauchy,
     {10.0, 3.0},
     2,
     50,
     {10.211916968183544, 2.265208888336943},
     {10.211910790104959, 2.265179642642104}},
    {K::Cauchy,
     {10.0, 3.0},
     3,
     1000,
     {9.949352113305018, 2.973744012758393},
     {9.949327219654627, 2.9736989459316363}},
    {K::Cauchy,
     {10.0, 3.0},
     4,
     1000,
     {9.989737422997639, 3.0324838966711796},
     {9.989757252195096, 3.0325106347457718}},
    {K::Cauchy,
     {10.0, 3.0},
     5,
     100000,
     {9.985156892331112, 3.0039505441382897},
     {9.985194824723676, 3.0039545026111663}},
    {K::Laplace,
     {0.5, 1.5},
     1,
     50,
     {0.305819028887353, 1.2316500060018747},
     {0.305819028887353, 1.231650006001875}},
    {K::Laplace,
     {0.5, 1.5},
     2,
     50,
     {0.5642107073049657, 1.23386249135062},
     {0.5642107073049657, 1.23386249135062}},
    {K::Laplace,
     {0.5, 1.5},
     3,
     1000,
     {0.46185123119119037, 1.4971436007168508},
     {0.46185123119119037, 1.4971436007168508}},
    {K::Laplace,
     {0.5, 1.5},
     4,
     1000,
     {0.5005715723840354, 1.5063477431748113},
     {0.5005715723840354, 1.5063477431748111}},
    {K::Laplace,
     {0.5, 1.5},
     5,
     100000,
     {0.4942524120828217, 1.500139686682171},
     {0.4942524120828217, 1.5001396866821708}},
    {K::Rayleigh, {0.0, 2.0}, 1, 50, {0.0, 1.947410732266174}, {0.0, 1.947410732266174}},
    {K::Rayleigh, {0.0, 2.0}, 2, 50, {0.0, 1.8170632804435656}, {0.0, 1.8170632804435656}},
    {K::Rayleigh, {0.0, 2.0}, 3, 1000, {0.0, 1.9689342716620195}, {0.0, 1.9689342716620193}},
    {K::Rayleigh, {0.0, 2.0}, 4, 1000, {0.0, 1.9913349958233217}, {0.0, 1.9913349958233217}},
    {K::Rayleigh, {0.0, 2.0}, 5, 100000, {0.0, 1.9980070573435353}, {0.0, 1.9980070573435356}},
    {K::StudentT,
     {1.0, 2.0, 5.0},
     6,
     50,
     {0.4825144411811971, 2.519453926819107, 9.289735864896327},
     {0.48251384434244293, 2.519454303648489, 9.289757501346141}},
    {K::StudentT,
     {1.0, 2.0, 5.0},
     2,
     50,
     {0.8835046300619585, 1.7174975872405247, 5.251022826815312},
     {0.8835081086545589, 1.7174965080701248, 5.251016167828625}},
    {K::StudentT,
     {1.0, 2.0, 5.0},
     3,
     1000,
     {0.9223479480547916, 1.9630447563906162, 4.637884692632441},
     {0.9223437976993877, 1.9630468122086222, 4.637879355084521}},
    {K::StudentT,
     {1.0, 2.0, 5.0},
     4,
     1000,
     {0.9927781897350684, 2.070663072924072, 5.906312565188796},
     {0.9927826683610421, 2.07066357842384, 5.906347369402443}},
    {K::StudentT,
     {1.0, 2.0, 5.0},
     5,
     100000,
     {0.9928211653035361, 2.0032425742146827, 5.040143930376792},
     {0.992822160803124, 2.0032406449968017, 5.040099678555604}},
};

// Goes through the public estimator rather than fitFamily, so the handling of held bounds and
// shifts is tested along with the likelihood solvers.
TEST(FamilyFit, MaximumLikelihoodMatchesIndependentSolutionsAndScipy) {
    for (const MleCase& c : kMleCases) {
        SCOPED_TRACE(std::string(distributionName(c.kind)) + " seed " + std::to_string(c.seed) +
                     " n " + std::to_string(c.n));
        const std::vector<double> x = drawn(c.kind, c.drawnFrom, c.seed, c.n);
        std::string reason;
        const auto estimate =
            estimateParameters(c.kind, keptBounds(c.kind, c.drawnFrom), x, reason);
        // Ends the whole test at the first refused fit, because the loop below dereferences the
        // estimate.
        ASSERT_TRUE(estimate) << reason;
        for (std::size_t i = 0; i < kMostParameters; ++i) {
            // The tolerance is relative, so a reference of 0 leaves none: a shift held at 0.0 has
            // to come back as exactly 0.
            EXPECT_NEAR(c.solved[i], (*estimate)[i], 1e-8 * std::fabs(c.solved[i])) << i;
            // Looser because the optimiser behind this reference stops early. For the first Cauchy
            // case its scale is 2.488082 against the solved 2.488116, about 1.4e-5 apart in
            // relative terms: within 1e-4, but far outside the 1e-8 used above.
            EXPECT_NEAR(c.scipy[i], (*estimate)[i], 1e-4 * std::fabs(c.scipy[i])) << i;
        }
    }
}

}  // namespace

// The families' own log-likelihood, differentiated twice by central differences of the
// density, inverted: the observed information computed apart from the fitters' formulas.
TEST(FamilyFit, StandardErrorsAreTheInverseObservedInformation) {
    for (const MleCase& c : kMleCases) {
        // Seed 3 with 1000 samples occurs once for each family in the table, so this picks one
        // case per family. More would be slow, as each matrix entry below takes four passes over
        // the sample.
        if (c.n != 1000 || c.seed != 3 || c.kind == K::Laplace) {
            continue;  // the Laplace's density has no second derivative at its location
        }
        SCOPED_TRACE(distributionName(c.kind));
        const std::vector<double> x = drawn(c.kind, c.drawnFrom, c.seed, c.n);
        const ParameterChoice choice = keptBounds(c.kind, c.drawnFrom);
        std::string reason;
        const ParameterValues p = *estimateParameters(c.kind, choice, x, reason);
        // Builds the distribution anew from the shifted parameters, since the derivatives are
        // taken with respect to these and not to x. It uses the density alone, so an error in the
        // fitters' score or information formulas cannot cancel itself out here.
        const auto logLikelihood = [&](const ParameterValues& q) {
            const TargetDistribution target = TargetDistribution::of(c.kind, q);
            double sum = 0;
            for (const double v : x) {
                sum += std::log(target.pdf(v));
            }
            return sum;
        };
        std::vector<std::size_t> free;
        for (std::size_t i = 0; i < kMostParameters; ++i) {
            // Slots past the family's own count may be empty too, so an empty slot alone does not
            // mean a free parameter. For the beta, with both bounds held, this collects indices 2
            // and 3.
            if (static_cast<int>(i) < parameterCount(c.kind) && !choice[i]) {
                free.push_back(i);
            }
        }
        const std::size_t k = free.size();
        std::vector<double> info(k * k);
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t b = 0; b < k; ++b) {
                // The steps scale with the parameter: a logistic scale of 1.993 moves by about
                // 2e-4. Smaller steps would lose the second difference in rounding, larger ones
                // would add truncation error. A free parameter fitted at exactly 0 would give a
                // zero step and a division by zero below.
                const double ha = 1e-4 * std::fabs(p[free[a]]);
                const double hb = 1e-4 * std::fabs(p[free[b]]);
                double sum = 0;
                // The four corners of the mixed second difference, each with the signs of its two
                // shifts and its weight: f(+,+) - f(+,-) - f(-,+) + f(-,-), later divided by 4 ha
                // hb.
                for (const auto& [sa, sb, w] :
                     {std::tuple{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}) {
                    ParameterValues q = p;
                    // The shifts are added rather than assigned so that they accumulate when a
                    // equals b. The corners are then p + 2h, p, p and p - 2h, and the sum becomes
                    // f(p + 2h) - 2 f(p) + f(p - 2h) over 4h^2, the usual second derivative with
                    // step 2h. One formula thus serves the diagonal and the rest.
                    q[free[a]] += sa * ha;
                    q[free[b]] += sb * hb;
                    sum += w * logLikelihood(q);
                }
                // The information is minus the second derivative, positive on the diagonal at a
                // maximum. Entries are stored row by row, as m reads them.
                info[a * k + b] = -sum / (4 * ha * hb);
            }
        }
        // The diagonal of the inverse of a 1x1, 2x2 or 3x3 block by cofactors.
        std::vector<double> variance(k);
        const auto m = [&](std::size_t i, std::size_t j) { return info[i * k + j]; };
        if (k == 1) {
            // For the Pareto's shape of 2.5795 the information is 1000 / 2.5795^2, about 150.3,
            // which gives a standard error near 0.0816.
            variance[0] = 1 / m(0, 0);
        } else if (k == 2) {
            // The whole matrix is inverted, because 1 / m(0, 0) alone would ignore that the other
            // parameter is estimated as well. For the lognormal the off-diagonal vanishes at the
            // maximum, and the first error is 0.5992 / sqrt(1000), about 0.01895.
            const double det = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
            variance = {m(1, 1) / det, m(0, 0) / det};
        } else {
            // Reached with three free parameters, as for Student's t. The determinant is expanded
            // along the first row, and each variance is the cofactor of its diagonal entry over
            // it. A fourth free parameter would need another branch.
            const double det = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
                               m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
                               m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
            variance = {(m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) / det,
                        (m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)) / det,
                        (m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)) / det};
        }
        const auto errors = standardErrors(c.kind, choice, p, std::span<const double>(x));
        for (std::size_t a = 0; a < k; ++a) {
            // A missing error means that the information was not positive definite. Stopping here
            // keeps the next line from dereferencing an empty optional.
            ASSERT_TRUE(errors[free[a]]) << free[a];
            // The relative tolerance of 1e-4 leaves room for the truncation and rounding of the
            // finite differences, not for a different definition of the information.
            EXPECT_NEAR(std::sqrt(variance[a]), *errors[free[a]], 1e-4 * std::sqrt(variance[a]))
                << free[a];
        }
    }
}

TEST(FamilyFit, RefusesWhatHasNoMaximum) {
    // Each case pairs a choice, where nullopt asks for an estimate, with samples whose smallest or
    // largest value breaks the support. Values exactly on the edge count: the lognormal's 0 at
    // shift 0 and the beta's 1 at its upper bound would both need the logarithm of 0.
    const struct {
        K kind;
        ParameterChoice choice;
        std::vector<double> samples;
        // A fragment that the message must contain, so the wording around it may change without
        // breaking the test.
        const char* reason;
    } cases[] = {
        {K::Lognormal, {0.0, std::nullopt, std::nullopt}, {0, 1, 2}, "at or below the given"},
        {K::Gamma, {1.0, std::nullopt, std::nullopt}, {0.5, 1, 2}, "at or below the given"},
        {K::Rayleigh, {0.0, std::nullopt}, {-1, 1, 2}, "at or below the given"},
        {K::Beta, {0.0, 1.0, std::nullopt, std::nullopt}, {0.2, 0.5, 1}, "at or outside the beta"},
        {K::Pareto, {1.0, std::nullopt}, {0.5, 2, 3}, "below the Pareto's scale"},
        {K::Pareto, {std::nullopt, std::nullopt}, {-1, 2, 3}, "above 0 only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(distributionName(c.kind));
        std::string reason;
        EXPECT_FALSE(estimateParameters(c.kind, c.choice, c.samples, reason));
        EXPECT_NE(std::string::npos, reason.find(c.reason)) << reason;
    }
    // Fifty t samples whose profile likelihood still rises at a million degrees of freedom
    // (scipy's fit wanders to 4.8e6 there): no finite estimate, and the reason says why.
    const ParameterValues t{1, 2, 5};
    std::string reason;
    // The empty choice leaves location, scale and degrees of freedom all free. Seed 1 is the one
    // that the table leaves out for Student's t, using seed 6 in its place. The t tends to the
    // normal as its degrees of freedom grow, so a sample with light tails can keep pushing them
    // upwards.
    EXPECT_FALSE(estimateParameters(K::StudentT, {}, drawn(K::StudentT, t, 1, 50), reason));
    EXPECT_NE(std::string::npos, reason.find("grow without bound")) << reason;
}
