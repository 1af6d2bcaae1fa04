// An analysis, a fit and a battery run through the installed library: prints one line each
// and ends with 0 when every answer is the known one.
#include <pellucine.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

int main() {
    const IntegerLcg minimal(2147483647, 48271, 0, 1);
    const Analysis analysis = analyzeGenerator(AnyGenerator(minimal), 8, std::nullopt);
    const ExactAnalysis* exact = analysis.exact();
    const bool fullCycle = exact && exact->verdict && exact->verdict->cycle == 2147483646;
    std::printf("analysis: cycle %s\n", fullCycle ? "2147483646" : "wrong");

    IntegerLcg generator = minimal;
    std::vector<double> samples(10000);
    for (double& u : samples) {
        u = generator.nextUniform();
    }
    std::sort(samples.begin(), samples.end());
    const GoodnessOfFit fit = goodnessOfFit(samples, TargetDistribution::uniform(0, 1), 20);
    const double p = ksPValue(samples.size(), fit.ksStatistic);
    const bool consistent = p > 0.01;
    std::printf("fit: KS p %.4f\n", p);

    GeneratorSource source(minimal, UInt128(2147483646));
    BatteryOptions options;
    options.maxValues = std::uint64_t{1} << 16;
    const BatteryReport battery = runBattery(source, options);
    bool anyFailure = false;
    for (const TestReport& test : battery.tests) {
        anyFailure = anyFailure || test.firstFailure.has_value();
    }
    std::printf("battery: %zu tests on %llu values, %s\n", battery.tests.size(),
                static_cast<unsigned long long>(battery.valuesRead),
                anyFailure ? "a failure" : "no failure");
    std::printf("version %s\n", pellucineVersion());
    return fullCycle && consistent && !battery.tests.empty() && !anyFailure ? 0 : 1;
}
