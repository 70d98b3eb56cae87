/*
 * Renders a fixed list of scenarios through EngineHarness on every path pathsToCompare returns,
 * hashes each output and compares the hash with the one pinned in the table. phrase builds the
 * input from a seeded generator. render applies each scenario's timed control changes and tempo
 * switch at block boundaries while cycling through its block sizes. hashOf folds every output bit
 * into one 64-bit value.
 */
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Pins the engine's rendered output, bit for bit. Saved projects and
// automation recall exactly only while every scenario below renders the bits
// recorded here; a faster engine must leave every hash as it is.
//
// Every path renders every scenario: the reference, and the staged path at
// each lane width the build and the processor have. The table holds one
// hash per scenario for every processor and compiler: the same input and
// settings must give the same bits everywhere.
//
// OVALMERE_PRINT_HASHES=1 prints the table's hashes as rendered now.

namespace
{
// A control setting that takes effect at a block boundary; value goes through EngineHarness::set,
// so switches read it rounded and continuous controls get the hundredths grid.
struct Change
{
    int atSample;
    const char* id;
    float value;
};

// One rendering case with its expected hash; an empty bpm makes the harness pass 120, and
// tempoChangeAt left at -1 never switches tempo.
struct Scenario
{
    const char* name;
    double sampleRate;
    int channels;
    std::vector<int> blocks; // cycled
    std::optional<double> bpm;
    std::vector<Change> changes; // applied at the first block starting at or after atSample
    int lengthSamples;
    uint64_t hash;
    int tempoChangeAt = -1; // from here on the play head reports 90 bpm
};

// Bursts of noise on a quiet sine: dense enough that every tap, grain and
// seam has material, and built from integer arithmetic only, so the input
// is the same on every machine.
std::vector<std::vector<float>> phrase (int channels, int length, double sampleRate)
{
    std::vector<std::vector<float>> input ((size_t) channels, std::vector<float> ((size_t) length));
    // Seed and update are fixed, so the same channel count and length always give the same input.
    uint32_t state = 22222u;
    // At 44.1 kHz a burst of 1764 samples starts every 13230 samples.
    const auto burstEvery = (int) (sampleRate * 0.3);
    const auto burstLength = (int) (sampleRate * 0.04);

    for (int i = 0; i < length; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            // A linear congruential step per channel per sample, so the channel count changes
            // which draws each channel receives.
            state = state * 1664525u + 1013904223u;
            // The top 24 bits scaled by 2^-24 give [0, 1), which is centred and widened to [-0.8,
            // 0.8).
            const auto noise = ((float) (state >> 8) * (1.0f / 16777216.0f) - 0.5f) * 1.6f;
            const auto inBurst = (i % burstEvery) < burstLength;
            // The tone's frequency grows with the channel index, so the channels differ even
            // outside bursts.
            const auto tone = 0.1f * (float) std::sin (0.0371 * i * (ch + 1));
            input[(size_t) ch][(size_t) i] = (inBurst ? noise : 0.0f) + tone;
        }
    }

    return input;
}

