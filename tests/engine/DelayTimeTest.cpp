/*
 * Tests DelayTime's per-sample delay computation, its ring sizing and its tempo fallback. Stage
 * holds the smoother, the mode flag and the last synced fraction that fillSampleDelays reads and
 * updates by reference. Successive block or run calls therefore continue one stream of state, the
 * way the processor's blocks do. Expected delays are in samples: synced targets come from beat
 * length, note fraction and rate, and free ones from the smoothed fraction times rate times 1.999,
 * plus one.
 */
#include "dsp/DelayTime.h"
#include "dsp/NoteDivisions.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// The delay-time stage with its own state, as the processor holds it after
// prepareToPlay at the given rate.
struct Stage
{
    juce::SmoothedValue<double> smoother;
    bool wasSync = false;
    float lastSyncedTime = 0.0f;
    double rate;

    // The one-second ramp makes a full free glide 44100 steps at 44.1 kHz; the smoother starts at
    // 0, which the empty-block test checks.
    explicit Stage (double sampleRate) : rate (sampleRate) { smoother.reset (sampleRate, 1.0); }

    std::vector<float> block (bool sync, float time, float bpm, int n)
    {
        // At least one element, so data() points at storage even for n == 0; the -1 fill marks any
        // entry fillSampleDelays leaves unwritten.
        std::vector<float> delays ((size_t) std::max (n, 1), -1.0f);
        // The braced state refers to the stage's own members, so what the call changes is there
        // for the next block.
        DelayTime::fillSampleDelays ({ smoother, wasSync, lastSyncedTime }, rate, sync, time, bpm, delays.data(), n);
        return delays;
    }

    std::vector<float> run (bool sync, float time, float bpm, int total, int blockSize = 512)
    {
        std::vector<float> all;
        for (int done = 0; done < total; done += blockSize)
        {
            const auto d = block (sync, time, bpm, std::min (blockSize, total - done));
            // Only this block's entries are kept: with blocks of 512, 10000 samples take 19 full
            // blocks and one of 272.
            all.insert (all.end(), d.begin(), d.begin() + std::min (blockSize, total - done));
        }
        return all;
    }
};
} // namespace

TEST (DelayTime, SyncedQuarterTripletAt120BpmRampsInAFifthOfASecond)
{
    Stage stage (44100.0);
    const auto delays = stage.run (true, 0.6f, 120.0f, 10000);

    // E = 0.5 s per beat x 4 x 0.165 x 44100 = 14553 samples (in single
    // precision a hair above), reached exactly after 8820 steps.
    const auto target = (float) ((double) (0.5f * (0.165f * 4.0f)) * 44100.0);
    EXPECT_NEAR (target, 14553.0f, 0.002f);
    // Index 8819 is the 8820th step, the first that must equal the target exactly, while 8818 must
    // still be below it.
    EXPECT_EQ (delays[8819], target);
    EXPECT_EQ (delays[9999], target);
    EXPECT_LT (delays[8818], target);
    // The ramp starts from zero, so the first step is 14553 / 8820, about 1.65 samples, and index
    // 4409 sits at half the target.
    EXPECT_NEAR (delays[0], 14553.0f / 8820.0f, 1.0e-3f);
    EXPECT_NEAR (delays[4409], 14553.0f * 4410.0f / 8820.0f, 0.05f);
    // Time 0.6 in sync is stored as the fraction 0.165, the value a later free glide starts from.
    EXPECT_EQ (stage.lastSyncedTime, 0.165f);
    EXPECT_TRUE (stage.wasSync);
}

TEST (DelayTime, EnteringSyncStartsFromTheTimeFractionReadAsSamples)
{
    Stage stage (44100.0);
    (void) stage.run (false, 0.5f, 120.0f, 50000);
    // 50000 samples outlast the one-second free glide, so the smoother has settled on the fraction
    // 0.5 itself.
    ASSERT_EQ (stage.smoother.getCurrentValue(), 0.5);

    const auto delays = stage.run (true, 0.5f, 120.0f, 9000);
    // 0.5 s per beat x 4 x 0.1875 x 44100 = 16537.5 samples.
    const auto target = (float) (0.5 * 4.0 * 0.1875 * 44100.0);
    // The first step starts from 0.5 read as a sample count, not from the fraction 0.5 converted
    // to samples.
    EXPECT_NEAR (delays[0], 0.5f + (target - 0.5f) / 8820.0f, 1.0e-3f);
    EXPECT_EQ (delays[8819], target);
}

