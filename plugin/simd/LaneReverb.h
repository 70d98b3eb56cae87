#pragma once

#include "dsp/OutputReverb.h"
#include "simd/Kernels.h"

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

    LaneReverb() = default;

    // The lanes that render a block: a kernel table of the staged path's
    // (simd/Kernels.h), or null for OutputReverb's own loop. Every choice
    // gives the same bits. Between blocks.
    void setKernels (const Kernels* k) noexcept { kernels = k; }
    const Kernels* getKernels() const noexcept { return kernels; }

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
    const Kernels* kernels = &widestKernels();
    ReverbScratch scratch;
    Steady steady[5]; // damping, feedback, dry, wet1, wet2

    JUCE_DECLARE_NON_COPYABLE (LaneReverb)
};
} // namespace simd
