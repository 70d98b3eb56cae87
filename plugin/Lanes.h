#pragma once

#include <immintrin.h>

#include <cstdint>

// Single-precision lanes: four on baseline x86-64 (SSE2), eight with AVX2
// where the processor has it. Every operation is the IEEE operation the
// scalar code performs, lane by lane, with the same rounding and the same
// flush-to-zero setting, so a value computed in a lane is bit for bit the
// value the scalar code computes. Nothing here fuses or reorders arithmetic.
// Both widths offer the same names, so one kernel serves both.
namespace lanes::sse2
{
struct Lanes
{
    static constexpr int size = 4;
    __m128 v;

    static Lanes load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    static Lanes fill (float x) noexcept { return { _mm_set1_ps (x) }; }
    void store (float* p) const noexcept { _mm_storeu_ps (p, v); }
    float operator[] (int lane) const noexcept
    {
        alignas (16) float out[size];
        _mm_store_ps (out, v);
        return out[lane];
    }

    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend Lanes operator- (Lanes a, Lanes b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend Lanes operator/ (Lanes a, Lanes b) noexcept { return { _mm_div_ps (a.v, b.v) }; }

    // The larger of the two, keeping `kept` where the candidate is not a
    // number, as juce::jmax (kept, candidate) decides.
    static Lanes largerOf (Lanes candidate, Lanes kept) noexcept { return { _mm_max_ps (candidate.v, kept.v) }; }

    // x < limit ? x : limit, as juce::jmin (limit, x) decides (a NaN gives limit).
    static Lanes minWith (Lanes x, Lanes limit) noexcept { return { _mm_min_ps (x.v, limit.v) }; }
};

struct IntLanes
{
    __m128i v;

    static IntLanes load (const int32_t* p) noexcept { return { _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)) }; }
    static IntLanes fill (int32_t x) noexcept { return { _mm_set1_epi32 (x) }; }
    static IntLanes ramp (int32_t first) noexcept { return { _mm_setr_epi32 (first, first + 1, first + 2, first + 3) }; }
    static constexpr int size = 4;
    void store (int32_t* p) const noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), v); }
    int32_t first() const noexcept { return _mm_cvtsi128_si32 (v); }

    friend IntLanes operator+ (IntLanes a, IntLanes b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
    friend IntLanes operator- (IntLanes a, IntLanes b) noexcept { return { _mm_sub_epi32 (a.v, b.v) }; }
};

// Lane masks: all ones where the comparison holds.
struct Mask
{
    __m128 v;

    static Mask less (Lanes a, Lanes b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
    static Mask less (IntLanes a, IntLanes b) noexcept { return { _mm_castsi128_ps (_mm_cmplt_epi32 (a.v, b.v)) }; }
    static Mask greater (IntLanes a, IntLanes b) noexcept { return { _mm_castsi128_ps (_mm_cmpgt_epi32 (a.v, b.v)) }; }
    static Mask equal (IntLanes a, IntLanes b) noexcept { return { _mm_castsi128_ps (_mm_cmpeq_epi32 (a.v, b.v)) }; }
    // Lanes holding a number in [low, high]; false for NaN.
    static Mask within (Lanes x, Lanes low, Lanes high) noexcept
    {
        return { _mm_and_ps (_mm_cmpge_ps (x.v, low.v), _mm_cmple_ps (x.v, high.v)) };
    }

    // Lanes holding a finite number (x - x is zero only for those).
    static Mask finite (Lanes x) noexcept { return { _mm_cmpeq_ps (_mm_sub_ps (x.v, x.v), _mm_setzero_ps()) }; }

    int bits() const noexcept { return _mm_movemask_ps (v); }
    bool all() const noexcept { return bits() == (1 << Lanes::size) - 1; }
    bool any() const noexcept { return bits() != 0; }

    Lanes select (Lanes whenTrue, Lanes whenFalse) const noexcept
    {
        return { _mm_or_ps (_mm_and_ps (v, whenTrue.v), _mm_andnot_ps (v, whenFalse.v)) };
    }

    IntLanes select (IntLanes whenTrue, IntLanes whenFalse) const noexcept
    {
        const auto m = _mm_castps_si128 (v);
        return { _mm_or_si128 (_mm_and_si128 (m, whenTrue.v), _mm_andnot_si128 (m, whenFalse.v)) };
    }
};

inline Lanes abs (Lanes x) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), x.v) }; }
inline Lanes toFloat (IntLanes x) noexcept { return { _mm_cvtepi32_ps (x.v) }; }
inline IntLanes truncate (Lanes x) noexcept { return { _mm_cvttps_epi32 (x.v) }; }
// The values at four indices, one load each.
inline Lanes gather (const float* base, IntLanes index) noexcept
{
    alignas (16) int32_t at[4];
    index.store (at);
    return { _mm_setr_ps (base[at[0]], base[at[1]], base[at[2]], base[at[3]]) };
}
} // namespace lanes::sse2

