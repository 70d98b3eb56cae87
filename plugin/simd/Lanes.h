#pragma once

// The lane widths this processor always has: one lane everywhere, and four
// where the baseline instruction set has them (SSE2 on x86-64, NEON on
// AArch64), under the name lanes::four. The eight AVX2 lanes are chosen at
// run time and live in a translation unit of their own.

#include "simd/LanesOne.h"

#if defined(__aarch64__) || defined(_M_ARM64)
#include "simd/LanesNeon.h"
#define OVALMERE_FOUR_LANES 1
namespace lanes
{
namespace four = neon;
}
#elif defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include "simd/LanesSse2.h"
#define OVALMERE_FOUR_LANES 1
namespace lanes
{
namespace four = sse2;
}
#else
#define OVALMERE_FOUR_LANES 0
#endif
