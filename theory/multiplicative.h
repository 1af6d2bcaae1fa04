#pragma once

#include <cstdint>
#include <optional>

#include "engine/wideint.h"
#include "theory/factoring.h"

namespace pellucine {

// Z -> A*Z mod M, the generator without an increment. Its streams never reach every state
// (0 is a fixed point); the best they can do is the largest order of any unit mod M.

// Carmichael's function lambda(m): the largest multiplicative order of any unit mod m, m >= 1.
std::uint64_t carmichael(std::uint64_t m);

// Euler's totient phi(m): the units mod m, m >= 1.
std::uint64_t totient(std::uint64_t m);

// The least k >= 1 with a^k = 1 mod m, for a coprime to m (m >= 1).
std::uint64_t multiplicativeOrder(std::uint64_t a, std::uint64_t m);

struct MultiplicativeFigures {
    std::uint64_t carmichael = 1;        // lambda(M), the best period
    std::uint64_t totient = 1;           // phi(M)
    std::optional<std::uint64_t> order;  // of A mod M, when A is a unit
    std::uint64_t longestCycle = 1;      // the longest cycle over all seeds
    bool reachesBest = false;            // some seed's cycle is lambda(M): longestCycle is
    bool primitiveRoot = false;          // A's powers are every unit mod M
    int twoExponent = 0;                 // e when M = 2^e, else 0
};

// The figures for m >= 1 and a (taken mod m). The stream from a seed z falls onto a cycle of
// the order of A mod the part of M/gcd(z, M) prime to A; seeds coprime to M give A's order
// where A has one. A seed sharing a factor with M may still reach lambda(M) (the part it
// drops may not be needed for the longest order), and so may an A sharing one.
MultiplicativeFigures multiplicativeFigures(std::uint64_t m, std::uint64_t a);

// The same figures for every modulus up to 2^128, from its factors; a taken mod M.
struct WideMultiplicativeFigures {
    WideInt carmichael = 1;
    WideInt totient = 1;
    std::optional<WideInt> order;
    WideInt longestCycle = 1;
    bool reachesBest = false;  // longestCycle is lambda(M)
    bool primitiveRoot = false;
    int twoExponent = 0;
};
WideMultiplicativeFigures multiplicativeFigures(const FactoredModulus& m, const WideInt& a);

// The least k >= 1 with a^k = 1 mod n, for n a product of prime powers of m (each prime of
// n with its exponent in m) and a coprime to n.
WideInt multiplicativeOrder(const WideInt& a, const FactoredModulus& m,
                            const std::vector<bool>& primesOfN);

}  // namespace pellucine
