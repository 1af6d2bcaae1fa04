#include "theory/ownlattice.h"

#include <boost/multiprecision/integer.hpp>

namespace pellucine {

OwnLattice ownLattice(const WideInt& m, const WideInt& a, const WideInt& c, const WideInt& z) {
    OwnLattice lattice;
    // (A - 1)*Z + C mod M, kept non-negative for A = 0: the step from Z to its successor.
    const WideInt step = ((a * z + c) % m + m - z) % m;
    lattice.sharedFactor = boost::multiprecision::gcd(m, step);
    const WideInt& g = lattice.sharedFactor;
    lattice.modulus = m / g;
    lattice.multiplier = a % lattice.modulus;
    lattice.offset = z % g;
    const WideInt& r = lattice.offset;
    // (A - 1)*r + C = 0 mod g, so its residue mod M divides by g.
    const WideInt residue = ((a * r + c) % m + m - r) % m;
    lattice.increment = residue / g % lattice.modulus;
    return lattice;
}

}  // namespace pellucine
