#include "dsp/GrainRandom.h"
#include "dsp/GrainCloud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

TEST (GrainRandom, MatchesTheCLibrarySequenceFromSeedOne)
{
    std::srand (1);
    GrainRandom random;
    for (int i = 0; i < 100000; ++i)
        ASSERT_EQ (random.next(), std::rand()) << "draw " << i;
}

TEST (GrainRandom, InstancesKeepSeparateState)
{
    GrainRandom a, b;
    const auto first = a.next();
    (void) a.next();
    EXPECT_EQ (b.next(), first);
}

TEST (GrainRandom, DrawsAreThirtyOneBitIntegers)
{
    GrainRandom random;
    for (int i = 0; i < 100000; ++i)
    {
        const auto v = random.next();
        ASSERT_GE (v, 0);
        ASSERT_LE (v, GrainRandom::maxValue);
    }
}

TEST (GrainRandom, TheGrainsScaleDrawsIntoTheUnitInterval)
{
    constexpr auto scale = GrainCloud::twoToMinus31;
    EXPECT_EQ (scale, std::ldexp (1.0f, -31));

    // Worked exactly, the largest draw lands one step short of 1.
    const auto top = (double) GrainRandom::maxValue * (double) scale;
    EXPECT_EQ (top, 1.0 - std::ldexp (1.0, -31));
    EXPECT_LT (top, 1.0);

    // The grains scale in single precision, where the largest draws first
    // round to 2^31: they reach 1 itself, and never pass it.
    EXPECT_EQ ((float) GrainRandom::maxValue * scale, 1.0f);

    // A power of two scales without rounding: the smallest non-zero draw is
    // 2^-31, and every draw of 24 bits or fewer keeps all of them.
    EXPECT_EQ (1.0f * scale, std::ldexp (1.0f, -31));
    EXPECT_EQ ((float) 0xffffff * scale, std::ldexp (1.0f, -7) - std::ldexp (1.0f, -31));

    GrainRandom random;
    for (int i = 0; i < 100000; ++i)
    {
        const auto u = (float) random.next() * scale;
        ASSERT_GE (u, 0.0f);
        ASSERT_LE (u, 1.0f);
    }
}
