/*
 * Decides whether a linear recurrence mod m reaches the period m^k - 1, by finding the
 * multiplicative order of z modulo the characteristic polynomial P with FLINT. Both mrgPeriod
 * overloads run through periodOf, which goes from cheap tests to costly ones: the primality of m,
 * the last coefficient, irreducibility, then one power of z for each known prime of m^k - 1. Those
 * primes come from a PeriodFactors, given by the caller or built inside periodOf once the cheaper
 * tests have passed. mrgPrimitivity puts a test of the constant term in front of the same path,
 * and combinedPeriod merges finished results.
 */
#include "theory/mrgperiod.h"

#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>
#include <flint/fmpz_mod.h>
#include <flint/fmpz_mod_poly.h>
#include <flint/fmpz_mod_poly_factor.h>
#include <flint/fmpz_poly.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "theory/factoring.h"

namespace pellucine {

namespace {

// FLINT's values that free themselves.
struct Z {
    fmpz_t v;
    Z() { fmpz_init(v); }
    // A large fmpz refers to memory of its own, so a copy needs its own init and set; a memberwise
    // copy would be cleared twice.
    Z(const Z& other) {
        fmpz_init(v);
        fmpz_set(v, other.v);
    }
    // The target is already initialised, so its value is replaced without a second init.
    Z& operator=(const Z& other) {
        fmpz_set(v, other.v);
        return *this;
    }
    ~Z() { fmpz_clear(v); }
};

// Splits x into four 64-bit limbs, least significant first: 2^64 + 5 becomes {5, 1, 0, 0}. x must
// be non-negative and below 2^256.
Z fromWide(const WideInt& x) {
    Z z;
    ulong limbs[4];
    for (int i = 0; i < 4; ++i) {
        limbs[i] = static_cast<ulong>((x >> (64 * i)) & UINT64_MAX);
    }
    fmpz_set_ui_array(z.v, limbs, 4);
    return z;
}

// Goes through decimal digits, which both libraries read and write. FLINT allocates the string, so
// flint_free releases it.
BigInt toBig(const fmpz_t x) {
    char* digits = fmpz_get_str(nullptr, 10, x);
    BigInt value(digits);
    flint_free(digits);
    return value;
}

// The caller must know that x fits: here it gets numbers of at most 128 bits or primes of m - 1.
WideInt toWideInt(const fmpz_t x) {
    return WideInt(bigDecimal(toBig(x)));
}

struct ModContext {
    fmpz_mod_ctx_t ctx;
    explicit ModContext(const fmpz_t m) { fmpz_mod_ctx_init(ctx, m); }
    ~ModContext() { fmpz_mod_ctx_clear(ctx); }
    ModContext(const ModContext&) = delete;
    ModContext& operator=(const ModContext&) = delete;
};

// Keeps a bare pointer to the context, which the destructor needs again, so the ModContext must
// outlive every Poly made from it.
struct Poly {
    fmpz_mod_poly_t p;
    const fmpz_mod_ctx_struct* ctx;
    explicit Poly(const ModContext& c) : ctx(c.ctx) { fmpz_mod_poly_init(p, ctx); }
    ~Poly() { fmpz_mod_poly_clear(p, ctx); }
    Poly(const Poly&) = delete;
    Poly& operator=(const Poly&) = delete;
};

struct PrimeFactor {
    Z prime;
    long exponent = 0;
    bool ofBelow = false;  // divides m - 1
};

// The primes found of one part of m^k - 1 added to primes; what could not be split is
// multiplied into cofactor.
void addFactors(const fmpz_t part, bool ofBelow, const PeriodBound& bound,
                std::map<std::string, PrimeFactor>& primes, Z& cofactor) {
    // Keyed by the decimal digits, so a prime that divides several parts becomes one entry with
    // the exponents summed. For m = 7, k = 2 the parts 6 = 2*3 and 8 = 2^3 give 2^4 * 3 = 48. Once
    // a prime is marked as dividing m - 1, later parts leave the mark in place.
    auto add = [&](const fmpz_t p, long e) {
        char* digits = fmpz_get_str(nullptr, 10, p);
        PrimeFactor& entry = primes[digits];
        flint_free(digits);
        fmpz_set(entry.prime.v, p);
        entry.exponent += e;
        entry.ofBelow = entry.ofBelow || ofBelow;
    };
    // Splits n, which itself occurs e times in the part, so each prime's exponent is multiplied by
    // e.
    auto addWide = [&](const fmpz_t n, long e) {
        for (const WidePrimePower& factor : factorWide(toWideInt(n))) {
            const Z p = fromWide(factor.prime);
            add(p.v, factor.exponent * e);
        }
    };
    if (fmpz_bits(part) <= 128) {
        addWide(part, 1);
        return;
    }
    fmpz_factor_t found;
    fmpz_factor_init(found);
    // The entries found need not all be prime: what remains beyond the bound can be listed as a
    // composite, so the loop examines each one again.
    fmpz_factor_smooth(found, part, bound.smoothBits, 0);
    for (slong i = 0; i < found->num; ++i) {
        const fmpz* p = found->p + i;
        const long e = static_cast<long>(found->exp[i]);
        if (fmpz_bits(p) <= 128) {
            addWide(p, e);
        } else if (static_cast<int>(fmpz_bits(p)) <= bound.proofBits && fmpz_is_probabprime(p) &&
                   fmpz_is_prime(p) == 1) {
            // A prime beyond 128 bits counts only with a proof. The quick probable-prime test
            // comes first to spare composites the costly one, and the comparison with 1 also turns
            // away an undecided answer.
            add(p, e);
        } else {
            // Multiplied in e times, so that the known primes with their exponents times the
            // cofactor still give the whole of m^k - 1.
            for (long j = 0; j < e; ++j) {
                fmpz_mul(cofactor.v, cofactor.v, p);
            }
        }
    }
    fmpz_factor_clear(found);
}

}  // namespace

// Filled once by the constructor and then shared as const. For an m that is not prime the lists
// stay empty and the cofactor stays 1, so prime has to be checked before a cofactor of 1 is read
// as a complete factorization.
struct PeriodFactors::Data {
    WideInt m;
    int k = 0;
    bool prime = false;
    std::vector<PrimeFactor> primes;   // m - 1's first, each part ascending
    std::vector<WideInt> belowPrimes;  // of m - 1
    Z cofactor;                        // 1 where every prime was found
    Data() { fmpz_one(cofactor.v); }
};

namespace {

// Dereferences witness, period or cofactor depending on the condition, so those fields must be set
// before the call.
std::string verdictText(const MrgPeriod& period) {
    switch (period.condition) {
        case PeriodCondition::Holds:
            return "the characteristic polynomial is primitive mod m: every non-zero state has "
                   "the period m^k - 1 = " +
                   bigDecimal(period.maximal);
        case PeriodCondition::ModulusNotPrime:
            return "m is not prime: the maximal period m^k - 1 is not decided here";
        case PeriodCondition::LastZero:
            return "a_k = 0 mod m: the recurrence has a lower order, short of m^k - 1";
        case PeriodCondition::Reducible:
            return "the characteristic polynomial is reducible mod m: no state reaches m^k - 1";
        case PeriodCondition::ConstantOrder:
            return "z^((m^k - 1)/q) = 1 mod P for the prime q = " + bigDecimal(*period.witness) +
                   " of m - 1: (-1)^(k+1)*a_k is no primitive root, every non-zero state has "
                   "the period " +
                   bigDecimal(*period.period);
        case PeriodCondition::QuotientOrder:
            return "z^((m^k - 1)/q) = 1 mod P for the prime q = " + bigDecimal(*period.witness) +
                   " of (m^k - 1)/(m - 1): every non-zero state has the period " +
                   bigDecimal(*period.period);
        case PeriodCondition::FactorsUnknown:
            break;
    }
    return "the polynomial is irreducible and z passes every prime found, but "
           "the cofactor " +
           bigDecimal(*period.cofactor) + " of m^k - 1 was not split within the bound";
}

}  // namespace

std::string bigDecimal(const BigInt& x) {
    return x.str();
}

namespace {

// The verdict, with the primes of m^k - 1 found here (after the cheaper tests) or given.
MrgPeriod periodOf(const MrgCoefficients& generator, const PeriodBound& bound,
                   const PeriodFactors* factors) {
    const WideInt& m = generator.m;
    const int k = static_cast<int>(generator.a.size());
    // The order must be at least 1 for the later reads of the last coefficient.
    if (m < 2 || m > kLargestModulus || k < 1 || k > kMrgOrderMost) {
        throw std::invalid_argument("period: m or the order out of range");
    }
    for (const SignedWide& a : generator.a) {
        if (WideInt(boost::multiprecision::abs(a)) >= m) {
            throw std::invalid_argument("period: a coefficient not within -m < a < m");
        }
    }
    MrgPeriod period;
    period.order = k;
    const Z modulus = fromWide(m);
    Z maximal;
    fmpz_pow_ui(maximal.v, modulus.v, static_cast<ulong>(k));
    fmpz_sub_ui(maximal.v, maximal.v, 1);
    period.maximal = toBig(maximal.v);
    // Builds the text from the fields as they stand, so everything the condition's sentence quotes
    // has to be stored in period first.
    auto finish = [&](PeriodVerdict verdict, PeriodCondition condition) {
        period.verdict = verdict;
        period.condition = condition;
        period.text = verdictText(period);
        return period;
    };
    if (factors && (factors->data->m != m || factors->data->k != k)) {
        throw std::invalid_argument("period: the factors are of another modulus or order");
    }
    if (factors ? !factors->data->prime : !isPrimeWide(m)) {
        return finish(PeriodVerdict::NotPrime, PeriodCondition::ModulusNotPrime);
    }
    // Residues in [0, m).
    std::vector<WideInt> residues;
    for (const SignedWide& a : generator.a) {
        const WideInt r = WideInt(boost::multiprecision::abs(a)) % m;
        // A negative coefficient wraps to m - |a|: -2 mod 101 becomes 99. Zero is kept apart
        // because m - 0 would fall outside the range.
        residues.push_back(a < 0 && r != 0 ? m - r : r);
    }
    // With a zero constant term z divides P, so z has no inverse mod P and no order to look for.
    if (residues.back() == 0) {
        return finish(PeriodVerdict::NotMaximal, PeriodCondition::LastZero);
    }
    const ModContext ctx(modulus.v);
    Poly p(ctx);
    // P is monic with -a_i at z^(k-i): m = 101 and a = {1, 2} give z^2 + 100z + 99.
    fmpz_mod_poly_set_coeff_ui(p.p, k, 1, ctx.ctx);
    for (int i = 1; i <= k; ++i) {
        const WideInt& r = residues[static_cast<std::size_t>(i - 1)];
        const Z c = fromWide(r == 0 ? WideInt(0) : m - r);
        fmpz_mod_poly_set_coeff_fmpz(p.p, k - i, c.v, ctx.ctx);
    }
    // Irreducibility makes the residues mod P a field of m^k elements, so the order of z divides
    // m^k - 1. The search below rests on that.
    if (!fmpz_mod_poly_is_irreducible(p.p, ctx.ctx)) {
        return finish(PeriodVerdict::NotMaximal, PeriodCondition::Reducible);
    }
    // Declared outside the if because data below refers into it until the function returns.
    // Factoring waits until here since it can cost far more than the tests above.
    std::optional<PeriodFactors> own;
    if (!factors) {
        own.emplace(m, k, bound);
    }
    const PeriodFactors::Data& data = factors ? *factors->data : *own->data;
    const std::vector<PrimeFactor>& primes = data.primes;
    const Z& cofactor = data.cofactor;
    // z mod P, then its order: the least divisor of m^k - 1 it reaches 1 at.
    Poly z(ctx);
    fmpz_mod_poly_set_coeff_ui(z.p, 1, 1, ctx.ctx);
    // Matters for k = 1, where P is linear and z reduces to the constant a_1; for larger k it
    // changes nothing.
    fmpz_mod_poly_rem(z.p, z.p, p.p, ctx.ctx);
    Poly power(ctx);
    auto reachesOne = [&](const fmpz_t e) {
        fmpz_mod_poly_powmod_fmpz_binexp(power.p, z.p, e, p.p, ctx.ctx);
        return fmpz_mod_poly_is_one(power.p, ctx.ctx) != 0;
    };
    std::vector<const PrimeFactor*> ordered;
    for (const PrimeFactor& factor : primes) {
        ordered.push_back(&factor);
    }
    Z exponent;
    const PrimeFactor* witness = nullptr;
    // The order of z falls short of m^k - 1 exactly when z^((m^k - 1)/q) = 1 for some prime q
    // dividing it, so one such q settles the matter. For m = 7, k = 1, a_1 = 2, q = 2 gives 2^3 =
    // 8 = 1 mod 7.
    for (const PrimeFactor* factor : ordered) {
        fmpz_divexact(exponent.v, maximal.v, factor->prime.v);
        if (reachesOne(exponent.v)) {
            witness = factor;
            break;
        }
    }
    // A prime hidden in the cofactor could still shorten the order, so passing the known primes
    // proves nothing yet. A witness, by contrast, is proof even with a cofactor left.
    if (fmpz_is_one(cofactor.v) == 0 && witness == nullptr) {
        period.cofactor = toBig(cofactor.v);
        return finish(PeriodVerdict::Undetermined, PeriodCondition::FactorsUnknown);
    }
    if (witness == nullptr) {
        period.period = period.maximal;
        return finish(PeriodVerdict::Maximal, PeriodCondition::Holds);
    }
    period.witness = toBig(witness->prime.v);
    // The exact order needs every prime. Starting from m^k - 1, each prime is divided out as long
    // as z still reaches 1; with m = 7, a_1 = 2, 6 drops to 3 through q = 2, and q = 3 stops since
    // 2^1 is not 1.
    if (fmpz_is_one(cofactor.v) != 0) {
        Z order;
        fmpz_set(order.v, maximal.v);
        for (const PrimeFactor* factor : ordered) {
            for (long e = 0; e < factor->exponent; ++e) {
                fmpz_divexact(exponent.v, order.v, factor->prime.v);
                if (!reachesOne(exponent.v)) {
                    break;
                }
                fmpz_set(order.v, exponent.v);
            }
        }
        period.period = toBig(order.v);
    } else {
        period.cofactor = toBig(cofactor.v);
    }
    // For q dividing m - 1, z^((m^k - 1)/q) equals the norm (-1)^(k+1)*a_k raised to (m - 1)/q, so
    // the constant term alone is to blame, even where q also divides the other part.
    const PeriodCondition condition =
        witness->ofBelow ? PeriodCondition::ConstantOrder : PeriodCondition::QuotientOrder;
    // finish would read the missing period through verdictText, so the text is put together here.
    if (!period.period) {
        period.verdict = PeriodVerdict::NotMaximal;
        period.condition = condition;
        period.text = "z^((m^k - 1)/q) = 1 mod P for the prime q = " + bigDecimal(*period.witness) +
                      ": no state reaches m^k - 1 (the exact period is not known: the cofactor " +
                      bigDecimal(*period.cofactor) + " was not split)";
        return period;
    }
    return finish(PeriodVerdict::NotMaximal, condition);
}

}  // namespace

PeriodFactors::PeriodFactors(const WideInt& m, int k, const PeriodBound& bound) {
    if (m < 2 || m > kLargestModulus || k < 1 || k > kMrgOrderMost) {
        throw std::invalid_argument("period: m or the order out of range");
    }
    auto built = std::make_shared<Data>();
    built->m = m;
    built->k = k;
    built->prime = isPrimeWide(m);
    if (built->prime) {
        const Z modulus = fromWide(m);
        std::map<std::string, PrimeFactor> primes;
        Z& cofactor = built->cofactor;
        // m^k - 1 = (m - 1) * product of Phi_d(m) over the divisors d > 1 of k.
        Z below;
        fmpz_sub_ui(below.v, modulus.v, 1);
        addFactors(below.v, true, bound, primes, cofactor);
        // For k = 4 the divisors 2 and 4 add Phi_2 = m + 1 and Phi_4 = m^2 + 1; at m = 7 that is 6
        // * 8 * 50 = 2400 = 7^4 - 1.
        for (int d = 2; d <= k; ++d) {
            if (k % d != 0) {
                continue;
            }
            fmpz_poly_t cyclotomic;
            fmpz_poly_init(cyclotomic);
            fmpz_poly_cyclotomic(cyclotomic, static_cast<ulong>(d));
            Z part;
            fmpz_poly_evaluate_fmpz(part.v, cyclotomic, modulus.v);
            fmpz_poly_clear(cyclotomic);
            addFactors(part.v, false, bound, primes, cofactor);
        }
        // m - 1's primes first, so that a failing one names the constant term.
        for (int pass = 0; pass < 2; ++pass) {
            // Marks where this pass begins, so the sort leaves the primes of the earlier pass in
            // front.
            const std::size_t from = built->primes.size();
            for (const auto& [digits, factor] : primes) {
                if (factor.ofBelow == (pass == 0)) {
                    built->primes.push_back(factor);
                }
            }
            // The map orders its keys as text, with "11" before "2", so the primes are sorted
            // again by value.
            std::sort(built->primes.begin() + static_cast<long>(from), built->primes.end(),
                      [](const PrimeFactor& x, const PrimeFactor& y) {
                          return fmpz_cmp(x.prime.v, y.prime.v) < 0;
                      });
        }
    }
    for (const PrimeFactor& factor : built->primes) {
        if (factor.ofBelow) {
            built->belowPrimes.push_back(toWideInt(factor.prime.v));
        }
    }
    data = std::move(built);
}

// Runs a necessary condition first: if P is primitive, its norm (-1)^(k+1)*a_k is a primitive root
// mod m. This takes only modular powers of integers, so most of the work is spared for a candidate
// that fails it.
PeriodVerdict mrgPrimitivity(const MrgCoefficients& generator, const PeriodFactors& factors) {
    const PeriodFactors::Data& data = *factors.data;
    const WideInt& m = generator.m;
    const int k = static_cast<int>(generator.a.size());
    if (data.m != m || data.k != k) {
        throw std::invalid_argument("period: the factors are of another modulus or order");
    }
    if (!data.prime) {
        return PeriodVerdict::NotPrime;
    }
    const SignedWide& last = generator.a.back();
    WideInt c = WideInt(boost::multiprecision::abs(last)) % m;
    if (c == 0) {
        return PeriodVerdict::NotMaximal;
    }
    // (-1)^(k+1)*a_k mod m.
    if ((last < 0) == (k % 2 == 1)) {
        // Negates for a negative a_k with odd k or a positive one with even k: m = 101, k = 2, a_2
        // = 2 gives 99. c is not zero here, so the result stays within 1 .. m - 1.
        c = m - c;
    }
    for (const WideInt& q : data.belowPrimes) {
        if (boost::multiprecision::powm(c, (m - 1) / q, m) == 1) {
            return PeriodVerdict::NotMaximal;
        }
    }
    // Passing the norm test does not show that P is irreducible or that z has full order, so the
    // complete test still decides.
    return mrgPeriod(generator, factors).verdict;
}

MrgPeriod mrgPeriod(const MrgCoefficients& generator, const PeriodBound& bound) {
    return periodOf(generator, bound, nullptr);
}

MrgPeriod mrgPeriod(const MrgCoefficients& generator, const PeriodFactors& factors) {
    // The bound goes unused here, as periodOf factors nothing when factors are given.
    return periodOf(generator, {}, &factors);
}

// A component short of its maximum still counts if its exact period is known: periods 48 and 9
// give 144. An empty list gives 1.
std::optional<BigInt> combinedPeriod(const std::vector<MrgPeriod>& components) {
    BigInt result = 1;
    for (const MrgPeriod& component : components) {
        if (!component.period) {
            return std::nullopt;
        }
        result = boost::multiprecision::lcm(result, *component.period);
    }
    return result;
}

}  // namespace pellucine
