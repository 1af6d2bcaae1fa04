// The number-theory library's functions this system calls, each defined here under the
// library's own name and forwarding to the library, opened by its run-time name on the first
// call: a command that never factors or reduces a polynomial does not load and relocate it and
// the four libraries below it. The definitions are hidden, so they never stand in for the
// library's own functions inside the library or anywhere else in a process.
#include <dlfcn.h>
#include <flint/flint.h>
#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>
#include <flint/fmpz_mod.h>
#include <flint/fmpz_mod_poly.h>
#include <flint/fmpz_poly.h>
#include <flint/ulong_extras.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

void* openFlint() {
    // Never closed: its functions are used for the life of the process.
    void* handle = dlopen(PELLUCINE_FLINT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* said = dlerror();
        const std::string why = said != nullptr ? said : "not found";
        // Under an address-space limit the library may not fit.
        if (why.find("map") != std::string::npos || why.find("memory") != std::string::npos) {
            throw std::bad_alloc();
        }
        throw std::runtime_error("the number theory needs " PELLUCINE_FLINT_LIBRARY ": " + why);
    }
    return handle;
}

void* flintHandle() {
    static void* const handle = openFlint();
    return handle;
}

template <typename F>
F flintFunction(const char* name) {
    void* address = dlsym(flintHandle(), name);
    if (address == nullptr) {
        throw std::runtime_error(std::string("the number-theory library has no ") + name);
    }
    return reinterpret_cast<F>(address);
}

}  // namespace

