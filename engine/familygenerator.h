#pragma once

// A running generator of a family of engine/generatorfamily.h (MRG, combined, MWC) in exact
// integer arithmetic: its unit values, the exact top bits of each output, O(log n) jumps
// by matrix powers mod m, and its state per component.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/generatorfamily.h"
#include "engine/integerlcg.h"
#include "engine/modular.h"
#include "engine/wideint.h"

namespace pellucine {

class FamilyGenerator {
  public:
    // definition must be sound (definitionProblem() == ""); std::invalid_argument otherwise.
    explicit FamilyGenerator(const FamilyDefinition& definition);

    const FamilyDefinition& definition() const { return def; }

    // Every output is exactly z / denominator() for a whole z below it: x / m for an MRG,
    // z / (reduction + 1) for a difference, the sum's numerator over m_1 ... m_J for a sum
    // of unit values, x / b for an MWC.
    const WideInt& denominator() const { return scale.modulus(); }

    // Advances once; the output's unit value as the family's reference computes it.
    double nextUniform() {
        ++drawn;
        return unitOf(step());
    }
    // Advances once; floor(z 2^k / denominator) for k in [0, 64].
    std::uint64_t nextTopBits(int k) {
        ++drawn;
        return scale.topBitsOf(step(), k);
    }
    // Advances once; the unit value, and floor(z 2^k / denominator) in bits.
    double nextUniform(int k, std::uint64_t& bits) {
        ++drawn;
        const UInt128 z = step();
        bits = scale.topBitsOf(z, k);
        return unitOf(z);
    }
    void nextUniforms(double* out, std::size_t count);
    void nextTopBits(std::uint64_t* out, std::size_t count, int k);

    // Starts again at the seeds.
    void restart();
    // Advances n times in O(k^3 log n) per component.
    void skip(const WideInt& n);
    // The steps taken from the seeds, jumps included (mod 2^256).
    WideInt offset() const { return jumped + drawn; }

    // The state per component, oldest first (an MWC: its digits, then the carry).
    std::vector<std::vector<WideInt>> state() const;

    // "MRG32k3a (L'Ecuyer 1999), seeds 12345,12345,12345/12345,12345,12345".
    std::string describe() const;

  private:
    // One MRG component: its nonzero terms and its last k values, oldest first.
    struct LaneState {
        enum class Kind { Small, Word, Wide };  // m <= 2^32, 2^64, 2^128
        Kind kind = Kind::Small;
        WideInt m;
        UInt128 m128 = 0;  // m where below 2^128
        std::uint64_t m64 = 0;
        ModReducer reducer;
        std::vector<int> lags;          // i - 1 for each nonzero a_i
        std::vector<UInt128> factors;   // a_i mod m
        std::vector<UInt128> x;         // k values, oldest first
        std::vector<UInt128> seed;
    };

    UInt128 advance(LaneState& lane);
    UInt128 step();
    UInt128 stepMwc();
    double unitOf(UInt128 z) const;
    void skipLane(LaneState& lane, const WideInt& n);
    void skipMwc(const WideInt& n);

    FamilyDefinition def;
    std::vector<LaneState> lanes;
    bool narrowLanes = true;  // every modulus at most 2^64
    IntegerLcg scale;  // only its modulus, the denominator, for unit values and top bits
    // Difference: its modulus.
    UInt128 reduction = 0;
    std::vector<UInt128> unitSumWeights;  // UnitSum: denominator / m_j
    std::vector<double> unitSumModuli;
    double sumUnit = 0;  // UnitSum: the last output's unit value
    // Mwc: digits oldest first, the carry, the base and its shift where a power of 2.
    std::vector<UInt128> digits;
    UInt128 carry = 0;
    UInt128 base = 0;
    UInt128 multiplier = 0;
    int baseShift = -1;
    std::uint64_t drawn = 0;
    WideInt jumped = 0;
};

}  // namespace pellucine
