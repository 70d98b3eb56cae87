#include "dsp/OutputReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The output reverb must compute what the framework's reverb computes on
// x86-64, bit for bit: saved projects render through it. The framework's own
// reverb rounds differently on other processors, so there the comparison is
// left out and only what holds everywhere is tested.

static_assert (! std::is_copy_constructible_v<OutputReverb> && ! std::is_copy_assignable_v<OutputReverb> && ! std::is_move_constructible_v<OutputReverb> && ! std::is_move_assignable_v<OutputReverb>,
               "the reverb owns its delay lines, as the framework's does");

namespace
{
struct Settings
{
    float roomSize, damping, wetLevel, dryLevel, width, freezeMode;
};

template <typename Parameters>
Parameters toParameters (const Settings& s)
{
    Parameters p;
    p.roomSize = s.roomSize;
    p.damping = s.damping;
    p.wetLevel = s.wetLevel;
    p.dryLevel = s.dryLevel;
    p.width = s.width;
    p.freezeMode = s.freezeMode;
    return p;
}

// What the processor asks for at a reverb amount and a mix.
Settings engineSettings (float amount, float mix)
{
    const auto wet = (amount * 0.5f) * mix;
    return { 0.9f, 0.6f, wet, 0.5f - wet, 1.0f, 0.0f };
}

enum class Layout
{
    mono,
    stereo,
    alternating // mono and stereo blocks in turn
};

const char* nameOf (Layout layout)
{
    switch (layout)
    {
        case Layout::mono: return "mono";
        case Layout::stereo: return "stereo";
        case Layout::alternating: break;
    }

    return "mono and stereo in turn";
}

// Noise from a fixed seed while it plays, silence after.
class Source
{
public:
    void fill (float* left, float* right, int numSamples, bool noisy)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = noisy ? noise (rng) : 0.0f;
            right[i] = noisy ? noise (rng) : 0.0f;
        }
    }

private:
    std::mt19937 rng { 2024 };
    std::uniform_real_distribution<float> noise { -1.0f, 1.0f };
};

bool isSubnormal (float x) { return std::fpclassify (x) == FP_SUBNORMAL; }
} // namespace

#if JUCE_INTEL
namespace
{
// The framework's reverb and ours, put through the same calls with the same
// audio, compared after every block.
class Twins
{
public:
    Twins (Layout layoutToUse, std::vector<int> blockSizesToCycle)
        : layout (layoutToUse), blockSizes (std::move (blockSizesToCycle))
    {
    }

    void set (const Settings& s)
    {
        reference.setParameters (toParameters<juce::Reverb::Parameters> (s));
        ours.setParameters (toParameters<OutputReverb::Parameters> (s));
    }

    void prepare (double sampleRate)
    {
        reference.setSampleRate (sampleRate);
        ours.setSampleRate (sampleRate);
        rate = sampleRate;
    }

    void reset()
    {
        reference.reset();
        ours.reset();
    }

    // Plays noise (or silence) for about the given time; `beforeBlock`, when
    // given, runs ahead of each block, as the processor sets its parameters.
    void play (double seconds, bool noisy, const std::function<void (int)>& beforeBlock = {})
    {
        for (int remaining = juce::roundToInt (seconds * rate); remaining > 0;)
        {
            if (beforeBlock)
                beforeBlock (blockNumber);

            const auto n = juce::jmin (remaining, blockSizes[(size_t) blockNumber % blockSizes.size()]);
            const auto mono = layout == Layout::mono || (layout == Layout::alternating && blockNumber % 2 == 1);
            left.resize ((size_t) n);
            right.resize ((size_t) n);
            source.fill (left.data(), right.data(), n, noisy);
            auto refLeft = left, refRight = right;

            if (mono)
            {
                reference.processMono (refLeft.data(), n);
                ours.processMono (left.data(), n);
            }
            else
            {
                reference.processStereo (refLeft.data(), refRight.data(), n);
                ours.processStereo (left.data(), right.data(), n);
            }

            compare (refLeft, left, "left");

            if (! mono)
                compare (refRight, right, "right");

            lastPeak = 0.0f;

            for (auto x : refLeft)
            {
                lastPeak = juce::jmax (lastPeak, std::abs (x));
                smallest = x != 0.0f ? juce::jmin (smallest, std::abs (x)) : smallest;
            }

            remaining -= n;
            ++blockNumber;
        }
    }

    bool sameParameters() const
    {
        const auto& a = reference.getParameters();
        const auto& b = ours.getParameters();
        return a.roomSize == b.roomSize && a.damping == b.damping && a.wetLevel == b.wetLevel
               && a.dryLevel == b.dryLevel && a.width == b.width && a.freezeMode == b.freezeMode;
    }