// Each looks its function up once; the type is the one the library's header declares.
#define PELLUCINE_FORWARD(name, ...)                                     \
    static const auto forwarded = flintFunction<decltype(&name)>(#name); \
    return forwarded(__VA_ARGS__)
#define PELLUCINE_HIDDEN __attribute__((visibility("hidden")))

extern "C" {

PELLUCINE_HIDDEN void flint_cleanup(void) {
    // Frees the calling thread's caches at its end; nothing to free where the library was
    // never opened, and no reason to open it.
    void* handle = dlopen(PELLUCINE_FLINT_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr) {
        return;
    }
    auto cleanup = reinterpret_cast<decltype(&flint_cleanup)>(dlsym(handle, "flint_cleanup"));
    if (cleanup != nullptr) {
        cleanup();
    }
    dlclose(handle);
}
PELLUCINE_HIDDEN void flint_free(void* ptr) {
    PELLUCINE_FORWARD(flint_free, ptr);
}
PELLUCINE_HIDDEN void _fmpz_clear_mpz(fmpz f) {
    PELLUCINE_FORWARD(_fmpz_clear_mpz, f);
}
PELLUCINE_HIDDEN flint_bitcnt_t fmpz_bits(const fmpz_t f) {
    PELLUCINE_FORWARD(fmpz_bits, f);
}
PELLUCINE_HIDDEN int fmpz_cmp(const fmpz_t f, const fmpz_t g) {
    PELLUCINE_FORWARD(fmpz_cmp, f, g);
}
PELLUCINE_HIDDEN void fmpz_divexact(fmpz_t f, const fmpz_t g, const fmpz_t h) {
    PELLUCINE_FORWARD(fmpz_divexact, f, g, h);
}
PELLUCINE_HIDDEN char* fmpz_get_str(char* str, int b, const fmpz_t f) {
    PELLUCINE_FORWARD(fmpz_get_str, str, b, f);
}
PELLUCINE_HIDDEN int fmpz_is_prime(const fmpz_t p) {
    PELLUCINE_FORWARD(fmpz_is_prime, p);
}
PELLUCINE_HIDDEN int fmpz_is_probabprime(const fmpz_t p) {
    PELLUCINE_FORWARD(fmpz_is_probabprime, p);
}
PELLUCINE_HIDDEN void fmpz_mul(fmpz_t f, const fmpz_t g, const fmpz_t h) {
    PELLUCINE_FORWARD(fmpz_mul, f, g, h);
}
PELLUCINE_HIDDEN void fmpz_pow_ui(fmpz_t f, const fmpz_t g, ulong exp) {
    PELLUCINE_FORWARD(fmpz_pow_ui, f, g, exp);
}
PELLUCINE_HIDDEN void fmpz_set(fmpz_t f, const fmpz_t g) {
    PELLUCINE_FORWARD(fmpz_set, f, g);
}
PELLUCINE_HIDDEN void fmpz_set_ui_array(fmpz_t out, const ulong* in, slong n) {
    PELLUCINE_FORWARD(fmpz_set_ui_array, out, in, n);
}
PELLUCINE_HIDDEN void fmpz_sub_ui(fmpz_t f, const fmpz_t g, ulong x) {
    PELLUCINE_FORWARD(fmpz_sub_ui, f, g, x);
}
PELLUCINE_HIDDEN void fmpz_factor_init(fmpz_factor_t factor) {
    PELLUCINE_FORWARD(fmpz_factor_init, factor);
}
PELLUCINE_HIDDEN void fmpz_factor_clear(fmpz_factor_t factor) {
    PELLUCINE_FORWARD(fmpz_factor_clear, factor);
}
PELLUCINE_HIDDEN int fmpz_factor_smooth(fmpz_factor_t factor, const fmpz_t n, slong bits,
                                        int proved) {
    PELLUCINE_FORWARD(fmpz_factor_smooth, factor, n, bits, proved);
}
PELLUCINE_HIDDEN void fmpz_mod_ctx_init(fmpz_mod_ctx_t ctx, const fmpz_t n) {
    PELLUCINE_FORWARD(fmpz_mod_ctx_init, ctx, n);
}
PELLUCINE_HIDDEN void fmpz_mod_ctx_clear(fmpz_mod_ctx_t ctx) {
    PELLUCINE_FORWARD(fmpz_mod_ctx_clear, ctx);
}
PELLUCINE_HIDDEN void fmpz_mod_poly_clear(fmpz_mod_poly_t poly, const fmpz_mod_ctx_t ctx) {
    PELLUCINE_FORWARD(fmpz_mod_poly_clear, poly, ctx);
}
PELLUCINE_HIDDEN void fmpz_mod_poly_divrem_divconquer(fmpz_mod_poly_t Q, fmpz_mod_poly_t R,
                                                      const fmpz_mod_poly_t A,
                                                      const fmpz_mod_poly_t B,
                                                      const fmpz_mod_ctx_t ctx) {
    PELLUCINE_FORWARD(fmpz_mod_poly_divrem_divconquer, Q, R, A, B, ctx);
}
PELLUCINE_HIDDEN int fmpz_mod_poly_is_irreducible(const fmpz_mod_poly_t f,
                                                  const fmpz_mod_ctx_t ctx) {
    PELLUCINE_FORWARD(fmpz_mod_poly_is_irreducible, f, ctx);
}
PELLUCINE_HIDDEN void fmpz_mod_poly_powmod_fmpz_binexp(fmpz_mod_poly_t res,
                                                       const fmpz_mod_poly_t poly, const fmpz_t e,
                                                       const fmpz_mod_poly_t f,
                                                       const fmpz_mod_ctx_t ctx) {
    PELLUCINE_FORWARD(fmpz_mod_poly_powmod_fmpz_binexp, res, poly, e, f, ctx);
}
PELLUCINE_HIDDEN void fmpz_mod_poly_set_coeff_fmpz(fmpz_mod_poly_t poly, slong n, const fmpz_t x,
                                                   const fmpz_mod_ctx_t ctx) {
    PELLUCINE_FORWARD(fmpz_mod_poly_set_coeff_fmpz, poly, n, x, ctx);
}
PELLUCINE_HIDDEN void fmpz_mod_poly_set_coeff_ui(fmpz_mod_poly_t poly, slong n, ulong x,
                                                 const fmpz_mod_ctx_t ctx) {
    PELLUCINE_FORWARD(fmpz_mod_poly_set_coeff_ui, poly, n, x, ctx);
}
PELLUCINE_HIDDEN void fmpz_poly_init(fmpz_poly_t poly) {
    PELLUCINE_FORWARD(fmpz_poly_init, poly);
}
PELLUCINE_HIDDEN void fmpz_poly_clear(fmpz_poly_t poly) {
    PELLUCINE_FORWARD(fmpz_poly_clear, poly);
}
PELLUCINE_HIDDEN void fmpz_poly_cyclotomic(fmpz_poly_t poly, ulong n) {
    PELLUCINE_FORWARD(fmpz_poly_cyclotomic, poly, n);
}
PELLUCINE_HIDDEN void fmpz_poly_evaluate_fmpz(fmpz_t res, const fmpz_poly_t f, const fmpz_t a) {
    PELLUCINE_FORWARD(fmpz_poly_evaluate_fmpz, res, f, a);
}
PELLUCINE_HIDDEN void n_factor(n_factor_t* factors, ulong n, int proved) {
    PELLUCINE_FORWARD(n_factor, factors, n, proved);
}

}  // extern "C"
