#include "dsp/OutputReverb.h"
#include "simd/Cpu.h"
#include "simd/LaneReverb.h"
#include "simd/Lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The output reverb must compute what the framework's reverb computes on
// x86-64, bit for bit: saved projects render through it. The plain reverb
// (dsp/OutputReverb.h) is that computation on every processor; the lane
// kernels must give its bits at every width. The framework's own reverb
// rounds differently on other processors, so it joins the comparison on
// x86-64 only.

static_assert (! std::is_copy_constructible_v<OutputReverb> && ! std::is_copy_assignable_v<OutputReverb> && ! std::is_move_constructible_v<OutputReverb> && ! std::is_move_assignable_v<OutputReverb>,
               "the reverb owns its delay lines, as the framework's does");
static_assert (! std::is_copy_constructible_v<simd::LaneReverb> && ! std::is_copy_assignable_v<simd::LaneReverb>,
               "the lane reverb works on the lines of the plain one it holds");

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

namespace
{
// Any of the reverbs under test, driven through the same calls.
class AnyReverb
{
public:
    virtual ~AnyReverb() = default;
    virtual void set (const Settings&) = 0;
    virtual void prepare (double sampleRate) = 0;
    virtual void reset() = 0;
    virtual void mono (float* samples, int n) = 0;
    virtual void stereo (float* left, float* right, int n) = 0;
    virtual Settings settings() const = 0;
};

template <typename Reverb>
class Held : public AnyReverb
{
public:
    void set (const Settings& s) override { reverb.setParameters (toParameters<typename Reverb::Parameters> (s)); }
    void prepare (double sampleRate) override { reverb.setSampleRate (sampleRate); }
    void reset() override { reverb.reset(); }
    void mono (float* samples, int n) override { reverb.processMono (samples, n); }
    void stereo (float* left, float* right, int n) override { reverb.processStereo (left, right, n); }

    Settings settings() const override
    {
        const auto& p = reverb.getParameters();
        return { p.roomSize, p.damping, p.wetLevel, p.dryLevel, p.width, p.freezeMode };
    }

    Reverb reverb;
};

class OnPath : public Held<simd::LaneReverb>
{
public:
    explicit OnPath (const simd::Kernels* k) { reverb.setKernels (k); }
};

// Takes the next path before every block, so that each path goes on from
// the state another one left.
class PathAfterPath : public Held<simd::LaneReverb>
{
public:
    void mono (float* samples, int n) override
    {
        next();
        Held::mono (samples, n);
    }

    void stereo (float* left, float* right, int n) override
    {
        next();
        Held::stereo (left, right, n);
    }

private:
    void next()
    {
        const auto* four = simd::fourLaneKernels() != nullptr ? simd::fourLaneKernels() : &simd::widestKernels();
        const simd::Kernels* cycle[] = { &simd::widestKernels(), &simd::oneLaneKernels(), nullptr, four };
        reverb.setKernels (cycle[calls++ % 4]);
    }

    int calls = 0;
};

bool sameBits (const Settings& a, const Settings& b)
{
    return std::memcmp (&a, &b, sizeof (Settings)) == 0;
}

// The plain reverb and the others (every lane width this processor has, the
// paths in turn, and on x86-64 the framework's own), put through the same
// calls with the same audio, compared with the plain one after every block.
class Ensemble
{
public:
    Ensemble (Layout layoutToUse, std::vector<int> blockSizesToCycle, bool frameworkToo)
        : layout (layoutToUse), blockSizes (std::move (blockSizesToCycle))
    {
#if JUCE_INTEL
        if (frameworkToo)
            add ("the framework's reverb", std::make_unique<Held<juce::Reverb>>());
#else
        juce::ignoreUnused (frameworkToo);
#endif
        add ("one lane", std::make_unique<OnPath> (&simd::oneLaneKernels()));

        if (simd::fourLaneKernels() != nullptr)
            add ("four lanes", std::make_unique<OnPath> (simd::fourLaneKernels()));

        if (simd::eightLaneKernels() != nullptr)
            add ("eight lanes", std::make_unique<OnPath> (simd::eightLaneKernels()));

        add ("every path in turn", std::make_unique<PathAfterPath>());
    }

    void set (const Settings& s)
    {
        forEach ([&] (AnyReverb& r) { r.set (s); });
    }

    void prepare (double sampleRate)
    {
        forEach ([&] (AnyReverb& r) { r.prepare (sampleRate); });
        rate = sampleRate;
    }

