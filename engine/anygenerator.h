#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "engine/familygenerator.h"
#include "engine/integerlcg.h"
#include "engine/randomvariate.h"

namespace pellucine {

// Which arithmetic a generator advances in: exact integers (the LCG and the families of
// engine/familygenerator.h), or the dialog's doubles.
enum class Arithmetic { Integer, Dialog };

// "integer" or "dialog".
const char* arithmeticName(Arithmetic arithmetic);

// Whether the dialog's double arithmetic runs exactly the integer generator of these
// constants (as given, before any reduction mod m) from zo: every sum A*Z + C it forms is
// then at most 2^53, so none rounds.
bool dialogRunsSame(const WideInt& m, const WideInt& a, const WideInt& c, const WideInt& zo);

// The generator a command draws from, in either arithmetic: both hand out unit values in
// the same way, so the draws of engine/draws.h serve both.
class AnyGenerator {
  public:
    // The integer generator M 2^31 - 1, A 48271, C 0, Zo 1.
    AnyGenerator();
    explicit AnyGenerator(const IntegerLcg& generator) : held(generator) {}
    explicit AnyGenerator(const FamilyGenerator& generator) : held(generator) {}
    // The dialog's generator of these constants, at its seed.
    AnyGenerator(double Zo, double M, double A, double C)
        : held(RandomVariate(Zo, M, A, C)), dialogConstants{Zo, M, A, C} {}

    Arithmetic arithmetic() const {
        return std::holds_alternative<RandomVariate>(held) ? Arithmetic::Dialog : Arithmetic::Integer;
    }
    // The held generator of that arithmetic, or nullptr.
    IntegerLcg* integer() { return std::get_if<IntegerLcg>(&held); }
    const IntegerLcg* integer() const { return std::get_if<IntegerLcg>(&held); }
    RandomVariate* dialog() { return std::get_if<RandomVariate>(&held); }
    const RandomVariate* dialog() const { return std::get_if<RandomVariate>(&held); }
    FamilyGenerator* family() { return std::get_if<FamilyGenerator>(&held); }
    const FamilyGenerator* family() const { return std::get_if<FamilyGenerator>(&held); }

    // The next unit value in [0, 1) (the dialog's may stray outside for constants that
    // give negative states).
    double nextUniform() {
        if (IntegerLcg* lcg = integer()) {
            return lcg->nextUniform();
        }
        if (FamilyGenerator* generator = family()) {
            return generator->nextUniform();
        }
        return std::get<RandomVariate>(held).nextUniform();
    }
    // Zo, M, A and C of the dialog's generator, as given (zeros for the integer ones).
    const std::array<double, 4>& dialogValues() const { return dialogConstants; }

    // Starts the stream again at the seed.
    void restart();
    // Advances n times in O(log n) where the arithmetic allows it (always for the integer
    // generators, in the dialog's exact domain for the other); returns false and changes
    // nothing elsewhere.
    bool skip(std::uint64_t n);

    // "Zo 1, M 2147483647, A 48271, C 0": the integer constants reduced mod M and in
    // full, the dialog's doubles whole below 1e15 in plain digits, else in shortest form; a
    // family's as FamilyGenerator::describe gives it.
    std::string describe() const;

  private:
    std::variant<IntegerLcg, RandomVariate, FamilyGenerator> held;
    std::array<double, 4> dialogConstants{};
};

}  // namespace pellucine
