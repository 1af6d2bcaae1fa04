#include "engine/anygenerator.h"

#include <gtest/gtest.h>

#include <string>

using namespace pellucine;

namespace {

WideInt wide(const char* text) {
    return WideInt(text);
}

struct SameCase {
    const char* m;
    const char* a;
    const char* c;
    const char* zo;
    bool same;
};

// Where the dialog's doubles are said to run the integer generator, they give the very same
// unit values; where not, some sum A*Z + C exceeds 2^53.
TEST(AnyGenerator, DialogRunsTheSameGeneratorOnlyWhereItsSumsAreExact) {
    const SameCase cases[] = {
        {"2147483647", "48271", "0", "1", true},
        {"160000000", "5", "3", "7", true},
        {"9007199254740992", "1", "0", "5", true},  // A*(M - 1) + C = 2^53 - 1
        {"1000", "0", "999", "340282366920938463463374607431768211455", true},
        {"2147483647", "742938285", "0", "1", false},
        {"4294967296", "22695477", "1", "1", false},
        {"9007199254740993", "1", "0", "5", false},
        {"100", "3", "1", "1152921504606846976", false},  // the seed's first sum
        {"18446744073709551616", "5", "1", "1", false},
    };
    for (const SameCase& c : cases) {
        EXPECT_EQ(dialogRunsSame(wide(c.m), wide(c.a), wide(c.c), wide(c.zo)), c.same)
            << c.m << " " << c.a;
        if (!c.same) {
            continue;
        }
        AnyGenerator integer(IntegerLcg(wide(c.m), wide(c.a), wide(c.c), wide(c.zo)));
        AnyGenerator dialog(static_cast<double>(wide(c.zo)), static_cast<double>(wide(c.m)),
                            static_cast<double>(wide(c.a)), static_cast<double>(wide(c.c)));
        for (int i = 0; i < 5000; ++i) {
            ASSERT_EQ(integer.nextUniform(), dialog.nextUniform()) << c.m << " value " << i;
        }
    }
}

TEST(AnyGenerator, DescribesAndSkipsInEitherArithmetic) {
    AnyGenerator wideOne(IntegerLcg(WideInt(1) << 128, 5, 3, WideInt(1) << 127));
    EXPECT_EQ(wideOne.describe(),
              "Zo 170141183460469231731687303715884105728, M "
              "340282366920938463463374607431768211456, A 5, C 3");
    EXPECT_EQ(wideOne.arithmetic(), Arithmetic::Integer);
    AnyGenerator stepped = wideOne;
    for (int i = 0; i < 1000; ++i) {
        stepped.nextUniform();
    }
    ASSERT_TRUE(wideOne.skip(1000));
    EXPECT_EQ(wideOne.nextUniform(), stepped.nextUniform());

    AnyGenerator dialog(7, 160000000, 5, 3);
    EXPECT_EQ(dialog.describe(), "Zo 7, M 160000000, A 5, C 3");
    EXPECT_EQ(dialog.arithmetic(), Arithmetic::Dialog);
    EXPECT_TRUE(dialog.skip(10));
    // Outside its exact domain the dialog's generator cannot jump.
    AnyGenerator fractional(7.5, 1000.5, 3, 1);
    EXPECT_FALSE(fractional.skip(10));
    EXPECT_EQ(AnyGenerator(1e20, 2.5, 1.25, -3).describe(), "Zo 1e+20, M 2.5, A 1.25, C -3");
    dialog.restart();
    EXPECT_EQ(dialog.nextUniform(), 38.0 / 160000000);
}

}  // namespace
