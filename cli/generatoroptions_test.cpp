#include "cli/generatoroptions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "report/exactjson.h"
#include "cli/messages.h"
#include "cli/strictnumber.h"

using namespace pellucine;

namespace {

struct IntegerCase {
    const char* text;
    const char* value;   // nullptr: refused
    const char* reason;  // a part of the reason when refused
};

TEST(StrictInteger, ReadsTheFormsOfPublishedTablesExactly) {
    const IntegerCase cases[] = {
        {"0", "0", ""},
        {"+48271", "48271", ""},
        {"007", "7", ""},
        {"1e9", "1000000000", ""},
        {"2.5e1", "25", ""},
        {"1.6E8", "160000000", ""},
        {"0e-999", "0", ""},
        {"0x7fffffff", "2147483647", ""},
        {"0XFFFFFFFFFFFFFFFF", "18446744073709551615", ""},
        {"2^64", "18446744073709551616", ""},
        {"2^31-1", "2147483647", ""},
        {"2^32+15", "4294967311", ""},
        {"65430*2^31+1", "140509855088641", ""},
        {"2^3^2", "512", ""},
        {"2^128", "340282366920938463463374607431768211456", ""},
        {"340282366920938463463374607431768211456", "340282366920938463463374607431768211456", ""},
        {"2^200-2^200+5", "5", ""},
        {"1^99999999999", "1", ""},
        {"6364136223846793005", "6364136223846793005", ""},
        // Refusals: the reason names the fault.
        {"2^128+1", nullptr, "above 2^128"},
        {"1e39", nullptr, "above 2^128"},
        {"2^99999", nullptr, "above 2^128"},
        {"9^9^9^9", nullptr, "above 2^128"},
        {"1e99999999999999999999", nullptr, "above 2^128"},
        {"1.5", nullptr, "not a whole number"},
        {"1e-3", nullptr, "not a whole number"},
        {"1e-99999", nullptr, "not a whole number"},
        {"-1", nullptr, "negative"},
        {"1-2", nullptr, "negative"},
        {"", nullptr, "empty"},
        {"2^", nullptr, "not a number"},
        {"2**3", nullptr, "not a number"},
        {"2 ^ 3", nullptr, "not a number"},
        {"0x", nullptr, "not a number"},
        {"1e", nullptr, "not a number"},
        {"++1", nullptr, "not a number"},
        {"inf", nullptr, "not a number"},
        {"12abc", nullptr, "not a number"},
        {"(2^31)-1", nullptr, "not a number"},
    };
    for (const IntegerCase& c : cases) {
        std::string reason;
        const std::optional<WideInt> value = readStrictInteger(c.text, reason);
        if (c.value == nullptr) {
            EXPECT_FALSE(value) << c.text << " read as " << toDecimal(*value);
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << ": " << reason;
        } else {
            ASSERT_TRUE(value) << c.text << ": " << reason;
            EXPECT_EQ(toDecimal(*value), c.value) << c.text;
        }
    }
}

struct ChoiceCase {
    std::vector<const char*> words;
    int code;
    const char* arithmetic;  // of the generator chosen
    const char* described;   // its constants; for errors a part of the message
    bool note;               // a note on standard error
};

std::vector<OptionSpec> choiceSpecs() {
    std::vector<OptionSpec> specs{{"count", true}};
    specs.insert(specs.end(), std::begin(kGeneratorChoiceSpecs), std::end(kGeneratorChoiceSpecs));
    return specs;
}

TEST(GeneratorChoice, ChoosesTheArithmeticFromTheConstantsUnlessAsked) {
    const ChoiceCase cases[] = {
        {{}, kExitOk, "integer", "Zo 1, M 2147483647, A 48271, C 0", false},
        {{"--m", "2^64", "--a", "6364136223846793005", "--c", "1442695040888963407"},
         kExitOk,
         "integer",
         "Zo 1, M 18446744073709551616, A 6364136223846793005, C 1442695040888963407",
         true},
        {{"--a", "2^31+5", "--zo", "0"}, kExitOk, "integer", "Zo 0, M 2147483647, A 6, C 0", true},
        {{"--m", "0x10000", "--a", "75", "--c", "74"},
         kExitOk,
         "integer",
         "Zo 1, M 65536, A 75, C 74",
         false},
        {{"--m", "2.5"}, kExitOk, "dialog", "Zo 1, M 2.5, A 48271, C 0", true},
        {{"--c", "-3", "--m", "1000"}, kExitOk, "dialog", "Zo 1, M 1000, A 48271, C -3", true},
        {{"--arithmetic", "dialog", "--m", "2^31-1"},
         kExitOk,
         "dialog",
         "Zo 1, M 2147483647, A 48271, C 0",
         false},
        {{"--arithmetic", "integer", "--m", "2^128"},
         kExitOk,
         "integer",
         "Zo 1, M 340282366920938463463374607431768211456, A 48271, C 0",
         false},
        // Refusals name the option.
        {{"--arithmetic", "integer", "--m", "2.5"}, kExitUsage, "", "'--m': '2.5'", false},
        {{"--arithmetic", "integer", "--c", "-1"},
         kExitUsage,
         "",
         "'--c': '-1' is negative",
         false},
        {{"--arithmetic", "exact"}, kExitUsage, "", "'--arithmetic': 'exact'", false},
        {{"--m", "2^128+1"}, kExitUsage, "", "'--m': '2^128+1' is above 2^128", false},
        {{"--a", "1e300"}, kExitUsage, "", "'--a': '1e300' is above 2^128", false},
        {{"--a", "1e300", "--arithmetic", "integer"}, kExitUsage, "", "above 2^128\n", false},
        {{"--zo", "12abc"}, kExitUsage, "", "'--zo': '12abc' is not a number", false},
        {{"--arithmetic", "dialog", "--m", "2^64+1"}, kExitUsage, "", "no exact double", false},
        {{"--arithmetic", "dialog", "--a", "x"},
         kExitUsage,
         "",
         "'--a': 'x' is not a number",
         false},
        {{"--m", "0"}, kExitFailure, "", "M must be at least 1", false},
        {{"--m", "0.5"}, kExitFailure, "", "", false},
    };
    const std::vector<OptionSpec> specs = choiceSpecs();
    for (const ChoiceCase& c : cases) {
        std::vector<const char*> words = c.words;
        ParsedOptions parsed;
        std::string reason;
        ASSERT_TRUE(
            readOptions(static_cast<int>(words.size()), words.data(), specs, parsed, reason));
        GeneratorChoice choice;
        std::ostringstream err;
        const int code = readGeneratorChoice(parsed, 1, "sample", kSoundGenerator, choice, err);
        ASSERT_EQ(code, c.code) << c.words.size() << ": " << err.str();
        if (code != kExitOk) {
            EXPECT_NE(err.str().find(c.described), std::string::npos) << err.str();
            continue;
        }
        EXPECT_EQ(err.str(), "");
        EXPECT_STREQ(arithmeticName(choice.generator.arithmetic()), c.arithmetic);
        EXPECT_EQ(choice.generator.describe(), c.described);
        EXPECT_EQ(!choice.allNotes().empty(), c.note) << choice.generator.describe();
    }
}

TEST(GeneratorChoice, FieldRulesReadWhatTheDialogReadsAndWarn) {
    const std::vector<OptionSpec> specs = choiceSpecs();
    struct FieldCase {
        std::vector<const char*> words;
        const char* described;
        const char* warning;  // "" for none
    };
    const FieldCase cases[] = {
        // Exact forms choose the integer arithmetic, which reads them whole.
        {{"--m", "2^31"}, "Zo 7, M 2147483648, A 5, C 3", ""},
        {{"--arithmetic", "dialog", "--m", ""}, "Zo 7, M 160000000, A 5, C 3", ""},
        // Only the dialog reads a part of a text, and says so.
        {{"--arithmetic", "dialog", "--m", "2^31"}, "Zo 7, M 2, A 5, C 3", "reads as 2"},
        {{"--arithmetic", "dialog", "--m", "1000x"},
         "Zo 7, M 1000, A 5, C 3",
         "only '1000' is a number"},
        // Without --arithmetic dialog a fraction is read strictly, beside whole texts.
        {{"--m", "2^31-1", "--zo", "0.5"}, "Zo 0.5, M 2147483647, A 5, C 3", ""},
    };
    for (const FieldCase& c : cases) {
        std::vector<const char*> words = c.words;
        ParsedOptions parsed;
        std::string reason;
        ASSERT_TRUE(
            readOptions(static_cast<int>(words.size()), words.data(), specs, parsed, reason));
        GeneratorChoice choice;
        std::ostringstream err;
        ASSERT_EQ(readGeneratorChoice(parsed, 1, "analyze", kStartUpGenerator, choice, err),
                  kExitOk)
            << err.str();
        EXPECT_EQ(choice.generator.describe(), c.described);
        std::string notes;
        for (const std::string& note : choice.notes) {
            notes += note + "\n";
        }
        if (*c.warning == '\0') {
            EXPECT_EQ(notes.find("warning"), std::string::npos) << notes;
        } else {
            EXPECT_NE(notes.find(c.warning), std::string::npos) << notes;
        }
    }
}

TEST(ExactJson, WritesIntegersBeyond64BitsAsLiterals) {
    nlohmann::ordered_json json;
    json["small"] = exactInteger<nlohmann::ordered_json>(WideInt(18446744073709551615u));
    json["wide"] = exactInteger<nlohmann::ordered_json>(WideInt(1) << 128);
    json["list"] = {exactInteger<nlohmann::ordered_json>((WideInt(1) << 64) + 1), "text"};
    EXPECT_EQ(dumpExact(json, -1),
              "{\"small\":18446744073709551615,\"wide\":340282366920938463463374607431768211456,"
              "\"list\":[18446744073709551617,\"text\"]}");
    // Outside text shaped like the marker stays a string.
    nlohmann::ordered_json named;
    named["picture"] = "\x01\x02wide:123";
    EXPECT_EQ(dumpExact(named, -1), "{\"picture\":\"\\u0001\\u0002wide:123\"}");
}

}  // namespace

