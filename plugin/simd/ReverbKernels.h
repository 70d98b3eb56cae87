#pragma once

#include "dsp/OutputReverb.h"

// The output reverb's lane kernel, one per lane width in the staged path's
// table (simd/Kernels.h). Each width performs the IEEE operations of
// OutputReverb, value for value and in the same order, so every width gives
// the plain reverb's bits; they differ only in how the work is laid out:
//
// - The eight combs of a channel are independent, so they share lanes and
//   step through time together; their one-pole filters allow nothing else.
// - Within a run no longer than a line, every read of that line comes before
//   any sample the run writes there. So a run's comb outputs can be read
//   ahead, summed several samples side by side (still comb 0 first, as the
//   framework adds them), and each all-pass can take the run one group of
//   samples after another, ahead of the next all-pass.
// - The filters' states are the only chain from sample to sample, and the
//   combs' outputs, their sums and the all-passes do not depend on them. So
//   a run goes in two passes: the first reads, sums, runs the all-passes and
//   steps the filters, which then carry nothing but their states; the
//   second computes what the combs write back from those states.
// - A run goes straight through a line's end into the room after it
//   (OutputReverb::lineOverhang), so the lines are read and written in
//   place, with only the part that wrapped copied.
namespace simd
{
// Working space for one chunk of a block. Lives inside the reverb, so the
// audio thread allocates nothing.
struct ReverbScratch
{
    static constexpr int numCombs = OutputReverb::numCombs;
    static constexpr int capacity = 128; // samples per chunk: a multiple of every lane width
    static_assert (capacity <= OutputReverb::lineOverhang, "a run reaches past a line's end by less than a chunk");

    // The smoothed values at each sample of the chunk, stepped as the plain
    // reverb steps them, and 1 - damping as each comb computes it.
    alignas (32) float damping[capacity] {};
    alignas (32) float oneMinusDamping[capacity] {};
    alignas (32) float feedback[capacity] {};
    alignas (32) float dry[capacity] {};
    alignas (32) float wet1[capacity] {};
    alignas (32) float wet2[capacity] {};

    alignas (32) float input[capacity] {}; // what goes into the combs
    // The all-passes' output, with room for a run's last group rounded up
    // to the widest lanes.
    alignas (32) float wet[OutputReverb::numChannels][capacity + 8] {};

    // Each comb's filter state after each sample of a run: channel c's comb
    // j after sample k at last[c][k * numCombs + j].
    alignas (32) float last[OutputReverb::numChannels][capacity * numCombs] {};
};

// One chunk of a block for the kernels. The smoothed values are in the
// scratch already; the samples are changed in place.
struct ReverbJob
{
    OutputReverb::CombBank* combs[OutputReverb::numChannels];
    OutputReverb::AllPassBank* allPasses[OutputReverb::numChannels];
    float* lines;
    float* left;
    float* right; // null for a mono block, which runs the left channel's filters alone
    int count;    // at most ReverbScratch::capacity
    int longestRun; // no longer than any all-pass line in use, nor the capacity
    float gain;
    ReverbScratch* scratch;
};

} // namespace simd