    int mismatches = 0;
    float smallest = 1.0f; // the smallest non-zero output the framework gave
    float lastPeak = 0.0f; // the framework's, over the last block

private:
    void compare (const std::vector<float>& expected, const std::vector<float>& actual, const char* side)
    {
        if (std::memcmp (expected.data(), actual.data(), expected.size() * sizeof (float)) == 0)
            return;

        if (mismatches++ == 0)
        {
            size_t i = 0;
            while (std::memcmp (&expected[i], &actual[i], sizeof (float)) == 0)
                ++i;

            ADD_FAILURE() << side << " differs first in block " << blockNumber << " at sample " << i
                          << ": " << expected[i] << " vs " << actual[i];
        }
    }

    juce::Reverb reference;
    OutputReverb ours;
    Layout layout;
    std::vector<int> blockSizes;
    Source source;
    std::vector<float> left, right;
    int blockNumber = 0;
    double rate = 44100.0;
};

struct Case
{
    std::string name;
    Layout layout;
    std::vector<int> blockSizes;
    std::function<void (Twins&)> script;
    float tailBelow = 0.0f; // when set, the framework's last block must have sunk under it
};
} // namespace

TEST (OutputReverb, ComputesWhatTheFrameworksReverbComputes)
{
    const std::vector<int> oddBlocks { 1, 7, 512, 4096, 7, 1 };
    std::vector<Case> cases;

    cases.push_back ({ "framework defaults, never prepared", Layout::stereo, { 512 }, [] (Twins& t)
                       {
                           t.play (0.5, true);
                           t.play (1.0, false);
                       } });

    // The processor's use: parameters set ahead of every block, the amount
    // and mix moving now and then, so ramps start, finish and restart.
    for (const auto rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto layout : { Layout::mono, Layout::stereo })
        {
            const auto name = juce::String (rate) + " Hz, the processor's settings, " + nameOf (layout);
            cases.push_back ({ name.toStdString(), layout, oddBlocks, [rate] (Twins& t)
                               {
                                   t.prepare (rate);
                                   const auto engine = [&t] (int block)
                                   {
                                       static constexpr float amounts[] = { 0.25f, 0.25f, 0.6f, 1.0f, 1.0f, 0.05f, 0.4f };
                                       static constexpr float mixes[] = { 1.0f, 0.5f, 0.5f, 0.8f, 0.0f };
                                       t.set (engineSettings (amounts[(block / 3) % 7], mixes[(block / 5) % 5]));
                                   };
                                   t.play (0.8, true, engine);
                                   t.play (1.5, false, engine);
                               } });
        }
    }

    // Every parameter moved mid-stream, freezing included, by each layout.
    for (const auto layout : { Layout::stereo, Layout::mono, Layout::alternating })
    {
        cases.push_back ({ std::string ("every parameter moves, ") + nameOf (layout), layout, oddBlocks, [] (Twins& t)
                           {
                               t.prepare (48000.0);
                               const Settings steps[] = {
                                   { 0.5f, 0.5f, 0.33f, 0.4f, 1.0f, 0.0f },
                                   { 0.5f, 0.5f, 0.33f, 0.4f, 0.3f, 0.0f }, // narrower
                                   { 0.5f, 0.5f, 0.33f, 0.4f, 0.0f, 0.0f }, // mono wet
                                   { 0.5f, 0.0f, 0.33f, 0.4f, 0.7f, 0.0f }, // undamped
                                   { 0.5f, 1.0f, 0.33f, 0.4f, 0.7f, 0.0f }, // fully damped
                                   { 1.0f, 0.2f, 0.8f, 0.0f, 0.7f, 0.0f },  // largest room, wet only
                                   { 0.0f, 0.2f, 0.1f, 1.0f, 0.7f, 0.0f },  // smallest room, mostly dry
                                   { 0.7f, 0.3f, 0.5f, 0.5f, 1.0f, 0.5f },  // frozen at the threshold
                                   { 0.7f, 0.3f, 0.5f, 0.5f, 1.0f, 1.0f },  // still frozen
                                   { 0.7f, 0.3f, 0.5f, 0.5f, 1.0f, 0.49f }, // thawed
                               };

                               for (const auto& s : steps)
                               {
                                   t.set (s);
                                   t.play (0.004, true); // inside the 10 ms ramp
                                   t.play (0.15, true);
                               }

                               t.play (1.0, false);
                           } });
    }

    cases.push_back ({ "prepared again mid-life, mid-ramp", Layout::stereo, oddBlocks, [] (Twins& t)
                       {
                           t.prepare (44100.0);
                           t.play (0.3, true);
                           t.set ({ 0.8f, 0.1f, 0.6f, 0.2f, 0.5f, 0.0f });
                           t.play (0.003, true);
                           t.prepare (96000.0); // new lengths
                           t.play (0.3, true);
                           t.set ({ 0.3f, 0.7f, 0.2f, 0.6f, 1.0f, 0.0f });
                           t.play (0.003, true);
                           t.prepare (96000.0); // same lengths: the lines keep their positions
                           t.play (0.3, true);
                           t.prepare (8000.0);
                           t.play (0.5, true);
                           t.play (1.0, false);
                       } });

    cases.push_back ({ "reset mid-stream, mid-ramp", Layout::alternating, oddBlocks, [] (Twins& t)
                       {
                           t.prepare (44100.0);
                           t.play (0.3, true);
                           t.set ({ 0.9f, 0.6f, 0.25f, 0.25f, 1.0f, 0.0f });
                           t.play (0.002, true);
                           t.reset();
                           t.play (0.2, false);
                           t.play (0.3, true);
                           t.reset();
                           t.play (0.3, true);
                       } });

    // Tails long enough to sink to the floor where the framework's rounding
    // holds them: a few steps of 2^-27 circulating for ever, never reaching
    // zero (about -120 dB for the small room, -100 dB for the processor's).
    cases.push_back ({ "a small room's tail to the floor", Layout::stereo, { 4096 }, [] (Twins& t)
                       {
                           t.prepare (44100.0);
                           t.set ({ 0.0f, 0.5f, 0.33f, 0.4f, 1.0f, 0.0f });
                           t.play (0.2, true);
                           t.play (4.0, false);
                       },
                       2.0e-6f });

    cases.push_back ({ "the processor's tail to the floor", Layout::stereo, { 4096 }, [] (Twins& t)
                       {
                           t.prepare (44100.0);
                           t.set (engineSettings (1.0f, 1.0f));
                           t.play (0.2, true);
                           t.play (15.0, false);
                       },
                       2.0e-5f });

    // The lowest rate at which none of the framework's lines is empty.
    cases.push_back ({ "196 Hz", Layout::alternating, { 1, 7 }, [] (Twins& t)
                       {
                           t.prepare (196.0);
                           t.play (5.0, true);
                           t.play (20.0, false);
                       } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Twins twins (c.layout, c.blockSizes);
        c.script (twins);
        EXPECT_EQ (twins.mismatches, 0);
        EXPECT_TRUE (twins.sameParameters());

        if (c.tailBelow > 0.0f)
        {
            EXPECT_LT (twins.lastPeak, c.tailBelow);
            EXPECT_LT (twins.smallest, 2.0e-8f) << "a single step of the rounding, through the wet gain";
        }
    }
}