TEST (DelayTime, LeavingSyncGlidesOverOneSecondFromTheLastSyncedTime)
{
    Stage stage (44100.0);
    (void) stage.run (true, 0.6f, 120.0f, 10000);
    const auto delays = stage.run (false, 0.3f, 120.0f, 44200);

    // A free fraction f becomes f x rate x 1.999 + 1 samples: at 0.3 that is 26446.77 + 1 =
    // 26447.77.
    const auto samplesPerUnit = 44100.0 * (double) 1.999f;
    // Each step of the one-second glide moves the fraction by (0.3 - 0.165) / 44100, so 0.3 is
    // reached at index 44099.
    const auto step = (0.3 - (double) 0.165f) / 44100.0;
    EXPECT_EQ (delays[0], (float) (((double) 0.165f + step) * samplesPerUnit + 1.0));
    EXPECT_EQ (delays[44099], (float) ((double) 0.3f * samplesPerUnit + 1.0));
    EXPECT_FALSE (stage.wasSync);
}

TEST (DelayTime, FreeTargetMovesOnlyBeyondOneHundredth)
{
    Stage stage (48000.0);
    (void) stage.run (false, 0.5f, 120.0f, 60000);
    ASSERT_EQ (stage.smoother.getTargetValue(), (double) 0.5f);

    (void) stage.block (false, 0.505f, 120.0f, 16);
    // 0.505 is 0.005 from the target, inside the 0.01 band, so the target stays.
    EXPECT_EQ (stage.smoother.getTargetValue(), (double) 0.5f);

    (void) stage.block (false, 0.52f, 120.0f, 16);
    // 0.52 is 0.02 away, so the target moves and a new glide starts.
    EXPECT_EQ (stage.smoother.getTargetValue(), (double) 0.52f);
    EXPECT_TRUE (stage.smoother.isSmoothing());
}

TEST (DelayTime, FirstFreeBlockAfterConstructionGlidesUpFromOneSample)
{
    Stage stage (44100.0);
    const auto delays = stage.run (false, 1.0f, 120.0f, 44100);
    // From 0 toward 1 over 44100 steps, the first value is 1/44100 x 44100 x 1.999 + 1 = 2.999
    // samples.
    EXPECT_NEAR (delays[0], 1.0f + 1.999f, 1.0e-3f);
    EXPECT_EQ (delays[44099], (float) (1.0 * 44100.0 * (double) 1.999f + 1.0));
}

TEST (DelayTime, EmptyBlockStillTracksTheMode)
{
    Stage stage (44100.0);
    (void) stage.block (true, 0.6f, 120.0f, 0);
    // A block of zero samples still switches the mode and records the synced fraction, but the
    // smoother takes no step.
    EXPECT_TRUE (stage.wasSync);
    EXPECT_EQ (stage.smoother.getCurrentValue(), 0.0);
    EXPECT_EQ (stage.lastSyncedTime, 0.165f);
}

TEST (DelayTime, RingHoldsEightBeatsUpToTheCap)
{
    struct Case
    {
        double rate;
        float bpm;
        int length;
    };
    // Eight beats in samples, capped at 767998: 44100 at 120 bpm gives 4 s = 176400; 48000 at 20
    // bpm would give 1152000 and is capped; 8000 at 999 bpm gives 3843.84, expected as 3843.
    constexpr Case cases[] = {
        { 44100.0, 120.0f, 176400 },
        { 48000.0, 120.0f, 192000 },
        { 48000.0, 20.0f, 767998 },
        { 192000.0, 120.0f, 768000 - 2 },
        { 192000.0, 240.0f, 384000 },
        { 8000.0, 999.0f, 3843 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        EXPECT_EQ (DelayTime::ringLength (c.rate, c.bpm), c.length);
    }
}

TEST (DelayTime, TempoThatIsNotAUsableNumberCountsAsNone)
{
    struct Case
    {
        bool has;
        double bpm;
        float expected;
    };
    // No tempo, or one that is zero, negative, NaN, infinite, 1e-40 or 1e300, falls back to 120;
    // 300.5 passes unchanged.
    const Case cases[] = {
        { false, 90.0, 120.0f },
        { true, 90.0, 90.0f },
        { true, 0.0, 120.0f },
        { true, -60.0, 120.0f },
        { true, std::numeric_limits<double>::quiet_NaN(), 120.0f },
        { true, std::numeric_limits<double>::infinity(), 120.0f },
        { true, 1.0e-40, 120.0f },
        { true, 1.0e300, 120.0f },
        { true, 300.5, 300.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        EXPECT_EQ (DelayTime::usableTempo (c.has, c.bpm), c.expected);
    }
}
