#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/shell_test.h"
#include "cli/stream.h"
#include "cli/strictnumber.h"
#include "engine/familygenerator.h"
#include "engine/integerlcg.h"
#include "engine/randomvariate.h"

using namespace pellucine;

namespace {

using Outcome = ShellOutcome;

std::string shortest(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

template <typename Word>
void appendLittleEndian(std::string& bytes, Word word) {
    for (std::size_t b = 0; b < sizeof word; ++b) {
        bytes += static_cast<char>(word & 0xFF);
        word >>= 8;
    }
}

// The bytes that the dialog engine's own values give in each format of U.
std::string expectedBytes(RandomVariate generator, const std::string& format, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        const double unit = generator.nextUniform();
        if (format == "text") {
            bytes += shortest(unit) + "\n";
        } else if (format == "double") {
            appendLittleEndian(bytes, std::bit_cast<std::uint64_t>(unit));
        } else {
            appendLittleEndian(bytes, static_cast<std::uint32_t>(std::floor(unit * 4294967296.0)));
        }
    }
    return bytes;
}

// The integer generator's bytes: U in the formats of U, and for u32 and u64 the top k bits
// of each state one after the other, most significant first, bit by bit.
std::string expectedBytes(IntegerLcg generator, const std::string& format, int count, int k) {
    if (format != "u32" && format != "u64") {
        std::string bytes;
        for (int i = 0; i < count; ++i) {
            const double unit = generator.nextUniform();
            if (format == "text") {
                bytes += shortest(unit) + "\n";
            } else if (format == "double") {
                appendLittleEndian(bytes, std::bit_cast<std::uint64_t>(unit));
            } else {
                appendLittleEndian(bytes, static_cast<std::uint32_t>(std::ldexp(unit, 32)));
            }
        }
        return bytes;
    }
    const std::size_t wordBits = format == "u32" ? 32 : 64;
    std::vector<int> stream;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t top = generator.topBitsOf(generator.next(), k);
        for (int b = k - 1; b >= 0; --b) {
            stream.push_back(static_cast<int>((top >> b) & 1));
        }
    }
    std::string bytes;
    for (std::size_t at = 0; at + wordBits <= stream.size(); at += wordBits) {
        std::uint64_t word = 0;
        for (std::size_t b = 0; b < wordBits; ++b) {
            word = (word << 1) | static_cast<std::uint64_t>(stream[at + b]);
        }
        if (wordBits == 32) {
            appendLittleEndian(bytes, static_cast<std::uint32_t>(word));
        } else {
            appendLittleEndian(bytes, word);
        }
    }
    return bytes;
}

IntegerLcg lcg(const char* m, std::uint64_t a, std::uint64_t c, std::uint64_t zo) {
    std::string reason;
    return IntegerLcg(*readStrictInteger(m, reason), WideInt(a), WideInt(c), WideInt(zo));
}

// The first bytes of the default stream: the top 30 bits of M 2^31 - 1, A 48271 from 1.
std::string defaultBytes(std::size_t size) {
    return expectedBytes(lcg("2147483647", 48271, 0, 1), "u32", static_cast<int>(size * 8 / 30 + 2),
                         30)
        .substr(0, size);
}

