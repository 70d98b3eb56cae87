/*
 * Wraps AVX2 intrinsics in the lane names that the shared kernel source uses. Lanes holds eight
 * floats, IntLanes eight int32 values, and Mask a per-lane compare result that selects between
 * lanes. Free operators, conversions, a gather and transposes complete the set. KernelsAvx2.cpp
 * includes KernelSet.inl with these names in scope, so the same kernel text compiles here at eight
 * lanes. Behaviour on NaN and out-of-range values comes from the x86 instructions themselves,
 * which the NEON set imitates with compares and selects.
 */
#pragma once

// Only the eight-lane kernels' own translation unit includes this, compiled
// for AVX2 without fused multiply-adds (see simd/KernelsAvx2.cpp).
#if ! defined(__AVX2__)
#error "The eight lanes are compiled with AVX2 enabled"
#endif

#include <immintrin.h>

#include <cstdint>

// Eight single-precision lanes (AVX2), with the names of LanesOne.h and
// LanesSse2.h: the same IEEE operations lane by lane, nothing fused.
namespace lanes::avx2
{
// A float vector of eight lanes. Loads and stores are unaligned, so any float pointer with eight
// readable or writable values works.
struct Lanes
{
    static constexpr int size = 8;
    __m256 v;

    static Lanes load (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
    static Lanes fill (float x) noexcept { return { _mm256_set1_ps (x) }; }
    void store (float* p) const noexcept { _mm256_storeu_ps (p, v); }
    // Spills the vector to an aligned stack array to read one lane, which is slow. The lane must
    // be in 0 to 7.
    float operator[] (int lane) const noexcept
    {
        alignas (32) float out[size];
        _mm256_store_ps (out, v);
        return out[lane];
    }

    // MAXPS returns its second operand when either operand is NaN, so a NaN in either lane leaves
    // `kept`. MINPS below does the same and leaves `limit`.
    static Lanes largerOf (Lanes candidate, Lanes kept) noexcept { return { _mm256_max_ps (candidate.v, kept.v) }; }
    static Lanes minWith (Lanes x, Lanes limit) noexcept { return { _mm256_min_ps (x.v, limit.v) }; }
};

struct IntLanes
{
    static constexpr int size = 8;
    __m256i v;

    static IntLanes load (const int32_t* p) noexcept { return { _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)) }; }
    static IntLanes fill (int32_t x) noexcept { return { _mm256_set1_epi32 (x) }; }
    // The lanes hold first, first + 1, up to first + 7, for example the eight sample indices that
    // start at `first`.
    static IntLanes ramp (int32_t first) noexcept
    {
        return { _mm256_add_epi32 (_mm256_set1_epi32 (first), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)) };
    }
    void store (int32_t* p) const noexcept { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), v); }
    // Lane 0 only.
    int32_t first() const noexcept { return _mm256_cvtsi256_si32 (v); }
};

