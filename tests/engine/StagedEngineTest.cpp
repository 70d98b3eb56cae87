/*
 * Runs the same noise through several engine harnesses and asserts that every engine after the
 * first matches the first's output bits, block by block, and its internal state where checked.
 * Random settings, switch changes, tempo moves and block sizes come from a seeded mt19937, so a
 * failing run replays exactly. setAll gives every engine each change in the same order before the
 * block that follows. expectSameBlock slices and runs one block and compares output, while
 * expectSameState compares the delay lines, grain clouds, ladder, reverse offsets and meters.
 * Counts of staged blocks make sure the comparison actually exercised the staged path.
 */
#include "EngineHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

// The staged path at every lane width against the per-sample reference: the
// same input, settings, automation and block splits must give the same
// output bits and leave the same state behind, whichever path ran each block.

namespace
{
// Compares raw bytes rather than using ==, so -0.0 and 0.0 count as different and identical NaNs
// count as equal; n counts floats, not bytes.
bool sameBits (const float* a, const float* b, size_t n) { return std::memcmp (a, b, n * sizeof (float)) == 0; }

// ASSERT_* here returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop at the first mismatch.
void expectSameState (const DelayEngine& a, const DelayEngine& b)
{
    // Channels 0 and 1 are both checked whatever the harness's channel count, so a mono engine's
    // second channel must match too.
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        // The main line and the dual line of the channel go through the same checks.
        for (auto lines : { std::make_pair (&a.mainLine (ch), &b.mainLine (ch)),
                            std::make_pair (&a.dualLine (ch), &b.dualLine (ch)) })
        {
            // The whole ring up to capacity is compared, not just the part written so far.
            ASSERT_TRUE (sameBits (lines.first->samples, lines.second->samples, CircularBuffer::capacity));
            ASSERT_EQ (lines.first->writeIndex, lines.second->writeIndex);
            ASSERT_EQ (lines.first->freezeState, lines.second->freezeState);
            ASSERT_EQ (lines.first->thawCountdown, lines.second->thawCountdown);
            ASSERT_EQ (lines.first->freezeStart, lines.second->freezeStart);
            ASSERT_EQ (lines.first->loopLength, lines.second->loopLength);
            // The loop position is a float, so it goes through sameBits rather than ASSERT_EQ.
            ASSERT_TRUE (sameBits (&lines.first->loopPosition, &lines.second->loopPosition, 1));
            ASSERT_TRUE (sameBits (lines.first->crossfade, lines.second->crossfade, CircularBuffer::crossfadeLength));
        }

        const auto& ga = a.grainCloud (ch);
        const auto& gb = b.grainCloud (ch);
        // The countdown arrays are compared as raw memory, with sizeof covering the whole array
        // whatever its element type.
        ASSERT_EQ (std::memcmp (ga.grainCountdown, gb.grainCountdown, sizeof (ga.grainCountdown)), 0);
        ASSERT_TRUE (sameBits (ga.grainDelay, gb.grainDelay, GrainCloud::numGrains));
        ASSERT_TRUE (sameBits (ga.grainRate, gb.grainRate, GrainCloud::numGrains));
        ASSERT_TRUE (sameBits (ga.grainGlide.current, gb.grainGlide.current, GrainCloud::numGrains));
        ASSERT_EQ (std::memcmp (ga.grainGlide.countdown, gb.grainGlide.countdown, sizeof (ga.grainGlide.countdown)), 0);
        // Compares five consecutive floats starting at the first stage's data.
        ASSERT_TRUE (sameBits (a.ladder (ch).stageState[0].data(), b.ladder (ch).stageState[0].data(), 5));
    }

