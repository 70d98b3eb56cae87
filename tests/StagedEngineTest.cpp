/*
 * Runs the same noise through three harnesses: the automatic engine, one held to four lanes, and
 * the reference engine. All three get identical random parameter changes, tempo changes and block
 * sizes. Each block's output must match bit for bit, and at the end of each run the delay, grain
 * and filter state must match too. A seeded generator per run makes every choice repeatable.
 * Counting the blocks the automatic engine ran staged keeps the test from passing when only the
 * reference path ran.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

// The staged engine against the per-sample reference: the same input,
// settings, automation and block splits must give the same output bits and
// leave the same state behind, whichever engine ran each block.

namespace
{
// Compares raw bytes rather than using ==, so +0 and -0 count as different, and NaNs count as
// equal only when their bits agree.
bool sameBits (const float* a, const float* b, size_t n) { return std::memcmp (a, b, n * sizeof (float)) == 0; }

// Asserts stop at the first difference. Both channels are always checked, even in the mono run, so
// unused channel state has to agree as well.
void expectSameState (QuelmarAudioProcessor& a, QuelmarAudioProcessor& b)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        // Pairs of pointers let the same four checks cover the plain and the dual delay line of
        // each channel.
        for (auto lines : { std::make_pair (&a.delayLines[ch], &b.delayLines[ch]),
                            std::make_pair (&a.dualDelayLines[ch], &b.dualDelayLines[ch]) })
        {
            // The whole buffer capacity is compared, not just the part written so far.
            ASSERT_TRUE (sameBits (lines.first->samples, lines.second->samples, CircularBuffer::capacity));
            ASSERT_EQ (lines.first->writeIndex, lines.second->writeIndex);
            ASSERT_EQ (lines.first->freezeState, lines.second->freezeState);
            ASSERT_EQ (lines.first->thawCountdown, lines.second->thawCountdown);
        }

        const auto& ga = a.grains[ch];
        const auto& gb = b.grains[ch];
        // The countdown arrays are compared byte for byte over their full size; the float arrays
        // are compared over numGrains entries through sameBits.
        ASSERT_EQ (std::memcmp (ga.grainCountdown, gb.grainCountdown, sizeof (ga.grainCountdown)), 0);
        ASSERT_TRUE (sameBits (ga.grainDelay, gb.grainDelay, GrainCloud::numGrains));
        ASSERT_TRUE (sameBits (ga.grainRate, gb.grainRate, GrainCloud::numGrains));
        ASSERT_TRUE (sameBits (ga.grainGlide.current, gb.grainGlide.current, GrainCloud::numGrains));
        ASSERT_EQ (std::memcmp (ga.grainGlide.countdown, gb.grainGlide.countdown, sizeof (ga.grainGlide.countdown)), 0);
        ASSERT_TRUE (sameBits (a.ladderFilters[ch].stageState[0].data(), b.ladderFilters[ch].stageState[0].data(), 5));
    }
}

// One run's sample rate and channel count, and the seed for both the automation generator and the
// input noise.
struct Setting
{
    double sampleRate;
    int channels;
    uint32_t seed;
};
} // namespace

TEST (StagedEngine, MatchesTheReferenceThroughRandomSettingsAutomationAndBlockSplits)
{
    // Six runs. The fourth is mono, and the 22050 and 96000 Hz runs cover low and high rates.
    const Setting runs[] = { { 44100.0, 2, 1 }, { 48000.0, 2, 2 }, { 96000.0, 2, 3 }, { 48000.0, 1, 4 }, { 44100.0, 2, 5 }, { 22050.0, 2, 6 } };
    // The picks below use rng() % 7 and rng() % 5, so these arrays must keep exactly seven and
    // five entries.
    const char* floats[] = { "TIME", "MIX", "DUAL", "FEEDBACK", "REVERB", "FILTER", "DUCK" };
    const char* switches[] = { "SYNC", "FREEZE", "GRANULAR", "REVERSE", "ONOFF" };

    // Totals across all runs, for the final check that staging was common and not just present.
    int allStaged = 0, allBlocks = 0;

    for (const auto& run : runs)
    {
        SCOPED_TRACE (testing::Message() << run.sampleRate << " Hz, " << run.channels << " channels, seed " << run.seed);
        std::mt19937 rng (run.seed);
        // The automatic engine takes eight lanes where the processor has
        // AVX2; the second is held to the baseline four.
        Harness fast (run.sampleRate, run.channels), four (run.sampleRate, run.channels), reference (run.sampleRate, run.channels);
        four.processor->setEngine (QuelmarAudioProcessor::Engine::fourLanes);
        reference.processor->setEngine (QuelmarAudioProcessor::Engine::reference);

        // Despite the name, this sets all three harnesses, so every engine sees each change before
        // the same block.
        auto setBoth = [&] (const char* id, float value)
        {
            for (auto* h : { &fast, &four, &reference })
                h->set (id, value);
        };

        // Mostly forward settings, where the staged engine runs, with the
        // modes switched in now and then.
        setBoth ("SYNC", 0.0f);
        setBoth ("TIME", 0.2f);
        int stagedBlocks = 0, blocks = 0;
        // Three seconds of samples, for example 44100 * 3 = 132300 at 44.1 kHz.
        const auto total = (int) run.sampleRate * 3;
        // Each channel gets its own noise seed (run.seed * 7 + ch), so stereo runs never feed
        // identical channels.
        auto input = std::vector<std::vector<float>> ((size_t) run.channels);
        for (int ch = 0; ch < run.channels; ++ch)
            input[(size_t) ch] = makeNoise (total, run.seed * 7 + (uint32_t) ch, 0.7f);

        for (int start = 0; start < total;)
        {
            // About one block in four moves a continuous parameter to a value from 0 to 1 in steps
            // of 0.01.
            if (rng() % 4 == 0)
                setBoth (floats[rng() % 7], (float) (rng() % 101) / 100.0f);
            // About one block in twelve flips a switch. FREEZE and REVERSE turn on only one time
            // in four, and the rest one time in two, which keeps forward settings dominant.
            if (rng() % 12 == 0)
            {
                const auto* id = switches[rng() % 5];
                const auto rare = std::strcmp (id, "FREEZE") == 0 || std::strcmp (id, "REVERSE") == 0;
                setBoth (id, rare ? (rng() % 4 == 0 ? 1.0f : 0.0f) : (float) (rng() % 2));
            }
            if (rng() % 50 == 0)
            {
                // About one block in fifty sets a tempo from 60 to 199 BPM.
                fast.playHead.bpm = four.playHead.bpm = reference.playHead.bpm = 60.0 + rng() % 140;
            }

            // Sizes of 1 and 7, plus 5000 (above 4096), stress block splitting.
            const auto sizes = { 1, 7, 64, 100, 256, 512, 1000, 4096, 5000 };
            // The last block is cut to what remains. At 44.1 kHz, with start at 131000 and 5000
            // picked, n is 1300.
            const auto n = std::min (*(sizes.begin() + rng() % sizes.size()), total - start);
            std::vector<std::vector<float>> a ((size_t) run.channels), b ((size_t) run.channels);
            for (int ch = 0; ch < run.channels; ++ch)
            {
                a[(size_t) ch].assign (input[(size_t) ch].begin() + start, input[(size_t) ch].begin() + start + n);
                // The reference engine gets its own copy of the block's input.
                b[(size_t) ch] = a[(size_t) ch];
            }

            const auto outA = fast.run (a, n);
            const auto outB = reference.run (b, n);
            const auto outC = four.run (a, n);
            // Only the automatic engine's staged flag is counted; the four-lane engine is checked
            // through its output alone.
            stagedBlocks += fast.processor->lastBlockWasStaged() ? 1 : 0;
            ++blocks;

            for (int ch = 0; ch < run.channels; ++ch)
            {
                ASSERT_TRUE (sameBits (outA[(size_t) ch].data(), outB[(size_t) ch].data(), (size_t) n))
                    << "block at " << start << ", channel " << ch;
                // Both fast engines are measured against the reference, not against each other.
                ASSERT_TRUE (sameBits (outC[(size_t) ch].data(), outB[(size_t) ch].data(), (size_t) n))
                    << "four lanes: block at " << start << ", channel " << ch;
            }

            start += n;
        }

        // State is compared once, after the whole run, so any drift left by any block shows up
        // here.
        expectSameState (*fast.processor, *reference.processor);
        expectSameState (*four.processor, *reference.processor);

        // The comparison means something only if the staged engine ran.
        EXPECT_GT (stagedBlocks, 0);
        allStaged += stagedBlocks;
        allBlocks += blocks;
    }

    // Across all runs, more than a third of the blocks must have run staged.
    EXPECT_GT (allStaged, allBlocks / 3);
}
