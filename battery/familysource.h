#pragma once

// The battery's source of a generator family (engine/familygenerator.h): its unit values
// as its reference computes them, and the exact top bits of each output as the words.

#include <cstddef>
#include <cstdint>

#include "battery/source.h"
#include "battery/sources.h"
#include "engine/anygenerator.h"
#include "engine/familygenerator.h"

namespace pellucine {

// U the family's unit value; the word floor(z 2^k / D) for the output z / D with
// k = uniformBitCount(D, 32).
class FamilySource : public ValueSource {
  public:
    explicit FamilySource(const FamilyGenerator& generator);
    int wordBits() const override { return bits; }
    std::size_t fill(double* units, std::uint32_t* words, std::size_t count) override;
    std::unique_ptr<ValueSource> copy() const override;
    void skip(std::uint64_t count) override { generator.skip(WideInt(count)); }

  private:
    FamilyGenerator generator;
    int bits;
};

// The values of the family that generator holds, from its state, labelled with its
// description; the theory of its predictions is left empty.
BatterySource familyBatterySource(const AnyGenerator& generator);

}  // namespace pellucine