TEST (OutputReverb, StartsWithTheFrameworksParameters)
{
    const juce::Reverb::Parameters expected;
    const OutputReverb::Parameters actual;
    EXPECT_EQ (actual.roomSize, expected.roomSize);
    EXPECT_EQ (actual.damping, expected.damping);
    EXPECT_EQ (actual.wetLevel, expected.wetLevel);
    EXPECT_EQ (actual.dryLevel, expected.dryLevel);
    EXPECT_EQ (actual.width, expected.width);
    EXPECT_EQ (actual.freezeMode, expected.freezeMode);
}
#endif

// On every processor, as on x86-64: however long the tail, nothing the
// reverb puts out is denormal, because its lines are rounded on the way in.
TEST (OutputReverb, TailsNeverTurnDenormal)
{
    for (const auto layout : { Layout::mono, Layout::stereo })
    {
        SCOPED_TRACE (nameOf (layout));
        OutputReverb reverb;
        reverb.setSampleRate (44100.0);
        reverb.setParameters (toParameters<OutputReverb::Parameters> ({ 0.0f, 0.5f, 0.33f, 0.0f, 1.0f, 0.0f }));

        Source source;
        std::vector<float> left (4096), right (4096);
        int subnormals = 0, nonFinite = 0;

        for (int block = 0; block < 200; ++block)
        {
            source.fill (left.data(), right.data(), 4096, block < 2);

            if (layout == Layout::mono)
                reverb.processMono (left.data(), 4096);
            else
                reverb.processStereo (left.data(), right.data(), 4096);

            for (int i = 0; i < 4096; ++i)
            {
                subnormals += isSubnormal (left[(size_t) i]) + isSubnormal (right[(size_t) i]);
                nonFinite += ! std::isfinite (left[(size_t) i]) + ! std::isfinite (right[(size_t) i]);
            }
        }

        EXPECT_EQ (subnormals, 0);
        EXPECT_EQ (nonFinite, 0);
    }
}

// Below 196 Hz the framework's shortest lines come out empty; ours hold a
// sample, and the reverb still runs and stays finite.
TEST (OutputReverb, RatesTooLowForTheFrameworkStillRun)
{
    for (const auto rate : { 1.0, 26.0, 39.0, 99.0, 195.0 })
    {
        SCOPED_TRACE (rate);
        OutputReverb reverb;
        reverb.setSampleRate (rate);
        reverb.setParameters (toParameters<OutputReverb::Parameters> (engineSettings (1.0f, 1.0f)));

        Source source;
        std::vector<float> left (7), right (7);
        bool finite = true, heard = false;

        for (int block = 0; block < 200; ++block)
        {
            source.fill (left.data(), right.data(), 7, block < 100);
            reverb.processStereo (left.data(), right.data(), 7);
            reverb.processMono (right.data(), 7);

            for (auto x : left)
            {
                finite = finite && std::isfinite (x);
                heard = heard || (block >= 100 && x != 0.0f);
            }
        }

        EXPECT_TRUE (finite);
        EXPECT_TRUE (heard) << "a tail follows the input";
    }
}
