#pragma once

#include <arm_neon.h>

#include <cstdint>

// Four single-precision lanes on AArch64 (NEON), with the names of
// LanesOne.h and LanesSse2.h, and bit for bit their results. Where NEON's own
// instruction decides differently from the scalar code, a compare and a
// select stand in for it: vmaxq/vminq return a NaN operand where the scalar
// comparison keeps the other one, and vcvtq saturates where x86 gives
// INT32_MIN. AArch64's flush-to-zero setting governs these lanes as it does
// the scalar code.
namespace lanes::neon
{
struct Lanes
{
    static constexpr int size = 4;
    float32x4_t v;

    static Lanes load (const float* p) noexcept { return { vld1q_f32 (p) }; }
    static Lanes fill (float x) noexcept { return { vdupq_n_f32 (x) }; }
    void store (float* p) const noexcept { vst1q_f32 (p, v); }

    // Two values in the first two lanes (the rest zero), and back.
    static Lanes pair (float first, float second) noexcept
    {
        const float values[size] = { first, second, 0.0f, 0.0f };
        return { vld1q_f32 (values) };
    }
    float first() const noexcept { return vgetq_lane_f32 (v, 0); }
    float second() const noexcept { return vgetq_lane_f32 (v, 1); }
    float operator[] (int lane) const noexcept
    {
        float out[size];
        vst1q_f32 (out, v);
        return out[lane];
    }

    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return { vaddq_f32 (a.v, b.v) }; }
    friend Lanes operator- (Lanes a, Lanes b) noexcept { return { vsubq_f32 (a.v, b.v) }; }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return { vmulq_f32 (a.v, b.v) }; }
    friend Lanes operator/ (Lanes a, Lanes b) noexcept { return { vdivq_f32 (a.v, b.v) }; }

    // The larger of the two, keeping `kept` where either is not a number,
    // as juce::jmax (kept, candidate) decides.
    static Lanes largerOf (Lanes candidate, Lanes kept) noexcept
    {
        return { vbslq_f32 (vcgtq_f32 (candidate.v, kept.v), candidate.v, kept.v) };
    }

    // x < limit ? x : limit, as juce::jmin (limit, x) decides (a NaN gives limit).
    static Lanes minWith (Lanes x, Lanes limit) noexcept
    {
        return { vbslq_f32 (vcltq_f32 (x.v, limit.v), x.v, limit.v) };
    }
};

struct IntLanes
{
    static constexpr int size = 4;
    int32x4_t v;

    static IntLanes load (const int32_t* p) noexcept { return { vld1q_s32 (p) }; }
    static IntLanes fill (int32_t x) noexcept { return { vdupq_n_s32 (x) }; }
    static IntLanes ramp (int32_t first) noexcept
    {
        const int32_t steps[size] = { 0, 1, 2, 3 };
        return { vaddq_s32 (vdupq_n_s32 (first), vld1q_s32 (steps)) };
    }
    void store (int32_t* p) const noexcept { vst1q_s32 (p, v); }
    int32_t first() const noexcept { return vgetq_lane_s32 (v, 0); }

    friend IntLanes operator+ (IntLanes a, IntLanes b) noexcept { return { vaddq_s32 (a.v, b.v) }; }
    friend IntLanes operator- (IntLanes a, IntLanes b) noexcept { return { vsubq_s32 (a.v, b.v) }; }
};

// Lane masks: all ones where the comparison holds.
struct Mask
{
    uint32x4_t v;

    static Mask less (Lanes a, Lanes b) noexcept { return { vcltq_f32 (a.v, b.v) }; }
    static Mask less (IntLanes a, IntLanes b) noexcept { return { vcltq_s32 (a.v, b.v) }; }
    static Mask greater (IntLanes a, IntLanes b) noexcept { return { vcgtq_s32 (a.v, b.v) }; }
    static Mask equal (IntLanes a, IntLanes b) noexcept { return { vceqq_s32 (a.v, b.v) }; }
    // Lanes holding a number in [low, high]; false for NaN.
    static Mask within (Lanes x, Lanes low, Lanes high) noexcept
    {
        return { vandq_u32 (vcgeq_f32 (x.v, low.v), vcleq_f32 (x.v, high.v)) };
    }
    // Lanes holding a finite number (x - x is zero only for those).
    static Mask finite (Lanes x) noexcept { return { vceqq_f32 (vsubq_f32 (x.v, x.v), vdupq_n_f32 (0.0f)) }; }
    static Mask greater (Lanes a, Lanes b) noexcept { return { vcgtq_f32 (a.v, b.v) }; }
    static Mask notANumber (Lanes x) noexcept { return { vmvnq_u32 (vceqq_f32 (x.v, x.v)) }; }
    static Mask atLeast (Lanes a, Lanes b) noexcept { return { vcgeq_f32 (a.v, b.v) }; }
    static Mask none() noexcept { return { vdupq_n_u32 (0) }; }

    friend Mask operator| (Mask a, Mask b) noexcept { return { vorrq_u32 (a.v, b.v) }; }
    friend Mask operator& (Mask a, Mask b) noexcept { return { vandq_u32 (a.v, b.v) }; }

