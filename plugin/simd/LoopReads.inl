// The read pass for blocks whose reads are planned sample by sample (a
// freeze, reverse playback, or a line whose write position has left the
// ring), written once for every lane width: included (deliberately without
// a guard) into a namespace that names Lanes, IntLanes and Mask of one
// width. See KernelSet.inl.

// A delay brought into [0, length] as CircularBuffer::pop brings it; what
// the lanes do not cover (far-out delays, NaN) goes lane by lane.
float wrappedDelay (const LoopView& line, float delay) noexcept
{
    const auto len = (float) line.length;

    if (delay > len)
    {
        if (delay <= 2.0f * len)
            return delay - len;

        if (! std::isfinite (delay))
            return 0.0f;

        const auto r = std::fmod (delay, len);
        return r == 0.0f ? len : r;
    }

    if (delay < 0.0f)
    {
        if (delay >= -len)
            return delay + len;

        if (! std::isfinite (delay))
            return 0.0f;

        const auto r = std::fmod (delay, len);
        return r < 0.0f ? r + len : r;
    }

    if (delay != delay)
        return 0.0f;

    return delay;
}

// What pop returns for one read, the state machine aside: the line's state
// is already what the read would leave it in. (Restated rather than called,
// so that the kernel calls nothing compiled for another width.)
float loopReadOne (const LoopView& line, int32_t writeIndex, float delay) noexcept
{
    delay = wrappedDelay (line, delay);
    auto pos = (float) writeIndex - delay;

    if (line.frozen)
    {
        const auto s = (float) line.freezeStart;
        const auto L = (float) line.loopLength;

        for (int n = 0; n < 10 && pos < s; ++n)
            pos += L;

        for (int n = 0; n < 10 && pos >= s; ++n)
            pos -= L;
    }

    if (pos < 0.0f)
        pos += (float) line.length;

    const auto truncated = (int32_t) pos;
    auto i = truncated;
    const auto frac = pos - (float) i;

    if (i < 0 || i >= line.length)
    {
        i %= line.length;
        i = i < 0 ? i + line.length : i;
    }

    auto j = i + 1;
    if (j >= line.length)
        j -= line.length;

    const auto out = line.samples[j] * frac + (1.0f - frac) * line.samples[i];

    if (! line.frozen || line.loopLength < 1)
        return out;

    auto k = truncated;
    for (int n = 0; n < 10 && k >= line.freezeStart; ++n)
        k -= line.loopLength;

    const auto distance = line.freezeStart - k;

    if (distance >= 1 && distance <= CircularBuffer::crossfadeLength - 1)
    {
        *line.seamRead = true;
        return line.crossfade[CircularBuffer::crossfadeLength - distance];
    }

    return out;
}

Lanes loopReadEach (const LoopView& line, IntLanes writeIndices, Lanes delays) noexcept
{
    alignas (32) int32_t w[Lanes::size];
    alignas (32) float d[Lanes::size], out[Lanes::size];
    writeIndices.store (w);
    delays.store (d);

    for (int k = 0; k < Lanes::size; ++k)
        out[k] = loopReadOne (line, w[k], d[k]);

    return Lanes::load (out);
}

// A line's constants in lanes, made once per job rather than per read.
struct LoopLanes
{
    const LoopView& view;
    bool frozen, seam;
    Lanes len, lowest, highest, start, loop;
    IntLanes startIndex, loopLength, lastIndex, seamStart, beforeStart, tenLoops;

    explicit LoopLanes (const LoopView& line) noexcept
        : view (line),
          frozen (line.frozen),
          seam (line.frozen && line.loopLength >= 1),
          len (Lanes::fill ((float) line.length)),
          lowest (Lanes::fill (0.0f) - len),
          highest (len + len),
          start (Lanes::fill ((float) line.freezeStart)),
          loop (Lanes::fill ((float) line.loopLength)),
          startIndex (IntLanes::fill (line.freezeStart)),
          loopLength (IntLanes::fill (line.loopLength)),
          lastIndex (IntLanes::fill (line.length - 1)),
          seamStart (IntLanes::fill (line.freezeStart - (CircularBuffer::crossfadeLength - 1))),
          beforeStart (IntLanes::fill (line.freezeStart - 1)),
          tenLoops (IntLanes::fill (10 * line.loopLength))
    {
    }
};

