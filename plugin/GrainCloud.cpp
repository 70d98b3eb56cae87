/*
 * Compiles the grain-scheduling kernel twice from one source, once against the four SSE2 lanes and
 * once against the eight AVX2 lanes with FMA off, each in its own namespace so the two copies do
 * not clash. schedule picks the width by its eightLanes flag, which must be true only on a
 * processor that runs AVX2.
 */
#include "GrainCloud.h"

#include "Lanes.h"

#include <cmath>

namespace
{
namespace four
{
using namespace lanes::sse2;
#include "GrainScheduleKernel.inl"
} // namespace four

#pragma GCC push_options
#pragma GCC target("avx2", "no-fma")
namespace eight
{
using namespace lanes::avx2;
#include "GrainScheduleKernel.inl"
} // namespace eight
#pragma GCC pop_options
} // namespace

GrainCloud::DelayRange GrainCloud::schedule (const float* sampleDelays, int n, const Settings& s, GrainRandom& random,
                                             float* gains, float* delays, int stride, bool eightLanes) noexcept
{
    return eightLanes ? scheduleEight (sampleDelays, n, s, random, gains, delays, stride)
                      : four::scheduleGrains (*this, sampleDelays, n, s, random, gains, delays, stride);
}

// The target attribute lets only this function call the AVX2-compiled copy, while schedule itself
// stays baseline code.
__attribute__ ((target ("avx2", "no-fma"))) GrainCloud::DelayRange
    GrainCloud::scheduleEight (const float* sampleDelays, int n, const Settings& s, GrainRandom& random, float* gains,
                               float* delays, int stride) noexcept
{
    return eight::scheduleGrains (*this, sampleDelays, n, s, random, gains, delays, stride);
}
