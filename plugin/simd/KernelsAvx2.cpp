// The eight-lane kernels, compiled with AVX2 and without fused multiply-adds
// (the build sets this file's flags). Nothing outside this file may call
// anything but the table: see KernelSet.inl.

#include "simd/Kernels.h"
#include "simd/LanesAvx2.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace simd
{
namespace
{
using namespace lanes::avx2;
#include "simd/KernelSet.inl"
} // namespace

const Kernels& avx2KernelTable() noexcept { return table; }
} // namespace simd