// One read per lane, as pop computes each: the delay wrapped, the position
// folded into the loop and the seam applied when the line is frozen.
// Positions that fall outside the ring, or delays beyond one wrap, go lane
// by lane.
OVALMERE_LANE_INLINE Lanes loopReadLanes (const LoopLanes& line, IntLanes writeIndices, Lanes delays) noexcept
{
    const auto zero = Lanes::fill (0.0f);
    auto d = delays;

    // Delays within the ring (nearly all) need no wrapping.
    if (! Mask::within (delays, zero, line.len).all())
    {
        if (! Mask::within (delays, line.lowest, line.highest).all())
            return loopReadEach (line.view, writeIndices, delays);

        d = Mask::less (line.len, delays).select (delays - line.len, delays);
        d = Mask::less (d, zero).select (d + line.len, d);
    }

    auto pos = toFloat (writeIndices) - d;

    if (line.frozen)
    {
        // As pop folds, step by step, each lane stopping where pop stops.
        // The first steps are taken unconditionally (a lane already in
        // place keeps its value): they cover the reads of an ordinary
        // freeze without a branch the data decides.
        const auto& s = line.start;
        const auto& L = line.loop;
        int n = 0;

        for (; n < 3; ++n)
            pos = Mask::less (pos, s).select (pos + L, pos);

        for (; n < 10 && Mask::less (pos, s).any(); ++n)
            pos = Mask::less (pos, s).select (pos + L, pos);

        pos = Mask::less (pos, s).select (pos, pos - L);

        for (n = 1; n < 10 && ! Mask::less (pos, s).all(); ++n)
            pos = Mask::less (pos, s).select (pos, pos - L);
    }

    pos = Mask::less (pos, zero).select (pos + line.len, pos);
    const auto truncated = truncate (pos);
    const auto frac = pos - toFloat (truncated);
    const auto i0 = truncated.first();
    const auto* samples = line.view.samples;
    Lanes earlier, later;

    // Consecutive indices (a grain whose delay is steady, between the
    // loop's wraps) make two unaligned loads, others inside the ring a
    // gather.
    if (i0 >= 0 && i0 + Lanes::size < line.view.length && Mask::equal (truncated, IntLanes::ramp (i0)).all())
    {
        earlier = Lanes::load (samples + i0);
        later = Lanes::load (samples + i0 + 1);
    }
    else if ((Mask::greater (truncated, IntLanes::fill (-1)) & Mask::less (truncated, line.lastIndex)).all())
    {
        earlier = gather (samples, truncated);
        later = gather (samples + 1, truncated);
    }
    else
    {
        return loopReadEach (line.view, writeIndices, delays);
    }

    const auto out = later * frac + (Lanes::fill (1.0f) - frac) * earlier;

    if (! line.seam)
        return out;

    // Reads short of the seam (nearly all), and reads so far past the
    // loop's end that ten steps back leave them past it, keep what they
    // read.
    const auto& start = line.startIndex;
    if ((Mask::less (truncated, line.seamStart) | Mask::greater (truncated - line.tenLoops, line.beforeStart)).all())
        return out;

    const auto& L = line.loopLength;
    auto k = Mask::less (truncated, start).select (truncated, truncated - L);

    for (int n = 1; n < 10 && ! Mask::less (k, start).all(); ++n)
        k = Mask::less (k, start).select (k, k - L);

    const auto distance = start - k;
    const auto onSeam = Mask::greater (distance, IntLanes::fill (0))
                        & Mask::less (distance, IntLanes::fill (CircularBuffer::crossfadeLength));

    if (! onSeam.any())
        return out;

    *line.view.seamRead = true;

    const auto entry = onSeam.select (IntLanes::fill (CircularBuffer::crossfadeLength) - distance, IntLanes::fill (0));
    return onSeam.select (gather (line.view.crossfade, entry), out);
}

// The taps and, with the grains on, their ordered sum, for whole groups of
// samples; returns how many samples that was.
int readLoop (const LoopReadJob& job) noexcept
{
    const auto whole = job.count - job.count % Lanes::size;
    const LoopLanes mainLine (job.mainLine), dualLine (job.dualLine);
    const auto tapScale = Lanes::fill (job.tapScale);

    for (int k = 0; k < whole; k += Lanes::size)
    {
        const auto wMain = IntLanes::load (job.mainWrites + k);
        const auto wDual = IntLanes::load (job.dualWrites + k);
        const auto w = Lanes::load (job.mainGains + k) * loopReadLanes (mainLine, wMain, Lanes::load (job.mainDelays + k))
                       + Lanes::load (job.dualGains + k) * loopReadLanes (dualLine, wDual, Lanes::load (job.dualDelays + k));
        (job.granularOn ? w * tapScale : w).store (job.wet + k);
    }

    if (! job.granularOn)
        return whole;

    const auto ratio = Lanes::fill (job.dualRatio), dualWeight = Lanes::fill (job.dualWeight);

    for (int g = 0; g < GrainCloud::numGrains; ++g)
    {
        const auto* delays = job.grainDelays + g * job.stride;
        const auto* gains = job.grainGains + g * job.stride;

        for (int k = 0; k < whole; k += Lanes::size)
        {
            const auto delay = Lanes::load (delays + k);
            const auto gain = Lanes::load (gains + k);
            const auto a = loopReadLanes (mainLine, IntLanes::load (job.mainWrites + k), delay);
            const auto b = loopReadLanes (dualLine, IntLanes::load (job.dualWrites + k), delay * ratio);
            auto sum = Lanes::load (job.wet + k);
            sum = sum + a * gain;
            sum = sum + dualWeight * gain * b;
            sum.store (job.wet + k);
        }
    }

    const auto cloudGain = Lanes::fill (GrainCloud::cloudGain);

    for (int k = 0; k < whole; k += Lanes::size)
        (cloudGain * Lanes::load (job.wet + k)).store (job.wet + k);

    return whole;
}
