/*
 * Compiles one wet-read kernel twice, on four-lane SSE2 and eight-lane AVX2 types, and exposes
 * each; FMA stays off, so products and sums round separately.
 */
#include "WetReads.h"

#include "GrainCloud.h"
#include "Lanes.h"

namespace
{
namespace four
{
using namespace lanes::sse2;
#include "WetReadKernel.inl"
} // namespace four

#pragma GCC push_options
#pragma GCC target("avx2", "no-fma")
namespace eight
{
using namespace lanes::avx2;
#include "WetReadKernel.inl"
} // namespace eight
#pragma GCC pop_options
} // namespace

namespace WetReads
{
int lanes4 (const WetReadJob& job) noexcept { return four::readWet (job); }

// Call only where AVX2 is present.
__attribute__ ((target ("avx2", "no-fma"))) int lanes8 (const WetReadJob& job) noexcept
{
    return eight::readWet (job);
}

} // namespace WetReads
