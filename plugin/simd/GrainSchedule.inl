// The grain schedule's lane kernel, written once for every lane width:
// included (deliberately without a guard) into a namespace that names Lanes,
// IntLanes and Mask of one width. See KernelSet.inl.

class ScheduleKernel
{
public:
    explicit ScheduleKernel (const GrainJob& j) noexcept
        : job (j), cloud (*j.cloud), gains (j.gains), delays (j.delays), stride (j.stride)
    {
    }

    GrainCloud::DelayRange run (const float* sampleDelays, int n) noexcept
    {
        for (int i = 0; i < n;)
        {
            if (i + tileLength <= n && restartFree())
            {
                tile (i);
                i += tileLength;
            }
            else
            {
                oneSample (i, sampleDelays[i]);
                ++i;
            }
        }

        return range();
    }

private:
    static constexpr int numGrains = GrainCloud::numGrains;
    static_assert (numGrains % Lanes::size == 0);

    // Samples per tile: a tile in which no grain restarts runs each group of
    // grains through all its samples with their state in registers.
    static constexpr int tileLength = 8;
    static_assert (tileLength % Lanes::size == 0);

    // One group of grains' state, in registers.
    struct Group
    {
        IntLanes countdown, glideCount;
        Lanes delay, rate, glideCurrent, glideTarget, glideStep;
    };

    bool restartFree() const noexcept
    {
        for (int g = 0; g < numGrains; g += Lanes::size)
            if (Mask::greater (IntLanes::fill (tileLength), IntLanes::load (cloud.grainCountdown + g)).any())
                return false;

        return true;
    }

    void tile (int i) noexcept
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
    }

    // One sample, grain by grain in a group where a grain restarts, so that
    // the draws keep their order.
    void oneSample (int i, float d) noexcept
    {
        for (int g = 0; g < numGrains; g += Lanes::size)
        {
            alignas (32) float gainOut[Lanes::size], delayOut[Lanes::size];

            if (Mask::greater (one, IntLanes::load (cloud.grainCountdown + g)).any())
            {
                for (int k = 0; k < Lanes::size; ++k)
                    job.stepOne (cloud, g + k, d, *job.settings, *job.random, gainOut[k], delayOut[k]);
            }
            else
            {
                auto group = load (g);
                Lanes gain, delay;
                step (group, gain, delay);
                save (g, group);
                gain.store (gainOut);
                delay.store (delayOut);
            }

            note (Lanes::load (delayOut));

            for (int k = 0; k < Lanes::size; ++k)
            {
                gains[(g + k) * stride + i] = gainOut[k];
                delays[(g + k) * stride + i] = delayOut[k];
            }
        }
    }

    // One sample of a group of grains, none of them restarting: their gains
    // and read delays, and the state moved on by one sample.
    void step (Group& group, Lanes& gain, Lanes& delay) const noexcept
    {
        const auto remaining = group.countdown - one;
        group.countdown = remaining;
        delay = group.delay;
        gain = fadeGain (remaining, delay);
        group.delay = nextGlide (group) + group.rate * delay;
    }

    // Between the fades the gain is exactly one, and a division is made only
    // for the fades that some lane is in.
    Lanes fadeGain (IntLanes remaining, Lanes delay) const noexcept
    {
        const auto remainingF = toFloat (remaining);
        const auto sinceStart = delay - remainingF;
        const auto releasing = Mask::less (remaining, fadeStart);
        Lanes e;

        if (! releasing.any())
        {
            if (Mask::atLeast (sinceStart, fade).bits() == (1 << Lanes::size) - 1)
                return unity;

            e = Lanes::minWith (sinceStart / fade, unity);
        }
        else
        {
            e = releasing.select (remainingF / fade, Lanes::minWith (sinceStart / fade, unity));
        }

        return e * e * e * e;
    }

    // The glide, as SmoothedValue::getNextValue steps it.
    Lanes nextGlide (Group& group) const noexcept
    {
        const auto gliding = Mask::greater (group.glideCount, zero);

        if (! gliding.any())
            return group.glideTarget;

        const auto nextCount = group.glideCount - one;
        const auto stepped = Mask::greater (nextCount, zero).select (group.glideCurrent + group.glideStep, group.glideTarget);
        group.glideCount = gliding.select (nextCount, group.glideCount);
        group.glideCurrent = gliding.select (stepped, group.glideCurrent);
        return gliding.select (stepped, group.glideTarget);
    }

    Group load (int g) const noexcept
    {
        const auto& glides = cloud.grainGlide;
        return Group { IntLanes::load (cloud.grainCountdown + g), IntLanes::load (glides.countdown + g),
                       Lanes::load (cloud.grainDelay + g), Lanes::load (cloud.grainRate + g),
                       Lanes::load (glides.current + g), Lanes::load (glides.target + g),
                       Lanes::load (glides.step + g) };
    }

    void save (int g, const Group& group) noexcept
    {
        auto& glides = cloud.grainGlide;
        group.countdown.store (cloud.grainCountdown + g);
        group.glideCount.store (glides.countdown + g);
        group.delay.store (cloud.grainDelay + g);
        group.glideCurrent.store (glides.current + g);
    }

    // The range of the read delays written, and whether any is not a
    // number, for the caller to check.
    void note (Lanes delay) noexcept
    {
        invalid = invalid | Mask::notANumber (delay);
        least = Lanes::minWith (delay, least);
        most = Lanes::largerOf (delay, most);
    }

    GrainCloud::DelayRange range() const noexcept
    {
        GrainCloud::DelayRange r { INFINITY, -INFINITY, ! invalid.any() };
        alignas (32) float leastOut[Lanes::size], mostOut[Lanes::size];
        least.store (leastOut);
        most.store (mostOut);

        for (int k = 0; k < Lanes::size; ++k)
        {
            r.shortest = leastOut[k] < r.shortest ? leastOut[k] : r.shortest;
            r.longest = r.longest < mostOut[k] ? mostOut[k] : r.longest;
        }

        return r;
    }

    const GrainJob& job;
    GrainCloud& cloud;
    float* gains;
    float* delays;
    const int stride;

    const IntLanes zero = IntLanes::fill (0), one = IntLanes::fill (1);
    const IntLanes fadeStart = IntLanes::fill (GrainCloud::fadeLength);
    const Lanes fade = Lanes::fill ((float) GrainCloud::fadeLength);
    const Lanes unity = Lanes::fill (1.0f);

    Lanes least = Lanes::fill (INFINITY), most = Lanes::fill (-INFINITY);
    Mask invalid = Mask::none();
};

GrainCloud::DelayRange scheduleGrains (const GrainJob& job, const float* sampleDelays, int n) noexcept
{
    return ScheduleKernel (job).run (sampleDelays, n);
}
