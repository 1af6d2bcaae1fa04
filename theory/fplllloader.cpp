#include "theory/fplllloader.h"

#include <dlfcn.h>

#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace pellucine {
namespace {

// The library's C++ names as its shared object exports them.
constexpr const char* kLllReduction =
    "_ZN5fplll13lll_reductionERNS_6ZZ_matIA1_12__mpz_structEEddNS_9LLLMethodENS_9FloatTypeEii";
constexpr const char* kShortestVector =
    "_ZN5fplll15shortest_vectorERNS_6ZZ_matIA1_12__mpz_structEERSt6vectorINS_4Z_NRIS2_EESaIS7_EENS_"
    "9SVPMethodEi";

// The pointers' types must be those the headers declare, or the names above would not match
// them (unevaluated: nothing here links the library).
static_assert(std::is_same_v<
              decltype(static_cast<decltype(FplllFunctions::lllReduction)>(&fplll::lll_reduction)),
              decltype(FplllFunctions::lllReduction)>);
static_assert(std::is_same_v<decltype(static_cast<decltype(FplllFunctions::shortestVector)>(
                                 &fplll::shortest_vector)),
                             decltype(FplllFunctions::shortestVector)>);

template <typename T>
void lookUp(void* handle, const char* name, T& where) {
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        throw std::runtime_error(std::string("the lattice library has no ") + name);
    }
    where = reinterpret_cast<T>(address);
}

FplllFunctions openFplll() {
    // Never closed: its functions are used for the life of the process.
    void* handle = dlopen(PELLUCINE_FPLLL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* said = dlerror();
        const std::string why = said != nullptr ? said : "not found";
        // Under an address-space limit the library may not fit.
        if (why.find("map") != std::string::npos || why.find("memory") != std::string::npos) {
            throw std::bad_alloc();
        }
        throw std::runtime_error("the lattice reduction needs " PELLUCINE_FPLLL_LIBRARY ": " + why);
    }
    FplllFunctions functions;
    lookUp(handle, kLllReduction, functions.lllReduction);
    lookUp(handle, kShortestVector, functions.shortestVector);
    return functions;
}

}  // namespace

const FplllFunctions& fplllFunctions() {
    static const FplllFunctions functions = openFplll();
    return functions;
}

}  // namespace pellucine
