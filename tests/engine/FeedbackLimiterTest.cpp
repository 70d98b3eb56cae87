/*
 * Checks that FeedbackLimiter gives bit-identical samples to juce::dsp::Compressor<float> fed the
 * same configuration and input, over several rates and amplitudes and again after a second
 * prepare. configure applies the settings and then prepare to either type, so both objects go
 * through the same calls in the same order.
 */
#include "dsp/FeedbackLimiter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

// The engine's limiter must compute exactly what the framework's compressor
// computes: saved projects render through it.

namespace
{
// One comparison case; amplitude bounds the uniform noise played in bursts.
struct Configuration
{
    const char* name;
    double sampleRate;
    bool processorSettings; // the limiter the processor configures, or the framework's defaults
    float amplitude;
};

template <typename Limiter>
void configure (Limiter& limiter, const Configuration& c)
{
    // Threshold 0.75, ratio 8, and attack and release of 5 each, in the compressor's own units;
    // without processorSettings each class keeps its own defaults, which must match as well.
    if (c.processorSettings)
    {
        limiter.setThreshold (0.75f);
        limiter.setRatio (8.0f);
        limiter.setAttack (5.0f);
        limiter.setRelease (5.0f);
    }

    limiter.prepare ({ c.sampleRate, 512, 2 });
}
} // namespace

TEST (FeedbackLimiter, ComputesWhatTheFrameworksCompressorComputes)
{
    const Configuration cases[] = {
        { "quiet, 44.1 kHz", 44100.0, true, 0.2f },
        { "around the threshold, 48 kHz", 48000.0, true, 1.5f },
        { "far above it, 96 kHz", 96000.0, true, 20.0f },
        { "8 kHz", 8000.0, true, 3.0f },
        { "192 kHz", 192000.0, true, 3.0f },
        { "framework defaults (before the processor prepares)", 44100.0, false, 3.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::dsp::Compressor<float> reference;
        FeedbackLimiter limiter;
        configure (reference, c);
        configure (limiter, c);

        // The same seed for every case; each sample is drawn once and given to both objects.
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> noise (-c.amplitude, c.amplitude);

        for (int i = 0; i < 200000; ++i)
        {
            // Bursts and silences, so the envelope both attacks and releases,
            // and each channel twice per sample as the engine calls it.
            const auto burst = (i / 3000) % 2 == 0;
            // Channel runs 0, 0, 1, 1, 0, 0 and so on.
            const auto channel = (i / 2) % 2;
            const auto x = burst ? noise (rng) : 0.0f;
            const auto expected = reference.processSample (channel, x);
            const auto actual = limiter.processSample (channel, x);
            // memcmp compares bits, so -0.0 against 0.0 counts as a mismatch.
            ASSERT_EQ (std::memcmp (&expected, &actual, sizeof (float)), 0) << "sample " << i << ": " << expected << " vs " << actual;
        }
    }
}

TEST (FeedbackLimiter, PrepareStartsTheEnvelopeAfreshAsTheFrameworksDoes)
{
    juce::dsp::Compressor<float> reference;
    FeedbackLimiter limiter;
    const Configuration c { "", 44100.0, true, 0.0f };
    configure (reference, c);
    configure (limiter, c);

    // 1000 samples of 4.0 drive both envelopes well above the threshold before the second prepare.
    for (int i = 0; i < 1000; ++i)
    {
        (void) reference.processSample (i % 2, 4.0f);
        (void) limiter.processSample (i % 2, 4.0f);
    }

    // The second prepare, at a new rate and block size, must start the envelope afresh; any
    // carried-over state would show in the first outputs compared below.
    reference.prepare ({ 48000.0, 64, 2 });
    limiter.prepare ({ 48000.0, 64, 2 });

    for (int i = 0; i < 100; ++i)
    {
        const auto expected = reference.processSample (i % 2, 2.0f);
        const auto actual = limiter.processSample (i % 2, 2.0f);
        ASSERT_EQ (std::memcmp (&expected, &actual, sizeof (float)), 0) << "sample " << i;
    }
}
