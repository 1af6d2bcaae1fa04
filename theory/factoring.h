#pragma once

#include <vector>

#include "engine/wideint.h"

namespace pellucine {

// Factoring and primality of whole numbers, in memory: no file is written and the current
// directory is never used, so the theory runs on several threads at once and in a directory
// that cannot be written or no longer exists. A word is split by FLINT's n_factor; a wider
// number by PARI's factorint (rho, elliptic curves and an in-memory quadratic sieve: 15 to
// 30 ms for the hardest numbers of 128 bits), whose primes are then proven by FLINT and
// whose product is checked. The odd parts of the common moduli, and of p - 1 for their
// primes, come from a table, so that analysing those generators opens neither library.

struct WidePrimePower {
    WideInt prime;
    int exponent = 0;
};

// The prime factors of n in ascending order, for n at most 2^128; empty for 0 and 1. Throws
// std::invalid_argument above 2^128, std::bad_alloc when memory runs out and
// std::runtime_error if the factors could not be found and proven.
std::vector<WidePrimePower> factorWide(const WideInt& n);

// factorWide without its table of the odd numbers that the common moduli bring: always
// computed by the libraries. For checking the table.
std::vector<WidePrimePower> factorComputed(const WideInt& n);

// The numbers whose factors factorWide takes from its table.
std::vector<WideInt> tabulatedFactored();

// Whether n is prime (proven, not probable).
bool isPrimeWide(const WideInt& n);

// A modulus with its factors and those of p - 1 for each of its primes p: what every
// order and cycle mod M is worked out from, factored once.
struct FactoredModulus {
    WideInt m;
    std::vector<WidePrimePower> factors;
    std::vector<std::vector<WidePrimePower>> belowPrimes;  // of p - 1, by factor

    // m in [1, 2^128].
    static FactoredModulus of(const WideInt& m);
};

}  // namespace pellucine
