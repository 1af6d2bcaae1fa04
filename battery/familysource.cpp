#include "battery/familysource.h"

#include <memory>

namespace pellucine {

FamilySource::FamilySource(const FamilyGenerator& generator)
    : generator(generator), bits(uniformBitCount(generator.denominator(), 32)) {}

std::size_t FamilySource::fill(double* units, std::uint32_t* words, std::size_t count) {
    const int shift = 32 - bits;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t top = 0;
        units[i] = generator.nextUniform(bits, top);
        words[i] = static_cast<std::uint32_t>(top << shift);
    }
    return count;
}

std::unique_ptr<ValueSource> FamilySource::copy() const {
    return std::make_unique<FamilySource>(*this);
}

BatterySource familyBatterySource(const AnyGenerator& generator) {
    BatterySource source;
    source.label.description =
        generator.describe() + " (" + arithmeticName(generator.arithmetic()) + " arithmetic)";
    source.label.generator = generator;
    source.values = std::make_unique<FamilySource>(*generator.family());
    return source;
}

}  // namespace pellucine
