#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/integerlcg.h"
#include "engine/wideint.h"

namespace pellucine {

// Where the battery's values come from. Each value has its unit value U in [0, 1) and a
// 32-bit word whose top wordBits() bits are bits the source really has (the rest are zero).
class ValueSource {
  public:
    virtual ~ValueSource() = default;
    // Exact bits at the top of each word, 1 to 32.
    virtual int wordBits() const = 0;
    // The cycle of the stream where it is known: no window of this many values repeats.
    virtual std::optional<UInt128> period() const { return std::nullopt; }
    // The next values, up to count; fewer only where the input ends.
    virtual std::size_t fill(double* units, std::uint32_t* words, std::size_t count) = 0;
    // Why the values ended short of what a fill asked, where it was no plain end of the input
    // (a failed read, a value outside [0, 1)); empty otherwise.
    virtual std::string problem() const { return {}; }
    // A copy at the same place in the stream that fills on its own, for another thread;
    // nullptr where the values cannot be had twice (a file, a callable).
    virtual std::unique_ptr<ValueSource> copy() const { return nullptr; }
    // Passes over the next count values, as fill would have read them; only where copy
    // gives a copy.
    virtual void skip(std::uint64_t) {}
};

// Total variation distance from uniform of floor(Z 2^k / M) for Z uniform on 0 .. M-1.
double topBitsBias(const WideInt& m, int k);

// Tolerance on that distance below which k top bits count as uniform.
inline constexpr double kUniformBitsTolerance = 1e-3;

// The largest k (at most maxBits) with 2^k <= M, so that every k-bit value occurs, and a bias
// within kUniformBitsTolerance: 30 for 2^31 - 1, 29 for 3 * 2^29. At least 1 for M >= 2, 0
// for M = 1.
int uniformBitCount(const WideInt& m, int maxBits = 64);

// Whether every k-bit value occurs (2^k <= M) and the bias is within kUniformBitsTolerance;
// uniformBitCount's count fails this only where no count passes: M 1 and odd M below 500.
bool topBitsUniform(const WideInt& m, int k);

// The integer generator's values: U = unitOf(Z), the word the top bits floor(Z 2^k / M)
// exact with k = uniformBitCount(M, 32).
class GeneratorSource : public ValueSource {
  public:
    // cycle is the seed's cycle length where known.
    GeneratorSource(const IntegerLcg& generator, std::optional<UInt128> cycle);
    int wordBits() const override { return bits; }
    std::optional<UInt128> period() const override { return cycle; }
    std::size_t fill(double* units, std::uint32_t* words, std::size_t count) override;
    std::unique_ptr<ValueSource> copy() const override;
    void skip(std::uint64_t count) override { lcg.skip(count); }

  private:
    // The values of M = 2^powerBits, 1 to 64: the states in words, U and the words from them
    // by shifts and one rounding.
    void fillPowerOfTwo(double* units, std::uint32_t* words, std::size_t count);

    IntegerLcg lcg;
    std::optional<UInt128> cycle;
    int bits;
    int powerBits = 0;  // log2 M where M is a power of two up to 2^64, else 0
    std::vector<UInt128> states;
    std::vector<std::uint64_t> words64;
};

// Values from memory, for tests: words are the top bits of U at the given resolution.
class UnitSource : public ValueSource {
  public:
    UnitSource(std::vector<double> units, int bits) : values(std::move(units)), bits(bits) {}
    int wordBits() const override { return bits; }
    std::size_t fill(double* units, std::uint32_t* words, std::size_t count) override;

  private:
    std::vector<double> values;
    int bits;
    std::size_t next = 0;
};

// The word of a unit value u in [0, 1) at a resolution of bits (1 to 32): floor(u 2^bits),
// moved to the top.
std::uint32_t wordOfUnit(double u, int bits);

}  // namespace pellucine