    void reset()
    {
        forEach ([] (AnyReverb& r) { r.reset(); });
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
            const auto inLeft = left, inRight = right;

            if (mono)
                plain.mono (left.data(), n);
            else
                plain.stereo (left.data(), right.data(), n);

            for (auto& other : others)
            {
                auto otherLeft = inLeft, otherRight = inRight;

                if (mono)
                    other.reverb->mono (otherLeft.data(), n);
                else
                    other.reverb->stereo (otherLeft.data(), otherRight.data(), n);

                compare (other, left, otherLeft, "left");

                if (! mono)
                    compare (other, right, otherRight, "right");
            }

            lastPeak = 0.0f;

            for (auto x : left)
            {
                lastPeak = juce::jmax (lastPeak, std::abs (x));
                smallest = x != 0.0f ? juce::jmin (smallest, std::abs (x)) : smallest;
            }

            remaining -= n;
            ++blockNumber;
        }
    }

    void expectAllAlike() const
    {
        for (const auto& other : others)
        {
            EXPECT_EQ (other.mismatches, 0) << other.name;
            EXPECT_TRUE (sameBits (other.reverb->settings(), plain.settings())) << other.name;
        }
    }

    float smallest = 1.0f; // the smallest non-zero output
    float lastPeak = 0.0f; // over the last block

private:
    struct Other
    {
        std::string name;
        std::unique_ptr<AnyReverb> reverb;
        int mismatches = 0;
    };

    void add (std::string name, std::unique_ptr<AnyReverb> reverb)
    {
        others.push_back ({ std::move (name), std::move (reverb) });
    }

    template <typename Call>
    void forEach (Call&& call)
    {
        call (plain);

        for (auto& other : others)
            call (*other.reverb);
    }

    void compare (Other& other, const std::vector<float>& expected, const std::vector<float>& actual, const char* side)
    {
        if (std::memcmp (expected.data(), actual.data(), expected.size() * sizeof (float)) == 0)
            return;

        if (other.mismatches++ == 0)
        {
            size_t i = 0;
            while (std::memcmp (&expected[i], &actual[i], sizeof (float)) == 0)
                ++i;

            ADD_FAILURE() << other.name << ": " << side << " differs first in block " << blockNumber << " at sample "
                          << i << ": " << expected[i] << " vs " << actual[i];
        }
    }

    Held<OutputReverb> plain;
    std::vector<Other> others;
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
    std::function<void (Ensemble&)> script;
    float tailBelow = 0.0f; // when set, the last block must have sunk under it
    bool frameworkToo = true; // false below 196 Hz, where the framework's lines come out empty
};
} // namespace

