#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>

#include "engine/generatorfamily.h"
#include "engine/wideint.h"

namespace pellucine {

// The period of a multiple recursive generator x_n = (a_1*x_(n-1) + ... + a_k*x_(n-k)) mod m
// from its characteristic polynomial P(z) = z^k - a_1*z^(k-1) - ... - a_k: for a prime m every
// non-zero state has the period m^k - 1 exactly when P is primitive mod m, that is, P is
// irreducible and z has the order m^k - 1 mod P. The order is worked out from the primes of
// m - 1 and of (m^k - 1)/(m - 1), the latter split into the cyclotomic values Phi_d(m) first.

// Numbers beyond 256 bits: m^k - 1 reaches 4096 bits at k = 32.
using BigInt = boost::multiprecision::cpp_int;

constexpr int kMrgOrderMost = 32;

// Coefficients as the published generators write them, with a sign: -m < a_i < m.
struct MrgCoefficients {
    WideInt m;
    std::vector<SignedWide> a;  // a_1 .. a_k
};

enum class PeriodVerdict {
    Maximal,       // proven: every non-zero state has the period m^k - 1
    NotMaximal,    // proven: no state reaches m^k - 1
    Undetermined,  // a factor of m^k - 1 was not found or not proven prime within the bound
    NotPrime,      // m is not prime: the polynomial's theory does not apply
};

// Which condition decides the verdict.
enum class PeriodCondition {
    Holds,  // irreducible and z of the full order
    ModulusNotPrime,
    LastZero,        // a_k = 0 mod m: the recurrence has a lower order
    Reducible,       // P factors mod m
    ConstantOrder,   // (-1)^(k+1)*a_k is not a primitive root mod m (a prime of m - 1)
    QuotientOrder,   // z^((m^k-1)/q) = 1 mod P for a prime q of (m^k - 1)/(m - 1)
    FactorsUnknown,  // the bound was reached before every prime of m^k - 1 was known
};

struct MrgPeriod {
    PeriodVerdict verdict = PeriodVerdict::Undetermined;
    PeriodCondition condition = PeriodCondition::FactorsUnknown;
    int order = 0;                   // k
    BigInt maximal;                  // m^k - 1
    std::optional<BigInt> period;    // of every non-zero state: P irreducible and the order known
    std::optional<BigInt> witness;   // the prime q that shortens the order
    std::optional<BigInt> cofactor;  // Undetermined: the part of m^k - 1 not split into primes
    std::string text;                // the verdict in words
};

// How far the factoring of m^k - 1 may go: prime factors up to about smoothBits bits are
// sought in each cyclotomic part beyond 128 bits, and a cofactor up to proofBits bits is
// proven prime. Parts up to 128 bits are always split completely.
struct PeriodBound {
    int smoothBits = 40;
    int proofBits = 1024;
};

// The verdict for m in [2, 2^128], k in 1 .. 32 and -m < a_i < m; std::invalid_argument
// outside that range. Safe on several threads at once.
MrgPeriod mrgPeriod(const MrgCoefficients& generator, const PeriodBound& bound = {});

// The primes of m^k - 1 (and whether m is prime), found once for the many polynomials of
// one modulus and order that a search tries. Cheap to copy and shared between threads.
class PeriodFactors {
  public:
    PeriodFactors(const WideInt& m, int k, const PeriodBound& bound = {});
    struct Data;
    std::shared_ptr<const Data> data;  // never null
};

// The same verdict from factors of the generator's m and k (std::invalid_argument for others).
MrgPeriod mrgPeriod(const MrgCoefficients& generator, const PeriodFactors& factors);

// The verdict alone, cheaper where P is not primitive: a candidate whose constant term
// (-1)^(k+1)*a_k is no primitive root mod m, the norm of a generator of the field, fails
// before any polynomial arithmetic.
PeriodVerdict mrgPrimitivity(const MrgCoefficients& generator, const PeriodFactors& factors);

// The least common multiple of the periods, the period of a combination of components whose
// states are all non-zero; nullopt when any of them is unknown.
std::optional<BigInt> combinedPeriod(const std::vector<MrgPeriod>& components);

// Decimal digits of x.
std::string bigDecimal(const BigInt& x);

}  // namespace pellucine