    // Both channels' reverse offsets are gathered into arrays so one bitwise comparison covers
    // them.
    const float offsetsA[2] = { a.reverseOffset (0), a.reverseOffset (1) };
    const float offsetsB[2] = { b.reverseOffset (0), b.reverseOffset (1) };
    ASSERT_TRUE (sameBits (offsetsA, offsetsB, 2));
    const auto metersA = a.meters(), metersB = b.meters();
    ASSERT_TRUE (sameBits (&metersA.outputPeak, &metersB.outputPeak, 1));
    ASSERT_TRUE (sameBits (&metersA.freezePosition, &metersB.freezePosition, 1));
    ASSERT_TRUE (sameBits (&metersA.reversePosition, &metersB.reversePosition, 1));
}

// One randomised run, with its sample rate, its channel count and the seed for both its mt19937
// and its noise.
struct Setting
{
    double sampleRate;
    int channels;
    uint32_t seed;
};

using Engines = std::vector<std::unique_ptr<EngineHarness>>;

// One block of `n` samples of `input` from `start` through every engine;
// each must give the reference's (the first engine's) output bits and, when
// asked, leave its state.
void expectSameBlock (Engines& engines, const std::vector<std::vector<float>>& input, int start, int n, bool andState)
{
    // Each call copies the slice, and every engine gets the same block. Callers clamp n to total -
    // start so the slice never reads past the input.
    std::vector<std::vector<float>> block (input.size());
    for (size_t ch = 0; ch < input.size(); ++ch)
        block[ch].assign (input[ch].begin() + start, input[ch].begin() + start + n);

    // engines[0] is the reference, and its output is what every other engine must reproduce bit
    // for bit.
    const auto expected = engines[0]->run (block, n);

    for (size_t e = 1; e < engines.size(); ++e)
    {
        const auto out = engines[e]->run (block, n);

        for (size_t ch = 0; ch < input.size(); ++ch)
            ASSERT_TRUE (sameBits (out[ch].data(), expected[ch].data(), (size_t) n))
                << nameOf (engines[e]->engine->getPath()) << ": block at " << start << ", channel " << ch;

        // The first test passes false here and compares state once at the end of each run; the
        // second passes true to check after every block.
        if (andState)
        {
            ASSERT_NO_FATAL_FAILURE (expectSameState (*engines[e]->engine, *engines[0]->engine))
                << nameOf (engines[e]->engine->getPath()) << ": block at " << start;
        }
    }
}
} // namespace