TEST(Stream, GivesTheIntegerGeneratorsValuesAndBitsInEveryFormat) {
    struct Row {
        std::vector<std::string> words;
        IntegerLcg generator;
        int k;  // the uniform bits of M
    };
    const Row table[] = {
        // The sound default: M 2^31 - 1, A 48271, C 0, Zo 1.
        {{}, lcg("2147483647", 48271, 0, 1), 30},
        {{"--m", "2^31", "--a", "65539", "--c", "0"}, lcg("2147483648", 65539, 0, 1), 31},
        // 30 bits of 3*2^29 would be biased by a third.
        {{"--m", "3*2^29", "--a", "5", "--c", "1", "--zo", "9"}, lcg("1610612736", 5, 1, 9), 29},
        {{"--m", "2^32", "--a", "1664525", "--c", "1013904223"},
         lcg("4294967296", 1664525, 1013904223, 1),
         32},
        // Beyond the dialog's exact arithmetic.
        {{"--m", "2^64", "--a", "6364136223846793005", "--c", "1442695040888963407"},
         lcg("18446744073709551616", 6364136223846793005u, 1442695040888963407u, 1),
         64},
        {{"--zo", "7", "--m", "160000000", "--a", "5", "--c", "3"}, lcg("160000000", 5, 3, 7), 19},
    };
    // More than one block, so that the blocks join up; an odd count leaves part of a word.
    constexpr int kCount = 70001;
    for (const Row& row : table) {
        for (const std::string format : {"u32", "u64", "u32-scaled", "double", "text"}) {
            const Outcome outcome = shell("CLI stream --quiet --count " + std::to_string(kCount) +
                                          " --format " + format + quoted(row.words));
            SCOPED_TRACE(quoted(row.words) + " " + format);
            ASSERT_EQ(outcome.code, 0) << outcome.err;
            EXPECT_EQ(outcome.err, "");
            const int k = format == "u32" ? std::min(row.k, 32) : row.k;
            ASSERT_TRUE(outcome.out == expectedBytes(row.generator, format, kCount, k));
        }
    }
    // --bits chooses k; a biased choice is told.
    const Outcome seven = shell("CLI stream --count 1000 --bits 7 --format u64");
    EXPECT_EQ(seven.code, 0);
    EXPECT_EQ(seven.err, "");
    EXPECT_TRUE(seven.out == expectedBytes(lcg("2147483647", 48271, 0, 1), "u64", 1000, 7));
    for (const char* words : {"--m 3*2^29 --a 5 --c 1 --bits 30", "--bits 31"}) {
        const Outcome biased = shell("CLI stream --count 10 " + std::string(words));
        EXPECT_EQ(biased.code, 0);
        EXPECT_NE(biased.err.find("warning: "), std::string::npos) << words;
    }
    // Where not even the top bit is uniform, the bits are refused unless --bits asks for them.
    const struct {
        const char* words;
        const char* refusal;  // none where the top bit is uniform
    } smallModuli[] = {
        {"--m 1", "M 1 has no bit uniform within 1e-3: its one state gives a constant stream"},
        {"--m 3 --a 1 --c 1", "M 3 has no bit uniform within 1e-3: its top bit is 0.167 from"},
        {"--m 499 --a 1 --c 1", "M 499 has no bit uniform within 1e-3"},
        {"--m 2 --a 1 --c 1", nullptr},
        {"--m 500 --a 1 --c 1", nullptr},
    };
    for (const auto& row : smallModuli) {
        for (const char* format : {" --format u32", " --format u64"}) {
            SCOPED_TRACE(std::string(row.words) + format);
            const std::string line = "CLI stream --count 128 " + std::string(row.words) + format;
            const Outcome plain = shell(line + " --quiet");
            EXPECT_EQ(plain.code, row.refusal ? 1 : 0) << plain.err;
            EXPECT_EQ(plain.out.empty(), row.refusal != nullptr);
            if (row.refusal) {
                EXPECT_NE(plain.err.find(row.refusal), std::string::npos) << plain.err;
                const Outcome asked = shell(line + " --bits 1 | wc -c");
                EXPECT_EQ(asked.code, 0) << asked.err;
                EXPECT_NE(asked.err.find("warning: 1 bits of M"), std::string::npos) << asked.err;
                EXPECT_EQ(asked.out, "16\n");
            }
        }
    }
    const Outcome none = shell("CLI stream --count 0");
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "");
}

TEST(Stream, GivesTheFamiliesUnitsAndExactBits) {
    const struct {
        const char* words;
        FamilyDefinition definition;
    } table[] = {
        {"--generator mrg32k3a", *presetDefinition("mrg32k3a")},
        {"--generator wichmann-hill --seeds 1,2,3",
         [] {
             FamilyDefinition d = *presetDefinition("wichmann-hill");
             d.seeds = {{1}, {2}, {3}};
             return d;
         }()},
        {"--generator mwc --a 4294957665 --lag 2 --seeds 5,6,7",
         [] {
             FamilyDefinition d;
             d.kind = FamilyKind::Mwc;
             d.mwc = {2, 4294957665u, WideInt(1) << 32};
             d.seeds = {{5, 6, 7}};
             return d;
         }()},
    };
    constexpr int kCount = 70001;
    for (const auto& row : table) {
        SCOPED_TRACE(row.words);
        const std::string line =
            "CLI stream --quiet --count " + std::to_string(kCount) + " " + std::string(row.words);
        const Outcome text = shell(line + " --format text");
        const Outcome bits = shell(line + " --format u32 --bits 32");
        ASSERT_EQ(text.code, 0) << text.err;
        ASSERT_EQ(bits.code, 0) << bits.err;
        FamilyGenerator units(row.definition);
        FamilyGenerator tops(row.definition);
        std::string expectedText;
        std::string expectedBits;
        for (int i = 0; i < kCount; ++i) {
            expectedText += shortest(units.nextUniform()) + "\n";
            appendLittleEndian(expectedBits, static_cast<std::uint32_t>(tops.nextTopBits(32)));
        }
        EXPECT_TRUE(text.out == expectedText);
        EXPECT_TRUE(bits.out == expectedBits);
    }
    // The default bits are the uniform ones of the denominator: 31 of MRG32k3a's m_1 + 1.
    const Outcome packed = shell("CLI stream --generator mrg32k3a --count 32 --format u32 | wc -c");
    EXPECT_EQ(packed.out, "124\n");
}

