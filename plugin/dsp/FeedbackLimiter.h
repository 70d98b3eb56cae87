#pragma once

#include "dsp/LaneMath.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdint>
#include <cstring>

// The limiter's envelope follower (the framework's peak-rectifying
// ballistics filter) for one sample: attack while the level rises, release
// while it falls. Written once for one channel (T is float) and for several
// side by side in lanes.
template <typename T>
T limiterEnvelope (T input, T& envelope, T attack, T release) noexcept
{
    using lanes::ifGreater;
    using std::abs;
    const auto level = abs (input);
    const auto previous = envelope;
    const auto cte = ifGreater (level, previous, attack, release);
    const auto env = level + cte * (previous - level);
    envelope = env;
    return env;
}

// The limiter in the feedback path: juce::dsp::Compressor<float> with its
// peak-rectifying ballistics filter, reproduced operation for operation (the
// tests hold it to the class, bit for bit), so that it can be inlined into
// the engine's serial loop. The one difference is in how, not what: the
// attack/release choice is a select rather than a branch, which on a noisy
// signal the processor would mispredict about every other sample.
class FeedbackLimiter
{
public:
    FeedbackLimiter() noexcept { update(); }

    void setThreshold (float newThresholdDb) noexcept
    {
        thresholdDb = newThresholdDb;
        update();
    }

    void setRatio (float newRatio) noexcept
    {
        ratio = newRatio;
        update();
    }

    void setAttack (float newAttackMs) noexcept
    {
        attackMs = newAttackMs;
        update();
    }

    void setRelease (float newReleaseMs) noexcept
    {
        releaseMs = newReleaseMs;
        update();
    }

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept
    {
        sampleRate = spec.sampleRate;
        expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
        update();
        reset();
    }

    void reset() noexcept
    {
        for (auto& y : envelope)
            y = 0.0f;
    }

    // Channel 0 or 1.
    float processSample (int channel, float input) noexcept
    {
        return processWithEnvelope (envelope[channel], input);
    }

    // The same on a copy of a channel's envelope, which a caller running
    // many samples can keep in a register.
    float processWithEnvelope (float& channelEnvelope, float input) const noexcept
    {
        return gainFor (limiterEnvelope (input, channelEnvelope, attackCte, releaseCte)) * input;
    }

    float gainFor (float env) const noexcept
    {
        return env < threshold ? 1.0f : std::pow (env * thresholdInverse, ratioInverse - 1.0f);
    }

    float attackCoefficient() const noexcept { return attackCte; }
    float releaseCoefficient() const noexcept { return releaseCte; }
    float thresholdGain() const noexcept { return threshold; }

    float envelope[2] {};

private:
    void update() noexcept
    {
        threshold = juce::Decibels::decibelsToGain (thresholdDb, -200.0f);
        thresholdInverse = 1.0f / threshold;
        ratioInverse = 1.0f / ratio;
        attackCte = limitedCte (attackMs);
        releaseCte = limitedCte (releaseMs);
    }

    float limitedCte (float timeMs) const noexcept
    {
        return timeMs < 1.0e-3f ? 0.0f : (float) std::exp (expFactor / timeMs);
    }

    // The framework's defaults until the processor sets its own.
    double sampleRate = 44100.0, expFactor = -0.142;
    float thresholdDb = 0.0f, ratio = 1.0f, attackMs = 1.0f, releaseMs = 100.0f;
    float threshold = 1.0f, thresholdInverse = 1.0f, ratioInverse = 1.0f, attackCte = 0.0f, releaseCte = 0.0f;
};
