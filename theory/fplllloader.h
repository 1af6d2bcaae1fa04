// The lattice library's reduction and enumeration, opened by its run-time name the first time
// a lattice needs them, so that a command that never reduces one does not load and relocate it.
#pragma once

#include <fplll.h>

namespace pellucine {

// The library's two entry points this system calls, with the library's own signatures.
struct FplllFunctions {
    int (*lllReduction)(fplll::ZZ_mat<mpz_t>& basis, double delta, double eta,
                        fplll::LLLMethod method, fplll::FloatType floatType, int precision,
                        int flags) = nullptr;
    int (*shortestVector)(fplll::ZZ_mat<mpz_t>& basis, std::vector<fplll::Z_NR<mpz_t>>& coordinates,
                          fplll::SVPMethod method, int flags) = nullptr;
};

// The library's functions, opened once for the process; throws std::runtime_error when the
// library or one of them is missing, std::bad_alloc when it does not fit in memory.
const FplllFunctions& fplllFunctions();

}  // namespace pellucine
