// The statistics on arbitrary small sample sets against arbitrary sound targets: moments
// finite where they are defined, every p-value in [0, 1] and falling as its statistic
// grows, the Kolmogorov-Smirnov distance as its definition gives it, the one-pass figures
// equal to the single ones, the density histogram and curve finite and within their range,
// and the target's cdf, sf and quantile consistent.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "stats/distribution.h"
#include "stats/goodness.h"
#include "stats/histogram.h"
#include "stats/moments.h"

using namespace pellucine;

namespace {

// The target of the present input, for the message of a finding.
char g_target[256];

[[noreturn]] void fail(const char* what, double value) {
    std::fprintf(stderr, "%s: %.17g for %s\n", what, value, g_target);
    std::abort();
}

TargetDistribution described(const char* name, double p1, double p2, double p3,
                             TargetDistribution target) {
    std::snprintf(g_target, sizeof g_target, "%s(%.17g, %.17g, %.17g)", name, p1, p2, p3);
    return target;
}

bool isProbability(double p) {
    return p >= 0 && p <= 1;
}

// A moderate number: a whole number times a power of two, so that sums of powers of a few
// dozen of them stay finite.
double moderate(FuzzedDataProvider& input) {
    const auto whole = static_cast<double>(input.ConsumeIntegralInRange<int>(-1000000, 1000000));
    return std::ldexp(whole, input.ConsumeIntegralInRange(-40, 20));
}

double positive(FuzzedDataProvider& input) {
    const double value = std::fabs(moderate(input));
    return value > 0 ? value : 1;
}

// low + width, but above low even where the width is below its rounding.
double above(double low, double width) {
    return std::max(low + width, std::nextafter(low, INFINITY));
}

TargetDistribution target(FuzzedDataProvider& input) {
    const double low = moderate(input);
    switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0: {
            const double high = above(low, positive(input));
            return described("uniform", low, high, 0, TargetDistribution::uniform(low, high));
        }
        case 1: {
            const double mean = above(low, positive(input));
            return described("exponential", low, mean, 0,
                             TargetDistribution::exponential(low, mean));
        }
        case 2: {
            const double high = above(low, positive(input));
            const double mode =
                std::min(low + (high - low) * input.ConsumeProbability<double>(), high);
            return described("triangular", low, high, mode,
                             TargetDistribution::triangular(low, high, mode));
        }
        case 3: {
            const double scale = positive(input);
            const double shape = std::ldexp(positive(input), -20);
            return described("weibull", low, scale, shape,
                             TargetDistribution::weibull(low, scale, shape));
        }
        default: {
            const double sd = positive(input);
            return described("normal", low, sd, 0, TargetDistribution::normal(low, sd));
        }
    }
}

// sup |F_n(x) - F(x)| over the jumps of F_n, both sides of each.
double ksByDefinition(const std::vector<double>& sorted, const TargetDistribution& target) {
    const double n = static_cast<double>(sorted.size());
    double d = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const auto below = std::lower_bound(sorted.begin(), sorted.end(), sorted[i]);
        const auto upTo = std::upper_bound(sorted.begin(), sorted.end(), sorted[i]);
        const double f = target.cdf(sorted[i]);
        d = std::max({d, std::fabs(static_cast<double>(upTo - sorted.begin()) / n - f),
                      std::fabs(static_cast<double>(below - sorted.begin()) / n - f)});
    }
    return d;
}

