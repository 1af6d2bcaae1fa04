#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "theory/factoring.h"
#include "theory/threads.h"

using namespace pellucine;

namespace {

WideInt wide(const char* text) {
    return WideInt(text);
}

struct Semiprime {
    const char* n;
    const char* p;
    const char* q;
};

// Products of two primes near 2^64, where elliptic curves alone often miss and a sieve is
// needed. The first ten from gp: setrand(7); p = nextprime(2^63 + random(2^62)), q likewise,
// ten times; the last three made FLINT's sieve write a file. Factors from gp's factorint,
// proven with isprime(, 2).
const Semiprime kHard[] = {
    {"156657712304647581437120353997213609249", "11549474151311776811", "13564055839447423459"},
    {"111285804393773515831325637858008600971", "9358338166994895901", "11891620329158192071"},
    {"133039685028611052078837519484745168941", "9629187150603675191", "13816294454332056251"},
    {"133755730159705287277739038886967258851", "10809646543414179233", "12373737626157305347"},
    {"117057233307692689378548195905178874423", "9299529664155862207", "12587435874190334089"},
    {"112982450530381579870008999836632363123", "9860494170563665897", "11458092117499121659"},
    {"117324225335917862279961170469029733989", "10145097476322304043", "11564622775655087023"},
    {"130434037448702293385536358117111721911", "11030102116050628283", "11825279229183121717"},
    {"109624475683973891085119656125450761503", "10354245144277896643", "10587394267418524021"},
    {"156193367665507508349791782864584803623", "11771517006107595749", "13268754365683481627"},
    {"232904638327108604877357727721511825497", "12678582960064109321", "18369926596744130257"},
    {"205202080980323472309953853022676104117", "13212970810185888317", "15530351495375517401"},
    {"170846034545273406651073954181279765821", "10661635023647387057", "16024374701097797453"},
};

// Whether factorWide splits the semiprime into exactly its two primes.
::testing::AssertionResult splits(const Semiprime& s) {
    const std::vector<WidePrimePower> found = factorWide(wide(s.n));
    if (found.size() != 2 || found[0].prime != wide(s.p) || found[1].prime != wide(s.q) ||
        found[0].exponent != 1 || found[1].exponent != 1) {
        return ::testing::AssertionFailure() << s.n << " not split into " << s.p << " * " << s.q;
    }
    return ::testing::AssertionSuccess();
}

// A fresh directory under the system's temporary one, removed at the end.
struct TemporaryDirectory {
    std::filesystem::path path;
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "factoringXXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Runs in the given directory, then returns to where the test was.
struct InDirectory {
    std::filesystem::path before = std::filesystem::current_path();
    explicit InDirectory(const std::filesystem::path& where) {
        std::filesystem::current_path(where);
    }
    ~InDirectory() { std::filesystem::current_path(before); }
};

TEST(Factoring, HardSemiprimesSplitIntoTheirPrimes) {
    for (const Semiprime& s : kHard) {
        EXPECT_TRUE(splits(s));
    }
}

TEST(Factoring, PMinusOneOfAPrimeIsAHardSemiprimeTimesTwo) {
    // From gp: setrand(11); p, q = nextprime(2^62 + random(2^61)) until 2pq + 1 is prime.
    const FactoredModulus m = FactoredModulus::of(wide("59207261422610308132540049029993140923"));
    ASSERT_EQ(m.factors.size(), 1u);
    ASSERT_EQ(m.belowPrimes.size(), 1u);
    const std::vector<WidePrimePower>& below = m.belowPrimes[0];
    ASSERT_EQ(below.size(), 3u);
    EXPECT_EQ(toDecimal(below[0].prime), "2");
    EXPECT_EQ(toDecimal(below[1].prime), "4786216363568641637");
    EXPECT_EQ(toDecimal(below[2].prime), "6185184384191200153");
}

// The table of known factors agrees with the libraries, and holds every odd part the common
// moduli need: M's and p - 1's for each prime p of M (a key mistyped would leave its modulus
// to the libraries, unseen by the comparison alone).
TEST(Factoring, TableOfCommonModuliMatchesTheLibraries) {
    const std::vector<WideInt> tabulated = tabulatedFactored();
    for (const WideInt& n : tabulated) {
        const std::vector<WidePrimePower> table = factorWide(n);
        const std::vector<WidePrimePower> computed = factorComputed(n);
        ASSERT_EQ(table.size(), computed.size()) << toDecimal(n);
        for (std::size_t i = 0; i < table.size(); ++i) {
            EXPECT_EQ(table[i].prime, computed[i].prime) << toDecimal(n);
            EXPECT_EQ(table[i].exponent, computed[i].exponent) << toDecimal(n);
        }
    }
    const auto isTabulated = [&](WideInt n) {
        n >>= static_cast<unsigned>(boost::multiprecision::lsb(n));
        return n == 1 || std::find(tabulated.begin(), tabulated.end(), n) != tabulated.end();
    };
    const WideInt two = 2;
    const WideInt common[] = {pow(two, 31) - 1,
                              pow(two, 61) - 1,
                              4294967087,
                              4294944443,
                              2147462579,
                              30269,
                              30307,
                              30323,
                              2147483563,
                              2147483399,
                              160000000,
                              pow(two, 32) - 5,
                              pow(two, 63) - 25,
                              pow(two, 64) - 59};
    for (const WideInt& m : common) {
        EXPECT_TRUE(isTabulated(m)) << toDecimal(m);
        for (const WidePrimePower& factor : factorComputed(m)) {
            EXPECT_TRUE(isTabulated(factor.prime - 1)) << toDecimal(m);
        }
    }
}

TEST(Factoring, EndsOfTheRange) {
    EXPECT_TRUE(factorWide(0).empty());
    EXPECT_TRUE(factorWide(1).empty());
    const std::vector<WidePrimePower> top = factorWide(kLargestModulus);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(toDecimal(top[0].prime), "2");
    EXPECT_EQ(top[0].exponent, 128);
    // 2^128 - 159, the largest prime below 2^128 (gp: precprime(2^128)).
    const WideInt prime = kLargestModulus - 159;
    const std::vector<WidePrimePower> itself = factorWide(prime);
    ASSERT_EQ(itself.size(), 1u);
    EXPECT_EQ(toDecimal(itself[0].prime), toDecimal(prime));
    EXPECT_THROW(factorWide(kLargestModulus + 1), std::invalid_argument);
}

TEST(Factoring, WorksInADeletedDirectoryAndWritesNothing) {
    const TemporaryDirectory gone;
    const TemporaryDirectory kept;
    {
        const InDirectory there(gone.path);
        std::filesystem::remove(gone.path);
        for (const Semiprime& s : kHard) {
            EXPECT_TRUE(splits(s));
        }
    }
    {
        const InDirectory there(kept.path);
        for (const Semiprime& s : kHard) {
            EXPECT_TRUE(splits(s));
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(kept.path));
}

TEST(Factoring, ThreadsFactorAtOnce) {
    // Each thread takes every number, from its own starting point, twice over; the first
    // call on each thread also sets up that thread's factoring state.
    constexpr int kThreads = 8;
    const int count = static_cast<int>(std::size(kHard));
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2 * count; ++i) {
                try {
                    wrong[t] += splits(kHard[(t + i) % count]) ? 0 : 1;
                } catch (const std::exception&) {
                    ++wrong[t];
                }
            }
            endTheoryThread();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
    }
}

}  // namespace
