#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/shell_test.h"

namespace {

using Json = nlohmann::json;

TEST(TestCommand, RefusesUsageErrors) {
    struct Row {
        const char* words;
        const char* message;
    };
    const Row table[] = {
        {"--level tiny", "option '--level': 'tiny' is not one of small, medium, large"},
        {"--tests gap,nope", "option '--tests': 'nope' is not a test"},
        {"--tests ''", "option '--tests': '' is not a test"},
        {"--max-values 1000", "option '--max-values': the first step takes 1024 values"},
        {"--max-values 2.5", "option '--max-values'"},
        {"--threads 0", "option '--threads': '0' is not a whole number from 1 to 256"},
        {"--threads 257", "option '--threads'"},
        {"--input-format u32", "option '--input-format' needs '--input'"},
        {"--input - --m 7", "option '--input' tests a file; it takes no generator options"},
        {"--input - --input-format bytes", "option '--input-format': 'bytes' is not one of"},
        {"--column 2", "option '--column' needs '--input'"},
        {"--input - --column 0", "option '--column': '0' is not a whole number from 1 to"},
        {"--input - --input-format u32 --column 2", "--column applies to text input only"},
        {"--m 2^129", "option '--m'"},
        {"--json=yes", "option '--json'"},
    };
    for (const Row& row : table) {
        const ShellOutcome outcome = shell("CLI test " + std::string(row.words) + " < /dev/null");
        SCOPED_TRACE(row.words);
        EXPECT_EQ(outcome.code, 2);
        EXPECT_NE(outcome.err.find(row.message), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
    const ShellOutcome help = shell("CLI test --level x --help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("birthday-2"), std::string::npos);
    EXPECT_NE(help.out.find("FAILURE below 1e-10"), std::string::npos);
    // Each level with the values it reads: the steps' sum.
    EXPECT_NE(help.out.find("steps 2^10 to 2^31: 2^32 - 2^10 = 4294966272 values read"),
              std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("at most 35 tests x"), std::string::npos) << help.out;
}

// A failure is the exit status with --check only; the report says where each test failed.
TEST(TestCommand, ChecksAndReportsFailureSizes) {
    const std::string randu = "CLI test --m 2^31 --a 65539 --c 0 --max-values 1e6 --quiet";
    const ShellOutcome plain = shell(randu);
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_NE(plain.out.find("birthday-3         fails at 2^12"), std::string::npos) << plain.out;
    // Each failure with the values read through its step, its p-value and its direction; the
    // verdict names the first ones.
    for (const char* line :
         {"\n  birthday-3         step 2^12, 7168 values read, p 1.2e-27, too uneven\n",
          "\nverdict: rejected by 21 of ",
          " tests; the first failures within 1024 values read: birthday-low-2, "}) {
        EXPECT_NE(plain.out.find(line), std::string::npos) << line << plain.out;
    }
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(shell(randu + " --check").code, 3);
    // The step lines on standard error, not a terminal here: no bar between them.
    EXPECT_EQ(
        shell("CLI test --m 2^31 --a 65539 --c 0 --max-values 1024 --tests gap,birthday-low-2").err,
        "step 2^10 values: birthday-low-2 FAILURE (p below 1e-300, too uneven)\n");
    const Json failed = Json::parse(shell(randu + " --json --tests gap,birthday-3").out);
    EXPECT_EQ(failed["verdict"],
              Json::parse(R"({"grade": "rejected", "rejectedBy": ["birthday-3"], "text":
                  "rejected by 1 of 2 tests; the first failures within 7168 values read: birthday-3"})"));
    EXPECT_EQ(failed["tests"][1]["failedWithin"], 7168);
    EXPECT_EQ(failed["tests"][1]["steps"][2]["direction"], "too uneven");
    // The sparse multiplier mod 2^61 - 1 fails count-the-ones on bytes within 2^21 values.
    EXPECT_EQ(shell("CLI test --m 2^61-1 --a 1073217536 --c 0 --tests ones-bytes --max-values "
                    "2097152 --check --quiet")
                  .code,
              3);

    // A random primitive root mod 2^61 - 1 passes.
    const ShellOutcome good = shell(
        "CLI test --m 2^61-1 --a 2246198597927157298 --c 0 --max-values 1e6 --check --quiet "
        "--json");
    EXPECT_EQ(good.code, 0) << good.err;
    const Json report = Json::parse(good.out);
    EXPECT_EQ(report["verdict"]["grade"], "consistent");
    EXPECT_EQ(report["verdict"]["rejectedBy"], Json::array());
    EXPECT_EQ(report["verdict"]["text"], "consistent: no test failed within 523264 values read");
    EXPECT_EQ(report["ending"], "max-values");
    // 2^10 + ... + 2^18 values; the next step would pass 10^6.
    EXPECT_EQ(report["lastStep"], 1 << 18);
    EXPECT_EQ(report["period"], 2305843009213693950u);
    EXPECT_EQ(report["source"]["generator"]["m"], 2305843009213693951u);
    for (const Json& test : report["tests"]) {
        EXPECT_TRUE(test["firstFailure"].is_null()) << test["name"];
        EXPECT_EQ(test["passedUpTo"], 1 << 18) << test["name"];
        EXPECT_EQ(test["steps"].size(), 9u);
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// MRG32k3a passes the small level; an MRG whose lattice of triples is a few planes fails.
TEST(TestCommand, PassesMrg32k3aAndRejectsABadLattice) {
    // The sanitizers slow the battery tenfold: there the paths are checked on fewer values.
    const std::string level = kSanitized ? "--max-values 1e6" : "--level small";
    const ShellOutcome good =
        shell("CLI test --generator mrg32k3a " + level + " --check --quiet --json");
    ASSERT_EQ(good.code, 0) << good.err;
    const Json report = Json::parse(good.out);
    for (const Json& test : report["tests"]) {
        EXPECT_TRUE(test["firstFailure"].is_null()) << test["name"];
    }
    const Json& generator = report["source"]["generator"];
    EXPECT_EQ(generator["name"], "mrg32k3a");
    EXPECT_EQ(generator["components"][0]["m"], 4294967087u);
    EXPECT_EQ(generator["components"][1]["coefficients"], Json::parse("[527612, 0, -1370589]"));
    EXPECT_EQ(generator["state"], Json::parse("[[12345, 12345, 12345], [12345, 12345, 12345]]"));
    EXPECT_EQ(generator["offset"], 0);

    // x_n = 3 x_{n-3} mod 2^31 - 1.
    const ShellOutcome bad = shell(
        "CLI test --generator mrg --m 2^31-1 --coefficients 0,0,3 --seeds 12345,67890,4242 "
        "--max-values 1e5 --check --quiet");
    EXPECT_EQ(bad.code, 3) << bad.err;
    EXPECT_NE(bad.out.find("correlation-3      fails at 2^10"), std::string::npos) << bad.out;
}

// A run in which no test ran is a failure, with --check or without: no values, fewer than
// the first step, or a cycle shorter than it.
TEST(TestCommand, NoStepIsAFailure) {
    const std::string empty = temporaryPath("pellucine-test-empty.txt");
    { std::ofstream(empty) << "# no values\n"; }
    const struct {
        std::string line;
        const char* message;
    } cases[] = {
        {"CLI test --zo 0 --c 0",
         "the seed's cycle holds 1 value, fewer than the first step's "
         "1024: no test ran"},
        {"CLI test --m 1000", "the seed's cycle holds 50 values, fewer than"},
        {"CLI test --input '" + empty + "'", "empty.txt' holds no values: no test ran"},
        {"CLI test --input - <&-", "standard input holds no values: no test ran"},
        {"printf '0.5\\n0.25\\n' | CLI test --input -",
         "standard input ended after 2 values, before the first step's 1024: no test ran"},
    };
    for (const auto& c : cases) {
        for (const char* check : {"", " --check --json"}) {
            const ShellOutcome outcome = shell(c.line + check + " --quiet");
            SCOPED_TRACE(c.line + check);
            EXPECT_EQ(outcome.code, 1);
            EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
            EXPECT_EQ(outcome.out, "");
        }
    }
    std::remove(empty.c_str());
}

TEST(TestCommand, StopsAtThePeriod) {
    // Beyond 64 bits: C = 2^90 mod 2^100 with A 1 returns after 2^10 values.
    const ShellOutcome wide = shell("CLI test --m 2^100 --a 1 --c 2^90 --tests gap --quiet");
    EXPECT_EQ(wide.code, 0) << wide.err;
    EXPECT_NE(wide.out.find("32 exact bits a value, cycle 1024; 1024 values read"),
              std::string::npos)
        << wide.out;
    // A cycle beyond every integer type but WideInt's, written exactly.
    const ShellOutcome full = shell(
        "CLI test --m 2^128 --a 47026247687942121848144207491837523525 --c 1 --tests gap "
        "--max-values 1024 --json --quiet");
    EXPECT_NE(full.out.find("\"period\": 340282366920938463463374607431768211456,"),
              std::string::npos)
        << full.out;

    const ShellOutcome outcome =
        shell("CLI test --zo 7 --m 160000000 --a 5 --c 3 --tests gap,birthday-2 --quiet");
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("stopped at the period rho = 2048"), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("gap                passed up to 2^11"), std::string::npos)
        << outcome.out;
    // 2048 points of its cycle hold the lattice the rule counts on.
    EXPECT_NE(
        outcome.out.find("birthday-2         fails at 2^10 (128 points)      2^11, 204 points"),
        std::string::npos)
        << outcome.out;
}

// Any stream: the 32-bit states of M 2^32 read back as u32 give the same findings as the
// generator itself, without the period.
TEST(TestCommand, TestsAnInputAsItsGenerator) {
    const std::string generator = "--m 2^32 --a 1664525 --c 1013904223";
    const std::string options =
        " --max-values 300000 --tests equidistribution,gap,matrix-rank,"
        "birthday-2,close-pairs --json --quiet";
    const ShellOutcome direct = shell("CLI test " + generator + options);
    const ShellOutcome piped = shell("CLI stream --count 300000 " + generator +
                                     " | CLI test --input - --input-format u32" + options);
    ASSERT_EQ(direct.code, 0) << direct.err;
    ASSERT_EQ(piped.code, 0) << piped.err;
    const Json a = Json::parse(direct.out);
    const Json b = Json::parse(piped.out);
    EXPECT_TRUE(b["period"].is_null());
    EXPECT_EQ(b["source"]["input"], "standard input");
    // Steps up to 2^17 fit in 300000 values.
    EXPECT_EQ(b["ending"], "max-values");
    EXPECT_EQ(b["valuesRead"], 261120);
    ASSERT_EQ(a["tests"].size(), b["tests"].size());
    for (std::size_t i = 0; i < a["tests"].size(); ++i) {
        ASSERT_EQ(a["tests"][i]["steps"].size(), b["tests"][i]["steps"].size());
        for (std::size_t j = 0; j < a["tests"][i]["steps"].size(); ++j) {
            EXPECT_EQ(a["tests"][i]["steps"][j]["statistic"],
                      b["tests"][i]["steps"][j]["statistic"])
                << a["tests"][i]["name"] << " " << j;
        }
    }
}

// The dialog's doubles have no known cycle and their words come from U; negative states
// give values that no test can read.
TEST(TestCommand, TestsTheDialogsArithmetic) {
    const ShellOutcome fraction = shell(
        "CLI test --zo 0.5 --m 2147483647.5 --a 48271 --c 0 --max-values 3072 --json --quiet");
    ASSERT_EQ(fraction.code, 0) << fraction.err;
    const Json report = Json::parse(fraction.out);
    EXPECT_EQ(report["source"]["generator"]["arithmetic"], "dialog");
    EXPECT_TRUE(report["period"].is_null());
    EXPECT_EQ(report["wordBits"], 30);
    EXPECT_EQ(report["lastStep"], 2048);

    const ShellOutcome negative = shell("CLI test --zo -3 --m 100 --a 3 --c 1 --quiet");
    EXPECT_EQ(negative.code, 1);
    EXPECT_NE(negative.err.find("outside [0, 1)"), std::string::npos) << negative.err;
    EXPECT_EQ(negative.out, "");
}

TEST(TestCommand, AnInterruptEndsAfterTheLastWholeStep) {
    const ShellOutcome stopped = shell(
        "CLI test --level large --threads 2 & p=$!; sleep 0.5; kill -INT $p; wait $p; "
        "echo \" $?\"");
    EXPECT_NE(stopped.out.find("interrupted after the step of 2^"), std::string::npos)
        << stopped.out;
    EXPECT_NE(stopped.out.find(" 130"), std::string::npos) << stopped.out;
}

// A signal ends a wait on a pipe that stays open and gives nothing at once, as it ends a
// run. The producer is a job of its own, so that waiting for the tool does not wait for it.
TEST(TestCommand, AnInterruptEndsAWaitForInput) {
    const std::string fifo = temporaryPath("pellucine-test-fifo");
    for (const char* signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        std::remove(fifo.c_str());
        const ShellOutcome stopped =
            shell("mkfifo '" + fifo + "'; sleep 10 >'" + fifo + "' & s=$!; CLI test --input - " +
                  "--quiet <'" + fifo + "' & p=$!; sleep 0.5; t=$(date +%s); kill -" + signal +
                  " $p; wait $p; echo \" $?\"; echo \"took $(($(date +%s) - t))\"; kill $s");
        EXPECT_NE(stopped.out.find("interrupted before the first step's 1024 values"),
                  std::string::npos)
            << stopped.out;
        EXPECT_NE(stopped.out.find(" 130\n"), std::string::npos) << stopped.out;
        // At once, not once the producer ends after 10 s.
        const std::size_t took = stopped.out.find("took ");
        ASSERT_NE(took, std::string::npos) << stopped.out;
        EXPECT_LE(std::stoi(stopped.out.substr(took + 5)), 5) << stopped.out;
    }
    std::remove(fifo.c_str());
}

// Too little memory for the tests' tables, on the main thread or on a worker, ends with a
// message, not an abort.
TEST(TestCommand, TooLittleMemoryIsAMessage) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
    }
    const ShellOutcome outcome = shell(
        "ulimit -v 90000; CLI test --m 2^61-1 --a 1073217536 --c 0 --max-values 2e7 --quiet "
        "--threads 4");
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err, "pellucine-cli: not enough memory for the battery's tests\n");
}

// Lines of several fields are refused unless --column picks one: a decimal comma is not
// read as its whole part.
TEST(TestCommand, SeveralFieldsNeedAColumn) {
    const std::string path = temporaryPath("pellucine-test-fields.txt");
    {
        std::ofstream file(path);
        std::uint64_t z = 1;
        for (int i = 0; i < 1024; ++i) {
            z = static_cast<std::uint64_t>((static_cast<unsigned __int128>(z) * 1073217536u) %
                                           2305843009213693951u);
            file << i << ", " << static_cast<double>(z) / 2305843009213693951.0 << "\n";
        }
    }
    const ShellOutcome comma = shell("printf '0,037\\n0,5\\n' | CLI test --input - --quiet");
    EXPECT_EQ(comma.code, 1);
    EXPECT_NE(comma.err.find("standard input line 1 has 2 fields where one number was "
                             "expected; --column picks one"),
              std::string::npos)
        << comma.err;
    EXPECT_EQ(comma.out, "");

    const ShellOutcome second =
        shell("CLI test --input '" + path + "' --column 2 --check --quiet --json");
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_NE(second.out.find("\"column\": 2"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("\"lastStep\": 1024"), std::string::npos) << second.out;
    std::remove(path.c_str());
}

TEST(TestCommand, ReadsTextAndRefusesValuesOutsideTheUnitInterval) {
    const std::string path = temporaryPath("pellucine-test-values.txt");
    {
        std::ofstream file(path);
        file << "# two steps of a good generator's values, then one too many\n";
        std::uint64_t z = 1;
        for (int i = 0; i < 3072; ++i) {
            z = static_cast<std::uint64_t>((static_cast<unsigned __int128>(z) * 1073217536u) %
                                           2305843009213693951u);
            file << static_cast<double>(z) / 2305843009213693951.0 << "\n";
        }
    }
    const ShellOutcome outcome = shell("CLI test --input '" + path + "' --check");
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("the input ended after 3072 values"), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("poker              passed up to 2^11"), std::string::npos)
        << outcome.out;

    { std::ofstream(path, std::ios::app) << "1.5\n"; }
    const ShellOutcome outside = shell("CLI test --input '" + path + "' --quiet");
    EXPECT_EQ(outside.code, 1);
    EXPECT_NE(outside.err.find("value 3073, 1.5, lies outside [0, 1)"), std::string::npos)
        << outside.err;
    EXPECT_EQ(outside.out, "");
    std::remove(path.c_str());
}

// The top u64 words read below 1, so the battery takes them (and fails them all).
TEST(TestCommand, ReadsTheTopU64WordsBelowOne) {
    const std::string path = temporaryPath("pellucine-test-top-words.bin");
    {
        std::ofstream file(path, std::ios::binary);
        for (int i = 0; i < 1024; ++i) {
            const std::uint64_t word = ~std::uint64_t{0} - static_cast<std::uint64_t>(i);
            file.write(reinterpret_cast<const char*>(&word), sizeof word);
        }
    }
    const ShellOutcome outcome =
        shell("CLI test --input '" + path + "' --input-format u64 --tests gap --quiet --json");
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("\"lastStep\": 1024"), std::string::npos) << outcome.out;
    std::remove(path.c_str());
}

}  // namespace