void checkTarget(FuzzedDataProvider& input, const TargetDistribution& t) {
    const double x = moderate(input);
    const double cdf = t.cdf(x);
    const double sf = t.sf(x);
    if (!isProbability(cdf) || !isProbability(sf) || std::fabs(cdf + sf - 1) > 1e-9 ||
        !(t.pdf(x) >= 0)) {
        std::fprintf(stderr, "cdf %.17g sf %.17g pdf %.17g\n", cdf, sf, t.pdf(x));
        fail("cdf, sf or pdf", x);
    }
    const double p = input.ConsumeProbability<double>();
    const double q = t.quantile(p);
    if (!(q >= t.lowest() && q <= t.highest())) {
        fail("quantile outside the support", p);
    }
    // The quantile is a double: p lies between the cdf of its neighbours.
    if (std::isfinite(q) && (t.cdf(std::nextafter(q, -INFINITY)) > p + 1e-6 ||
                             t.cdf(std::nextafter(q, INFINITY)) < p - 1e-6)) {
        fail("cdf of the quantile", p);
    }
    const double y = x + positive(input);
    if (t.cdf(y) < cdf) {
        fail("cdf falls", y);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const TargetDistribution t = target(input);
    checkTarget(input, t);

    std::vector<double> samples(input.ConsumeIntegralInRange<std::size_t>(0, 40));
    const bool fromTarget = input.ConsumeBool();
    for (double& x : samples) {
        x = fromTarget ? t.quantile(input.ConsumeProbability<double>()) : moderate(input);
    }

    RunningMoments moments;
    LagCorrelation lag;
    for (const double x : samples) {
        moments.add(x);
        lag.add(x);
    }
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    const bool allEqual = samples.empty() || *low == *high;
    // Fourth powers of the deviations stay finite below 1e60.
    const bool moderateSamples =
        std::all_of(samples.begin(), samples.end(), [](double x) { return std::fabs(x) < 1e60; });
    if (moderateSamples && !samples.empty()) {
        if (!(moments.mean() >= *low && moments.mean() <= *high)) {
            fail("mean outside the samples", moments.mean());
        }
        if (samples.size() >= 2 &&
            !(moments.variance() >= 0 && std::isfinite(moments.variance()))) {
            fail("variance", moments.variance());
        }
        if (samples.size() >= 2 && !allEqual &&
            (!std::isfinite(moments.skewness()) || !std::isfinite(moments.excessKurtosis()) ||
             moments.excessKurtosis() < -2 - 1e-9)) {
            std::fprintf(stderr, "kurtosis %.17g\n", moments.excessKurtosis());
            fail("skewness or kurtosis", moments.skewness());
        }
    }
    const double r = lag.correlation();
    if (!std::isnan(r) && !(r >= -1 - 1e-12 && r <= 1 + 1e-12)) {
        for (const double x : samples) {
            std::fprintf(stderr, "%a ", x);
        }
        fail("correlation", r);
    }
    if (!std::isnan(r) && !isProbability(serialCorrelationPValue(samples.size(), r))) {
        fail("serial correlation p-value", r);
    }

    std::vector<double> sorted;
    for (const double x : samples) {
        if (!std::isnan(x)) {
            sorted.push_back(x);
        }
    }
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty()) {
        const double d = ksStatistic(sorted, t);
        if (!(d >= 0 && d <= 1) || std::fabs(d - ksByDefinition(sorted, t)) > 1e-12) {
            fail("ks statistic", d);
        }
        const double pd = ksPValue(sorted.size(), d);
        const double further = std::min(1.0, d + input.ConsumeProbability<double>() / 4);
        if (!isProbability(pd) || ksPValue(sorted.size(), further) > pd + 2e-5) {
            fail("ks p-value", d);
        }
        const double a2 = andersonDarlingStatistic(sorted, t);
        if (!std::isnan(a2)) {
            const double pa = andersonDarlingPValue(sorted.size(), a2);
            if (!(a2 >= 0) || !isProbability(pa) ||
                andersonDarlingPValue(sorted.size(), a2 * 1.5 + 0.1) > pa + 1e-5) {
                fail("anderson-darling", a2);
            }
        }
        const int bins = input.ConsumeIntegralInRange(2, 50);
        const GoodnessOfFit fit = goodnessOfFit(sorted, t, bins);
        std::uint64_t total = 0;
        for (const std::uint64_t count : fit.bins.counts()) {
            total += count;
        }
        if (fit.ksStatistic != d || total != sorted.size() || fit.bins.count() != sorted.size() ||
            !(fit.bins.statistic() >= 0) || !isProbability(fit.bins.pValue()) ||
            !(fit.andersonDarling == a2 || (std::isnan(fit.andersonDarling) && std::isnan(a2)))) {
            fail("goodness of fit", d);
        }
    }
    std::vector<double> finite;
    std::copy_if(sorted.begin(), sorted.end(), std::back_inserter(finite),
                 [](double x) { return std::isfinite(x); });
    {
        const DensityHistogram histogram = densityHistogram(finite, samples.size(), t);
        const auto bins = static_cast<int>(histogram.densities.size());
        const double width = (histogram.high - histogram.low) / bins;
        double share = 0;
        for (const double density : histogram.densities) {
            if (!(density >= 0 && std::isfinite(density))) {
                fail("histogram density", density);
            }
            share += density * width;
        }
        if (!(histogram.low < histogram.high) || bins < kFewestBins || bins > kMostBins ||
            share > 1 + 1e-9) {
            fail("histogram", share);
        }
        const int points = input.ConsumeIntegralInRange(2, 300);
        const double ceiling = positive(input);
        const auto curve = densityCurve(t, histogram.low, histogram.high, points, ceiling);
        for (const auto& [x, y] : curve) {
            if (!(x >= histogram.low && x <= histogram.high && y >= 0 && y <= ceiling)) {
                fail("density curve", x);
            }
        }
    }

    // The p-values on their own, at any count: within [0, 1], falling as the statistic grows.
    // Each p-value once: at n*D near 100 the exact method powers a matrix of order 199,
    // seconds under the sanitizers.
    const std::uint64_t n = input.ConsumeIntegralInRange<std::uint64_t>(1, 1000000);
    const double d1 = input.ConsumeProbability<double>();
    const double d2 = std::min(1.0, d1 + input.ConsumeProbability<double>() / 8);
    const double p1 = ksPValue(n, d1);
    if (!isProbability(p1) || ksPValue(n, d2) > p1 + 2e-5) {
        fail("ks p-value at a count", static_cast<double>(n));
    }
    const double a2 = std::fabs(moderate(input));
    if (!isProbability(andersonDarlingPValue(n, a2)) ||
        andersonDarlingPValue(n, a2 + 0.5) > andersonDarlingPValue(n, a2) + 1e-5) {
        fail("anderson-darling p-value at a count", a2);
    }
    // Kuiper's, Cramer-von Mises' and Watson's at a count, exact, from the table or by the
    // expansion: probabilities, falling as the statistic grows.
    const double s1 = input.ConsumeProbability<double>();
    const double s2 = s1 + input.ConsumeProbability<double>() / 4;
    for (const auto pValue : {kuiperPValue, cramerVonMisesPValue, watsonPValue}) {
        const double first = pValue(n, s1);
        const double second = pValue(n, s2);
        if (!isProbability(first) || !isProbability(second) || second > first + 1e-9) {
            std::fprintf(stderr, "statistics %.17g %.17g p %.17g %.17g\n", s1, s2, first, second);
            fail("kuiper, cramer-von mises or watson p-value at a count", static_cast<double>(n));
        }
    }
    const double r2 = input.ConsumeProbability<double>() * 2 - 1;
    if (!isProbability(serialCorrelationPValue(n, r2))) {
        fail("serial correlation p-value at a count", r2);
    }
    const TestOutcome tests[] = {{"Kolmogorov-Smirnov", p1},
                                 {"chi-square", input.ConsumeProbability<double>()},
                                 {"Anderson-Darling", input.ConsumeBool() ? NAN : 0.5}};
    if (verdict(n, input.ConsumeIntegralInRange<std::uint64_t>(0, n), tests).empty()) {
        fail("empty verdict", static_cast<double>(n));
    }

    const double statistic = std::fabs(moderate(input));
    const double degrees = static_cast<double>(input.ConsumeIntegralInRange(1, 200));
    if (!isProbability(chiSquareSf(statistic, degrees)) ||
        chiSquareSf(statistic + 1, degrees) > chiSquareSf(statistic, degrees)) {
        fail("chi-square tail", statistic);
    }
    return 0;
}
