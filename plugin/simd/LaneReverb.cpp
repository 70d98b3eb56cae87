#include "simd/LaneReverb.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace simd
{
namespace
{
uint32_t bitsOf (const float x) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}
} // namespace

bool LaneReverb::Steady::holds (const float value) const noexcept { return filled && bits == bitsOf (value); }

// The values a smoothed value gives over the next `count` samples, stepped
// as getNextValue() steps it. Returns whether `out` changed: while the value
// stands still, its whole array already holds it.
bool LaneReverb::stepInto (juce::SmoothedValue<float>& value, float* const out, const int count, Steady& steady) noexcept
{
    if (! value.isSmoothing())
    {
        const auto target = value.getTargetValue();

        if (steady.holds (target))
            return false;

        std::fill (out, out + ReverbScratch::capacity, target);
        steady = { bitsOf (target), true };
        return true;
    }

    steady.filled = false;
    int k = 0;

    for (; k < count && value.isSmoothing(); ++k)
        out[k] = value.getNextValue();

    std::fill (out + k, out + count, value.getTargetValue());
    return true;
}

void LaneReverb::processStereo (float* const left, float* const right, const int numSamples) noexcept
{
    jassert (left != nullptr && right != nullptr);

    if (kernels == nullptr)
        plain.processStereo (left, right, numSamples);
    else
        process (left, right, numSamples);
}

void LaneReverb::processMono (float* const samples, const int numSamples) noexcept
{
    jassert (samples != nullptr);

    if (kernels == nullptr)
        plain.processMono (samples, numSamples);
    else
        process (samples, nullptr, numSamples);
}

void LaneReverb::process (float* const left, float* const right, const int numSamples) noexcept
{
    const auto numChannels = right != nullptr ? 2 : 1;

    // A run may not reach a sample it writes itself: no longer than the
    // shortest all-pass line (the combs' lines are all longer). At low rates
    // that is a few samples, down to one.
    int longestRun = ReverbScratch::capacity;

    for (int c = 0; c < numChannels; ++c)
        for (const auto size : plain.allPasses[c].size)
            longestRun = std::min (longestRun, size);

    ReverbJob job {};
    job.lines = plain.lines.get();
    job.gain = plain.gain;
    job.longestRun = longestRun;
    job.scratch = &scratch;

    for (int c = 0; c < OutputReverb::numChannels; ++c)
    {
        job.combs[c] = &plain.combs[c];
        job.allPasses[c] = &plain.allPasses[c];
    }

    for (int start = 0; start < numSamples; start += ReverbScratch::capacity)
    {
        const auto count = std::min (ReverbScratch::capacity, numSamples - start);

        if (stepInto (plain.damping, scratch.damping, count, steady[0]))
            for (int k = 0; k < ReverbScratch::capacity; ++k)
                scratch.oneMinusDamping[k] = 1.0f - scratch.damping[k];

        stepInto (plain.feedback, scratch.feedback, count, steady[1]);
        stepInto (plain.dryGain, scratch.dry, count, steady[2]);
        stepInto (plain.wetGain1, scratch.wet1, count, steady[3]);

        // A mono block leaves the second wet gain where it stands, as the
        // plain reverb does.
        if (right != nullptr)
            stepInto (plain.wetGain2, scratch.wet2, count, steady[4]);

        job.left = left + start;
        job.right = right != nullptr ? right + start : nullptr;
        job.count = count;
        kernels->reverb (job);
    }
}
} // namespace simd
