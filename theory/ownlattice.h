#pragma once

#include "engine/wideint.h"

namespace pellucine {

// The lattice the points of a seed's cycle lie on. Every state Z of the cycle leaves the
// same g = gcd(M, (A - 1)*Z + C), all of them share r = Z mod g, and Z = r + g*Y where Y
// runs the generator Y <- (A*Y + C') mod M' with M' = M/g. So a vector s has
// s.(Z_k, ..., Z_k+t-1) mod M the same over the cycle exactly when
// s_1 + s_2*A + ... + s_t*A^(t-1) = 0 mod M': the dual lattice of modulus M', which holds
// M' points. For a full-period generator g = 1 and it is the lattice of M itself.
struct OwnLattice {
    WideInt sharedFactor = 1;  // g
    WideInt modulus = 1;       // M' = M/g
    WideInt multiplier = 0;    // A mod M'
    WideInt increment = 0;     // C' = ((A - 1)*r + C)/g mod M'
    WideInt offset = 0;        // r, below g
};

// The lattice of the cycle through the state z (z < m, on its cycle), for m in [1, 2^128]
// and a, c below m.
OwnLattice ownLattice(const WideInt& m, const WideInt& a, const WideInt& c, const WideInt& z);

}  // namespace pellucine