TEST (StagedEngine, EveryWidthMatchesTheReferenceThroughRandomSettingsAutomationAndBlockSplits)
{
    // Mono, 22050 Hz and 96000 Hz runs sit among the common rates, each with its own seed.
    const Setting runs[] = { { 44100.0, 2, 1 }, { 48000.0, 2, 2 }, { 96000.0, 2, 3 }, { 48000.0, 1, 4 }, { 44100.0, 2, 5 }, { 22050.0, 2, 6 } };
    // The draws below use % 7 and % 5, so these arrays must keep seven and five entries.
    const char* floats[] = { "TIME", "MIX", "DUAL", "FEEDBACK", "REVERB", "FILTER", "DUCK" };
    const char* switches[] = { "SYNC", "FREEZE", "GRANULAR", "REVERSE", "ONOFF" };

    int allStaged = 0, allBlocks = 0;

    for (const auto& run : runs)
    {
        SCOPED_TRACE (testing::Message() << run.sampleRate << " Hz, " << run.channels << " channels, seed " << run.seed);
        // A fixed seed gives the same draws on every run, so a failing block can be found again.
        std::mt19937 rng (run.seed);

        // The reference first, then the staged path at every width.
        Engines engines;
        for (const auto path : pathsToCompare())
            engines.push_back (std::make_unique<EngineHarness> (run.sampleRate, run.channels, 120.0, path));

        // Every change goes to every engine, keeping their settings identical before each block.
        auto setAll = [&] (const char* id, float value)
        {
            for (auto& h : engines)
                h->set (id, value);
        };

        // Mostly forward settings, where the staged path runs, with the
        // modes switched in now and then.
        setAll ("SYNC", 0.0f);
        setAll ("TIME", 0.2f);
        int stagedBlocks = 0, blocks = 0;
        // Three seconds of input, for example 144000 samples per channel at 48000 Hz.
        const auto total = (int) run.sampleRate * 3;
        auto input = std::vector<std::vector<float>> ((size_t) run.channels);
        for (int ch = 0; ch < run.channels; ++ch)
            input[(size_t) ch] = makeNoise (total, run.seed * 7 + (uint32_t) ch, 0.7f);

        for (int start = 0; start < total;)
        {
            // Roughly one block in four changes a float parameter to a value from 0.00 to 1.00 in
            // steps of 0.01.
            if (rng() % 4 == 0)
                setAll (floats[rng() % 7], (float) (rng() % 101) / 100.0f);
            if (rng() % 12 == 0)
            {
                const auto* id = switches[rng() % 5];
                // FREEZE and REVERSE turn on only one time in four when drawn, while the other
                // switches turn on half the time. This keeps the forward path, and so the staged
                // path, common.
                const auto rare = std::strcmp (id, "FREEZE") == 0 || std::strcmp (id, "REVERSE") == 0;
                setAll (id, rare ? (rng() % 4 == 0 ? 1.0f : 0.0f) : (float) (rng() % 2));
            }
            if (rng() % 50 == 0)
            {
                // Tempo is drawn from 60 to 199 bpm.
                const auto bpm = 60.0 + rng() % 140;
                for (auto& h : engines)
                    h->bpm = bpm;
            }

            // Sizes of 1 and 7, the non-powers of two, and 5000 above 4096 split the work
            // unevenly.
            const auto sizes = { 1, 7, 64, 100, 256, 512, 1000, 4096, 5000 };
            // The last block ends exactly at total; with 100 samples left and 4096 drawn, n is
            // 100.
            const auto n = std::min (*(sizes.begin() + rng() % sizes.size()), total - start);
            ASSERT_NO_FATAL_FAILURE (expectSameBlock (engines, input, start, n, false));

            // Records whether the last engine in the list took the staged path for this block.
            stagedBlocks += engines.back()->engine->lastBlockWasStaged() ? 1 : 0;
            ++blocks;
            start += n;
        }

        for (size_t e = 1; e < engines.size(); ++e)
        {
            SCOPED_TRACE (nameOf (engines[e]->engine->getPath()));
            expectSameState (*engines[e]->engine, *engines[0]->engine);
        }

        // The comparison means something only if the staged path ran.
        EXPECT_GT (stagedBlocks, 0);
        allStaged += stagedBlocks;
        allBlocks += blocks;
    }

    // Across all runs, more than a third of the blocks must be staged; for example, 900 blocks
    // need at least 301.
    EXPECT_GT (allStaged, allBlocks / 3);
}

