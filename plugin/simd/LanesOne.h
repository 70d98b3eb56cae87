#pragma once

#include <cmath>
#include <cstdint>

// One lane: the lane API on a plain float, so that a kernel written once on
// the lane type also serves the samples left over after the wide groups,
// and every processor, with nothing but the scalar operations. Each
// operation is the one the wide widths perform lane by lane, including the
// rules below for values that are not numbers.
namespace lanes::one
{
struct Lanes
{
    static constexpr int size = 1;
    float v;

    static Lanes load (const float* p) noexcept { return { *p }; }
    static Lanes fill (float x) noexcept { return { x }; }
    void store (float* p) const noexcept { *p = v; }
    float operator[] (int) const noexcept { return v; }

    // The larger of the two, keeping `kept` where either is not a number,
    // as juce::jmax (kept, candidate) decides.
    static Lanes largerOf (Lanes candidate, Lanes kept) noexcept { return { kept.v < candidate.v ? candidate.v : kept.v }; }

    // x < limit ? x : limit, as juce::jmin (limit, x) decides (a NaN gives limit).
    static Lanes minWith (Lanes x, Lanes limit) noexcept { return { x.v < limit.v ? x.v : limit.v }; }

    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return { a.v + b.v }; }
    friend Lanes operator- (Lanes a, Lanes b) noexcept { return { a.v - b.v }; }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return { a.v * b.v }; }
    friend Lanes operator/ (Lanes a, Lanes b) noexcept { return { a.v / b.v }; }
};

struct IntLanes
{
    static constexpr int size = 1;
    int32_t v;

    static IntLanes load (const int32_t* p) noexcept { return { *p }; }
    static IntLanes fill (int32_t x) noexcept { return { x }; }
    static IntLanes ramp (int32_t first) noexcept { return { first }; }
    void store (int32_t* p) const noexcept { *p = v; }
    int32_t first() const noexcept { return v; }

    // Wrapping, as the wide widths' integer lanes wrap.
    friend IntLanes operator+ (IntLanes a, IntLanes b) noexcept { return { (int32_t) ((uint32_t) a.v + (uint32_t) b.v) }; }
    friend IntLanes operator- (IntLanes a, IntLanes b) noexcept { return { (int32_t) ((uint32_t) a.v - (uint32_t) b.v) }; }
};

struct Mask
{
    bool v;

    static Mask less (Lanes a, Lanes b) noexcept { return { a.v < b.v }; }
    static Mask less (IntLanes a, IntLanes b) noexcept { return { a.v < b.v }; }
    static Mask greater (IntLanes a, IntLanes b) noexcept { return { a.v > b.v }; }
    static Mask equal (IntLanes a, IntLanes b) noexcept { return { a.v == b.v }; }
    static Mask within (Lanes x, Lanes low, Lanes high) noexcept { return { x.v >= low.v && x.v <= high.v }; }
    static Mask finite (Lanes x) noexcept { return { x.v - x.v == 0.0f }; }
    static Mask greater (Lanes a, Lanes b) noexcept { return { a.v > b.v }; }
    static Mask notANumber (Lanes x) noexcept { return { x.v != x.v }; }
    static Mask atLeast (Lanes a, Lanes b) noexcept { return { a.v >= b.v }; }
    static Mask none() noexcept { return { false }; }

    friend Mask operator| (Mask a, Mask b) noexcept { return { a.v || b.v }; }
    friend Mask operator& (Mask a, Mask b) noexcept { return { a.v && b.v }; }

    int bits() const noexcept { return v ? 1 : 0; }
    bool all() const noexcept { return v; }
    bool any() const noexcept { return v; }

    Lanes select (Lanes whenTrue, Lanes whenFalse) const noexcept { return v ? whenTrue : whenFalse; }
    IntLanes select (IntLanes whenTrue, IntLanes whenFalse) const noexcept { return v ? whenTrue : whenFalse; }
};

inline Lanes abs (Lanes x) noexcept { return { std::fabs (x.v) }; }
inline Lanes toFloat (IntLanes x) noexcept { return { (float) x.v }; }

// Toward zero; a value outside the int32 range, or not a number, gives
// INT32_MIN, as x86's conversion does on every width.
inline IntLanes truncate (Lanes x) noexcept
{
    return { x.v >= -2147483648.0f && x.v < 2147483648.0f ? (int32_t) x.v : INT32_MIN };
}

// A row per lane, `size` samples per row, to a sample per value, and back
// (see LanesSse2.h).
inline void loadTransposed (const float* const (&rows)[1], Lanes (&samples)[1]) noexcept { samples[0].v = *rows[0]; }
inline void storeTransposed (const Lanes (&samples)[1], float* const (&rows)[1]) noexcept { *rows[0] = samples[0].v; }

inline Lanes gather (const float* base, IntLanes index) noexcept { return { base[index.v] }; }

inline void storeTransposed (Lanes (&rows)[1], float* out, int) noexcept { *out = rows[0].v; }

// The hooks the shared recurrences use (see dsp/LaneMath.h).
inline Lanes zeroIfNotANumber (Lanes x) noexcept { return { x.v != x.v ? 0.0f : x.v }; }
inline Lanes ifGreater (Lanes a, Lanes b, Lanes whenTrue, Lanes whenFalse) noexcept
{
    return a.v > b.v ? whenTrue : whenFalse;
}
} // namespace lanes::one
