// An analysis, a fit and a battery run through the installed library, each one call, with
// the documents the tool prints; ends with 0 when every answer is the known one.
#include <pellucine.h>

#include <cstdio>
#include <vector>

int main() {
    using namespace pellucine;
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
    FitRequest fit;
    fit.kind = DistributionKind::Uniform;
    fit.parameters = {0, 1, 0};
    fit.given = {true, true, false};
    const FitReport fitted = fitSamples(fit, samples, RunControl{});
    const bool consistent = fitted.failure.empty() && fitted.verdict.grade == "consistent";
    std::printf("fit: %s, %zu tests, JSON of %zu fields\n",
                consistent ? "consistent" : "not consistent", fitted.tests.size(),
                fitJson(fitted, FitOrigin{}).size());

    BatterySource source = generatorBatterySource(AnyGenerator(minimal));
    BatteryRequest battery;
    battery.maxValues = std::uint64_t{1} << 16;
    const BatteryRun run = runBattery(battery, source, RunControl{});
    std::printf("battery: %zu tests on %llu values, %s\n", run.report.tests.size(),
                static_cast<unsigned long long>(run.report.valuesRead),
                run.anyFailed() ? "a failure" : "no failure");
    endTheoryThread();
    std::printf("version %s\n", pellucineVersion());
    return fullCycle && consistent && !run.report.tests.empty() && !run.anyFailed() ? 0 : 1;
}
