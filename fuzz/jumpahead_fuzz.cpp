// The engine's fast paths against its definition on arbitrary constants: next() (integer
// arithmetic in the exact domain) against nextByDefinition() (double arithmetic) step by
// step, also when a constant changes mid-stream; valueAt(n) and skipAhead(n) against n
// steps; the modular jump and the reciprocal reduction against plain 128-bit arithmetic.
// Constants come either as whole numbers, which reach the exact domain and its edges, or
// as raw doubles, which reach every refusal around it.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/modular.h"
#include "engine/randomvariate.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr std::int32_t kMaxSteps = 1 << 12;

void ignoreReport(const char*, const char*) {}

double constant(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0:
            return static_cast<double>(input.ConsumeIntegralInRange<std::int64_t>(-3, 1 << 12));
        case 1:
            return static_cast<double>(input.ConsumeIntegralInRange<u64>(0, u64{1} << 32));
        case 2:
            return static_cast<double>(input.ConsumeIntegralInRange<u64>(0, u64{1} << 54));
        case 3:
            // Around 2^53 and 2^63, where the exact domain ends.
            return std::ldexp(1.0, input.ConsumeBool() ? 53 : 63) +
                   static_cast<double>(input.ConsumeIntegralInRange<std::int64_t>(-4, 4)) *
                       (input.ConsumeBool() ? 1.0 : 1024.0);
        default: {
            const u64 bits = input.ConsumeIntegral<u64>();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
    }
}

bool same(double x, double y) {
    return std::memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y));
}

[[noreturn]] void fail(const char* what, const RandomVariate& g, double extra) {
    std::fprintf(stderr, "%s: Zo %.17g A %.17g C %.17g state %.17g (%.17g)\n", what, g.getZo(),
                 g.getA(), g.getC(), g.state(), extra);
    std::abort();
}

// Sets one constant of both generators, or restarts both at a new seed.
void change(FuzzedDataProvider& input, RandomVariate& fast, RandomVariate& slow) {
    const double value = constant(input);
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            fast.setM(value);
            slow.setM(value);
            break;
        case 1:
            fast.setA(value);
            slow.setA(value);
            break;
        case 2:
            fast.setC(value);
            slow.setC(value);
            break;
        default:
            fast.setZo(value);
            slow.setZo(value);
            fast.restart();
            slow.restart();
            break;
    }
}

void checkModular(FuzzedDataProvider& input, std::int32_t n) {
    const u64 m = input.ConsumeIntegralInRange<u64>(1, UINT64_MAX);
    const u64 a = input.ConsumeIntegral<u64>();
    const u64 c = input.ConsumeIntegral<u64>();
    const u64 x = input.ConsumeIntegral<u64>();
    const ModReducer reducer(m);
    if (reducer.reduce(x) != x % m || reducer.reduce(UINT64_MAX - x) != (UINT64_MAX - x) % m) {
        std::fprintf(stderr, "reduce: %llu mod %llu\n", static_cast<unsigned long long>(x),
                     static_cast<unsigned long long>(m));
        std::abort();
    }
    u64 y = x % m;
    for (std::int32_t k = 0; k < n; ++k) {
        y = static_cast<u64>((static_cast<u128>(a % m) * y + c % m) % m);
    }
    if (n >= 0 && jumpAhead(x, static_cast<u64>(n), m, a, c) != y) {
        std::fprintf(stderr, "jumpAhead: x %llu m %llu a %llu c %llu n %d\n",
                     static_cast<unsigned long long>(x), static_cast<unsigned long long>(m),
                     static_cast<unsigned long long>(a), static_cast<unsigned long long>(c), n);
        std::abort();
    }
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
    const std::int32_t changeAt = input.ConsumeIntegralInRange<std::int32_t>(-1, kMaxSteps);

    const RandomVariate generator(zo, m, a, c);
    RandomVariate fast = generator;
    RandomVariate slow = generator;
    for (std::int32_t k = 0; k < n; ++k) {
        if (!same(fast.next(), slow.nextByDefinition()) ||
            fast.exactDomain() != slow.exactDomain()) {
            fail("next against its definition", slow, k);
        }
    }
    if (n >= 0 && !same(generator.valueAt(n), slow.state())) {
        fail("valueAt", generator, n);
    }
    if (!same(generator.valueAt(n), generator.valueAtByLoop(n))) {
        fail("valueAtByLoop", generator, n);
    }
    if (n >= 0) {
        RandomVariate skipped = generator;
        const bool jumped = skipped.skipAhead(static_cast<u64>(n));
        if (jumped != generator.exactDomain() || (jumped && !same(skipped.state(), slow.state()))) {
            fail("skipAhead", generator, n);
        }
    }

    // A constant changed mid-stream, then more steps.
    if (changeAt >= 0) {
        change(input, fast, slow);
        for (std::int32_t k = 0; k < changeAt; ++k) {
            if (!same(fast.next(), slow.nextByDefinition())) {
                fail("next after a change", slow, k);
            }
        }
    }

    checkModular(input, n);
    return 0;
}
