/*
 * Pins the random generator to exact sequences for given seeds, and checks colour arithmetic,
 * vector normalisation and the narrowing of wide text. The generator draws from one global state,
 * g_RandomState, so the tests that seed it hold a RandomRestore to keep their changes from
 * reaching later tests.
 */
#include "Base/Base_Common.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Random.h"
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Copies the state when built and puts it back on scope exit, also when an ASSERT leaves the test
// early.
struct RandomRestore {
    RandomState saved = g_RandomState;
    ~RandomRestore() { g_RandomState = saved; }
};

TEST(Random, StartsSeededWithZero) {
    RandomState fresh = RandomState_Make(0);
    // The three words fit a chain in which each is (previous * 214013 + 2531011) >> 16: 0 gives
    // 38, 38 gives 162 and 162 gives 567.
    EXPECT_EQ(fresh.state[0], 38u);
    EXPECT_EQ(fresh.state[1], 162u);
    EXPECT_EQ(fresh.state[2], 567u);
    EXPECT_EQ(fresh.constant, RANDOM_CONSTANT);
    EXPECT_EQ(fresh.index, 0u);
}

TEST(Random, SeededSequences) {
    RandomRestore restore;
    struct Case {
        uint32_t seed;
        uint32_t firstWords[2];
        std::vector<uint32_t> outputs;
    };
    const Case cases[] = {
        {0, {38, 162}, {3451936207u, 4135062255u, 1095073265u, 2780593969u, 3765700327u, 2312216226u}},
        {2101988, {2147466614u, 2147460828u}, {3255950009u, 692655584u, 3714899727u, 1745209893u}},
        {0xFFFFFFFFu, {35, 152}, {2535515805u, 2545420381u, 3987328488u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        Random_SetSeed(c.seed);
        EXPECT_EQ(Random_GetSeed(), c.seed);
        EXPECT_EQ(g_RandomState.state[0], c.firstWords[0]);
        EXPECT_EQ(g_RandomState.state[1], c.firstWords[1]);
        for (uint32_t expected : c.outputs)
            EXPECT_EQ(Random_Next(), expected);
    }
    // Reseeding restarts the sequence; the old-version switch keeps the state.
    Random_SetSeed(0);
    // Swaps the constant without reseeding; the first draw after seed 0 is the same under either
    // constant.
    Random_SetOldVersion(true);
    EXPECT_EQ(g_RandomState.constant, RANDOM_CONSTANT_OLD);
    EXPECT_EQ(Random_Next(), 3451936207u);
    Random_SetOldVersion(false);
    EXPECT_EQ(g_RandomState.constant, RANDOM_CONSTANT);
}

TEST(Random, RealAndIntDraws) {
    RandomRestore restore;
    Random_SetSeed(0);
    EXPECT_DOUBLE_EQ(Random_Real(1.0), 3451936207.0 / 4294967296.0);
    EXPECT_EQ(Random_Int(10), (int32_t)(4135062255u % 10));
    EXPECT_EQ(Random_Int(-7), (int32_t)(1095073265u % 7)) << "modulo the absolute value";
    uint32_t index = g_RandomState.index;
    EXPECT_EQ(Random_Int(0), 0);
    EXPECT_EQ(g_RandomState.index, index) << "no draw for 0";
    for (int i = 0; i < 1000; ++i) {
        double r = Random_Real(5.0);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 5.0);
        int32_t k = Random_Int(3);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 3);
    }
}

TEST(Colour, PackingAndBlending) {
    // Scaling by 255 drops the fraction, so 127.5 becomes 127, unlike Colour_Merge below, which
    // rounds. Values outside 0 to 1 are clamped and NaN gives 0.
    EXPECT_EQ(Colour_FloatToByte(0.5f), 127);
    EXPECT_EQ(Colour_FloatToByte(1.5f), 255);
    EXPECT_EQ(Colour_FloatToByte(1.0f), 255);
    EXPECT_EQ(Colour_FloatToByte(-0.1f), 0);
    EXPECT_EQ(Colour_FloatToByte(NAN), 0);
    EXPECT_EQ(Colour_ToARGB(0x0000FF, 255), 0xFFFF0000u);
    // Colours keep red in the low byte while ARGB has it in bits 16 to 23, so the outer two bytes
    // swap: 12 34 56 becomes 56 34 12 below the alpha.
    EXPECT_EQ(Colour_ToARGB(0x123456, 0x80), 0x80563412u);
    EXPECT_EQ(Colour_WithAlpha(0xAB123456, 0x7F), 0x7F123456u);
    EXPECT_EQ(Colour_Merge(0x000000, 0x0000FF, 0.5f), 0x000080u) << "127.5 rounds to even";
    EXPECT_EQ(Colour_Merge(0x000000, 0x0000FD, 0.5f), 0x00007Eu) << "126.5 rounds to even";
    EXPECT_EQ(Colour_Merge(0x102030, 0xFFFFFF, 0.0f), 0x102030u);
    EXPECT_EQ(Colour_Merge(0x102030, 0xA0B0C0, 1.0f), 0xA0B0C0u);
    // Amounts far past 1 keep the low byte of each channel without an out-of-range conversion.
    EXPECT_EQ(Colour_Merge(0x000000, 0x000001, 1e30f), (uint32_t)std::fmod((double)1e30f, 256.0));
    EXPECT_EQ(Colour_Merge(0x000000, 0x000001, INFINITY), 0u);
}

TEST(Vec3, NormalisesInSinglePrecision) {
    float v[3] = {3.0f, 0.0f, 4.0f};
    Vec3_Normalise(v);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    EXPECT_FLOAT_EQ(v[2], 0.8f);
    float zero[3] = {0.0f, 0.0f, 0.0f};
    // A vector of length 0 has to skip the division, since 0 / 0 would give NaN.
    Vec3_Normalise(zero);
    EXPECT_EQ(zero[0], 0.0f);
    EXPECT_FALSE(std::isnan(zero[2]));
}

TEST(WideToNarrow, KeepsTheLowByteOfEachUnit) {
    char* narrow = WideToNarrow(u"Caf\u00e9 \u20ac");
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow, "Caf\xe9 \xac");
    // The text comes from the memory manager, as a block or a pool cell, and the caller has to
    // free it there.
    EXPECT_TRUE(MemoryManager::IsManaged(narrow) || MemoryManager::IsPoolCell(narrow));
    MemoryManager::Free(narrow);
    EXPECT_EQ(WideToNarrow(nullptr), nullptr);
}

} // namespace
