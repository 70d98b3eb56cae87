#pragma once

#include <immintrin.h>

#include <cstdint>

// Single-precision lanes: four on baseline x86-64 (SSE2), eight with AVX2
// where the processor has it. Every operation is the IEEE operation the
// scalar code performs, lane by lane, with the same rounding and the same
// flush-to-zero setting, so a value computed in a lane is bit for bit the
// value the scalar code computes. Nothing here fuses or reorders arithmetic.
// Both widths offer the same names, so one kernel serves both.
namespace lanes
{
// Whether this processor (and its operating system) can run the eight lanes.
inline bool haveAvx2() noexcept
{
    // __builtin_cpu_init has to run before __builtin_cpu_supports when this may be called before
    // static constructors have run.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}
} // namespace lanes

namespace lanes::sse2
{
// Four floats in one __m128; load and store are unaligned, so any pointer to four readable or
// writable floats will do.
struct Lanes
{
    static constexpr int size = 4;
    __m128 v;

    static Lanes load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    static Lanes fill (float x) noexcept { return { _mm_set1_ps (x) }; }
    void store (float* p) const noexcept { _mm_storeu_ps (p, v); }

    // Two values in the first two lanes (the rest zero), and back.
    static Lanes pair (float first, float second) noexcept { return { _mm_setr_ps (first, second, 0.0f, 0.0f) }; }
    // Lane 0 is read directly; second shuffles lane 1 into every position and then reads lane 0.
    float first() const noexcept { return _mm_cvtss_f32 (v); }
    float second() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
    // Goes through memory, storing to an aligned array and indexing it, so lane must be 0 to 3.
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
    // Consecutive integers from first: ramp (10) holds 10, 11, 12, 13.
    static IntLanes ramp (int32_t first) noexcept
    {
        return { _mm_add_epi32 (_mm_set1_epi32 (first), _mm_setr_epi32 (0, 1, 2, 3)) };
    }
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

    // Ordered comparison: a NaN in either operand gives false in that lane.
    static Mask less (Lanes a, Lanes b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
    // Signed 32-bit comparison.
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
    static Mask greater (Lanes a, Lanes b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
    // A lane compares unordered with itself only when it holds NaN.
    static Mask notANumber (Lanes x) noexcept { return { _mm_cmpunord_ps (x.v, x.v) }; }
    static Mask atLeast (Lanes a, Lanes b) noexcept { return { _mm_cmpge_ps (a.v, b.v) }; }
    Mask operator| (Mask other) const noexcept { return { _mm_or_ps (v, other.v) }; }
    Mask operator& (Mask other) const noexcept { return { _mm_and_ps (v, other.v) }; }
    static Mask none() noexcept { return { _mm_setzero_ps() }; }

    // One bit per lane taken from each lane's sign bit, lane 0 lowest: a mask with only lanes 0
    // and 1 true gives 3.
    int bits() const noexcept { return _mm_movemask_ps (v); }
    // With four lanes all() needs 15.
    bool all() const noexcept { return bits() == (1 << Lanes::size) - 1; }
    bool any() const noexcept { return bits() != 0; }

    // A bitwise blend, so each mask lane must be all ones or all zeros, as the comparisons above
    // produce.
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

// -0.0f has only the sign bit set; clearing that bit gives the magnitude and leaves a NaN a NaN.
inline Lanes abs (Lanes x) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), x.v) }; }
inline Lanes toFloat (IntLanes x) noexcept { return { _mm_cvtepi32_ps (x.v) }; }
// Rounds toward zero: 2.9 gives 2 and -2.9 gives -2; a NaN or out-of-range lane gives INT32_MIN.
inline IntLanes truncate (Lanes x) noexcept { return { _mm_cvttps_epi32 (x.v) }; }
// Four rows of four (one sample each, grains in lanes) stored as four rows
// of four samples, `stride` apart.
inline void storeTransposed (Lanes (&rows)[4], float* out, int stride) noexcept
{
    // After the transpose register k holds lane k of every row, so out[k * stride + j] is rows[j]
    // lane k: grain 2's value at sample 1 lands at out[2 * stride + 1].
    auto r0 = rows[0].v, r1 = rows[1].v, r2 = rows[2].v, r3 = rows[3].v;
    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
    _mm_storeu_ps (out, r0);
    _mm_storeu_ps (out + stride, r1);
    _mm_storeu_ps (out + 2 * stride, r2);
    _mm_storeu_ps (out + 3 * stride, r3);
}

// The values at four indices, one load each.
inline Lanes gather (const float* base, IntLanes index) noexcept
{
    // Four scalar loads; each index must lie inside the array at base, since nothing here checks
    // it.
    alignas (16) int32_t at[4];
    index.store (at);
    return { _mm_setr_ps (base[at[0]], base[at[1]], base[at[2]], base[at[3]]) };
}
} // namespace lanes::sse2

#pragma GCC push_options
#pragma GCC target("avx2", "no-fma")