inline Lanes operator+ (Lanes a, Lanes b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
inline Lanes operator- (Lanes a, Lanes b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
inline Lanes operator* (Lanes a, Lanes b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
inline Lanes operator/ (Lanes a, Lanes b) noexcept { return { _mm256_div_ps (a.v, b.v) }; }
inline IntLanes operator+ (IntLanes a, IntLanes b) noexcept { return { _mm256_add_epi32 (a.v, b.v) }; }
// Integer addition and subtraction wrap on overflow, lane by lane.
inline IntLanes operator- (IntLanes a, IntLanes b) noexcept { return { _mm256_sub_epi32 (a.v, b.v) }; }

struct Mask
{
    __m256 v;

    // An ordered compare, so any NaN lane gives false.
    static Mask less (Lanes a, Lanes b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LT_OQ) }; }
    // AVX2 has only a greater-than compare for int32, so a < b is computed as b > a.
    static Mask less (IntLanes a, IntLanes b) noexcept { return { _mm256_castsi256_ps (_mm256_cmpgt_epi32 (b.v, a.v)) }; }
    static Mask greater (IntLanes a, IntLanes b) noexcept { return { _mm256_castsi256_ps (_mm256_cmpgt_epi32 (a.v, b.v)) }; }
    static Mask equal (IntLanes a, IntLanes b) noexcept { return { _mm256_castsi256_ps (_mm256_cmpeq_epi32 (a.v, b.v)) }; }
    static Mask within (Lanes x, Lanes low, Lanes high) noexcept
    {
        return { _mm256_and_ps (_mm256_cmp_ps (x.v, low.v, _CMP_GE_OQ), _mm256_cmp_ps (x.v, high.v, _CMP_LE_OQ)) };
    }
    static Mask finite (Lanes x) noexcept
    {
        // x - x is zero for every finite x, and NaN for infinities and NaN. An ordered compare
        // with zero is false for NaN, so only finite lanes set the mask.
        return { _mm256_cmp_ps (_mm256_sub_ps (x.v, x.v), _mm256_setzero_ps(), _CMP_EQ_OQ) };
    }
    // An unordered compare of a value with itself is true only where the value is NaN.
    static Mask notANumber (Lanes x) noexcept { return { _mm256_cmp_ps (x.v, x.v, _CMP_UNORD_Q) }; }
    static Mask atLeast (Lanes a, Lanes b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_GE_OQ) }; }
    static Mask none() noexcept { return { _mm256_setzero_ps() }; }

    // Takes the sign bit of each lane, so lane k sets bit k. The results range from 0 to 255.
    int bits() const noexcept { return _mm256_movemask_ps (v); }
    // All eight lanes hold exactly when the bits are 255.
    bool all() const noexcept { return bits() == (1 << Lanes::size) - 1; }
    bool any() const noexcept { return bits() != 0; }

    // BLENDVPS takes its second source wherever the mask's sign bit is set, so the argument order
    // puts whenTrue in the second slot.
    Lanes select (Lanes whenTrue, Lanes whenFalse) const noexcept { return { _mm256_blendv_ps (whenFalse.v, whenTrue.v, v) }; }
    IntLanes select (IntLanes whenTrue, IntLanes whenFalse) const noexcept
    {
        // The integers pass through the float blend unchanged, since the blend only moves bits.
        return { _mm256_castps_si256 (_mm256_blendv_ps (_mm256_castsi256_ps (whenFalse.v), _mm256_castsi256_ps (whenTrue.v), v)) };
    }
};

inline Mask operator| (Mask a, Mask b) noexcept { return { _mm256_or_ps (a.v, b.v) }; }
inline Mask operator& (Mask a, Mask b) noexcept { return { _mm256_and_ps (a.v, b.v) }; }
// Clears each sign bit and leaves NaN a NaN.
inline Lanes abs (Lanes x) noexcept { return { _mm256_andnot_ps (_mm256_set1_ps (-0.0f), x.v) }; }
inline Lanes toFloat (IntLanes x) noexcept { return { _mm256_cvtepi32_ps (x.v) }; }
// Rounds toward zero. Lanes outside the int32 range, or NaN, give INT32_MIN.
inline IntLanes truncate (Lanes x) noexcept { return { _mm256_cvttps_epi32 (x.v) }; }
// The scale 4 turns each index into a byte offset. Every index must land inside the array.
inline Lanes gather (const float* base, IntLanes index) noexcept { return { _mm256_i32gather_ps (base, index.v, 4) }; }

// Eight rows of eight stored transposed, `stride` apart.
inline void storeTransposed (Lanes (&rows)[8], float* out, int stride) noexcept
{
    // Rows r holds one value per lane, and lane k of row r lands at out[k * stride + r]. The
    // unpacks and shuffles form columns of four within each 128-bit half. Then 0x20 joins the low
    // halves of the two row groups into columns 0 to 3, and 0x31 joins the high halves into
    // columns 4 to 7. Each out + k * stride must have room for eight floats.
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
    _mm256_storeu_ps (out + 4 * stride, _mm256_permute2f128_ps (u0, u4, 0x31));
    _mm256_storeu_ps (out + 5 * stride, _mm256_permute2f128_ps (u1, u5, 0x31));
    _mm256_storeu_ps (out + 6 * stride, _mm256_permute2f128_ps (u2, u6, 0x31));
    _mm256_storeu_ps (out + 7 * stride, _mm256_permute2f128_ps (u3, u7, 0x31));
}

