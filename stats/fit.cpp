/*
 * Fits a distribution to samples and reports how well it holds, or does so for several candidates
 * and ranks them. A request is first turned into a choice of held and free parameters; the samples
 * are then sorted, the free parameters estimated and checked, and the likelihood and test
 * statistics computed at the result. A parametric bootstrap may then replace the p-values and fill
 * in missing standard errors, and the verdict is reached after that. Stop requests are looked at
 * between the stages, so a report can come back partly filled.
 */
#include "stats/fit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <span>
#include <thread>
#include <vector>

#include "stats/estimate.h"
#include "stats/moments.h"
#include "stats/soundness.h"
#include "system/resources.h"
#include "system/workers.h"

namespace pellucine {

namespace {

// Applies when the request names no count and at least one parameter is estimated; with all of
// them held, the default is no bootstrap.
constexpr std::uint64_t kDefaultResamples = 1000;

// The chi-square rule: at least this many expected per bin, at most kMostRuleBins bins.
constexpr std::uint64_t kLeastExpected = 5;
constexpr std::uint64_t kMostRuleBins = 100;

// The threads worth starting on this machine now; the sort and the tests gain little beyond
// kMostTestThreads.
unsigned processors() {
    return static_cast<unsigned>(defaultWorkerThreads());
}
// Caps the sort, the likelihood and the tests when the request leaves the thread count at 0. The
// bootstrap is not capped, and a count given in the request overrides the cap.
constexpr unsigned kMostTestThreads = 8;

// Looks at the family's own parameters alone: parameterChoice leaves the slots past them empty,
// and those would otherwise pass for free ones.
bool estimates(const ParameterChoice& choice, DistributionKind kind) {
    for (int i = 0; i < parameterCount(kind); ++i) {
        if (!choice[static_cast<std::size_t>(i)]) {
            return true;
        }
    }
    return false;
}

// A count in the request wins even when it is 0, which turns the bootstrap off although parameters
// are estimated.
std::uint64_t resamplesOf(const FitRequest& request, bool estimating) {
    return request.resamples.value_or(estimating ? kDefaultResamples : 0);
}

// Puts the bootstrap's p-values, and the standard errors no formula gives, into report.
void applyBootstrap(const FitRequest& request, const ParameterChoice& choice,
                    const EdfStatistics& statistics, FitReport& report, const RunControl& control) {
    BootstrapRequest boot;
    boot.kind = request.kind;
    boot.choice = choice;
    boot.fitted = report.parameters;
    boot.count = report.sorted.size();
    boot.bins = report.bins;
    boot.observed = statistics;
    boot.resamples = report.resamplesAsked;
    boot.seed = request.seed;
    boot.threads = report.bootstrapThreads;
    report.bootstrap =
        parametricBootstrap(boot, control.done, [&control] { return control.stopRequested(); });
    const BootstrapResult& result = *report.bootstrap;
    // Failed resamples count as handled: of 1000 asked, 990 done and 10 failed is a complete run,
    // while 900 and 10 means that it was stopped.
    if (result.done + result.failed < boot.resamples) {
        report.stopped = true;
        report.notes.push_back(FitNote::BootstrapStopped);
    }
    if (result.failed > 0) {
        report.notes.push_back(FitNote::BootstrapFailed);
    }
    // These values go into report.tests by index, so the tests must already be there, in the order
    // of the statistics. The chi-square's p-value is replaced along with the others.
    const EdfStatistics p = result.pValues(statistics);
    for (std::size_t t = 0; t < kEdfTestCount; ++t) {
        // No resample reaches a sample the distribution cannot give.
        if (report.tests[t].method != "impossible") {
            report.tests[t].pValue = p[t];
            report.tests[t].method = "bootstrap";
        }
    }
    for (int i = 0; i < parameterCount(request.kind); ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Fills gaps only: a standard error from the information stays, and a bootstrap value that
        // is not finite is dropped, leaving the entry empty.
        if (!choice[k] && !report.standardErrors[k] && std::isfinite(result.standardErrors[k])) {
            report.standardErrors[k] = result.standardErrors[k];
            report.errorMethods[k] = "bootstrap";
        }
    }
}

// The sum of ln f over x, on up to threads threads; blocks summed in their order, so that
// the sum does not depend on the number of threads.
double logLikelihood(std::span<const double> x, const TargetDistribution& target,
                     unsigned threads) {
    constexpr std::size_t kBlock = 65536;
    // Rounds up, so 65537 values make two blocks, the second with one value. An empty sample makes
    // none, and the sum is then 0.
    const std::size_t blocks = (x.size() + kBlock - 1) / kBlock;
    std::vector<double> sums(blocks, 0);
    std::atomic<std::size_t> next{0};
    runOnThreads(
        static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(blocks, 1))),
        [&] {
            // The atomic counter hands each block to one thread, and each thread writes just the
            // sums of its own blocks, so no lock is needed.
            for (std::size_t b = next.fetch_add(1); b < blocks; b = next.fetch_add(1)) {
                double sum = 0;
                for (std::size_t i = b * kBlock; i < std::min(x.size(), (b + 1) * kBlock); ++i) {
                    // A value of zero density adds minus infinity. The AIC then becomes infinite,
                    // which keeps such a fit out of the ranked part in fitCandidates.
                    sum += std::log(target.pdf(x[i]));
                }
                sums[b] = sum;
            }
        });
    double total = 0;
    for (const double sum : sums) {
        total += sum;
    }
    return total;
}

}  // namespace

