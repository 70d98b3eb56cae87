#include "simd/Lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

// The four lanes (SSE2 or NEON) must give, lane by lane, exactly what one
// lane gives, including where the processors' own instructions disagree:
// NaN in min and max, and conversions out of the int32 range.

#if OVALMERE_FOUR_LANES
namespace
{
using Four = lanes::four::Lanes;
using FourInt = lanes::four::IntLanes;
using FourMask = lanes::four::Mask;
using One = lanes::one::Lanes;
using OneMask = lanes::one::Mask;

constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Values where processors differ: NaN, infinities, signed zeros, the
// smallest normal and denormal, and the int32 range's edges.
constexpr float awkward[] = { quietNaN, -quietNaN, infinity, -infinity, 0.0f, -0.0f, 1.0e-38f, 1.0e-45f, 1.5f, -2.5f,
                              2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f, 3.0e9f, 0.7f };
constexpr int count = (int) (sizeof (awkward) / sizeof (awkward[0]));

// A value the compiler cannot fold: conversions of constants may be folded
// with other rules than the processor's.
float opaque (float x)
{
    volatile float v = x;
    return v;
}

uint32_t bitsOf (float x)
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

// Runs `four` on groups of four (a, b) pairs and `one` on each pair alone,
// over every pair of awkward values, and compares the bits.
template <typename FourOp, typename OneOp>
void expectSameAsOneLane (FourOp four, OneOp one, const char* what)
{
    for (int i = 0; i < count; ++i)
    {
        for (int j = 0; j < count; j += 4)
        {
            float a[4], b[4], out[4];

            for (int k = 0; k < 4; ++k)
            {
                a[k] = opaque (awkward[i]);
                b[k] = opaque (awkward[(j + k) % count]);
            }

            four (Four::load (a), Four::load (b)).store (out);

            for (int k = 0; k < 4; ++k)
            {
                const auto expected = one (One::fill (a[k]), One::fill (b[k])).v;

                // Which NaN comes out of an operation on two NaNs is the
                // compiler's choice (it may swap the operands of a sum or a
                // product), not the lanes'; any NaN matches any NaN.
                if (std::isnan (expected))
                    ASSERT_TRUE (std::isnan (out[k])) << what << " of " << a[k] << " and " << b[k];
                else
                    ASSERT_EQ (bitsOf (out[k]), bitsOf (expected)) << what << " of " << a[k] << " and " << b[k];
            }
        }
    }
}
} // namespace

TEST (Lanes, FourLanesComputeWhatOneLaneComputes)
{
    expectSameAsOneLane ([] (Four a, Four b) { return a + b; }, [] (One a, One b) { return a + b; }, "sum");
    expectSameAsOneLane ([] (Four a, Four b) { return a * b - b; }, [] (One a, One b) { return a * b - b; }, "product");
    expectSameAsOneLane ([] (Four a, Four b) { return a / b; }, [] (One a, One b) { return a / b; }, "quotient");
    expectSameAsOneLane ([] (Four a, Four b) { return Four::largerOf (a, b); },
                         [] (One a, One b) { return One::largerOf (a, b); }, "larger");
    expectSameAsOneLane ([] (Four a, Four b) { return Four::minWith (a, b); },
                         [] (One a, One b) { return One::minWith (a, b); }, "smaller");
    expectSameAsOneLane ([] (Four a, Four) { return abs (a); }, [] (One a, One) { return abs (a); }, "magnitude");
    expectSameAsOneLane ([] (Four a, Four b) { return FourMask::finite (a).select (a, b); },
                         [] (One a, One b) { return OneMask::finite (a).select (a, b); }, "finite");
    expectSameAsOneLane ([] (Four a, Four b) { return FourMask::notANumber (a).select (b, a); },
                         [] (One a, One b) { return OneMask::notANumber (a).select (b, a); }, "not a number");
    expectSameAsOneLane ([] (Four a, Four b) { return FourMask::within (a, b, Four::fill (1.0f)).select (a, b); },
                         [] (One a, One b) { return OneMask::within (a, b, One::fill (1.0f)).select (a, b); }, "within");
    expectSameAsOneLane ([] (Four a, Four b) { return ifGreater (a, b, a, b); },
                         [] (One a, One b) { return ifGreater (a, b, a, b); }, "if greater");
    expectSameAsOneLane ([] (Four a, Four) { return zeroIfNotANumber (a); },
                         [] (One a, One) { return zeroIfNotANumber (a); }, "zero if not a number");
    expectSameAsOneLane ([] (Four a, Four) { return toFloat (truncate (a)); },
                         [] (One a, One) { return toFloat (truncate (a)); }, "truncation");
}

TEST (Lanes, TruncationGivesInt32MinOutsideTheRangeOnEveryWidth)
{
    // Read through volatile: a compiler folding the conversion of constants
    // is free to saturate, which the processor at run time does not.
    volatile float source[4] = { 2147483648.0f, -2147483904.0f, quietNaN, -7.9f };
    float values[4];
    for (int k = 0; k < 4; ++k)
        values[k] = source[k];

    int32_t out[4];
    truncate (Four::load (values)).store (out);

    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE (values[k]);
        const auto expected = k == 3 ? -7 : std::numeric_limits<int32_t>::min();
        EXPECT_EQ (out[k], expected);
        EXPECT_EQ (truncate (One::fill (values[k])).v, expected);
    }
}

TEST (Lanes, MaskBitsFollowLaneOrder)
{
    const float a[4] = { 1.0f, 5.0f, 1.0f, 5.0f };
    EXPECT_EQ (FourMask::greater (Four::load (a), Four::fill (2.0f)).bits(), 0b1010);
    EXPECT_TRUE (FourMask::greater (Four::load (a), Four::fill (0.0f)).all());
    EXPECT_FALSE (FourMask::greater (Four::load (a), Four::fill (9.0f)).any());
    EXPECT_TRUE (FourMask::equal (FourInt::ramp (7), FourInt::load (std::array<int32_t, 4> { 7, 8, 9, 10 }.data())).all());
}

TEST (Lanes, TransposedStoreWritesColumnsAsRows)
{
    Four rows[4];
    for (int r = 0; r < 4; ++r)
    {
        const float v[4] = { (float) (r * 4), (float) (r * 4 + 1), (float) (r * 4 + 2), (float) (r * 4 + 3) };
        rows[r] = Four::load (v);
    }

    float out[4 * 6] = {};
    storeTransposed (rows, out, 6);

    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ (out[c * 6 + r], (float) (r * 4 + c)) << "column " << c << ", row " << r;
}
#endif