// Eight rows of eight samples, each row where its pointer says, turned into
// eight values of one sample each (row r in lane r), and back. The halves
// of the rows go through memory as 128-bit loads and stores, so the
// shuffles are only the two in-lane steps of a 4x4 transpose.
inline void loadTransposed (const float* const (&rows)[8], Lanes (&samples)[8]) noexcept
{
    // Each half of the samples loads four floats from rows 0 to 3 into the low 128 bits and from
    // rows 4 to 7 into the high 128 bits. A 4x4 transpose in each half then leaves rows[r][s] in
    // lane r of samples[s]. Each row needs eight readable floats.
    for (int half = 0; half < 2; ++half)
    {
        const auto h = 4 * half;
        const auto t0 = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (rows[0] + h)), _mm_loadu_ps (rows[4] + h), 1);
        const auto t1 = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (rows[1] + h)), _mm_loadu_ps (rows[5] + h), 1);
        const auto t2 = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (rows[2] + h)), _mm_loadu_ps (rows[6] + h), 1);
        const auto t3 = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (rows[3] + h)), _mm_loadu_ps (rows[7] + h), 1);
        const auto u0 = _mm256_unpacklo_ps (t0, t1), u1 = _mm256_unpackhi_ps (t0, t1);
        const auto u2 = _mm256_unpacklo_ps (t2, t3), u3 = _mm256_unpackhi_ps (t2, t3);
        samples[h].v = _mm256_shuffle_ps (u0, u2, _MM_SHUFFLE (1, 0, 1, 0));
        samples[h + 1].v = _mm256_shuffle_ps (u0, u2, _MM_SHUFFLE (3, 2, 3, 2));
        samples[h + 2].v = _mm256_shuffle_ps (u1, u3, _MM_SHUFFLE (1, 0, 1, 0));
        samples[h + 3].v = _mm256_shuffle_ps (u1, u3, _MM_SHUFFLE (3, 2, 3, 2));
    }
}

// This is the inverse of loadTransposed. After the in-half transpose, r[i] holds row i's four
// samples from h in its low half and row i + 4's in its high half, and the two are stored
// separately.
inline void storeTransposed (const Lanes (&samples)[8], float* const (&rows)[8]) noexcept
{
    for (int half = 0; half < 2; ++half)
    {
        const auto h = 4 * half;
        const auto u0 = _mm256_unpacklo_ps (samples[h].v, samples[h + 1].v);
        const auto u1 = _mm256_unpackhi_ps (samples[h].v, samples[h + 1].v);
        const auto u2 = _mm256_unpacklo_ps (samples[h + 2].v, samples[h + 3].v);
        const auto u3 = _mm256_unpackhi_ps (samples[h + 2].v, samples[h + 3].v);
        const __m256 r[4] = { _mm256_shuffle_ps (u0, u2, _MM_SHUFFLE (1, 0, 1, 0)), _mm256_shuffle_ps (u0, u2, _MM_SHUFFLE (3, 2, 3, 2)),
                              _mm256_shuffle_ps (u1, u3, _MM_SHUFFLE (1, 0, 1, 0)), _mm256_shuffle_ps (u1, u3, _MM_SHUFFLE (3, 2, 3, 2)) };

        for (int i = 0; i < 4; ++i)
        {
            _mm_storeu_ps (rows[i] + h, _mm256_castps256_ps128 (r[i]));
            _mm_storeu_ps (rows[i + 4] + h, _mm256_extractf128_ps (r[i], 1));
        }
    }
}
} // namespace lanes::avx2