// A filled entry is held at the request's value, an empty one is to be estimated. The request's
// value may be a default that nobody gave; fitSamples reports those as assumed.
ParameterChoice parameterChoice(const FitRequest& request) {
    ParameterChoice choice;
    for (int i = 0; i < parameterCount(request.kind); ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Nobody gave a triangular's bounds for its mode to lie within: the range's do.
        const bool bound =
            isBoundParameter(request.kind, i) && !(request.kind == DistributionKind::Triangular &&
                                                   request.estimation == Estimation::Free);
        // A parameter is free when estimation is on, it was not given, and it is no bound unless
        // bounds are asked for too. Under Free, a lognormal with nothing given keeps its shift and
        // frees the other two.
        const bool free = request.estimation != Estimation::None && !request.given[k] &&
                          (!bound || request.estimation == Estimation::FreeAndBounds);
        if (!free) {
            choice[k] = request.parameters[k];
        }
    }
    return choice;
}

// A given number is returned unchanged and never marked rough. Otherwise 1000 values give min(100,
// 200) = 100 bins and 120 give 24, while 9 give 1, which is raised to 2 and marked rough. An empty
// sample also gets 2 bins, but without the mark.
int chiSquareBins(std::optional<int> given, std::uint64_t count, bool& rough) {
    rough = false;
    if (given) {
        return *given;
    }
    const std::uint64_t rule = std::min(kMostRuleBins, count / kLeastExpected);
    if (rule < 2) {
        rough = count > 0;
        return 2;
    }
    return static_cast<int>(rule);
}

// Counts in passes over the sample: one for each resample and two more, beside the sort and the
// goodness of fit that fitSamples also hands control.done. With 500 values and the default
// resamples this is 1002 * 500 = 501000.
std::int64_t fitWork(const FitRequest& request, std::uint64_t count) {
    const std::uint64_t resamples =
        resamplesOf(request, estimates(parameterChoice(request), request.kind));
    return static_cast<std::int64_t>((2 + resamples) * count);
}

