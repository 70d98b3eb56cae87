#include "dsp/MoogFilter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

TEST (MoogFilter, ConstructorDefaultsMatchThePlaceholderRate)
{
    MoogFilter<float> f;
    EXPECT_EQ (f.drive, 1.2f);
    EXPECT_EQ (f.feedbackDrive, 1.008f);
    EXPECT_EQ (f.inputGain, 0.7673044f);
    EXPECT_EQ (f.feedbackGain, 0.9878863f);
    EXPECT_EQ (f.feedbackCompensation, 0.5f);
    EXPECT_EQ (f.cutoffScaler, -0.0062831854f);
    EXPECT_EQ (f.cutoffSmoother.current, 0.28460953f);
    EXPECT_EQ (f.cutoffSmoother.target, 0.28460953f);
    EXPECT_EQ (f.cutoffSmoother.rampLength, 50);
    EXPECT_EQ (f.feedbackSmoother.current, 0.1f);
    EXPECT_EQ (f.stageState.size(), 2u);
    EXPECT_EQ (f.cutoffHz, 200.0f);
    EXPECT_EQ (f.outputWeights[2], 1.2f);
}

TEST (MoogFilter, PrepareSetsRampLengthAndSnapsToTheTargets)
{
    struct Case
    {
        double rate;
        int ramp;
    };
    constexpr Case cases[] = { { 44100.0, 2205 }, { 48000.0, 2400 }, { 96000.0, 4800 }, { 8000.0, 400 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        MoogFilter<float> f;
        f.prepare ({ c.rate, 512, 1 });
        EXPECT_EQ (f.cutoffSmoother.rampLength, c.ramp);
        EXPECT_EQ (f.feedbackSmoother.rampLength, c.ramp);
        EXPECT_EQ (f.cutoffSmoother.current, std::exp (f.cutoffScaler * 200.0f));
        EXPECT_EQ (f.cutoffSmoother.countdown, 0);
        EXPECT_EQ (f.stageState.size(), 1u);
    }
}

TEST (MoogFilter, GlidesLinearlyAndLandsExactlyOnTarget)
{
    MoogFilter<float> f;
    f.prepare ({ 1000.0, 64, 1 });
    const auto start = f.cutoffSmoother.current;
    f.setCutoffFrequency (100.0f);
    const auto target = std::exp (f.cutoffScaler * 100.0f);
    const auto step = (target - start) / 50.0f;

    for (int i = 1; i <= 50; ++i)
    {
        f.updateSmoothers();
        if (i < 50)
        {
            ASSERT_NEAR (f.stageCoefficient, start + step * (float) i, 1.0e-6f);
        }
    }
    EXPECT_EQ (f.stageCoefficient, target);

    // Halfway through a glide, the same value again does not restart it...
    f.setCutoffFrequency (300.0f);
    for (int i = 0; i < 25; ++i)
        f.updateSmoothers();
    const auto countdown = f.cutoffSmoother.countdown;
    f.setCutoffFrequency (300.0f);
    EXPECT_EQ (f.cutoffSmoother.countdown, countdown);

    // ...a new value starts a fresh full-length glide from where it is.
    f.setCutoffFrequency (400.0f);
    EXPECT_EQ (f.cutoffSmoother.countdown, 50);
}

TEST (MoogFilter, ResonanceZeroStillFeedsBackATenth)
{
    MoogFilter<float> f;
    f.prepare ({ 48000.0, 64, 1 });
    f.setResonance (0.0f);
    f.updateSmoothers();
    EXPECT_EQ (f.feedbackAmount, 0.1f);
    f.setResonance (1.0f);
    EXPECT_EQ (f.feedbackSmoother.target, 1.0f);
}

TEST (MoogFilter, SaturationTableHitsItsEnds)
{
    MoogFilter<float> f;
    EXPECT_EQ (f.saturationTable.processSample (5.0f), std::tanh (5.0f));
    EXPECT_EQ (f.saturationTable.processSample (100.0f), std::tanh (5.0f));
    EXPECT_EQ (f.saturationTable.processSample (-100.0f), std::tanh (-5.0f));
    EXPECT_EQ (f.saturationTable.processSample (0.0f), 0.0f);
}

TEST (MoogFilter, SilenceStaysExactlyZero)
{
    MoogFilter<float> f;
    f.prepare ({ 44100.0, 64, 1 });
    for (int i = 0; i < 1000; ++i)
    {
        f.updateSmoothers();
        ASSERT_EQ (f.processSample (0.0f, 0), 0.0f);
    }
}

TEST (MoogFilter, FirstSamplesOfAnImpulseMatchTheLadderWorkedByHand)
{
    // Worked by hand at 48 kHz, cutoff 2 kHz, drive 1, for an impulse of 0.5.
    //
    // Drive 1 makes both saturator gains 0.6103 + 0.3903 = 1.0006 and the
    // resonance path's drive 0.04 + 0.96 = 1.
    //
    // p = exp (-2 pi 2000 / 48000) = 0.76966541, and each stage is
    // (B0 + B1 z^-1) / (1 - p z^-1) with B0 = 10 (1 - p) / 13 = 0.17718045
    // and B1 = 3 (1 - p) / 13 = 0.05315414. Two useful sums:
    // q = B1 + p B0 = 0.18952380 and B1 + 3 p B0 = 0.46226313.
    //
    // The table is tanh on 128 points over [-5, 5]. 0.5 sits at index
    // 0.5 * 12.7 + 63.5 = 69.85, between t69 = tanh (55/127) = 0.40788448
    // and t70 = tanh (65/127) = 0.47135506, so T (0.5) = 0.46183447 and
    // u = 1.0006 T (0.5) = 0.46211157. Within 5/127 of zero the table is the
    // line through t63 = -t64 and t64 = tanh (5/127) = 0.03934975, that is
    // T (v) = 25.4 t64 v = 0.99948365 v, so the resonance path's gain is
    // 1.0006 * 0.99948365 = 1.00008334 for the small values it sees here.
    //
    // With k the feedback amount (0.1 at resonance 0, 1 at resonance 1):
    //   a0 = u - 4k (0 - 0.5 u) = (1 + 2k) u     y0 = 1.2 B0^2 a0
    //   e0 = B0^4 a0                             a1 = -4k 1.00008334 e0
    //   y1 = 1.2 (2 B0 q a0 + B0^2 a1)
    //   e1 = 4 B0^3 q a0 + B0^4 a1               a2 = -4k 1.00008334 e1
    //   y2 = 1.2 (q (B1 + 3 p B0) a0 + 2 B0 q a1 + B0^2 a2)
    // k 0.1: a0 0.55453389, a1 -0.00021861880, a2 -0.00093530967
    // k 1:   a0 1.38633472, a1 -0.0054654699,  a2 -0.023363349
    struct Case
    {
        float resonance;
        float y[3];
    };
    constexpr Case cases[] = {
        { 0.0f, { 0.020890121f, 0.044682643f, 0.058246314f } },
        { 1.0f, { 0.052225301f, 0.11152130f, 0.14442731f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.resonance);
        MoogFilter<float> f;
        f.setDrive (1.0f);
        f.setResonance (c.resonance);
        f.setCutoffFrequency (2000.0f);
        f.prepare ({ 48000.0, 64, 1 });

        const float input[] = { 0.5f, 0.0f, 0.0f };
        for (size_t n = 0; n < std::size (input); ++n)
        {
            SCOPED_TRACE (n);
            f.updateSmoothers();
            // Tight enough that B0 at 0.77 (1 - p) instead of 10/13 of it, or
            // a compensation of 0.4 instead of 0.5, falls well outside.
            EXPECT_NEAR (f.processSample (input[n], 0), c.y[n], 2.0e-6f);
        }
    }
}

TEST (MoogFilter, DirectCurrentGainIsTheTableSlopeThroughTheLoop)
{
    // At DC each stage passes exactly what it is given, (1 - p) 13/13 over
    // (1 - p), so the fourth stage equals the input stage a, and the output
    // is 1.2 a. For inputs small enough to stay on the table's central line
    // (slope s = 25.4 tanh (5/127) = 0.99948365) both saturators are linear:
    //   a = (1 + 2k) Gin s D x - 4k Gfb s Dfb a
    //   y / x = 1.2 (1 + 2k) Gin s D / (1 + 4k Gfb s Dfb)
    // Drive 1:   Gin = Gfb = 1.0006, Dfb = 1.
    // Drive 1.2: Gin = 1.2^-2.642 0.6103 + 0.3903 = 0.76730449,
    //            Dfb = 1.008, Gfb = 1.008^-2.642 0.6103 + 0.3903 = 0.98788632.
    struct Case
    {
        const char* name;
        float drive;
        bool noFeedback;
        double gain;
    };
    const Case cases[] = {
        { "drive 1, no feedback: 1.2 * 1.0006 * s", 1.0f, true, 1.2001000 },
        { "drive 1, resonance 0 (k 0.1)", 1.0f, false, 1.0286327 },
        { "drive 1.2, resonance 0 (k 0.1)", 1.2f, false, 0.94786350 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MoogFilter<float> f;
        f.setDrive (c.drive);
        f.setResonance (0.0f);
        f.setCutoffFrequency (1000.0f);
        f.prepare ({ 48000.0, 64, 1 });
        f.updateSmoothers();
        if (c.noFeedback)
            f.feedbackAmount = 0.0f;

        constexpr float x = 0.01f;
        float y = 0.0f;
        for (int n = 0; n < 4000; ++n)
            y = f.processSample (x, 0);

        // A table of another size, or the output after another stage's
        // worth of loop, moves this by far more than 2e-5.
        EXPECT_NEAR ((double) y / (double) x, c.gain, c.gain * 2.0e-5);
    }
}

TEST (MoogFilter, HalfPowerPointFollowsTheCutoffLaw)
{
    // The cutoff puts each stage's pole at p = exp (-2 pi fc / fs), where an
    // analog RC section at fc has it. Two such sections in cascade (the
    // output is taken after the second) fall 3 dB below DC at
    // fc sqrt (sqrt 2 - 1) = 0.64359425 fc. While fc is small against the
    // rate the digital stages sit within a fraction of a percent of the
    // analog ones; the feedback is held at zero so only the cascade counts.
    constexpr double cutoff = 1000.0;
    constexpr double expected = cutoff * 0.64359425;

    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // Small enough that the saturators stay on the table's central line.
        constexpr double amplitude = 0.02;

        auto gainAt = [rate] (double freqHz)
        {
            MoogFilter<float> f;
            f.setDrive (1.0f);
            f.setCutoffFrequency ((float) cutoff);
            f.prepare ({ rate, 64, 1 });
            f.updateSmoothers();
            f.feedbackAmount = 0.0f;
            return steadySineGain ([&f] (float x)
                                   { return f.processSample (x, 0); },
                                   freqHz, rate, amplitude, 4000);
        };

        const auto halfPower = gainAt (0.0) / std::sqrt (2.0);
        double lo = 0.3 * cutoff, hi = cutoff;
        ASSERT_GT (gainAt (lo), halfPower);
        ASSERT_LT (gainAt (hi), halfPower);
        for (int i = 0; i < 24; ++i)
        {
            const auto mid = std::sqrt (lo * hi);
            (gainAt (mid) > halfPower ? lo : hi) = mid;
        }

        EXPECT_NEAR (lo, expected, expected * 0.005);
    }
}

TEST (MoogFilter, NaNInputCannotIndexOutsideTheTable)
{
    MoogFilter<float> f;
    f.prepare ({ 44100.0, 64, 1 });
    f.updateSmoothers();
    EXPECT_TRUE (std::isfinite (f.processSample (std::numeric_limits<float>::quiet_NaN(), 0)));
    EXPECT_TRUE (std::isfinite (f.processSample (std::numeric_limits<float>::infinity(), 0)));
}
