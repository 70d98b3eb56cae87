#pragma once

#include "dsp/OutputReverb.h"
#include "simd/ReverbKernels.h"

#include <cstdint>

namespace simd
{
// The output reverb on lane kernels: the interface of OutputReverb, and its
// bits on every path, at a fraction of the cost. It keeps a plain
// OutputReverb and works on that reverb's own state, so the paths can be
// swapped between any two blocks without a seam, and the reference path is
// the plain code itself.
class LaneReverb
{
public:
    using Parameters = OutputReverb::Parameters;

    // Which code renders a block; as DelayEngine::Path, every choice gives the
    // same bits. `automatic` takes the widest lanes this processor has.
    enum class Path
    {
        automatic,
        fourLanes, // SSE2 or NEON; automatic where neither exists
        oneLane,
        reference  // OutputReverb's own loop
    };

    LaneReverb() = default;

    // Between blocks.
    void setPath (Path p) noexcept;
    Path getPath() const noexcept { return path; }

    // Lanes per kernel on a path, on this processor: 8, 4 or 1 (0 for the
    // reference).
    static int laneWidthOf (Path p) noexcept;

    const Parameters& getParameters() const noexcept { return plain.getParameters(); }

    // Not locked against processing: call it between blocks.
    void setParameters (const Parameters& newParams) { plain.setParameters (newParams); }

    // Allocates: call it from the message thread, before processing.
    void setSampleRate (double sampleRate) { plain.setSampleRate (sampleRate); }

    void reset() noexcept { plain.reset(); }

    void processStereo (float* left, float* right, int numSamples) noexcept;
    void processMono (float* samples, int numSamples) noexcept;

private:
    // A smoothed value's array in the scratch, while the value stands still.
    struct Steady
    {
        uint32_t bits = 0;
        bool filled = false;

        bool holds (float value) const noexcept;
    };

    static bool stepInto (juce::SmoothedValue<float>& value, float* out, int count, Steady& steady) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;

    OutputReverb plain;
    Path path = Path::automatic;
    const ReverbKernels* kernels = &widestReverbKernels();
    ReverbScratch scratch;
    Steady steady[5]; // damping, feedback, dry, wet1, wet2

    JUCE_DECLARE_NON_COPYABLE (LaneReverb)
};
} // namespace simd