    // Bit k set where lane k holds, as x86's movemask gives.
    int bits() const noexcept
    {
        const uint32_t weights[Lanes::size] = { 1, 2, 4, 8 };
        return (int) vaddvq_u32 (vandq_u32 (v, vld1q_u32 (weights)));
    }
    bool all() const noexcept { return vminvq_u32 (v) != 0; }
    bool any() const noexcept { return vmaxvq_u32 (v) != 0; }

    Lanes select (Lanes whenTrue, Lanes whenFalse) const noexcept { return { vbslq_f32 (v, whenTrue.v, whenFalse.v) }; }
    IntLanes select (IntLanes whenTrue, IntLanes whenFalse) const noexcept
    {
        return { vbslq_s32 (v, whenTrue.v, whenFalse.v) };
    }
};

inline Lanes abs (Lanes x) noexcept { return { vabsq_f32 (x.v) }; }
inline Lanes toFloat (IntLanes x) noexcept { return { vcvtq_f32_s32 (x.v) }; }

// Toward zero; outside the int32 range, or not a number, INT32_MIN as on
// x86 (NEON alone would saturate, and give 0 for NaN).
inline IntLanes truncate (Lanes x) noexcept
{
    const auto inRange = Mask::within (x, Lanes::fill (-2147483648.0f), Lanes::fill (2147483520.0f));
    return { vbslq_s32 (inRange.v, vcvtq_s32_f32 (x.v), vdupq_n_s32 (INT32_MIN)) };
}

// The values at four indices, one load each.
inline Lanes gather (const float* base, IntLanes index) noexcept
{
    int32_t at[Lanes::size];
    index.store (at);
    const float values[Lanes::size] = { base[at[0]], base[at[1]], base[at[2]], base[at[3]] };
    return { vld1q_f32 (values) };
}

// Four rows of four (one sample each, grains in lanes) stored as four rows
// of four samples, `stride` apart.
inline void storeTransposed (Lanes (&rows)[4], float* out, int stride) noexcept
{
    const auto t01 = vtrnq_f32 (rows[0].v, rows[1].v);
    const auto t23 = vtrnq_f32 (rows[2].v, rows[3].v);
    vst1q_f32 (out, vcombine_f32 (vget_low_f32 (t01.val[0]), vget_low_f32 (t23.val[0])));
    vst1q_f32 (out + stride, vcombine_f32 (vget_low_f32 (t01.val[1]), vget_low_f32 (t23.val[1])));
    vst1q_f32 (out + 2 * stride, vcombine_f32 (vget_high_f32 (t01.val[0]), vget_high_f32 (t23.val[0])));
    vst1q_f32 (out + 3 * stride, vcombine_f32 (vget_high_f32 (t01.val[1]), vget_high_f32 (t23.val[1])));
}

// Four rows of four samples, each row where its pointer says, turned into
// four values of one sample each (row r in lane r), and back.
inline void loadTransposed (const float* const (&rows)[4], Lanes (&samples)[4]) noexcept
{
    const auto t01 = vtrnq_f32 (vld1q_f32 (rows[0]), vld1q_f32 (rows[1]));
    const auto t23 = vtrnq_f32 (vld1q_f32 (rows[2]), vld1q_f32 (rows[3]));
    samples[0].v = vcombine_f32 (vget_low_f32 (t01.val[0]), vget_low_f32 (t23.val[0]));
    samples[1].v = vcombine_f32 (vget_low_f32 (t01.val[1]), vget_low_f32 (t23.val[1]));
    samples[2].v = vcombine_f32 (vget_high_f32 (t01.val[0]), vget_high_f32 (t23.val[0]));
    samples[3].v = vcombine_f32 (vget_high_f32 (t01.val[1]), vget_high_f32 (t23.val[1]));
}

inline void storeTransposed (const Lanes (&samples)[4], float* const (&rows)[4]) noexcept
{
    const auto t01 = vtrnq_f32 (samples[0].v, samples[1].v);
    const auto t23 = vtrnq_f32 (samples[2].v, samples[3].v);
    vst1q_f32 (rows[0], vcombine_f32 (vget_low_f32 (t01.val[0]), vget_low_f32 (t23.val[0])));
    vst1q_f32 (rows[1], vcombine_f32 (vget_low_f32 (t01.val[1]), vget_low_f32 (t23.val[1])));
    vst1q_f32 (rows[2], vcombine_f32 (vget_high_f32 (t01.val[0]), vget_high_f32 (t23.val[0])));
    vst1q_f32 (rows[3], vcombine_f32 (vget_high_f32 (t01.val[1]), vget_high_f32 (t23.val[1])));
}

// The hooks the shared recurrences use (see dsp/LaneMath.h).
inline Lanes zeroIfNotANumber (Lanes x) noexcept { return Mask::notANumber (x).select (Lanes::fill (0.0f), x); }
inline Lanes ifGreater (Lanes a, Lanes b, Lanes whenTrue, Lanes whenFalse) noexcept
{
    return Mask::greater (a, b).select (whenTrue, whenFalse);
}
} // namespace lanes::neon
