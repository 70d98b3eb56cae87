#pragma once

#if ! (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#error "The four x86 lanes need SSE2"
#endif

#include <emmintrin.h>

#include <cstdint>

// Four single-precision lanes on baseline x86-64 (SSE2). Every operation is
// the IEEE operation the scalar code performs, lane by lane, with the same
// rounding and the same flush-to-zero setting, so a value computed in a lane
// is bit for bit the value the scalar code computes. Nothing here fuses or
// reorders arithmetic. Every width offers the same names (LanesOne.h), so
// one kernel serves all of them.
namespace lanes::sse2
{
struct Lanes
{
    static constexpr int size = 4;
    __m128 v;

    static Lanes load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    static Lanes fill (float x) noexcept { return { _mm_set1_ps (x) }; }
    void store (float* p) const noexcept { _mm_storeu_ps (p, v); }

    // Two values in the first two lanes (the rest zero), and back.
    static Lanes pair (float first, float second) noexcept { return { _mm_setr_ps (first, second, 0.0f, 0.0f) }; }
    float first() const noexcept { return _mm_cvtss_f32 (v); }
    float second() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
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
    static Mask greater (Lanes a, Lanes b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
    static Mask notANumber (Lanes x) noexcept { return { _mm_cmpunord_ps (x.v, x.v) }; }
    static Mask atLeast (Lanes a, Lanes b) noexcept { return { _mm_cmpge_ps (a.v, b.v) }; }
    Mask operator| (Mask other) const noexcept { return { _mm_or_ps (v, other.v) }; }
    Mask operator& (Mask other) const noexcept { return { _mm_and_ps (v, other.v) }; }
    static Mask none() noexcept { return { _mm_setzero_ps() }; }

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

// The hooks the shared recurrences use (see dsp/LaneMath.h).
inline Lanes zeroIfNotANumber (Lanes x) noexcept { return Mask::notANumber (x).select (Lanes::fill (0.0f), x); }
inline Lanes ifGreater (Lanes a, Lanes b, Lanes whenTrue, Lanes whenFalse) noexcept
{
    return Mask::greater (a, b).select (whenTrue, whenFalse);
}
inline Lanes toFloat (IntLanes x) noexcept { return { _mm_cvtepi32_ps (x.v) }; }
inline IntLanes truncate (Lanes x) noexcept { return { _mm_cvttps_epi32 (x.v) }; }
// Four rows of four (one sample each, grains in lanes) stored as four rows
// of four samples, `stride` apart.
inline void storeTransposed (Lanes (&rows)[4], float* out, int stride) noexcept
{
    auto r0 = rows[0].v, r1 = rows[1].v, r2 = rows[2].v, r3 = rows[3].v;
    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
    _mm_storeu_ps (out, r0);
    _mm_storeu_ps (out + stride, r1);
    _mm_storeu_ps (out + 2 * stride, r2);
    _mm_storeu_ps (out + 3 * stride, r3);
}

// Four rows of four samples, each row where its pointer says, turned into
// four values of one sample each (row r in lane r), and back.
inline void loadTransposed (const float* const (&rows)[4], Lanes (&samples)[4]) noexcept
{
    auto r0 = _mm_loadu_ps (rows[0]), r1 = _mm_loadu_ps (rows[1]), r2 = _mm_loadu_ps (rows[2]), r3 = _mm_loadu_ps (rows[3]);
    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
    samples[0].v = r0;
    samples[1].v = r1;
    samples[2].v = r2;
    samples[3].v = r3;
}

inline void storeTransposed (const Lanes (&samples)[4], float* const (&rows)[4]) noexcept
{
    auto s0 = samples[0].v, s1 = samples[1].v, s2 = samples[2].v, s3 = samples[3].v;
    _MM_TRANSPOSE4_PS (s0, s1, s2, s3);
    _mm_storeu_ps (rows[0], s0);
    _mm_storeu_ps (rows[1], s1);
    _mm_storeu_ps (rows[2], s2);
    _mm_storeu_ps (rows[3], s3);
}

// The values at four indices, one load each.
inline Lanes gather (const float* base, IntLanes index) noexcept
{
    alignas (16) int32_t at[4];
    index.store (at);
    return { _mm_setr_ps (base[at[0]], base[at[1]], base[at[2]], base[at[3]]) };
}
} // namespace lanes::sse2
