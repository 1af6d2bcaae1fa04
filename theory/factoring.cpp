#include "theory/factoring.h"

#include <flint/fmpz.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

// Last: its short macro names must not reach the headers above.
#include <pari/pari.h>

namespace {

constexpr int kWords = 4;  // 256 bits

// Each thread's PARI stack: what it starts with, and how far it may grow (address space
// only until used). The sieve for the hardest numbers of 128 bits needs about a megabyte.
constexpr std::size_t kPariStack = std::size_t{4} << 20;
constexpr std::size_t kPariStackMost = std::size_t{64} << 20;
// PARI's table of small primes, for its trial division.
constexpr ulong kPariPrimes = ulong{1} << 16;

// A number below 2^128 has fewer distinct primes than this.
constexpr int kMostPrimes = 32;

void toWords(const WideInt& x, std::uint64_t words[kWords]) {
    for (int i = 0; i < kWords; ++i) {
        words[i] = static_cast<std::uint64_t>((x >> (64 * i)) & UINT64_MAX);
    }
}

WideInt fromWords(const std::uint64_t* words, int count) {
    WideInt result = 0;
    for (int i = count - 1; i >= 0; --i) {
        result = (result << 64) | WideInt(words[i]);
    }
    return result;
}

// An fmpz that frees itself.
struct Fmpz {
    fmpz_t value;
    explicit Fmpz(const WideInt& x) {
        fmpz_init(value);
        std::uint64_t words[kWords];
        toWords(x, words);
        ulong limbs[kWords];
        std::copy(words, words + kWords, limbs);
        fmpz_set_ui_array(value, limbs, kWords);
    }
    ~Fmpz() { fmpz_clear(value); }
    Fmpz(const Fmpz&) = delete;
    Fmpz& operator=(const Fmpz&) = delete;
};

// PARI keeps its state per thread, and hands a new thread a share of the state of the
// thread that set the library up (small primes, variables), which must outlive every
// user. So the set-up is done once, by a thread of its own that then sleeps for the
// life of the process; no signal is delivered to it.
struct PariSetup {
    pari_global_state shared;
};

PariSetup startPari() {
    std::promise<PariSetup> promise;
    std::future<PariSetup> ready = promise.get_future();
    std::thread([promise = std::move(promise)]() mutable {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        // No signal handlers, no helper threads, and GMP's allocator left to everyone else.
        pari_init_opts(kPariStack, kPariPrimes, INIT_JMPm | INIT_DFTm | INIT_noIMTm | INIT_noINTGMPm);
        DEBUGMEM = 0;  // no notes on stderr when a stack grows
        pari_mt_nbthreads = 1;
        pari_thread probe;
        pari_thread_valloc(&probe, 0, 0, nullptr);
        PariSetup setup{probe.gs};
        pari_thread_free(&probe);
        promise.set_value(setup);
        for (;;) {
            pause();
        }
    }).detach();
    return ready.get();
}

// This thread's PARI stack, made on first use and freed when the thread ends.
struct PariThread {
    pari_thread thread;
    PariThread() {
        static const PariSetup setup = startPari();
        pari_thread_valloc(&thread, kPariStack, kPariStackMost, nullptr);
        thread.gs = setup.shared;
        pari_thread_start(&thread);
    }
    ~PariThread() {
        pari_thread_close();
        pari_thread_free(&thread);
    }
    PariThread(const PariThread&) = delete;
    PariThread& operator=(const PariThread&) = delete;
};

// What PARI found: at most kMostPrimes primes of up to two words each, and the number of
// the error it raised, or 0.
struct PariFactors {
    int count = 0;
    std::uint64_t prime[kMostPrimes][2] = {};
    long exponent[kMostPrimes] = {};
    long error = 0;
    bool tooBig = false;
};

// PARI's factors of the number in words, into *found. PARI leaves its errors by a long
// jump, so nothing here has a destructor to skip.
void pariFactor(const std::uint64_t words[kWords], PariFactors* found) {
    const pari_sp top = avma;
    pari_CATCH(CATCH_ALL) {
        found->error = err_get_num(pari_err_last());
        set_avma(top);
    }
    pari_TRY {
        GEN n = addii(shifti(uutoi(words[3], words[2]), 128), uutoi(words[1], words[0]));
        GEN table = factorint(n, 0);
        GEN primes = gel(table, 1);
        GEN exponents = gel(table, 2);
        const long count = lg(primes) - 1;
        if (count > kMostPrimes) {
            found->tooBig = true;
        } else {
            for (long i = 0; i < count; ++i) {
                GEN p = gel(primes, i + 1);
                const long length = lgefint(p) - 2;
                if (signe(p) <= 0 || length > 2) {
                    found->tooBig = true;
                    break;
                }
                for (long w = 0; w < length; ++w) {
                    found->prime[i][w] = static_cast<std::uint64_t>(*int_W(p, w));
                }
                found->exponent[i] = itos(gel(exponents, i + 1));
            }
            found->count = static_cast<int>(count);
        }
        set_avma(top);
    }
    pari_ENDCATCH;
}

}  // namespace

std::vector<WidePrimePower> factorWide(const WideInt& n) {
    std::vector<WidePrimePower> factors;
    if (n < 2) {
        return factors;
    }
    if (n > kLargestModulus) {
        throw std::invalid_argument("factoring takes numbers up to 2^128");
    }
    thread_local PariThread pari;
    std::uint64_t words[kWords];
    toWords(n, words);
    PariFactors found;
    pariFactor(words, &found);
    if (found.error == e_MEM || found.error == e_STACK) {
        throw std::bad_alloc();
    }
    const std::string failed = "factoring " + toDecimal(n) + " failed";
    if (found.error != 0) {
        throw std::runtime_error(failed + ": PARI error " + std::to_string(found.error));
    }
    if (found.tooBig) {
        throw std::runtime_error(failed + ": unexpected factors");
    }
    WideInt product = 1;
    for (int i = 0; i < found.count; ++i) {
        const WidePrimePower factor{fromWords(found.prime[i], 2), static_cast<int>(found.exponent[i])};
        // PARI's primes are only probable; each is proven here.
        if (factor.exponent < 1 || !isPrimeWide(factor.prime)) {
            throw std::runtime_error(failed + ": " + toDecimal(factor.prime) + " is not prime");
        }
        for (int e = 0; e < factor.exponent && product <= n; ++e) {
            product *= factor.prime;
        }
        factors.push_back(factor);
    }
    if (product != n) {
        throw std::runtime_error(failed + ": the factors do not multiply back");
    }
    std::sort(factors.begin(), factors.end(),
              [](const WidePrimePower& x, const WidePrimePower& y) { return x.prime < y.prime; });
    return factors;
}

bool isPrimeWide(const WideInt& n) {
    if (n < 2) {
        return false;
    }
    const Fmpz number(n);
    return fmpz_is_prime(number.value) == 1;
}

FactoredModulus FactoredModulus::of(const WideInt& m) {
    FactoredModulus result;
    result.m = m;
    result.factors = factorWide(m);
    for (const WidePrimePower& factor : result.factors) {
        result.belowPrimes.push_back(factorWide(factor.prime - 1));
    }
    return result;
}
