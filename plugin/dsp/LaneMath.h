#pragma once

#include <cstdint>
#include <cstring>

// The few operations beyond + - * that the filters' recurrences need, for a
// plain float. The recurrences are written once as templates on their value
// type, so that one channel (float) and several channels side by side in
// lanes run the same code; each lane type supplies the same functions in its
// own namespace, where argument-dependent lookup finds them.
namespace lanes
{
// A constant as the value type: the float itself, or every lane holding it.
template <typename T>
T splat (float x) noexcept
{
    return T::fill (x);
}

template <>
inline float splat<float> (float x) noexcept
{
    return x;
}

inline float zeroIfNotANumber (float x) noexcept { return x != x ? 0.0f : x; }

// a > b ? whenTrue : whenFalse, picked by bits rather than by a branch: on a
// noisy signal the comparison goes either way about every other sample.
inline float ifGreater (float a, float b, float whenTrue, float whenFalse) noexcept
{
    uint32_t t, f;
    std::memcpy (&t, &whenTrue, sizeof (t));
    std::memcpy (&f, &whenFalse, sizeof (f));
    const auto mask = 0u - (uint32_t) (a > b);
    const auto bits = (t & mask) | (f & ~mask);
    float out;
    std::memcpy (&out, &bits, sizeof (out));
    return out;
}
} // namespace lanes
