// The engine's jump-ahead against stepping: valueAt(n) on arbitrary constants against n
// calls of next() on a fresh generator, and the modular jump against a loop of single
// steps. Constants come either as whole numbers, which reach the exact jump, or as raw
// doubles, which reach every refusal around it.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/modular.h"
#include "engine/randomvariate.h"

namespace {

using u64 = std::uint64_t;

constexpr std::int32_t kMaxSteps = 1 << 12;

void ignoreReport(const char*, const char*) {}

double constant(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return static_cast<double>(input.ConsumeIntegralInRange<std::int64_t>(-3, 1 << 12));
        case 1:
            return static_cast<double>(input.ConsumeIntegralInRange<u64>(0, u64{1} << 32));
        case 2:
            return static_cast<double>(input.ConsumeIntegralInRange<u64>(0, u64{1} << 54));
        default: {
            const u64 bits = input.ConsumeIntegral<u64>();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
    }
}

bool same(double x, double y) {
    return x == y || (std::isnan(x) && std::isnan(y));
}

[[noreturn]] void fail(const char* what, double zo, double m, double a, double c, long n) {
    std::fprintf(stderr, "%s: Zo %.17g M %.17g A %.17g C %.17g n %ld\n", what, zo, m, a, c, n);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    setReportHandler(ignoreReport);
    FuzzedDataProvider input(data, size);
    const double zo = constant(input);
    const double m = constant(input);
    const double a = constant(input);
    const double c = constant(input);
    const std::int32_t n = input.ConsumeIntegralInRange<std::int32_t>(-2, kMaxSteps);

    const RandomVariate generator(zo, m, a, c);
    RandomVariate stepped = generator;
    double z = zo;
    for (std::int32_t k = 0; k < n; ++k) {
        z = stepped.next();
    }
    if (n >= 0 && !same(generator.valueAt(n), z)) {
        fail("valueAt", zo, m, a, c, n);
    }
    if (!same(generator.valueAt(n), generator.valueAtByLoop(n))) {
        fail("valueAtByLoop", zo, m, a, c, n);
    }

    // The modular jump on 64-bit states, any modulus from 1.
    const u64 mod = input.ConsumeIntegralInRange<u64>(1, UINT64_MAX);
    const u64 ma = input.ConsumeIntegral<u64>();
    const u64 mc = input.ConsumeIntegral<u64>();
    const u64 x = input.ConsumeIntegral<u64>();
    u64 y = x % mod;
    for (std::int32_t k = 0; k < n; ++k) {
        y = static_cast<u64>((static_cast<unsigned __int128>(ma % mod) * y + mc % mod) % mod);
    }
    if (n >= 0 && jumpAhead(x, static_cast<u64>(n), mod, ma, mc) != y) {
        fail("jumpAhead", static_cast<double>(x), static_cast<double>(mod), static_cast<double>(ma),
             static_cast<double>(mc), n);
    }
    return 0;
}
