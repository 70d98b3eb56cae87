// The grain schedule's lane kernel, written once for both lane widths:
// included (deliberately without a guard) into a namespace that names Lanes,
// IntLanes and Mask of one width. See GrainCloud.cpp.

inline GrainCloud::DelayRange scheduleGrains (GrainCloud& cloud, const float* sampleDelays, int n,
                                              const GrainCloud::Settings& s, GrainRandom& random, float* gains,
                                              float* delays, int stride) noexcept
{
    constexpr int numGrains = GrainCloud::numGrains;
    static_assert (numGrains % Lanes::size == 0);

    // Samples per tile: a tile in which no grain restarts runs each group of
    // grains through all its samples with their state in registers.
    constexpr int tileLength = 8;
    static_assert (tileLength % Lanes::size == 0);

    const auto zero = IntLanes::fill (0);
    const auto one = IntLanes::fill (1);
    const auto fadeStart = IntLanes::fill (GrainCloud::fadeLength);
    const auto fade = Lanes::fill ((float) GrainCloud::fadeLength);
    const auto unity = Lanes::fill (1.0f);

    // The range of the read delays written, and whether any is not a
    // number, for the caller to check.
    auto least = Lanes::fill (INFINITY), most = Lanes::fill (-INFINITY);
    auto invalid = Mask::none();

    auto note = [&] (Lanes delay) noexcept
    {
        invalid = invalid | Mask::notANumber (delay);
        least = Lanes::minWith (delay, least);
        most = Lanes::largerOf (delay, most);
    };

    struct Group
    {
        IntLanes countdown, glideCount;
        Lanes delay, rate, glideCurrent, glideTarget, glideStep;
    };

    auto& glides = cloud.grainGlide;

    auto load = [&] (int g) noexcept
    {
        return Group { IntLanes::load (cloud.grainCountdown + g), IntLanes::load (glides.countdown + g),
                       Lanes::load (cloud.grainDelay + g), Lanes::load (cloud.grainRate + g),
                       Lanes::load (glides.current + g), Lanes::load (glides.target + g),
                       Lanes::load (glides.step + g) };
    };

    auto save = [&] (int g, const Group& group) noexcept
    {
        group.countdown.store (cloud.grainCountdown + g);
        group.glideCount.store (glides.countdown + g);
        group.delay.store (cloud.grainDelay + g);
        group.glideCurrent.store (glides.current + g);
    };

    // One sample of a group of grains, none of them restarting: their gains
    // and read delays, and the state moved on by one sample.
    auto step = [&] (Group& group, Lanes& gain, Lanes& delay) noexcept
    {
        const auto remaining = group.countdown - one;
        group.countdown = remaining;

        delay = group.delay;
        const auto remainingF = toFloat (remaining);
        const auto sinceStart = delay - remainingF;
        const auto releasing = Mask::less (remaining, fadeStart);

        // Between the fades the gain is exactly one, and a division is made
        // only for the fades that some lane is in.
        if (! releasing.any())
        {
            if (Mask::atLeast (sinceStart, fade).bits() == (1 << Lanes::size) - 1)
            {
                gain = unity;
            }
            else
            {
                const auto e = Lanes::minWith (sinceStart / fade, unity);
                gain = e * e * e * e;
            }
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
            restartFree = ! Mask::greater (IntLanes::fill (tileLength), IntLanes::load (cloud.grainCountdown + g)).any();

        if (restartFree)
        {
            for (int g = 0; g < numGrains; g += Lanes::size)
            {
                auto group = load (g);

                for (int part = 0; part < tileLength; part += Lanes::size)
                {
                    Lanes gainRows[Lanes::size], delayRows[Lanes::size];

                    for (int k = 0; k < Lanes::size; ++k)
                    {
                        step (group, gainRows[k], delayRows[k]);
                        note (delayRows[k]);
                    }

                    storeTransposed (gainRows, gains + g * stride + i + part, stride);
                    storeTransposed (delayRows, delays + g * stride + i + part, stride);
                }

                save (g, group);
            }

            i += tileLength;
            continue;
        }

        // One sample, grain by grain in a group where a grain restarts, so
        // that the draws keep their order.
        const auto d = sampleDelays[i];

        for (int g = 0; g < numGrains; g += Lanes::size)
        {
            if (Mask::greater (one, IntLanes::load (cloud.grainCountdown + g)).any())
            {
                alignas (32) float delayOut[Lanes::size];

                for (int k = 0; k < Lanes::size; ++k)
                {
                    const auto at = (g + k) * stride + i;
                    cloud.scheduleOneGrain (g + k, d, s, random, gains + at, delays + at);
                    delayOut[k] = delays[at];
                }

                note (Lanes::load (delayOut));
                continue;
            }

            auto group = load (g);
            Lanes gain, delay;
            step (group, gain, delay);
            save (g, group);
            note (delay);

            alignas (32) float gainOut[Lanes::size], delayOut[Lanes::size];
            gain.store (gainOut);
            delay.store (delayOut);

            for (int k = 0; k < Lanes::size; ++k)
            {
                gains[(g + k) * stride + i] = gainOut[k];
                delays[(g + k) * stride + i] = delayOut[k];
            }
        }

        ++i;
    }

    GrainCloud::DelayRange range { INFINITY, -INFINITY, ! invalid.any() };
    alignas (32) float leastOut[Lanes::size], mostOut[Lanes::size];
    least.store (leastOut);
    most.store (mostOut);

    for (int k = 0; k < Lanes::size; ++k)
    {
        range.shortest = juce::jmin (range.shortest, leastOut[k]);
        range.longest = juce::jmax (range.longest, mostOut[k]);
    }

    return range;
}
