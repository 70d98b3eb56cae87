#pragma once

#include "dsp/GrainCloud.h"
#include "dsp/GrainRandom.h"
#include "simd/ReverbKernels.h"

#include <cstdint>

// The staged path's lane kernels, one set per lane width: one lane (any
// processor), four (SSE2 on x86-64, NEON on AArch64) and eight (AVX2, where
// the processor has it). Every set computes exactly the IEEE operations of
// the one-lane set, so they differ only in cost. A wide kernel does whole
// groups of its width and says how many samples that was; the functions
// below finish the rest with the one-lane kernel.
// For a lane read inside a kernel's innermost loop: inlined, its constants
// stay in registers across the loop instead of being made again per call.
#if defined(_MSC_VER) && ! defined(__clang__)
    #define OVALMERE_LANE_INLINE __forceinline
#elif defined(__GNUC__)
    #define OVALMERE_LANE_INLINE inline __attribute__ ((always_inline))
#else
    #define OVALMERE_LANE_INLINE inline
#endif

namespace simd
{
// A delay line as the read kernels see it: no freeze, reads within the ring.
struct LineView
{
    const float* samples;
    int32_t length;
    int32_t writeIndex; // where the run's first sample is written
};

// The grains' side of a block for one channel: for sample i and grain g,
// the gain and the delay the grain reads at go to gains[g * stride + i] and
// delays[g * stride + i]. Grains that restart go through stepOne, one at a
// time in grain order, so that their random draws keep their order.
struct GrainJob
{
    GrainCloud* cloud;
    const GrainCloud::Settings* settings;
    GrainRandom* random;
    float* gains;
    float* delays;
    int stride;
    void (*stepOne) (GrainCloud&, int g, float d, const GrainCloud::Settings&, GrainRandom&, float& gain,
                     float& delay) noexcept;
};

// The wet signal of one channel for one run, as the reference computes it
// ahead of the ladder: both taps and, with the grains on, their ordered sum.
struct WetReadJob
{
    LineView mainLine, dualLine;
    const float* sampleDelays; // indexed from the run's first sample
    const float* grainGains;   // grain g, sample i at [g * stride + i]
    const float* grainDelays;
    int stride;
    int count;
    float mainGain, dualGain, dualRatio, tapScale, dualWeight;
    bool granularOn;
    float* wet; // indexed from the run's first sample
};

// A delay line as the planned reads see it: frozen (reads fold into the
// loop and its seam), or not, with any write position.
struct LoopView
{
    const float* samples;
    const float* crossfade;
    int32_t length;
    int32_t freezeStart, loopLength;
    bool frozen;
    bool* seamRead; // set where a read lands on the seam
};

// The wet signal of one channel for a run whose reads are planned sample by
// sample: each line's write position and each tap's delay and weight per
// sample (reversed taps move and fade; frozen lines' positions cycle), and
// the grains as in WetReadJob. Every array is indexed from the run's first
// sample.
struct LoopReadJob
{
    LoopView mainLine, dualLine;
    const int32_t* mainWrites;
    const int32_t* dualWrites;
    const float* mainDelays;
    const float* dualDelays;
    const float* mainGains;
    const float* dualGains;
    const float* grainGains; // grain g, sample i at [g * stride + i]
    const float* grainDelays;
    int stride;
    int count;
    float dualRatio, tapScale, dualWeight;
    bool granularOn;
    float* wet;
};

// The output mix of one channel for one run.
struct MixJob
{
    const float* x;    // the input as the lines took it
    const float* y;    // the ladder's output
    const float* duck; // the ducking gain of each sample
    float* samples;    // the buffer: input in, output out
    int count;
    float dryGain, wetGain;
    bool onOff;
};

struct RunPeaks
{
    float input = 0.0f, output = 0.0f;
};

struct Kernels
{
    int lanes;
    GrainCloud::DelayRange (*scheduleGrains) (const GrainJob&, const float* sampleDelays, int n) noexcept;
    int (*readWet) (const WetReadJob&) noexcept;
    int (*readLoop) (const LoopReadJob&) noexcept;
    int (*finiteInputs) (const float* input, float* x, int count) noexcept;
    int (*mixOutput) (const MixJob&, RunPeaks&) noexcept;
    void (*reverb) (const ReverbJob&) noexcept; // one chunk of the output reverb, every sample
};

// The AVX2 unit's table, whether or not this processor can run it: call
// eightLaneKernels() instead, which asks the processor first.
const Kernels& avx2KernelTable() noexcept;

const Kernels& oneLaneKernels() noexcept;
const Kernels* fourLaneKernels() noexcept;  // null where the processor has no four-lane baseline
const Kernels* eightLaneKernels() noexcept; // null unless this processor runs AVX2
const Kernels& widestKernels() noexcept;

// One grain's sample as the reference steps it: the stepOne of a GrainJob.
void stepOneGrain (GrainCloud& cloud, int g, float d, const GrainCloud::Settings& s, GrainRandom& random, float& gain,
                   float& delay) noexcept;

// The whole of each pass: the kernel's groups, then the rest one lane at a time.
void readWet (const Kernels& k, const WetReadJob& job) noexcept;
void readLoop (const Kernels& k, const LoopReadJob& job) noexcept;
void finiteInputs (const Kernels& k, const float* input, float* x, int count) noexcept;
void mixOutput (const Kernels& k, const MixJob& job, RunPeaks& peaks) noexcept;
} // namespace simd