namespace lanes::avx2
{
// Eight floats in one __m256; its arithmetic operators are the free functions after IntLanes.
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

    // Same operand order as in lanes::sse2, so NaN handling matches: largerOf keeps kept and
    // minWith gives limit.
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
    // Lane 0 of the lower half.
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
    // AVX2 has no integer less-than, so a < b is computed as b > a.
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
    // _CMP_UNORD_Q is the eight-lane form of the unordered self-comparison.
    static Mask notANumber (Lanes x) noexcept { return { _mm256_cmp_ps (x.v, x.v, _CMP_UNORD_Q) }; }
    static Mask atLeast (Lanes a, Lanes b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_GE_OQ) }; }
    static Mask none() noexcept { return { _mm256_setzero_ps() }; }

    int bits() const noexcept { return _mm256_movemask_ps (v); }
    // With eight lanes all() needs 255.
    bool all() const noexcept { return bits() == (1 << Lanes::size) - 1; }
    bool any() const noexcept { return bits() != 0; }

    // blendv reads only each mask lane's sign bit: set takes whenTrue, clear takes whenFalse.
    Lanes select (Lanes whenTrue, Lanes whenFalse) const noexcept { return { _mm256_blendv_ps (whenFalse.v, whenTrue.v, v) }; }
    IntLanes select (IntLanes whenTrue, IntLanes whenFalse) const noexcept
    {
        // The casts only reinterpret bits, so the integer lanes pass through the float blend
        // unchanged.
        return { _mm256_castps_si256 (_mm256_blendv_ps (_mm256_castsi256_ps (whenFalse.v), _mm256_castsi256_ps (whenTrue.v), v)) };
    }
};

inline Mask operator| (Mask a, Mask b) noexcept { return { _mm256_or_ps (a.v, b.v) }; }
inline Mask operator& (Mask a, Mask b) noexcept { return { _mm256_and_ps (a.v, b.v) }; }
inline Lanes abs (Lanes x) noexcept { return { _mm256_andnot_ps (_mm256_set1_ps (-0.0f), x.v) }; }
inline Lanes toFloat (IntLanes x) noexcept { return { _mm256_cvtepi32_ps (x.v) }; }
inline IntLanes truncate (Lanes x) noexcept { return { _mm256_cvttps_epi32 (x.v) }; }
// Hardware gather with scale 4, the size of a float, so each index counts floats and must lie
// inside the array.
inline Lanes gather (const float* base, IntLanes index) noexcept { return { _mm256_i32gather_ps (base, index.v, 4) }; }

// Eight rows of eight stored transposed, `stride` apart.
inline void storeTransposed (Lanes (&rows)[8], float* out, int stride) noexcept
{
    // Unpacking pairs rows within each 128-bit half, the shuffles then gather four-row columns per
    // half, and permute2f128 joins the low halves (lanes 0 to 3) with 0x20 and the high halves
    // (lanes 4 to 7) with 0x31.
    const auto t0 = _mm256_unpacklo_ps (rows[0].v, rows[1].v), t1 = _mm256_unpackhi_ps (rows[0].v, rows[1].v);
    const auto t2 = _mm256_unpacklo_ps (rows[2].v, rows[3].v), t3 = _mm256_unpackhi_ps (rows[2].v, rows[3].v);
    const auto t4 = _mm256_unpacklo_ps (rows[4].v, rows[5].v), t5 = _mm256_unpackhi_ps (rows[4].v, rows[5].v);
    const auto t6 = _mm256_unpacklo_ps (rows[6].v, rows[7].v), t7 = _mm256_unpackhi_ps (rows[6].v, rows[7].v);
    const auto u0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0)), u1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
    const auto u2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0)), u3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
    const auto u4 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (1, 0, 1, 0)), u5 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (3, 2, 3, 2));
    const auto u6 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (1, 0, 1, 0)), u7 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (3, 2, 3, 2));
    _mm256_storeu_ps (out, _mm256_permute2f128_ps (u0, u4, 0x20));
    _mm256_storeu_ps (out + stride, _mm256_permute2f128_ps (u1, u5, 0x20));
    _mm256_storeu_ps (out + 2 * stride, _mm256_permute2f128_ps (u2, u6, 0x20));
    _mm256_storeu_ps (out + 3 * stride, _mm256_permute2f128_ps (u3, u7, 0x20));
    // For example, output row 5 comes from the high halves of u1 and u5, which is lane 5 of rows 0
    // to 7.
    _mm256_storeu_ps (out + 4 * stride, _mm256_permute2f128_ps (u0, u4, 0x31));
    _mm256_storeu_ps (out + 5 * stride, _mm256_permute2f128_ps (u1, u5, 0x31));
    _mm256_storeu_ps (out + 6 * stride, _mm256_permute2f128_ps (u2, u6, 0x31));
    _mm256_storeu_ps (out + 7 * stride, _mm256_permute2f128_ps (u3, u7, 0x31));
}
} // namespace lanes::avx2

#pragma GCC pop_options