TEST(Stream, GivesTheDialogsValuesInItsArithmetic) {
    struct Row {
        std::vector<std::string> words;
        RandomVariate generator;
    };
    const Row table[] = {
        {{"--zo", "2.5", "--m", "1e6", "--a", "3", "--c", "1"}, RandomVariate(2.5, 1e6, 3, 1)},
        {{"--zo", "0.3", "--m", "999.5", "--a", "2.25", "--c", "0.5"},
         RandomVariate(0.3, 999.5, 2.25, 0.5)},
        // The dialog's rounding, asked for.
        {{"--arithmetic", "dialog", "--zo", "7", "--m", "2147483648", "--a", "1103515245", "--c",
          "12345"},
         RandomVariate(7, 2147483648, 1103515245, 12345)},
    };
    constexpr int kCount = 70000;
    for (const Row& row : table) {
        for (const std::string format : {"u32-scaled", "double", "text"}) {
            const Outcome outcome = shell("CLI stream --quiet --count " + std::to_string(kCount) +
                                          " --format " + format + quoted(row.words));
            SCOPED_TRACE(quoted(row.words) + " " + format);
            ASSERT_EQ(outcome.code, 0) << outcome.err;
            ASSERT_TRUE(outcome.out == expectedBytes(row.generator, format, kCount));
        }
        const Outcome bits = shell("CLI stream --count 1" + quoted(row.words));
        EXPECT_EQ(bits.code, 2);
        EXPECT_NE(bits.err.find("u32 and u64 take the integer arithmetic"), std::string::npos);
    }
}

TEST(Stream, WritesBinaryToATerminalOnlyWhenTold) {
    // script(1) gives the command a terminal as standard output.
    if (shell("command -v script").code != 0) {
        GTEST_SKIP() << "no script(1)";
    }
    struct Row {
        const char* words;
        int code;
        const char* status;  // as echoed after the run
    };
    for (const Row row :
         {Row{"--count 4", 2, " 2"}, Row{"--count 4 --format double", 2, " 2"},
          Row{"--count 4 --output -", 0, " 0"}, Row{"--count 4 --format text", 0, " 0"}}) {
        std::string line = "script -qec \"CLI stream ";
        line += row.words;
        line += "\" /dev/null; echo \" $?\"";
        const Outcome outcome = shell(line);
        SCOPED_TRACE(row.words);
        EXPECT_NE(outcome.out.find(row.status), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.out.find("not written to a terminal") != std::string::npos, row.code == 2)
            << outcome.out;
    }
}

TEST(Stream, EndsQuietlyWhenTheReaderGoesAway) {
    const std::string code = temporaryPath("pellucine-stream-gone.code");
    for (const std::string format : {"u32", "text"}) {
        const Outcome outcome = shell("{ CLI stream --format " + format + "; echo $? > '" + code +
                                      "'; } | head -c 3000000 | wc -c");
        SCOPED_TRACE(format);
        EXPECT_EQ(readFile(code), "0\n");
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out.find_first_not_of(' '), outcome.out.find("3000000\n"));
    }
}

TEST(Stream, RefusesWhatIsNotStrictlyANumberOrAFormat) {
    struct Row {
        std::vector<std::string> words;
        int code;
        const char* message;
    };
    const Row table[] = {
        {{"--count", "2.5"}, 2, "option '--count': '2.5' is not a whole number"},
        {{"--count", "12abc"}, 2, "option '--count'"},
        {{"--count", "-1"}, 2, "option '--count'"},
        {{"--count", "1e30"}, 2, "option '--count'"},
        {{"--count", "1e19"},
         2,
         "option '--count': '1e19' is not a whole number from 0 to 1000000000000"},
        {{"--count", "1000000000001"}, 2, "option '--count'"},
        {{"--format", "hex"},
         2,
         "option '--format': 'hex' is not one of u32, u64, u32-scaled, double, text"},
        {{"--m", "12abc"}, 2, "option '--m'"},
        {{"--zo", ""}, 2, "option '--zo'"},
        {{"--a"}, 2, "option '--a' needs a value"},
        {{"--count", "1", "--count", "2"}, 2, "given twice"},
        {{"--bits", "8", "--format", "double"}, 2, "option '--bits' is for --format u32 and u64"},
        {{"--bits", "0"}, 2, "option '--bits'"},
        {{"--bits", "65"}, 2, "option '--bits'"},
        {{"--", "5"}, 2, "unexpected argument '5'"},
        {{"--m", "0.5"}, 1, "The whole part of 'M' must not be 0."},
        // Negative states give unit values below 0, which have no u32-scaled form.
        {{"--zo", "-3", "--m", "100", "--a", "3", "--c", "1", "--count", "10", "--format",
          "u32-scaled"},
         1,
         "the unit value -0.08 after 0 values lies outside [0, 1) and has no u32-scaled form"},
        {{"--output", "/nonexistent-dir/values.bin", "--count", "1"}, 1, "/nonexistent-dir"},
    };
    for (const Row& row : table) {
        const Outcome outcome = shell("CLI stream" + quoted(row.words));
        SCOPED_TRACE(quoted(row.words));
        EXPECT_EQ(outcome.code, row.code);
        EXPECT_NE(outcome.err.find(row.message), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("Try 'pellucine-cli stream --help'.") != std::string::npos,
                  row.code == 2);
        EXPECT_EQ(outcome.out, "");
    }
    // The same generator has a double and a text form.
    const Outcome text = shell("CLI stream --zo -3 --m 100 --a 3 --c 1 --count 2 --format text");
    EXPECT_EQ(text.code, 0);
    EXPECT_EQ(text.out, "-0.08\n-0.23\n");

    const Outcome help = shell("CLI stream --count x --help");
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.find("usage: pellucine-cli stream"), 0u);
}