// Takes the samples by value because it filters, moves and sorts them. A report that ends early,
// by a stop or a failure, lacks the later results, so callers must look at stopped and failure
// first.
FitReport fitSamples(const FitRequest& request, std::vector<double> samples,
                     const RunControl& control) {
    FitReport report;
    report.kind = request.kind;
    report.alpha = request.alpha;
    report.seed = request.seed;
    report.count = samples.size();
    RunningMoments moments;
    LagCorrelation lag;
    for (const double x : samples) {
        // Must run before the sort, since the serial correlation depends on the order in which the
        // values arrived.
        moments.add(x);
        lag.add(x);
        report.notNumbers += std::isnan(x) ? 1 : 0;
        report.infinite += std::isinf(x) ? 1 : 0;
    }
    // NaN compares false with everything, which breaks the ordering a sort relies on. From here on
    // report.count includes the NaNs and sorted.size() does not.
    std::erase_if(samples, [](double x) { return std::isnan(x); });
    report.sorted = std::move(samples);
    const std::vector<double>& sorted = report.sorted;
    const unsigned threads =
        request.threads != 0 ? request.threads : std::min(processors(), kMostTestThreads);
    report.bootstrapThreads = request.threads != 0 ? request.threads : processors();
    sortOnThreads(report.sorted, threads, control.done);
    if (control.stopRequested()) {
        report.stopped = true;
        return report;
    }

    const ParameterChoice choice = parameterChoice(request);
    const bool estimating = estimates(choice, request.kind);
    ParameterValues p = request.parameters;
    if (estimating) {
        std::string reason;
        const auto estimate = estimateParameters(request.kind, choice, sorted, reason);
        if (!estimate) {
            report.failure = "cannot estimate the parameters: " + reason;
            return report;
        }
        p = *estimate;
    }
    // Runs on given parameters as well as estimated ones, before any distribution is built from
    // them.
    report.failure = unsoundParameters(request.kind, p, request.largestTail);
    if (!report.failure.empty()) {
        return report;
    }
    if (estimating) {
        report.standardErrors =
            standardErrors(request.kind, choice, p, std::span<const double>(sorted));
        for (std::size_t i = 0; i < kMostParameters; ++i) {
            report.errorMethods[i] = report.standardErrors[i] ? "information" : nullptr;
            report.estimated[i] = static_cast<int>(i) < parameterCount(request.kind) && !choice[i];
        }
    }
    report.parameters = p;
    report.estimation = request.estimation;
    bool anyAssumed = false;
    for (std::size_t i = 0; i < kMostParameters; ++i) {
        // Neither given nor estimated means that the value came from the request's defaults.
        report.assumed[i] = static_cast<int>(i) < parameterCount(request.kind) &&
                            !request.given[i] && !report.estimated[i];
        anyAssumed = anyAssumed || report.assumed[i];
    }
    const TargetDistribution target = TargetDistribution::of(request.kind, p);
    report.logLikelihood = logLikelihood(sorted, target, threads);
    bool rough = false;
    report.bins = chiSquareBins(request.bins, sorted.size(), rough);
    if (rough) {
        report.notes.push_back(FitNote::RoughChiSquare);
    }
    const GoodnessOfFit fit = goodnessOfFit(sorted, target, report.bins, control.done, threads);
    if (control.stopRequested()) {
        report.stopped = true;
        return report;
    }
    report.outside = fit.outside;
    report.sample = {moments.mean(), moments.variance(), moments.skewness(),
                     moments.excessKurtosis()};
    report.expected = target.moments();
    const std::uint64_t n = sorted.size();
    int estimatedCount = 0;
    for (const bool e : report.estimated) {
        estimatedCount += e ? 1 : 0;
    }
    report.estimatedCount = estimatedCount;
    report.aic = 2 * estimatedCount - 2 * report.logLikelihood;
    // The BIC charges ln n for each estimated parameter where the AIC charges 2. With a
    // log-likelihood of -100, two parameters and 100 values, the AIC is 204 and the BIC about
    // 209.2.
    report.bic = estimatedCount * std::log(static_cast<double>(n)) - 2 * report.logLikelihood;
    // Each estimated parameter costs a degree of freedom: 100 bins and two parameters leave 97.
    // Two bins and two parameters would give -1, so 1 is the floor.
    report.degrees = std::max(1, report.bins - 1 - estimatedCount);
    const EdfStatistics statistics = edfStatistics(fit);
    const EdfPValues edf = edfPValues(fit, n);
    report.tests = {
        {"Kolmogorov-Smirnov", "ks", "D ", statistics[0], edf.ks.pValue,
         std::string(edf.ks.method)},
        {"chi-square", "chiSquare", "X2", statistics[1], chiSquareSf(statistics[1], report.degrees),
         "chi-square law"},
        {"Anderson-Darling", "andersonDarling", "A2", statistics[2], edf.andersonDarling.pValue,
         std::string(edf.andersonDarling.method)},
        {"Kuiper", "kuiper", "V ", statistics[3], edf.kuiper.pValue,
         std::string(edf.kuiper.method)},
        {"Cramer-von Mises", "cramerVonMises", "W2", statistics[4], edf.cramerVonMises.pValue,
         std::string(edf.cramerVonMises.method)},
        {"Watson", "watson", "U2", statistics[5], edf.watson.pValue,
         std::string(edf.watson.method)},
    };
    if (fit.outside > 0) {
        report.notes.push_back(FitNote::OutsideSupport);
    } else if (report.infinite > 0) {
        // Values past the range of a double say nothing about the distribution's shape.
        for (FitTest& test : report.tests) {
            test.statistic = std::numeric_limits<double>::quiet_NaN();
            test.pValue = test.statistic;
            test.method = "none";
        }
        report.notes.push_back(FitNote::Infinite);
    }
    report.resamplesAsked = resamplesOf(request, estimating);
    // An infinite value or an empty sample rules out the bootstrap. The p-values of an estimated
    // fit then stay those of the formulas, which the note records.
    if (report.resamplesAsked > 0 && n > 0 && report.infinite == 0) {
        applyBootstrap(request, choice, statistics, report, control);
    } else if (estimating) {
        report.notes.push_back(FitNote::ClassicalPValues);
    }
    report.serialCorrelation = lag.correlation();
    report.serialP = serialCorrelationPValue(report.count, report.serialCorrelation);
    std::vector<TestOutcome> outcomes;
    for (const FitTest& test : report.tests) {
        outcomes.push_back({test.name, test.pValue});
    }
    outcomes.push_back({"serial correlation", report.serialP});
    // Comes after the bootstrap so that the verdict rests on the final p-values, with the serial
    // correlation judged beside the fit tests.
    report.verdict = judge(report.count, report.notNumbers, outcomes, request.alpha);
    if (report.notNumbers > 0 && n > 0) {
        report.notes.push_back(FitNote::NotNumbers);
    }
    if (request.estimation != Estimation::None && !estimating) {
        report.notes.push_back(FitNote::NothingToEstimate);
    }
    if (anyAssumed) {
        report.notes.push_back(FitNote::DefaultsAssumed);
    }
    return report;
}

