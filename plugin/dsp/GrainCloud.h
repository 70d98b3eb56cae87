#pragma once

#include "dsp/CircularBuffer.h"
#include "dsp/GrainRandom.h"

#include <cmath>
#include <cstdint>

// The grains' pitch glides: juce::SmoothedValue<float> with linear ramps,
// reproduced exactly, with each field kept as an array over the grains so
// that a run of samples can advance four grains at once.
struct GrainGlides
{
    static constexpr int size = 32;

    float current[size] {};
    float target[size] {};
    float step[size] {};
    int32_t countdown[size] {};
    int stepsToTarget = 0;

    void reset (double sampleRate, double rampLengthSeconds) noexcept
    {
        stepsToTarget = (int) std::floor (rampLengthSeconds * sampleRate);

        for (int g = 0; g < size; ++g)
            setCurrentAndTargetValue (g, target[g]);
    }

    void setCurrentAndTargetValue (int g, float value) noexcept
    {
        current[g] = target[g] = value;
        countdown[g] = 0;
    }

    void setTargetValue (int g, float value) noexcept
    {
        if (value == target[g])
            return;

        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (g, value);
            return;
        }

        target[g] = value;
        countdown[g] = stepsToTarget;
        step[g] = (target[g] - current[g]) / (float) countdown[g];
    }

    float getTargetValue (int g) const noexcept { return target[g]; }

    float getNextValue (int g) noexcept
    {
        if (countdown[g] <= 0)
            return target[g];

        --countdown[g];

        if (countdown[g] > 0)
            current[g] += step[g];
        else
            current[g] = target[g];

        return current[g];
    }
};

// One channel's cloud of 32 grains: each reads both lines a little short of
// the delay, drifts slowly in pitch, and restarts with fresh random draws
// when its life runs out.
class GrainCloud
{
public:
    static constexpr int numGrains = GrainGlides::size;

    // The fades at both ends of a grain's life, in samples.
    static constexpr int fadeLength = 800;

    // The cloud's sum, taps included, is scaled by this before the ladder.
    static constexpr float cloudGain = 0.1875f;

    // rand()-style 31-bit integers scale to [0, 1) with this factor (exactly 2^-31).
    static constexpr float twoToMinus31 = 4.656613e-10f;

    // What a grain needs of the block's settings.
    struct Settings
    {
        bool freeze;
        float dual; // the dual tap's weight, freeze-scaled
        float dualRatio;
        float rateSpread;
        float pull;
        float octaveChance;
        int32_t ringLength;
    };

    void prepare (double sampleRate) noexcept
    {
        for (int g = 0; g < numGrains; ++g)
        {
            grainDelay[g] = (float) sampleRate;
            grainCountdown[g] = 0;
        }

        grainGlide.reset (sampleRate, 2.0);
    }

    // The reference: one sample's grains read, faded and added to tapSum in
    // grain order, each grain advanced by one sample.
    float sumGrains (CircularBuffer& mainLine, CircularBuffer& dualLine, float d, float tapSum, const Settings& s,
                     GrainRandom& random) noexcept
    {
        auto sum = tapSum;

        for (int g = 0; g < numGrains; ++g)
        {
            float gain, delay;
            stepGrain (g, d, s, random, gain, delay);
            const auto a = mainLine.pop (delay, s.freeze, true);
            const auto b = dualLine.pop (delay * s.dualRatio, s.freeze, true);
            sum = sum + a * gain;
            sum = sum + s.dual * gain * b;
        }

        return sum;
    }

    // The range of a block's grain read delays, and whether all of them are
    // numbers: what decides whether a block can be staged.
    struct DelayRange
    {
        float shortest, longest;
        bool allNumbers;
    };

    int32_t grainCountdown[numGrains] {};
    float grainDelay[numGrains] {};
    float grainRate[numGrains] {};
    GrainGlides grainGlide;

    // One sample of grain g, restarting it first if its life has run out:
    // its gain and the delay it reads at this sample, then its drift and
    // glide for the next.
    void stepGrain (int g, float d, const Settings& s, GrainRandom& random, float& gain, float& delay) noexcept
    {
        gain = stepCountdown (g, d, s, random);
        delay = grainDelay[g];
        grainDelay[g] = grainRate[g] * grainDelay[g];
        grainDelay[g] = grainGlide.getNextValue (g) + grainDelay[g];
    }

private:
    // Counts grain g down by one sample, restarting it first when its life
    // has run out, and returns its gain for this sample.
    float stepCountdown (int g, float d, const Settings& s, GrainRandom& random) noexcept
    {
        const auto c = grainCountdown[g];
        grainCountdown[g] = c - 1;
        int32_t remaining;

        if (c <= 0)
        {
            startGrain (g, d, s, random);
            remaining = grainCountdown[g];
        }
        else
        {
            remaining = c - 1;
        }

        // A fade at each end, softened by the fourth power.
        const auto e = remaining <= fadeLength - 1
                           ? (float) remaining / (float) fadeLength
                           : atMostOne ((grainDelay[g] - (float) remaining) / (float) fadeLength);
        return e * e * e * e;
    }

    static float atMostOne (float x) noexcept { return x < 1.0f ? x : 1.0f; }

    void startGrain (int g, float d, const Settings& s, GrainRandom& random) noexcept
    {
        auto& delay = grainDelay[g];
        const auto old = delay;

        // A little shorter than the delay: between 0.9025 and 0.9801 of it.
        const auto r = (float) random.next() * 0.04000002f * twoToMinus31 + 0.95f;
        delay = r * r * d;

        const auto pick = (float) random.next() * twoToMinus31;
        const auto spread = (float) random.next() * s.rateSpread * twoToMinus31;
        grainRate[g] = pick > 0.5f ? 1.0000005f + spread : 0.9999995f - spread;

        grainGlide.setCurrentAndTargetValue (g, 0.0f);

        // One grain in twenty starts an octave further back and glides up.
        if (pick > 0.95f)
        {
            grainGlide.setTargetValue (g, -0.5f);
            delay = delay * 2.0f;
        }

        if (s.freeze)
        {
            // In a freeze, grains pile onto the previous grain's position and
            // some glide down towards an octave below.
            const auto u = (float) random.next() * twoToMinus31;

            if (u * s.octaveChance > 0.5f && grainGlide.getTargetValue (g) != 0.5f)
                grainGlide.setTargetValue (g, 0.5f);

            delay = old * s.pull + delay;

            if (delay > (float) s.ringLength)
                delay -= (float) s.ringLength;
        }

        grainCountdown[g] = (int32_t) delay;
    }
};
