/*
 * Reports whether AVX2 code can run by reading the processor's CPUID feature bits and the XCR0
 * register that the operating system sets. Off x86, or with another compiler, the answer is false.
 * Both compiler branches check the same conditions: leaf 7 exists, AVX and OSXSAVE are set, XCR0
 * saves the SSE and AVX state, and leaf 7 reports AVX2.
 */
#include "simd/Cpu.h"

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <immintrin.h>
#include <intrin.h>
#elif (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif

namespace cpu
{
bool hasAvx2() noexcept
{
#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    int info[4] {};
    __cpuid (info, 0);

    // Leaf 0 gives the highest standard leaf, and the AVX2 bit lives in leaf 7.
    if (info[0] < 7)
        return false;

    __cpuid (info, 1);
    // XGETBV is only valid once OSXSAVE (bit 27) is set, and the && keeps it from running
    // otherwise. XCR0 bits 1 and 2 mark the SSE and AVX register state as saved.
    const bool osSavesYmm = (info[2] & (1 << 27)) != 0 && (_xgetbv (0) & 6) == 6;
    const bool avx = (info[2] & (1 << 28)) != 0;

    __cpuidex (info, 7, 0);
    return osSavesYmm && avx && (info[1] & (1 << 5)) != 0;
#elif (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    unsigned a = 0, b = 0, c = 0, d = 0;

    if (__get_cpuid_max (0, nullptr) < 7 || ! __get_cpuid (1, &a, &b, &c, &d))
        return false;

    const bool osxsave = (c & bit_OSXSAVE) != 0;
    const bool avx = (c & bit_AVX) != 0;

    if (! osxsave || ! avx)
        return false;

    // The operating system must save the upper halves of the registers on a
    // context switch, or AVX code corrupts other threads' values.
    unsigned xcrLow = 0, xcrHigh = 0;
    __asm__ volatile ("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
    (void) xcrHigh;

    if ((xcrLow & 6) != 6)
        return false;

    __cpuid_count (7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
#else
    return false;
#endif
}
} // namespace cpu