// Every candidate gets its own copy of the samples in their original order. After a stop, the
// ranking covers just the requests that were begun.
FitRanking fitCandidates(const std::vector<FitRequest>& requests,
                         const std::vector<double>& samples, const RunControl& control) {
    FitRanking ranking;
    for (const FitRequest& request : requests) {
        if (control.stopRequested()) {
            ranking.stopped = true;
            break;
        }
        ranking.candidates.push_back(fitSamples(request, samples, control));
        ranking.stopped = ranking.stopped || ranking.candidates.back().stopped;
    }
    std::vector<std::size_t> ranked;
    std::vector<std::size_t> unranked;
    for (std::size_t i = 0; i < ranking.candidates.size(); ++i) {
        const FitReport& r = ranking.candidates[i];
        // An empty test list marks a fit stopped before its statistics. Requiring a finite AIC
        // also keeps NaN out of the comparison below, which would break the sort.
        const bool ranks = r.failure.empty() && !r.tests.empty() && std::isfinite(r.aic);
        (ranks ? ranked : unranked).push_back(i);
    }
    // The stable sort leaves candidates of equal AIC in the order of their requests.
    std::stable_sort(ranked.begin(), ranked.end(), [&ranking](std::size_t a, std::size_t b) {
        return ranking.candidates[a].aic < ranking.candidates[b].aic;
    });
    // Holds indices, best first, with the unranked at the end in request order; candidates itself
    // is not rearranged.
    ranking.order = ranked;
    ranking.order.insert(ranking.order.end(), unranked.begin(), unranked.end());
    return ranking;
}

}  // namespace pellucine
