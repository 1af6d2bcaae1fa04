#include "theory/factoring.h"

#include <dlfcn.h>
#include <flint/fmpz.h>
#include <flint/ulong_extras.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

// Last: its short macro names must not reach the headers above. Only its types and its
// macros over the layout of its numbers are used here: the library itself is opened on
// first use (see PariLibrary).
#include <pari/pari.h>

namespace pellucine {

namespace {

constexpr int kWords = 4;  // 256 bits

// Each thread's PARI stack, fixed: the sieve for the hardest numbers of 128 bits needs
// about a megabyte.
constexpr std::size_t kPariStack = std::size_t{4} << 20;
// PARI's table of small primes, for its trial division.
constexpr ulong kPariPrimes = ulong{1} << 16;
// Address space that must be free before PARI is set up: it ends the process when its own
// allocations fail, and it needs a few megabytes.
constexpr std::size_t kPariRoom = std::size_t{16} << 20;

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

// PARI, opened when a number beyond 64 bits is first factored, so that a run that never
// does so does not map its 13 MB: it would count against every process's address-space
// limit. Its functions and variables by name; those per thread (avma, iferr_env) are
// looked up by each thread, which gets its own.
struct PariLibrary {
    void* handle = nullptr;
    void (*initOpts)(size_t, ulong, ulong) = nullptr;
    void (*threadAlloc)(pari_thread*, size_t, GEN) = nullptr;
    GEN (*threadStart)(pari_thread*) = nullptr;
    void (*threadClose)() = nullptr;
    void (*threadFree)(pari_thread*) = nullptr;
    GEN (*factor)(GEN, long) = nullptr;
    GEN (*fromDecimal)(const char*) = nullptr;
    GEN (*lastError)() = nullptr;
    long (*errorNumber)(GEN) = nullptr;
    ulong* debugMem = nullptr;
    ulong* helperThreads = nullptr;
    PariOUT** errors = nullptr;
    pari_global_state shared{};  // of the thread that set PARI up
};

template <typename T>
void lookUp(void* handle, const char* name, T& where) {
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        throw std::runtime_error(std::string("factoring: PARI has no ") + name);
    }
    where = reinterpret_cast<T>(address);
}

void discardChar(char) {}
void discardText(const char*) {}
void discardFlush() {}

// PARI keeps its state per thread, and hands a new thread a share of the state of the
// thread that set the library up (small primes, variables), which must outlive every
// user. So the set-up is done once, by a thread of its own that then sleeps for the
// life of the process; no signal is delivered to it.
PariLibrary openPari() {
    PariLibrary pari;
    // Bound lazily: of its 4,700 functions a factoring calls a few dozen, and resolving
    // them all took a twentieth of a hard 128-bit analysis.
    pari.handle = dlopen(PELLUCINE_PARI_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    if (pari.handle == nullptr) {
        const char* said = dlerror();
        const std::string why = said != nullptr ? said : "not found";
        // Under an address-space limit the library may not fit.
        if (why.find("map") != std::string::npos || why.find("memory") != std::string::npos) {
            throw std::bad_alloc();
        }
        throw std::runtime_error("factoring needs PARI: " + why);
    }
    lookUp(pari.handle, "pari_init_opts", pari.initOpts);
    lookUp(pari.handle, "pari_thread_alloc", pari.threadAlloc);
    lookUp(pari.handle, "pari_thread_start", pari.threadStart);
    lookUp(pari.handle, "pari_thread_close", pari.threadClose);
    lookUp(pari.handle, "pari_thread_free", pari.threadFree);
    lookUp(pari.handle, "factorint", pari.factor);
    lookUp(pari.handle, "strtoi", pari.fromDecimal);
    lookUp(pari.handle, "pari_err_last", pari.lastError);
    lookUp(pari.handle, "err_get_num", pari.errorNumber);
    lookUp(pari.handle, "DEBUGMEM", pari.debugMem);
    lookUp(pari.handle, "pari_mt_nbthreads", pari.helperThreads);
    lookUp(pari.handle, "pariErr", pari.errors);
    // PARI's warnings (a stack it could not grow, say) go nowhere: its errors come back as
    // exceptions, and the tool's messages are its own.
    static PariOUT discarded = {discardChar, discardText, discardFlush};
    std::promise<pari_global_state> promise;
    std::future<pari_global_state> ready = promise.get_future();
    std::thread([&pari, promise = std::move(promise)]() mutable {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        void* room = mmap(nullptr, kPariRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (room == MAP_FAILED) {
            promise.set_exception(std::make_exception_ptr(std::bad_alloc()));
            return;
        }
        munmap(room, kPariRoom);
        // No signal handlers, no helper threads, and GMP's allocator left to everyone else.
        pari.initOpts(std::size_t{1} << 20, kPariPrimes,
                      INIT_JMPm | INIT_DFTm | INIT_noIMTm | INIT_noINTGMPm);
        *pari.errors = &discarded;
        *pari.debugMem = 0;
        *pari.helperThreads = 1;
        pari_thread probe;
        pari.threadAlloc(&probe, std::size_t{1} << 20, nullptr);
        const pari_global_state shared = probe.gs;
        pari.threadFree(&probe);
        promise.set_value(shared);
        for (;;) {
            pause();
        }
    }).detach();
    pari.shared = ready.get();
    return pari;
}

const PariLibrary& pariLibrary() {
    static const PariLibrary pari = openPari();
    return pari;
}

// This thread's PARI stack, made on first use and freed when the thread ends. Its memory
// is taken here rather than by PARI, which would end the process if it were refused; it
// does not grow, and a computation that needs more raises PARI's stack error.
struct PariThread {
    const PariLibrary& pari = pariLibrary();
    std::unique_ptr<unsigned char[]> memory{new unsigned char[kPariStack]};
    pari_thread thread{};
    pari_sp* avma = nullptr;
    jmp_buf** errorJump = nullptr;
    PariThread() {
        lookUp(pari.handle, "avma", avma);
        lookUp(pari.handle, "iferr_env", errorJump);
        const auto bottom = reinterpret_cast<pari_sp>(memory.get());
        thread.st = {bottom + kPariStack, bottom, bottom, kPariStack, kPariStack, 0, 0};
        thread.gs = pari.shared;
        pari.threadStart(&thread);
    }
    ~PariThread() { pari.threadClose(); }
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
    bool unexpected = false;
};

// The t_INT x as words, least significant first; false if it is not positive or is longer.
bool intWords(GEN x, std::uint64_t* words, long most) {
    const long length = lgefint(x) - 2;
    if (signe(x) <= 0 || length > most) {
        return false;
    }
    for (long w = 0; w < length; ++w) {
        words[w] = static_cast<std::uint64_t>(*int_W(x, w));
    }
    return true;
}

// PARI's factors of the decimal number into *found. PARI leaves its errors by a long jump
// to the buffer in iferr_env, so nothing here has a destructor to skip.
void pariFactor(const PariThread& here, const char* decimal, PariFactors* found) {
    const PariLibrary& pari = here.pari;
    const pari_sp top = *here.avma;
    jmp_buf* const outer = *here.errorJump;
    jmp_buf landing;
    *here.errorJump = &landing;
    if (setjmp(landing) != 0) {
        found->error = pari.errorNumber(pari.lastError());
    } else {
        GEN table = pari.factor(pari.fromDecimal(decimal), 0);
        GEN primes = gel(table, 1);
        GEN exponents = gel(table, 2);
        const long count = lg(primes) - 1;
        found->unexpected = count > kMostPrimes;
        for (long i = 0; i < count && !found->unexpected; ++i) {
            std::uint64_t exponent = 0;
            found->unexpected = !intWords(gel(primes, i + 1), found->prime[i], 2) ||
                                !intWords(gel(exponents, i + 1), &exponent, 1) || exponent > 256;
            found->exponent[i] = static_cast<long>(exponent);
        }
        found->count = static_cast<int>(count);
    }
    *here.errorJump = outer;
    *here.avma = top;
}

// The odd parts of the moduli people use most (2^31-1, 2^61-1, the presets' components, the
// dialog's 160000000, the primes next below 2^32, 2^63 and 2^64) and of p - 1 for their
// primes, factored: an analysis of those generators then needs no factoring library. From
// PARI/GP's factor(); the tests check each against FLINT's.
constexpr int kMostTabulated = 11;
struct KnownFactors {
    std::uint64_t n;
    std::pair<std::uint64_t, int> factors[kMostTabulated];
};
constexpr KnownFactors kKnownFactors[] = {
    {7567, {{7, 1}, {23, 1}, {47, 1}}},
    {15153, {{3, 1}, {5051, 1}}},
    {15161, {{15161, 1}}},
    {30269, {{30269, 1}}},
    {30307, {{30307, 1}}},
    {30323, {{30323, 1}}},
    {78125, {{5, 7}}},
    {1073731289, {{1073731289, 1}}},
    {1073741699, {{19, 1}, {31, 1}, {1019, 1}, {1789, 1}}},
    {1073741781, {{3, 1}, {7, 1}, {631, 1}, {81031, 1}}},
    {1073741823, {{3, 2}, {7, 1}, {11, 1}, {31, 1}, {151, 1}, {331, 1}}},
    {2147462579, {{2147462579, 1}}},
    {2147472221, {{2147472221, 1}}},
    {2147483399, {{2147483399, 1}}},
    {2147483543, {{2147483543, 1}}},
    {2147483563, {{2147483563, 1}}},
    {2147483645, {{5, 1}, {19, 1}, {22605091, 1}}},
    {2147483647, {{2147483647, 1}}},
    {4294944443, {{4294944443, 1}}},
    {4294967087, {{4294967087, 1}}},
    {4294967291, {{4294967291, 1}}},
    {1152921504606846975,
     {{3, 2},
      {5, 2},
      {7, 1},
      {11, 1},
      {13, 1},
      {31, 1},
      {41, 1},
      {61, 1},
      {151, 1},
      {331, 1},
      {1321, 1}}},
    {2305843009213693951, {{2305843009213693951, 1}}},
    {4611686018427387889, {{11, 1}, {137, 1}, {547, 1}, {5594472617641, 1}}},
    {4611686018427387891, {{3, 4}, {17, 1}, {23, 1}, {319279, 1}, {456065899, 1}}},
    {9223372036854775783, {{9223372036854775783, 1}}},
    {18446744073709551557u, {{18446744073709551557u, 1}}},
};

const KnownFactors* knownFactors(std::uint64_t n) {
    for (const KnownFactors& known : kKnownFactors) {
        if (known.n == n) {
            return &known;
        }
    }
    return nullptr;
}

// The factors of n < 2^64 by FLINT's word-sized routines, proven.
std::vector<WidePrimePower> factorWord(std::uint64_t n) {
    n_factor_t found;
    n_factor_init(&found);
    n_factor(&found, n, 1);
    std::vector<WidePrimePower> factors;
    for (int i = 0; i < found.num; ++i) {
        factors.push_back({WideInt(static_cast<std::uint64_t>(found.p[i])), found.exp[i]});
    }
    return factors;
}

// PARI's factors of n, each proven prime here, their product checked.
std::vector<WidePrimePower> factorByPari(const WideInt& n) {
    thread_local PariThread here;
    PariFactors found;
    pariFactor(here, toDecimal(n).c_str(), &found);
    if (found.error == e_MEM || found.error == e_STACK) {
        throw std::bad_alloc();
    }
    const std::string failed = "factoring " + toDecimal(n) + " failed";
    if (found.error != 0) {
        throw std::runtime_error(failed + ": PARI error " + std::to_string(found.error));
    }
    if (found.unexpected) {
        throw std::runtime_error(failed + ": unexpected factors");
    }
    std::vector<WidePrimePower> factors;
    WideInt product = 1;
    for (int i = 0; i < found.count; ++i) {
        const WidePrimePower factor{fromWords(found.prime[i], 2),
                                    static_cast<int>(found.exponent[i])};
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
    return factors;
}

// The factors of the odd n > 1 from the table or, for a number not in it, the libraries.
std::vector<WidePrimePower> factorOdd(const WideInt& n, bool tabulated) {
    if (n > UINT64_MAX) {
        return factorByPari(n);
    }
    const auto word = static_cast<std::uint64_t>(n);
    const KnownFactors* known = tabulated ? knownFactors(word) : nullptr;
    if (known == nullptr) {
        return factorWord(word);
    }
    std::vector<WidePrimePower> factors;
    for (const auto& [prime, exponent] : known->factors) {
        if (exponent > 0) {
            factors.push_back({WideInt(prime), exponent});
        }
    }
    return factors;
}

std::vector<WidePrimePower> factorAll(const WideInt& n, bool tabulated) {
    std::vector<WidePrimePower> factors;
    if (n < 2) {
        return factors;
    }
    if (n > kLargestModulus) {
        throw std::invalid_argument("factoring takes numbers up to 2^128");
    }
    // Powers of two first, so that 2^k times a word needs no PARI.
    const int twos = static_cast<int>(boost::multiprecision::lsb(n));
    const WideInt odd = n >> twos;
    if (twos > 0) {
        factors.push_back({2, twos});
    }
    if (odd > 1) {
        const std::vector<WidePrimePower> rest = factorOdd(odd, tabulated);
        factors.insert(factors.end(), rest.begin(), rest.end());
    }
    std::sort(factors.begin(), factors.end(),
              [](const WidePrimePower& x, const WidePrimePower& y) { return x.prime < y.prime; });
    return factors;
}

}  // namespace

std::vector<WidePrimePower> factorWide(const WideInt& n) {
    return factorAll(n, true);
}

std::vector<WidePrimePower> factorComputed(const WideInt& n) {
    return factorAll(n, false);
}

std::vector<WideInt> tabulatedFactored() {
    std::vector<WideInt> numbers;
    for (const KnownFactors& known : kKnownFactors) {
        numbers.push_back(WideInt(known.n));
    }
    return numbers;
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

}  // namespace pellucine