// The modes that plan their reads (freeze engaging, frozen and thawing,
// reverse, both, with and without the grains), switched at random block
// sizes while the delay glides and the tempo moves the ring's end: every
// width against the reference, sample for sample and state for state, and
// the staged path must carry nearly all of those blocks.
TEST (StagedEngine, FreezeAndReverseMatchTheReferenceAtEveryWidth)
{
    struct Scenario
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        std::vector<const char*> toggled; // switched at random, block by block
        double sampleRate;
        int channels;
        bool synced;
    };

    // An empty toggled list keeps the scenario's modes fixed at the values its settings give.
    const Scenario scenarios[] = {
        { "freeze, no grains", { { "GRANULAR", 0.0f }, { "FEEDBACK", 0.3f } }, { "FREEZE" }, 48000.0, 2, false },
        { "freeze with grains", { { "FEEDBACK", 0.3f } }, { "FREEZE" }, 44100.0, 2, false },
        { "reverse, no grains", { { "GRANULAR", 0.0f }, { "REVERSE", 1.0f } }, {}, 48000.0, 2, false },
        { "reverse with grains", { { "REVERSE", 1.0f }, { "TIME", 0.9f } }, {}, 44100.0, 2, false },
        { "reverse, long synced delay", { { "GRANULAR", 0.0f }, { "REVERSE", 1.0f }, { "TIME", 0.0f } }, {}, 48000.0, 2, true },
        { "reverse and freeze", { { "FEEDBACK", 0.3f } }, { "FREEZE", "REVERSE" }, 48000.0, 2, false },
        { "every mode switched", { { "FEEDBACK", 0.4f } }, { "FREEZE", "REVERSE", "GRANULAR" }, 96000.0, 2, false },
        { "mono, every mode switched", { { "FEEDBACK", 0.2f } }, { "FREEZE", "REVERSE", "GRANULAR" }, 22050.0, 1, true },
    };

    uint32_t seed = 11;

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);
        // The seed is pre-incremented, so the first scenario uses 12. The same seed also feeds the
        // noise.
        std::mt19937 rng (++seed);

        Engines engines;
        for (const auto path : pathsToCompare())
            engines.push_back (std::make_unique<EngineHarness> (scenario.sampleRate, scenario.channels, 120.0, path));

        auto setAll = [&] (const char* id, float value)
        {
            for (auto& h : engines)
                h->set (id, value);
        };

        // TIME is set to 0.3 before the scenario's own settings, so a scenario that sets TIME
        // overrides it.
        setAll ("SYNC", scenario.synced ? 1.0f : 0.0f);
        setAll ("TIME", 0.3f);
        for (const auto& [id, value] : scenario.settings)
            setAll (id, value);

        // Four seconds of input, of which the first second is left untoggled.
        const auto total = (int) scenario.sampleRate * 4;
        std::vector<std::vector<float>> input ((size_t) scenario.channels);
        for (int ch = 0; ch < scenario.channels; ++ch)
            input[(size_t) ch] = makeNoise (total, seed * 5 + (uint32_t) ch, 0.7f);

        int plannedBlocks = 0, stagedPlannedBlocks = 0;

        for (int start = 0; start < total;)
        {
            // The first second records, so that a freeze has something to hold.
            if (start > (int) scenario.sampleRate && ! scenario.toggled.empty() && rng() % 6 == 0)
                setAll (scenario.toggled[rng() % scenario.toggled.size()], (float) (rng() % 2));
            // About one block in ten moves the delay time, and another draw may move DUAL. The
            // reads then glide while a freeze or reverse is active.
            if (rng() % 10 == 0)
                setAll ("TIME", (float) (rng() % 101) / 100.0f);
            if (rng() % 10 == 0)
                setAll ("DUAL", (float) (rng() % 101) / 100.0f);
            // Tempo moves only in synced scenarios, where it changes the delay length.
            if (scenario.synced && rng() % 15 == 0)
            {
                const auto bpm = 60.0 + rng() % 140;
                for (auto& h : engines)
                    h->bpm = bpm;
            }

            const auto sizes = { 1, 5, 64, 333, 512, 2048, 4096 };
            const auto n = std::min (*(sizes.begin() + rng() % sizes.size()), total - start);
            ASSERT_NO_FATAL_FAILURE (expectSameBlock (engines, input, start, n, true));

            // Every harness received the same set calls, so the last one's settings stand for all
            // of them.
            const auto& settings = engines.back()->settings;
            if (settings.freeze || settings.reverse)
            {
                ++plannedBlocks;
                stagedPlannedBlocks += engines.back()->engine->lastBlockWasStaged() ? 1 : 0;
            }

            start += n;
        }

        // At least 11 blocks must run with freeze or reverse on, and 90% of those must be staged;
        // for example, 40 planned blocks need at least 36 staged.
        EXPECT_GT (plannedBlocks, 10);
        EXPECT_GE (stagedPlannedBlocks, plannedBlocks * 9 / 10);
    }
}