uint64_t hashOf (const std::vector<std::vector<float>>& output)
{
    // 64-bit FNV-1a: start from the offset basis, then xor in each byte and multiply by the prime.
    uint64_t h = 14695981039346656037ull;

    for (const auto& channel : output)
    {
        for (const auto sample : channel)
        {
            uint32_t bits;
            // memcpy reads the float's bit pattern, so -0.0 and 0.0, or two different NaNs, hash
            // differently.
            std::memcpy (&bits, &sample, sizeof (bits));

            // Bytes go from least to most significant, so the hash does not depend on the
            // machine's byte order.
            for (int k = 0; k < 4; ++k)
            {
                h ^= (bits >> (8 * k)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    }

    return h;
}

std::vector<std::vector<float>> render (const Scenario& s, DelayEngine::Path path)
{
    // A fresh harness for each render, so no engine state carries over between paths or scenarios.
    EngineHarness h (s.sampleRate, s.channels, s.bpm, path);
    auto input = phrase (s.channels, s.lengthSamples, s.sampleRate);
    // The engine processes in place, so output starts as a copy of the input.
    auto output = input;
    size_t nextChange = 0, nextBlock = 0;

    auto changes = s.changes;
    // The stable sort keeps changes at the same sample in listed order, so later entries win: in
    // the grains, free scenario, TIME 0.05 overrides the 0.23 from freeTime.
    std::stable_sort (changes.begin(), changes.end(), [] (const Change& a, const Change& b)
                      { return a.atSample < b.atSample; });

    for (int start = 0; start < s.lengthSamples;)
    {
        // Changes land on block boundaries: a change at 22050 with blocks of 512 applies at the
        // block starting at 22528.
        while (nextChange < changes.size() && changes[nextChange].atSample <= start)
        {
            h.set (changes[nextChange].id, changes[nextChange].value);
            ++nextChange;
        }

        // Once reached, the 90 bpm tempo stays for every later block.
        if (s.tempoChangeAt >= 0 && start >= s.tempoChangeAt)
            h.bpm = 90.0;

        // Block sizes cycle through the list whatever happens to the last block, which is cut to
        // the samples that remain.
        const auto n = std::min (s.blocks[nextBlock++ % s.blocks.size()], s.lengthSamples - start);
        h.process (output, start, n);
        start += n;
    }

    return output;
}

std::vector<Scenario> scenarios()
{
    // plain switches grains and reverb off; freeTime turns sync off and sets TIME 0.23.
    const std::vector<Change> plain { { 0, "GRANULAR", 0.0f }, { 0, "REVERB", 0.0f } };
    const std::vector<Change> freeTime { { 0, "SYNC", 0.0f }, { 0, "TIME", 0.23f } };
    // join concatenates the change lists in order, and the stable sort in render keeps that order
    // for equal sample positions.
    auto join = [] (std::initializer_list<std::vector<Change>> parts)
    {
        std::vector<Change> all;
        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());
        return all;
    };

    const auto sec44 = 44100, sec48 = 48000;

    // Each hash pins one scenario on every path, processor and compiler; changing a scenario's
    // settings, length, rate or block list changes the bits it must render.
    return {
        { "defaults, 44.1 kHz, blocks of 512", 44100.0, 2, { 512 }, 120.0, {}, 2 * sec44, 0xc0f5659c19330a90ull },
        { "defaults, 48 kHz, blocks of 64", 48000.0, 2, { 64 }, 120.0, {}, 2 * sec48, 0x3fd5b4497416543dull },
        { "defaults, 96 kHz, blocks of 4096", 96000.0, 2, { 4096 }, 120.0, {}, 192000, 0x558460cd595efc3eull },
        { "defaults, blocks of 5000", 44100.0, 2, { 5000 }, 120.0, {}, 2 * sec44, 0x2bba522cf7931e3aull },
        { "defaults, uneven blocks", 48000.0, 2, { 37, 500, 3, 1024, 129 }, 120.0, {}, 2 * sec48, 0x922cb8519a9f5fbaull },
        { "grains, free, blocks of 1", 44100.0, 2, { 1 }, 120.0, join ({ freeTime, { { 0, "TIME", 0.05f } } }), 12000, 0x420bb001819665d4ull },
        { "forward only, free, 44.1 kHz", 44100.0, 2, { 512 }, 120.0, join ({ plain, freeTime, { { 0, "FEEDBACK", 0.5f } } }), 2 * sec44, 0x9c9e253338b0621eull },
        { "forward only, synced, blocks of 1", 48000.0, 2, { 1 }, 174.0, join ({ plain, { { 0, "TIME", 0.9f } } }), sec48, 0xdbf30531a0c30f6cull },
        { "forward only, high feedback held by the limiter", 48000.0, 2, { 256 }, 120.0, join ({ plain, freeTime, { { 0, "FEEDBACK", 0.95f }, { 0, "FILTER", 0.6f } } }), 3 * sec48, 0xd5b3f62ade2c95a9ull },
        { "reverse, free, 48 kHz", 48000.0, 2, { 512 }, 120.0, join ({ plain, freeTime, { { 0, "REVERSE", 1.0f } } }), 2 * sec48, 0x4727454ec55e4b65ull },
        { "reverse, synced, uneven blocks", 44100.0, 2, { 300, 1, 700 }, 120.0, join ({ plain, { { 0, "REVERSE", 1.0f } } }), 2 * sec44, 0xe5fa14e850ac3d38ull },
        { "freeze engaging and thawing, uneven blocks", 44100.0, 2, { 100, 333, 7 }, 120.0, join ({ plain, freeTime, { { 22050, "FREEZE", 1.0f }, { 66150, "FREEZE", 0.0f } } }), 2 * sec44, 0xa67e3ac2852c2760ull },
        { "grains in a freeze, FEEDBACK 0.3", 48000.0, 2, { 512 }, 120.0, join ({ freeTime, { { 0, "FEEDBACK", 0.3f }, { 24000, "FREEZE", 1.0f }, { 72000, "FREEZE", 0.0f } } }), 2 * sec48, 0x7b3168b3b87b8babull },
        { "grains in a freeze, FEEDBACK 0.8", 48000.0, 2, { 512 }, 120.0, join ({ freeTime, { { 0, "FEEDBACK", 0.8f }, { 24000, "FREEZE", 1.0f }, { 72000, "FREEZE", 0.0f } } }), 2 * sec48, 0x60446b00f9fda84aull },
        { "grains and reverse", 44100.0, 2, { 512 }, 120.0, join ({ freeTime, { { 0, "REVERSE", 1.0f } } }), 2 * sec44, 0x7ce8ce19022e3cb5ull },
        { "reverse inside a freeze", 44100.0, 2, { 128 }, 120.0, join ({ plain, freeTime, { { 0, "REVERSE", 1.0f }, { 30000, "FREEZE", 1.0f }, { 70000, "FREEZE", 0.0f } } }), 2 * sec44, 0x6a1bcfc59ebdfe00ull },
        { "grains, freeze and reverse, FEEDBACK 0.3", 48000.0, 2, { 512 }, 120.0, join ({ freeTime, { { 0, "FEEDBACK", 0.3f }, { 0, "REVERSE", 1.0f }, { 20000, "FREEZE", 1.0f }, { 70000, "FREEZE", 0.0f } } }), 2 * sec48, 0xf57e2eabaad47f35ull },
        { "freeze engaged from the start, DUAL 1", 44100.0, 2, { 512 }, 120.0, join ({ plain, freeTime, { { 0, "DUAL", 1.0f }, { 0, "FREEZE", 1.0f } } }), sec44, 0x03908004c8ecbdb2ull },
        { "synced, tempo change", 44100.0, 2, { 512 }, 120.0, plain, 2 * sec44, 0xf87c2cb0aaef1ca3ull, 44100 },
        { "synced, grains, tempo change", 48000.0, 2, { 480 }, 140.0, {}, 2 * sec48, 0x7ebf2dd919736519ull, 30000 },
        { "synced, no tempo", 44100.0, 2, { 512 }, std::nullopt, plain, sec44, 0x9f24d11eeb394282ull },
        { "automation every few blocks", 48000.0, 2, { 256 }, 120.0, { { 0, "SYNC", 0.0f }, { 6000, "TIME", 0.4f }, { 12000, "FILTER", 0.7f }, { 18000, "MIX", 0.9f }, { 24000, "DUAL", 0.3f }, { 30000, "FEEDBACK", 0.2f }, { 36000, "REVERB", 0.6f }, { 42000, "DUCK", 0.2f }, { 48000, "GRANULAR", 0.0f }, { 54000, "TIME", 0.1f }, { 60000, "SYNC", 1.0f }, { 66000, "ONOFF", 0.0f }, { 72000, "ONOFF", 1.0f }, { 78000, "GRANULAR", 1.0f } }, 2 * sec48, 0x647e7a081368fd42ull },
        { "delay shorter than a block", 44100.0, 2, { 4096 }, 120.0, join ({ plain, freeTime, { { 0, "TIME", 0.01f } } }), sec44, 0x7f88c1fcacebeccfull },
        { "TIME 0 with grains", 44100.0, 2, { 512 }, 120.0, join ({ freeTime, { { 0, "TIME", 0.0f } } }), sec44, 0xee52b869f57757ddull },
        { "mono, defaults", 44100.0, 1, { 512 }, 120.0, {}, 2 * sec44, 0xb944a967022e0218ull },
        { "mono, grains and reverse, uneven blocks", 48000.0, 1, { 1000, 17 }, 120.0, join ({ freeTime, { { 0, "REVERSE", 1.0f } } }), 2 * sec48, 0x3c8e3e8b0c382cdfull },
        { "ducking under a loud input", 48000.0, 2, { 512 }, 120.0, join ({ plain, { { 0, "DUCK", 1.0f }, { 0, "MIX", 0.7f } } }), 2 * sec48, 0x055d08d5b4455735ull },
        { "8 kHz and 192 kHz edges: 8 kHz", 8000.0, 2, { 64 }, 120.0, {}, 16000, 0xe141b1a7fa0fe61aull },
        { "8 kHz and 192 kHz edges: 192 kHz", 192000.0, 2, { 2048 }, 120.0, freeTime, 192000, 0xf3a11761e652c14aull },
    };
}
} // namespace

TEST (EngineRegression, EveryScenarioRendersThePinnedBitsOnEveryPath)
{
    // Only the variable's presence counts; its value is never read.
    const auto print = std::getenv ("OVALMERE_PRINT_HASHES") != nullptr;

    for (const auto path : pathsToCompare())
    {
        SCOPED_TRACE (nameOf (path));

        for (const auto& s : scenarios())
        {
            SCOPED_TRACE (s.name);
            const auto hash = hashOf (render (s, path));

            // In print mode nothing is compared, so the test passes whatever is rendered.
            if (print)
                std::printf ("%-14s %-55s 0x%016" PRIx64 "\n", nameOf (path), s.name, hash);
            else
                EXPECT_EQ (hash, s.hash) << std::hex << "rendered 0x" << hash;
        }
    }
}