#pragma GCC push_options
#pragma GCC target("avx2", "no-fma")

namespace lanes::avx2
{
struct Lanes
{
    static constexpr int size = 8;
    __m256 v;

    static Lanes load (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
    static Lanes fill (float x) noexcept { return { _mm256_set1_ps (x) }; }
    void store (float* p) const noexcept { _mm256_storeu_ps (p, v); }
    float operator[] (int lane) const noexcept
    {
        alignas (32) float out[size];
        _mm256_store_ps (out, v);
        return out[lane];
    }

    static Lanes largerOf (Lanes candidate, Lanes kept) noexcept { return { _mm256_max_ps (candidate.v, kept.v) }; }
    static Lanes minWith (Lanes x, Lanes limit) noexcept { return { _mm256_min_ps (x.v, limit.v) }; }
};

struct IntLanes
{
    static constexpr int size = 8;
    __m256i v;

    static IntLanes load (const int32_t* p) noexcept { return { _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)) }; }
    static IntLanes fill (int32_t x) noexcept { return { _mm256_set1_epi32 (x) }; }
    static IntLanes ramp (int32_t first) noexcept
    {
        return { _mm256_add_epi32 (_mm256_set1_epi32 (first), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)) };
    }
    void store (int32_t* p) const noexcept { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), v); }
    int32_t first() const noexcept { return _mm256_cvtsi256_si32 (v); }
};

// (Free functions: the target above does not reach friends defined in a class.)
inline Lanes operator+ (Lanes a, Lanes b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
inline Lanes operator- (Lanes a, Lanes b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
inline Lanes operator* (Lanes a, Lanes b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
inline Lanes operator/ (Lanes a, Lanes b) noexcept { return { _mm256_div_ps (a.v, b.v) }; }
inline IntLanes operator+ (IntLanes a, IntLanes b) noexcept { return { _mm256_add_epi32 (a.v, b.v) }; }
inline IntLanes operator- (IntLanes a, IntLanes b) noexcept { return { _mm256_sub_epi32 (a.v, b.v) }; }

struct Mask
{
    __m256 v;

    static Mask less (Lanes a, Lanes b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LT_OQ) }; }
    static Mask less (IntLanes a, IntLanes b) noexcept { return { _mm256_castsi256_ps (_mm256_cmpgt_epi32 (b.v, a.v)) }; }
    static Mask greater (IntLanes a, IntLanes b) noexcept { return { _mm256_castsi256_ps (_mm256_cmpgt_epi32 (a.v, b.v)) }; }
    static Mask equal (IntLanes a, IntLanes b) noexcept { return { _mm256_castsi256_ps (_mm256_cmpeq_epi32 (a.v, b.v)) }; }
    static Mask within (Lanes x, Lanes low, Lanes high) noexcept
    {
        return { _mm256_and_ps (_mm256_cmp_ps (x.v, low.v, _CMP_GE_OQ), _mm256_cmp_ps (x.v, high.v, _CMP_LE_OQ)) };
    }
    static Mask finite (Lanes x) noexcept
    {
        return { _mm256_cmp_ps (_mm256_sub_ps (x.v, x.v), _mm256_setzero_ps(), _CMP_EQ_OQ) };
    }

    int bits() const noexcept { return _mm256_movemask_ps (v); }
    bool all() const noexcept { return bits() == (1 << Lanes::size) - 1; }
    bool any() const noexcept { return bits() != 0; }

    Lanes select (Lanes whenTrue, Lanes whenFalse) const noexcept { return { _mm256_blendv_ps (whenFalse.v, whenTrue.v, v) }; }
    IntLanes select (IntLanes whenTrue, IntLanes whenFalse) const noexcept
    {
        return { _mm256_castps_si256 (_mm256_blendv_ps (_mm256_castsi256_ps (whenFalse.v), _mm256_castsi256_ps (whenTrue.v), v)) };
    }
};

inline Lanes abs (Lanes x) noexcept { return { _mm256_andnot_ps (_mm256_set1_ps (-0.0f), x.v) }; }
inline Lanes toFloat (IntLanes x) noexcept { return { _mm256_cvtepi32_ps (x.v) }; }
inline IntLanes truncate (Lanes x) noexcept { return { _mm256_cvttps_epi32 (x.v) }; }
inline Lanes gather (const float* base, IntLanes index) noexcept { return { _mm256_i32gather_ps (base, index.v, 4) }; }
} // namespace lanes::avx2

#pragma GCC pop_options
