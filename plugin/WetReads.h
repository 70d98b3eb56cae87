#pragma once

#include "CircularBuffer.h"

#include <cstdint>

// What the staged engine's read pass needs for one channel and one run: the
// two lines, the delays of the taps and of the grains for each sample, and
// the weights that make the wet signal ahead of the ladder.
struct WetReadJob
{
    const CircularBuffer* mainLine;
    const CircularBuffer* dualLine;
    const float* sampleDelays; // indexed from the run's first sample
    const float* grainGains;   // grain g, sample i at [g * stride + i]
    const float* grainDelays;
    int stride;
    int count;
    float mainGain, dualGain, dualRatio, tapScale, dualWeight;
    bool granularOn;
    float* wet; // indexed from the run's first sample
};

// The lane kernels: each computes the wet signal for as many whole groups of
// its lane width as the run holds and returns how many samples it did.
namespace WetReads
{
int lanes4 (const WetReadJob& job) noexcept;
int lanes8 (const WetReadJob& job) noexcept; // needs lanes::haveAvx2()
} // namespace WetReads