TEST(Stream, WritesAFileWholeAndFinishesItsBlockWhenInterrupted) {
    const std::string path = temporaryPath("pellucine-stream.bin");
    std::filesystem::remove(path);
    const Outcome outcome = shell("CLI stream --count 1000 --output '" + path + "'");
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    // 1000 values of 30 bits fill 937 words.
    EXPECT_TRUE(readFile(path) == defaultBytes(3748));

    const Outcome full = shell("CLI stream > /dev/full");
    EXPECT_EQ(full.code, 1);
    EXPECT_EQ(full.err, "pellucine-cli: could not write the stream: No space left on device\n");

    // A failed stream leaves no file behind.
    std::filesystem::remove(path);
    const Outcome failed =
        shell("CLI stream --zo 5 --m 100 --a 3 --c -50 --count 10 --format u32-scaled --output '" +
              path + "'");
    EXPECT_EQ(failed.code, 1);
    EXPECT_FALSE(std::filesystem::exists(path));

    // Ended by a signal while a slow reader holds it up, the stream still finishes its
    // block, so the reader gets whole values from the start.
    const std::string pid = temporaryPath("pellucine-stream.pid");
    const std::string code = temporaryPath("pellucine-stream.code");
    const Outcome stopped =
        shell("(CLI stream & echo $! > '" + pid + "'; wait $!; echo $? > '" + code +
              "') | (sleep 0.5; kill -TERM $(cat '" + pid + "'); cat > '" + path + "')");
    EXPECT_EQ(readFile(code), "130\n");
    EXPECT_NE(stopped.err.find("pellucine-cli: interrupted after "), std::string::npos)
        << stopped.err;
    const std::string kept = readFile(path);
    ASSERT_GT(kept.size(), 0u);
    EXPECT_EQ(kept.size() % 4, 0u);
    EXPECT_TRUE(kept == defaultBytes(kept.size()));
    // 30 bits a value: the values written fill these words, less a part of one.
    EXPECT_NE(stopped.err.find(std::to_string(kept.size() * 8 / 30) + " values"), std::string::npos)
        << stopped.err;
    std::filesystem::remove(path);
}

TEST(Stream, AnInterruptedFileIsTheStreamOnlyWithoutACount) {
    const struct {
        const char* count;
        bool replaced;
    } cases[] = {{"", true}, {" --count 1000000000000", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const std::filesystem::path path = temporaryPath("pellucine-stream-interrupted.bin");
        { std::ofstream(path) << "earlier\n"; }
        // The signal waits for the hidden temporary file, so that the stream is under way.
        const Outcome stopped =
            shell("CLI stream" + std::string(c.count) + " --output '" + path.string() +
                  "' & p=$!; for i in $(seq 1000); do ls -A '" + path.parent_path().string() +
                  "' | grep -q '^\\." + path.filename().string() +
                  "\\.' && break; sleep 0.01; done; kill -TERM $p; wait $p; echo $?");
        EXPECT_EQ(stopped.out, "130\n") << stopped.err;
        const std::string kept = readFile(path.string());
        if (c.replaced) {
            ASSERT_GT(kept.size(), 0u);
            EXPECT_EQ(kept.size() % 4, 0u);
            EXPECT_TRUE(kept == defaultBytes(kept.size()));
        } else {
            EXPECT_EQ(kept, "earlier\n");
            EXPECT_NE(stopped.err.find("was not replaced"), std::string::npos) << stopped.err;
        }
        // No temporary file, hidden beside it, is left.
        std::string hidden(1, '.');
        hidden += path.filename().string();
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(hidden)) << entry.path();
        }
        std::filesystem::remove(path);
    }
}

}  // namespace
