#include "dsp/Biquad.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

TEST (HighPass, CoefficientsMatchTheReferenceTable)
{
    struct Case
    {
        int rate;
        float a0, a1, b1, b2;
    };
    constexpr Case cases[] = {
        { 44100, 0.98500174f, -1.97000349f, -1.96977854f, 0.97022843f },
        { 48000, 0.98621190f, -1.97242379f, -1.97223365f, 0.97261393f },
        { 96000, 0.99308205f, -1.98616409f, -1.98611629f, 0.98621196f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        SO_BUTTERWORTH_HPF hp;
        hp.calculateCoefficients (150.0f, c.rate);
        EXPECT_EQ (hp.a0, c.a0);
        EXPECT_EQ (hp.a2, c.a0);
        EXPECT_EQ (hp.a1, c.a1);
        EXPECT_EQ (hp.b1, c.b1);
        EXPECT_EQ (hp.b2, c.b2);
    }
}

TEST (HighPass, DirectCurrentDecaysToZero)
{
    SO_BUTTERWORTH_HPF hp;
    hp.calculateCoefficients (150.0f, 44100);
    EXPECT_EQ (hp.a0 + hp.a1 + hp.a2, 0.0f);

    float y = 1.0f;
    for (int i = 0; i < 44100; ++i)
        y = hp.processSample (1.0f);
    EXPECT_LT (std::abs (y), 1.0e-6f);
}

TEST (HighPass, FractionalRateUsesItsWholePart)
{
    SO_BUTTERWORTH_HPF exact, fractional;
    exact.calculateCoefficients (150.0f, 44100);
    fractional.calculateCoefficients (150.0f, (int) (float) 44100.9);
    EXPECT_EQ (exact.a0, fractional.a0);
    EXPECT_EQ (exact.b1, fractional.b1);
}

TEST (HighPass, MagnitudeFollowsTheButterworthLaw)
{
    // The bilinear transform of the analog Butterworth, pre-warped at the
    // cutoff: with t = tan (pi f / fs) / tan (pi fc / fs),
    // |H|^2 = t^4 / (1 + t^4). At the cutoff that is half power.
    constexpr double pi = 3.141592653589793;
    constexpr double cutoff = 150.0;

    struct Case
    {
        int rate;
        double freq;
    };
    constexpr Case cases[] = {
        { 44100, 50.0 },
        { 44100, 100.0 },
        { 44100, 150.0 },
        { 44100, 300.0 },
        { 44100, 1000.0 },
        { 44100, 10000.0 },
        { 96000, 50.0 },
        { 96000, 150.0 },
        { 96000, 600.0 },
        { 96000, 30000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz rate, " + std::to_string (c.freq) + " Hz");
        SO_BUTTERWORTH_HPF hp;
        hp.calculateCoefficients ((float) cutoff, c.rate);

        const auto t = std::tan (pi * c.freq / c.rate) / std::tan (pi * cutoff / c.rate);
        const auto expected = t * t / std::sqrt (1.0 + t * t * t * t);
        const auto measured = steadySineGain ([&hp] (float x)
                                              { return hp.processSample (x); },
                                              c.freq, c.rate, 0.5, 20000);
        EXPECT_NEAR (measured, expected, 1.0e-3 * expected);
    }
}

TEST (HighPass, ImpulseResponseHasNoDirectCurrentAndPassesNyquistWhole)
{
    // The numerator is (1 - z^-1)^2: the response sums to zero, and at
    // Nyquist (the alternating sum) a bilinear high-pass passes unity.
    for (const int rate : { 44100, 96000 })
    {
        SCOPED_TRACE (rate);
        SO_BUTTERWORTH_HPF hp;
        hp.calculateCoefficients (150.0f, rate);

        double sum = 0.0, alternating = 0.0, last = 0.0;
        for (int n = 0; n < rate; ++n)
        {
            last = hp.processSample (n == 0 ? 1.0f : 0.0f);
            sum += last;
            alternating += (n % 2 == 0 ? last : -last);
        }

        // Single-precision rounding in the recursion is magnified near DC by
        // 1 / (1 + b1 + b2), some thousands at these rates; a numerator that
        // missed its double zero by a hundredth would sum to tens.
        EXPECT_NEAR (sum, 0.0, 2.0e-3);
        EXPECT_NEAR (alternating, 1.0, 1.0e-5);
        EXPECT_LT (std::abs (last), 1.0e-9);
    }
}

TEST (HighPass, RedesignKeepsTheStateAndUnpreparedOutputsZero)
{
    SO_BUTTERWORTH_HPF hp;
    EXPECT_EQ (hp.processSample (1.0f), 0.0f);

    // Though silent, it heard the 1: once designed, that input is one sample
    // back and, with the numerator (1 - z^-1)^2, weighs -2 against the
    // current one. Fresh filters give the weight of each on its own.
    hp.calculateCoefficients (150.0f, 44100);
    SO_BUTTERWORTH_HPF freshHalf, freshOne;
    freshHalf.calculateCoefficients (150.0f, 44100);
    freshOne.calculateCoefficients (150.0f, 44100);
    const auto first = hp.processSample (0.5f);
    EXPECT_FLOAT_EQ (first - freshHalf.processSample (0.5f), -2.0f * freshOne.processSample (1.0f));

    hp.calculateCoefficients (150.0f, 96000);
    EXPECT_EQ (hp.x1, 0.5f);
    EXPECT_EQ (hp.y1, first);
}