// The lane kernels take runs of samples up to the shortest all-pass line
// (down to one sample at the lowest rates) in groups of their width, so the
// block sizes cross every boundary: single samples, odd sizes, a chunk and
// one more, and blocks far longer than the shortest line.
TEST (OutputReverb, EveryVersionComputesThePlainReverbsBits)
{
    const std::vector<int> oddBlocks { 1, 7, 512, 4096, 7, 1, 129, 37 };
    std::vector<Case> cases;

    cases.push_back ({ "framework defaults, never prepared", Layout::stereo, { 512 }, [] (Ensemble& e)
                       {
                           e.play (0.5, true);
                           e.play (1.0, false);
                       } });

    // The processor's use: parameters set ahead of every block, the amount
    // and mix moving now and then, so ramps start, finish and restart.
    for (const auto rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto layout : { Layout::mono, Layout::stereo })
        {
            const auto name = juce::String (rate) + " Hz, the processor's settings, " + nameOf (layout);
            cases.push_back ({ name.toStdString(), layout, oddBlocks, [rate] (Ensemble& e)
                               {
                                   e.prepare (rate);
                                   const auto engine = [&e] (int block)
                                   {
                                       static constexpr float amounts[] = { 0.25f, 0.25f, 0.6f, 1.0f, 1.0f, 0.05f, 0.4f };
                                       static constexpr float mixes[] = { 1.0f, 0.5f, 0.5f, 0.8f, 0.0f };
                                       e.set (engineSettings (amounts[(block / 3) % 7], mixes[(block / 5) % 5]));
                                   };
                                   e.play (0.8, true, engine);
                                   e.play (1.5, false, engine);
                               } });
        }
    }

    // Every parameter moved mid-stream, freezing included, by each layout.
    for (const auto layout : { Layout::stereo, Layout::mono, Layout::alternating })
    {
        cases.push_back ({ std::string ("every parameter moves, ") + nameOf (layout), layout, oddBlocks, [] (Ensemble& e)
                           {
                               e.prepare (48000.0);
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
                                   e.set (s);
                                   e.play (0.004, true); // inside the 10 ms ramp
                                   e.play (0.15, true);
                               }

                               e.play (1.0, false);
                           } });
    }

    cases.push_back ({ "prepared again mid-life, mid-ramp", Layout::stereo, oddBlocks, [] (Ensemble& e)
                       {
                           e.prepare (44100.0);
                           e.play (0.3, true);
                           e.set ({ 0.8f, 0.1f, 0.6f, 0.2f, 0.5f, 0.0f });
                           e.play (0.003, true);
                           e.prepare (96000.0); // new lengths
                           e.play (0.3, true);
                           e.set ({ 0.3f, 0.7f, 0.2f, 0.6f, 1.0f, 0.0f });
                           e.play (0.003, true);
                           e.prepare (96000.0); // same lengths: the lines keep their positions
                           e.play (0.3, true);
                           e.prepare (8000.0);
                           e.play (0.5, true);
                           e.play (1.0, false);
                       } });

    cases.push_back ({ "reset mid-stream, mid-ramp", Layout::alternating, oddBlocks, [] (Ensemble& e)
                       {
                           e.prepare (44100.0);
                           e.play (0.3, true);
                           e.set ({ 0.9f, 0.6f, 0.25f, 0.25f, 1.0f, 0.0f });
                           e.play (0.002, true);
                           e.reset();
                           e.play (0.2, false);
                           e.play (0.3, true);
                           e.reset();
                           e.play (0.3, true);
                       } });

    // Tails long enough to sink to the floor where the framework's rounding
    // holds them: a few steps of 2^-27 circulating for ever, never reaching
    // zero (about -120 dB for the small room, -100 dB for the processor's).
    cases.push_back ({ "a small room's tail to the floor", Layout::stereo, { 4096 }, [] (Ensemble& e)
                       {
                           e.prepare (44100.0);
                           e.set ({ 0.0f, 0.5f, 0.33f, 0.4f, 1.0f, 0.0f });
                           e.play (0.2, true);
                           e.play (4.0, false);
                       },
                       2.0e-6f });

    cases.push_back ({ "the processor's tail to the floor", Layout::stereo, { 4096 }, [] (Ensemble& e)
                       {
                           e.prepare (44100.0);
                           e.set (engineSettings (1.0f, 1.0f));
                           e.play (0.2, true);
                           e.play (15.0, false);
                       },
                       2.0e-5f });

    // The lowest rate at which none of the framework's lines is empty, and
    // rates below it, where every line is a handful of samples or one.
    for (const auto rate : { 196.0, 195.0, 99.0, 26.0, 1.0 })
    {
        cases.push_back ({ juce::String (rate).toStdString() + " Hz", Layout::alternating, { 1, 7, 12 }, [rate] (Ensemble& e)
                           {
                               e.prepare (rate);
                               e.set (engineSettings (1.0f, 1.0f));
                               e.play (1000.0 / rate, true);
                               e.play (4000.0 / rate, false);
                           },
                           0.0f, rate >= 196.0 });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Ensemble ensemble (c.layout, c.blockSizes, c.frameworkToo);
        c.script (ensemble);
        ensemble.expectAllAlike();

        if (c.tailBelow > 0.0f)
        {
            EXPECT_LT (ensemble.lastPeak, c.tailBelow);
            EXPECT_LT (ensemble.smallest, 2.0e-8f) << "a single step of the rounding, through the wet gain";
        }
    }
}

// Each table has the lanes it says, and the widest this processor has is
// the reverb's own choice, so the comparisons above run every width there is
// here.
TEST (OutputReverb, PathsTakeTheLanesTheProcessorHas)
{
    EXPECT_EQ (simd::oneLaneKernels().lanes, 1);
    EXPECT_EQ (simd::fourLaneKernels() != nullptr ? simd::fourLaneKernels()->lanes : 1, OVALMERE_FOUR_LANES ? 4 : 1);

#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_EQ (simd::widestKernels().lanes, cpu::hasAvx2() ? 8 : 4);
#else
    EXPECT_EQ (simd::widestKernels().lanes, simd::fourLaneKernels() != nullptr ? 4 : 1);
#endif

    simd::LaneReverb reverb;
    EXPECT_EQ (reverb.getKernels(), &simd::widestKernels());
}

#if JUCE_INTEL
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
