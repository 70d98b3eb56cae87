#include "GrainCloud.h"

#include "Lanes.h"

#include <cmath>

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

void GrainCloud::schedule (const float* sampleDelays, int n, const Settings& s, GrainRandom& random, float* gains,
                           float* delays, int stride) noexcept
{
    static_assert (numGrains % Lanes::size == 0);

    const auto zero = IntLanes::fill (0);
    const auto one = IntLanes::fill (1);
    const auto tile = IntLanes::fill (Lanes::size);
    const auto fadeStart = IntLanes::fill (fadeLength);
    const auto fade = Lanes::fill ((float) fadeLength);
    const auto unity = Lanes::fill (1.0f);

    // One sample of four grains, none of them restarting: their gains and
    // read delays, and the state moved on by one sample.
    auto stepGroup = [&] (int g, Lanes& gain, Lanes& delay) noexcept
    {
        const auto remaining = IntLanes::load (grainCountdown + g) - one;
        remaining.store (grainCountdown + g);

        delay = Lanes::load (grainDelay + g);
        const auto remainingF = toFloat (remaining);
        const auto sinceStart = delay - remainingF;
        const auto releasing = Mask::less (remaining, fadeStart);

        // Between the fades the gain is exactly one: no division needed.
        if (! releasing.any() && Mask::within (sinceStart, fade, Lanes::fill (INFINITY)).all())
        {
            gain = unity;
        }
        else
        {
            const auto e = releasing.select (remainingF / fade, Lanes::minWith (sinceStart / fade, unity));
            gain = e * e * e * e;
        }

        // The glide, as SmoothedValue::getNextValue steps it.
        const auto glideCount = IntLanes::load (grainGlide.countdown + g);
        const auto gliding = Mask::greater (glideCount, zero);
        Lanes glide = Lanes::load (grainGlide.target + g);

        if (gliding.any())
        {
            const auto nextCount = glideCount - one;
            const auto current = Lanes::load (grainGlide.current + g);
            const auto stepped = Mask::greater (nextCount, zero).select (current + Lanes::load (grainGlide.step + g), glide);
            gliding.select (nextCount, glideCount).store (grainGlide.countdown + g);
            gliding.select (stepped, current).store (grainGlide.current + g);
            glide = gliding.select (stepped, glide);
        }

        const auto drifted = Lanes::load (grainRate + g) * delay;
        (glide + drifted).store (grainDelay + g);
    };

    for (int i = 0; i < n;)
    {
        // A tile of four samples in which no grain restarts lets each group
        // of grains run its four samples on its own; otherwise one sample,
        // grain by grain where a grain restarts, so the draws keep their order.
        bool restartFree = i + Lanes::size <= n;

        for (int g = 0; restartFree && g < numGrains; g += Lanes::size)
            restartFree = ! Mask::greater (tile, IntLanes::load (grainCountdown + g)).any();

        if (restartFree)
        {
            for (int g = 0; g < numGrains; g += Lanes::size)
            {
                Lanes gainRows[Lanes::size], delayRows[Lanes::size];

                for (int k = 0; k < Lanes::size; ++k)
                    stepGroup (g, gainRows[k], delayRows[k]);

                storeTransposed (gainRows, gains + g * stride + i, stride);
                storeTransposed (delayRows, delays + g * stride + i, stride);
            }

            i += Lanes::size;
            continue;
        }

        const auto d = sampleDelays[i];

        for (int g = 0; g < numGrains; g += Lanes::size)
        {
            if (Mask::greater (one, IntLanes::load (grainCountdown + g)).any())
            {
                for (int k = g; k < g + Lanes::size; ++k)
                    scheduleOneGrain (k, d, s, random, gains + k * stride + i, delays + k * stride + i);

                continue;
            }

            Lanes gain, delay;
            stepGroup (g, gain, delay);

            for (int k = 0; k < Lanes::size; ++k)
            {
                gains[(g + k) * stride + i] = gain[k];
                delays[(g + k) * stride + i] = delay[k];
            }
        }

        ++i;
    }
}
