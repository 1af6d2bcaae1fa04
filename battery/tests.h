#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "battery/statistics.h"

namespace pellucine {

// One classical test set up for a count of values: it reads them in order, block by block,
// and then gives its finding.
class BatteryTest {
  public:
    virtual ~BatteryTest() = default;
    // The next count values: unit values and words whose top wordBits bits are exact.
    virtual void consume(const double* units, const std::uint32_t* words, std::size_t count) = 0;
    // The finding over every value consumed; called once.
    virtual Finding finish() = 0;
    // The test's parameters for the report ("n 4096 points a test, 1024 tests, cells 2^40").
    virtual std::string setting() const = 0;
    // Points in one sample where the theory of failure counts them; 0 for the other tests.
    virtual std::uint64_t pointsPerTest() const { return 0; }
};

// Where the literature puts an LCG's first failure: points per test = constant * rho^power.
struct FailureRule {
    double constant = 0;
    double power = 0;
    const char* formula = "";  // "16 rho^(1/3)"
    const char* source = "";
};

// One entry of the battery.
struct TestKind {
    std::string_view name;
    std::string_view reads;  // which bits or which resolution of U the test reads
    // The test for a count of values and the source's exact bits per word (1 to 32).
    std::unique_ptr<BatteryTest> (*make)(std::uint64_t values, int wordBits);
    std::optional<FailureRule> rule;
};

// Every test of the battery, in the order of the report.
std::span<const TestKind> testKinds();

// The entry of that name; nullptr for none.
const TestKind* testKindNamed(std::string_view name);

// The linear complexity of a bit sequence (bits 0 or 1, at most 512), by Berlekamp-Massey.
std::size_t linearComplexityOf(const std::vector<int>& bits);

// The rank over GF(2) of up to 32 rows of 32 bits.
std::size_t binaryRank(std::span<const std::uint32_t> rows);

}  // namespace pellucine
