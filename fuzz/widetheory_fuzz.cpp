// The theory of every width against the word-sized theory (itself checked against brute
// force by the theory target) on moduli below 2^64, and the lattice of the seed's own cycle
// against the cycle's states: cycle, tail, full-period verdict, multiplicative figures and
// g, M' must agree, and every step of the cycle must be a step of the generator mod M'.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/integerlcg.h"
#include "theory/cycles.h"
#include "theory/multiplicative.h"
#include "theory/ownlattice.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;

[[noreturn]] void fail(const char* what, u64 m, u64 a, u64 c, u64 z) {
    std::fprintf(stderr, "%s: m %llu a %llu c %llu z %llu\n", what,
                 static_cast<unsigned long long>(m), static_cast<unsigned long long>(a),
                 static_cast<unsigned long long>(c), static_cast<unsigned long long>(z));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Small factors make tails and short cycles likely.
    const int shift = input.ConsumeIntegralInRange<int>(0, 40);
    const u64 m = std::max<u64>(1, input.ConsumeIntegralInRange<u64>(1, u64{1} << 22) << shift);
    const u64 a = input.ConsumeIntegral<u64>() % m;
    const u64 c = input.ConsumeBool() ? 0 : input.ConsumeIntegral<u64>() % m;
    const u64 z = input.ConsumeIntegral<u64>() % m;

    const FactoredModulus factored = FactoredModulus::of(m);
    const WideCycleFigures wide = exactCycle(factored, z, a, c);
    const CycleFigures word = exactCycle(z, m, a, c);
    if (wide.tail != word.tail || wide.length != word.length) {
        fail("cycle", m, a, c, z);
    }
    const WideFullPeriodVerdict wideVerdict = fullPeriodVerdict(factored, a, c);
    const FullPeriodVerdict wordVerdict = fullPeriodVerdict(m, a, c);
    if (wideVerdict.full() != wordVerdict.full() ||
        wideVerdict.sharedFactor != wordVerdict.sharedFactor ||
        wideVerdict.primesMissing.size() != wordVerdict.primesMissing.size()) {
        fail("full-period verdict", m, a, c, z);
    }
    if (m > 1) {
        const WideMultiplicativeFigures wideFigures = multiplicativeFigures(factored, a);
        const MultiplicativeFigures wordFigures = multiplicativeFigures(m, a);
        if (wideFigures.carmichael != wordFigures.carmichael ||
            wideFigures.totient != wordFigures.totient ||
            wideFigures.longestCycle != wordFigures.longestCycle ||
            wideFigures.order.has_value() != wordFigures.order.has_value() ||
            (wordFigures.order && *wideFigures.order != *wordFigures.order)) {
            fail("multiplicative figures", m, a, c, z);
        }
    }

    // Along the cycle every state is r + g*Y, and Y steps as the generator mod M'.
    IntegerLcg stream(m, a, c, z);
    stream.skip(wide.tail);
    const OwnLattice lattice = ownLattice(m, a, c, toWide(stream.state()));
    if (lattice.sharedFactor * lattice.modulus != m) {
        fail("g * M'", m, a, c, z);
    }
    for (int k = 0; k < 64; ++k) {
        const WideInt state = toWide(stream.state());
        const WideInt next = toWide(stream.next());
        if (state % lattice.sharedFactor != lattice.offset ||
            (next - lattice.offset) / lattice.sharedFactor !=
                (lattice.multiplier * (state / lattice.sharedFactor) + lattice.increment) %
                    lattice.modulus) {
            fail("own lattice step", m, a, c, z);
        }
    }
    return 0;
}
