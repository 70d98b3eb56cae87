#include "GrainCloud.h"

#include "Lanes.h"

#include <cmath>

using namespace lanes::sse2;

namespace
{
// Four samples of four grains: the rows come in as one sample each (grains
// in lanes) and go out as one grain each (samples in lanes).
void storeTransposed (Lanes rows[Lanes::size], float* out, int stride) noexcept
{
    _MM_TRANSPOSE4_PS (rows[0].v, rows[1].v, rows[2].v, rows[3].v);

    for (int k = 0; k < Lanes::size; ++k)
        rows[k].store (out + k * stride);
}
} // namespace

GrainCloud::DelayRange GrainCloud::schedule (const float* sampleDelays, int n, const Settings& s, GrainRandom& random,
                                             float* gains, float* delays, int stride) noexcept
{
    static_assert (numGrains % Lanes::size == 0);

    // Samples per tile: a tile in which no grain restarts runs each group of
    // four grains through all its samples with their state in registers.
    constexpr int tileLength = 2 * Lanes::size;

    const auto zero = IntLanes::fill (0);
    const auto one = IntLanes::fill (1);
    const auto fadeStart = IntLanes::fill (fadeLength);
    const auto fade = Lanes::fill ((float) fadeLength);
    const auto unity = Lanes::fill (1.0f);
    const auto infinity = Lanes::fill (INFINITY);

    // The range of the read delays written, for the caller to check.
    auto least = infinity, most = Lanes::fill (-INFINITY);
    bool allNumbers = true;

    auto note = [&] (Lanes delay) noexcept
    {
        allNumbers = allNumbers && Mask::within (delay, Lanes::fill (-INFINITY), infinity).all();
        least = Lanes::minWith (delay, least);
        most = Lanes::largerOf (delay, most);
    };

    struct Group
    {
        IntLanes countdown, glideCount;
        Lanes delay, rate, glideCurrent, glideTarget, glideStep;
    };

    auto load = [this] (int g) noexcept
    {
        return Group { IntLanes::load (grainCountdown + g), IntLanes::load (grainGlide.countdown + g),
                       Lanes::load (grainDelay + g),        Lanes::load (grainRate + g),
                       Lanes::load (grainGlide.current + g), Lanes::load (grainGlide.target + g),
                       Lanes::load (grainGlide.step + g) };
    };

    auto save = [this] (int g, const Group& group) noexcept
    {
        group.countdown.store (grainCountdown + g);
        group.glideCount.store (grainGlide.countdown + g);
        group.delay.store (grainDelay + g);
        group.glideCurrent.store (grainGlide.current + g);
    };

    // One sample of four grains, none of them restarting: their gains and
    // read delays, and the state moved on by one sample.
    auto step = [&] (Group& group, Lanes& gain, Lanes& delay) noexcept
    {
        const auto remaining = group.countdown - one;
        group.countdown = remaining;

        delay = group.delay;
        const auto remainingF = toFloat (remaining);
        const auto sinceStart = delay - remainingF;
        const auto releasing = Mask::less (remaining, fadeStart);

        // Between the fades the gain is exactly one: no division needed.
        if (! releasing.any() && Mask::within (sinceStart, fade, infinity).all())
        {
            gain = unity;
        }
        else
        {
            const auto e = releasing.select (remainingF / fade, Lanes::minWith (sinceStart / fade, unity));
            gain = e * e * e * e;
        }

        // The glide, as SmoothedValue::getNextValue steps it.
        const auto gliding = Mask::greater (group.glideCount, zero);
        auto glide = group.glideTarget;

        if (gliding.any())
        {
            const auto nextCount = group.glideCount - one;
            const auto stepped = Mask::greater (nextCount, zero).select (group.glideCurrent + group.glideStep, glide);
            group.glideCount = gliding.select (nextCount, group.glideCount);
            group.glideCurrent = gliding.select (stepped, group.glideCurrent);
            glide = gliding.select (stepped, glide);
        }

        group.delay = glide + group.rate * delay;
    };

    for (int i = 0; i < n;)
    {
        bool restartFree = i + tileLength <= n;

        for (int g = 0; restartFree && g < numGrains; g += Lanes::size)
            restartFree = ! Mask::greater (IntLanes::fill (tileLength), IntLanes::load (grainCountdown + g)).any();

        if (restartFree)
        {
            for (int g = 0; g < numGrains; g += Lanes::size)
            {
                auto group = load (g);

                for (int half = 0; half < tileLength; half += Lanes::size)
                {
                    Lanes gainRows[Lanes::size], delayRows[Lanes::size];

                    for (int k = 0; k < Lanes::size; ++k)
                    {
                        step (group, gainRows[k], delayRows[k]);
                        note (delayRows[k]);
                    }

                    storeTransposed (gainRows, gains + g * stride + i + half, stride);
                    storeTransposed (delayRows, delays + g * stride + i + half, stride);
                }

                save (g, group);
            }

            i += tileLength;
            continue;
        }

        // One sample, grain by grain where a grain restarts, so that the
        // draws keep their order.
        const auto d = sampleDelays[i];

        for (int g = 0; g < numGrains; g += Lanes::size)
        {
            if (Mask::greater (one, IntLanes::load (grainCountdown + g)).any())
            {
                alignas (16) float delayOut[Lanes::size];

                for (int k = 0; k < Lanes::size; ++k)
                {
                    scheduleOneGrain (g + k, d, s, random, gains + (g + k) * stride + i, delays + (g + k) * stride + i);
                    delayOut[k] = delays[(g + k) * stride + i];
                }

                note (Lanes::load (delayOut));
                continue;
            }

            auto group = load (g);
            Lanes gain, delay;
            step (group, gain, delay);
            save (g, group);
            note (delay);

            for (int k = 0; k < Lanes::size; ++k)
            {
                gains[(g + k) * stride + i] = gain[k];
                delays[(g + k) * stride + i] = delay[k];
            }
        }

        ++i;
    }

    DelayRange range { INFINITY, -INFINITY, allNumbers };

    for (int k = 0; k < Lanes::size; ++k)
    {
        range.shortest = juce::jmin (range.shortest, least[k]);
        range.longest = juce::jmax (range.longest, most[k]);
    }

    return range;
}
