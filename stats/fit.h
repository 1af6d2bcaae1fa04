#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stats/bootstrap.h"
#include "stats/distribution.h"
#include "stats/goodness.h"
#include "system/control.h"

namespace pellucine {

// A whole fit of samples to a distribution in one call: the estimates of the free
// parameters, the six goodness-of-fit tests and the serial correlation with their p-values,
// the parametric bootstrap and the verdict. The documents of a fit are in report/fitreport.h.

// Which of the parameters not given are estimated from the samples.
enum class Estimation {
    None,
    Free,           // the means, spreads, scales, shapes and modes; bounds keep their values
    FreeAndBounds,  // and the bounds and locations too
};

struct FitRequest {
    DistributionKind kind = DistributionKind::Uniform;
    ParameterValues parameters{};  // as TargetDistribution::of orders them: given or defaults
    std::array<bool, kMostParameters> given{};
    Estimation estimation = Estimation::None;
    std::optional<int> bins;  // chi-square's, 2 or more; none: n/5, at most 100
    double alpha = kRejectionLevel;
    std::optional<std::uint64_t> resamples;  // none: 1000 with estimation, else 0
    std::uint64_t seed = 1;                  // the resamples'
    unsigned threads = 0;  // 0: defaultWorkerThreads() (the sort and the tests at most 8)
    // -ln U of the smallest unit value of the generator the samples came from (see
    // largestTail in run/samplingsetup.h): estimates whose draws could overflow are refused.
    double largestTail = 0;
};

// One test's line: its name, statistic, p-value and how the p-value was found.
struct FitTest {
    const char* name;  // as the verdict names it
    const char* key;   // in the JSON
    const char* symbol;
    double statistic = 0;
    double pValue = 0;
    std::string method;
};

// What a report says beside its figures, each told by the figures of FitReport.
enum class FitNote {
    RoughChiSquare,     // too few samples for 2 bins of 5 expected
    OutsideSupport,     // outside samples, which no sample of the distribution can be
    Infinite,           // infinite samples: the tests have no value
    BootstrapStopped,   // the resamples done are fewer than asked
    BootstrapFailed,    // resamples that could not be refitted
    ClassicalPValues,   // estimated without a bootstrap
    NotNumbers,         // NaN samples took no part
    DefaultsAssumed,    // parameters neither given nor estimated: FitReport::assumed
    NothingToEstimate,  // estimation asked, but every parameter it fits was given or is a bound
};

struct FitReport {
    std::string failure;  // why there is no fit ("" when there is): estimates not found or unsound
    DistributionKind kind = DistributionKind::Uniform;
    ParameterValues parameters{};  // given or estimated
    std::array<bool, kMostParameters> estimated{};
    std::array<bool, kMostParameters>
        assumed{};  // took their defaults, neither given nor estimated
    Estimation estimation = Estimation::None;
    std::array<std::optional<double>, kMostParameters> standardErrors;
    std::array<const char*, kMostParameters> errorMethods{};  // "information" or "bootstrap"
    std::uint64_t count = 0;                                  // every sample, NaN ones too
    std::uint64_t notNumbers = 0;
    std::uint64_t infinite = 0;
    std::uint64_t outside = 0;
    Moments sample;
    Moments expected;
    std::vector<FitTest> tests;  // the EdfTest order
    int bins = 0;
    int degrees = 0;
    double serialCorrelation = 0;
    double serialP = 0;
    std::optional<BootstrapResult> bootstrap;
    std::uint64_t resamplesAsked = 0;
    std::uint64_t seed = 0;
    unsigned bootstrapThreads = 0;
    double alpha = kRejectionLevel;
    Verdict verdict;
    std::vector<FitNote> notes;  // in the order the report says them
    bool stopped = false;        // ended early by RunControl::stop
    std::vector<double> sorted;  // the samples but NaN, increasing, for the pictures
    // The sum of ln f over the samples but NaN (-inf where one has density 0, or is infinite),
    // the estimated parameters' number, and Akaike's and the Bayesian criteria from them.
    double logLikelihood = 0;
    int estimatedCount = 0;
    double aic = 0;
    double bic = 0;
};

// The fit of samples, in the order they came (NaN ones counted, not tested). Progress grows
// to fitWork(request, samples.size()). Stop, asked after the sort, after the tests and
// between resamples, ends the call early, marked stopped: before the bootstrap with no tests
// and no verdict, during it with p-values that rest on the resamples done. failure tells
// estimates that cannot be found or parameters that cannot give a sound run.
FitReport fitSamples(const FitRequest& request, std::vector<double> samples,
                     const RunControl& control);

// The progress a fit of count samples reaches at most: the sort, the tests, the resamples.
std::int64_t fitWork(const FitRequest& request, std::uint64_t count);

// The parameters in the kind's order: given, or none where the request estimates them. A
// triangular's bounds not given are estimated with its mode, from the samples' range.
ParameterChoice parameterChoice(const FitRequest& request);

// Fits of the same samples to several distributions, compared by AIC.
struct FitRanking {
    std::vector<FitReport> candidates;  // in the order of the requests
    // Indices into candidates by increasing AIC; those without a fit or a finite AIC last,
    // in their order.
    std::vector<std::size_t> order;
    bool stopped = false;  // ended early by RunControl::stop; later candidates were not fitted
};

// Each request's fit of the samples (as fitSamples makes them), one after the other, and
// their ranking. Progress grows to the sum of fitWork over the requests.
FitRanking fitCandidates(const std::vector<FitRequest>& requests,
                         const std::vector<double>& samples, const RunControl& control);

// The chi-square bins for count samples: given, or n/5 up to 100 and at least 2 (rough is
// set where 2 bins cannot expect 5 samples each).
int chiSquareBins(std::optional<int> given, std::uint64_t count, bool& rough);

}  // namespace pellucine
