#include "engine/anygenerator.h"

#include <charconv>
#include <cmath>

namespace pellucine {

namespace {

std::string dialogText(double value) {
    char text[32];
    const bool plain = value == std::trunc(value) && std::fabs(value) < 1e15;
    const std::to_chars_result result =
        plain ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
              : std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

const char* arithmeticName(Arithmetic arithmetic) {
    return arithmetic == Arithmetic::Integer ? "integer" : "dialog";
}

bool dialogRunsSame(const WideInt& m, const WideInt& a, const WideInt& c, const WideInt& zo) {
    const WideInt exact = WideInt(1) << 53;
    if (m == 0 || m > exact || c > exact) {
        return false;
    }
    if (a == 0) {
        return true;
    }
    // Below 2^53 each, so the products stay far inside 256 bits.
    return a <= exact && zo <= exact && a * (m - 1) + c <= exact && a * zo + c <= exact;
}

AnyGenerator::AnyGenerator() : held(IntegerLcg(2147483647, 48271, 0, 1)) {}

void AnyGenerator::restart() {
    if (IntegerLcg* lcg = integer()) {
        lcg->restart();
    } else if (FamilyGenerator* generator = family()) {
        generator->restart();
    } else {
        dialog()->restart();
    }
}

bool AnyGenerator::skip(std::uint64_t n) {
    if (IntegerLcg* lcg = integer()) {
        lcg->skip(n);
        return true;
    }
    if (FamilyGenerator* generator = family()) {
        generator->skip(WideInt(n));
        return true;
    }
    return dialog()->skipAhead(n);
}

std::string AnyGenerator::describe() const {
    if (const IntegerLcg* lcg = integer()) {
        return "Zo " + toDecimal(lcg->seed()) + ", M " + toDecimal(lcg->modulus()) + ", A " +
               toDecimal(lcg->multiplier()) + ", C " + toDecimal(lcg->increment());
    }
    if (const FamilyGenerator* generator = family()) {
        return generator->describe();
    }
    const std::array<double, 4>& k = dialogConstants;
    return "Zo " + dialogText(k[0]) + ", M " + dialogText(k[1]) + ", A " + dialogText(k[2]) +
           ", C " + dialogText(k[3]);
}

}  // namespace pellucine