namespace {

struct FamilyCase {
    std::vector<const char*> words;
    int code;
    const char* described;  // the generator; for errors a part of the message
};

TEST(AnyGenerator, ReadsTheFamiliesAndRefusesWhatTheirKindDoesNotTake) {
    const FamilyCase cases[] = {
        {{}, kExitOk, "Zo 1, M 2147483647, A 48271, C 0"},
        {{"--generator", "lcg", "--m", "7"}, kExitOk, "Zo 1, M 7, A 6, C 0"},
        {{"--generator", "mrg32k3a"},
         kExitOk,
         "MRG32k3a (L'Ecuyer 1999), seeds 12345,12345,12345/12345,12345,12345"},
        {{"--generator", "mrg32k3a", "--seeds", "1,2,3,4,5,6"},
         kExitOk,
         "MRG32k3a (L'Ecuyer 1999), seeds 1,2,3/4,5,6"},
        {{"--generator", "lecuyer88", "--seeds", "5/6"},
         kExitOk,
         "L'Ecuyer 1988 combined LCG, seeds 5/6"},
        {{"--generator", "mrg", "--m", "2^31-1", "--coefficients", "0,0,3"},
         kExitOk,
         "MRG M 2147483647, coefficients 0,0,3, seeds 1,1,1"},
        {{"--generator", "combined", "--m", "4294967087,-4294944443", "--coefficients",
          "0,1403580,-810728/527612,0,-1370589"},
         kExitOk,
         "combined MRG M 4294967087,-4294944443, coefficients 0,1403580,-810728/527612,0,-1370589, "
         "seeds 1,1,1/1,1,1"},
        {{"--generator", "mwc", "--a", "7", "--lag", "3", "--base", "10", "--seeds", "1,2,3,4"},
         kExitOk,
         "MWC A 7, lag 3, base 10, seeds 1,2,3,4 (the LCG M 6999, A 700, Zo 4321)"},
        // Refusals name the option or the field.
        {{"--generator", "mrg31"}, kExitUsage, "'mrg31' is not one of lcg, mrg, combined, mwc"},
        {{"--coefficients", "1"}, kExitUsage, "'--coefficients' is for --generator mrg"},
        {{"--generator", "mrg32k3a", "--m", "7"}, kExitUsage, "its constants are fixed"},
        {{"--generator", "mrg", "--m", "7", "--coefficients", "1", "--zo", "1"},
         kExitUsage,
         "'--zo' does not apply to --generator mrg"},
        {{"--generator", "mrg", "--m", "7"}, kExitUsage, "takes --m and --coefficients"},
        {{"--generator", "mrg", "--m", "7,11", "--coefficients", "1"},
         kExitUsage,
         "takes one modulus"},
        {{"--generator", "mrg", "--m", "7", "--coefficients", "1,x"}, kExitUsage, "'x'"},
        {{"--generator", "mrg", "--m", "7", "--coefficients", "-7"},
         kExitUsage,
         "a1 -7 is not strictly between -m and m"},
        {{"--generator", "mrg", "--m", "7", "--coefficients", "0,0,3", "--seeds", "0,0,0"},
         kExitUsage,
         "the seeds are all 0"},
        {{"--generator", "combined", "--m", "7,-11", "--coefficients", "3"},
         kExitUsage,
         "1 groups (separated by '/') for 2 moduli"},
        {{"--generator", "mrg32k3a", "--seeds", "1,2,3"},
         kExitUsage,
         "3 values where the state holds 6"},
        {{"--generator", "mrg32k3a", "--seeds", "1/2/3"}, kExitUsage, "3 groups for 2 components"},
        {{"--generator", "mwc", "--a", "7"}, kExitUsage, "takes --a and --lag"},
        {{"--generator", "mwc", "--a", "7", "--lag", "40"}, kExitUsage, "the lag 40"},
        {{"--generator", "mwc", "--a", "7", "--lag", "1", "--coefficients", "3"},
         kExitUsage,
         "'--coefficients' does not apply to --generator mwc"},
        {{"--generator", "mwc", "--a", "12", "--lag", "1", "--base", "10"},
         kExitUsage,
         "the multiplier 12"},
    };
    std::vector<OptionSpec> specs{{"count", true}};
    specs.insert(specs.end(), std::begin(kAnyGeneratorSpecs), std::end(kAnyGeneratorSpecs));
    for (const FamilyCase& c : cases) {
        std::vector<const char*> words = c.words;
        ParsedOptions parsed;
        std::string reason;
        ASSERT_TRUE(
            readOptions(static_cast<int>(words.size()), words.data(), specs, parsed, reason));
        GeneratorChoice choice;
        std::ostringstream err;
        const int code = readAnyGenerator(parsed, 1, "stream", kSoundGenerator, choice, err);
        SCOPED_TRACE(c.described);
        ASSERT_EQ(code, c.code) << err.str();
        if (code != kExitOk) {
            EXPECT_NE(err.str().find(c.described), std::string::npos) << err.str();
            continue;
        }
        EXPECT_EQ(choice.generator.describe(), c.described);
    }
}

TEST(AnyGenerator, ThePrimeCheckIsTheTheorysToAsk) {
    std::vector<const char*> words = {"--generator", "mrg", "--m", "2^31", "--coefficients", "3"};
    std::vector<OptionSpec> specs(std::begin(kAnyGeneratorSpecs), std::end(kAnyGeneratorSpecs));
    ParsedOptions parsed;
    std::string reason;
    ASSERT_TRUE(readOptions(static_cast<int>(words.size()), words.data(), specs, parsed, reason));
    std::optional<FamilyDefinition> family;
    std::ostringstream err;
    EXPECT_EQ(readFamilyDefinition(parsed, 0, "analyze", false, family, err), kExitOk);
    ASSERT_TRUE(family);
    EXPECT_EQ(readFamilyDefinition(parsed, 0, "analyze", true, family, err), kExitUsage);
    EXPECT_NE(err.str().find("2147483648 is not prime"), std::string::npos) << err.str();
}

}  // namespace
