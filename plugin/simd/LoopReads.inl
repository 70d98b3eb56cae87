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
        return line.crossfade[CircularBuffer::crossfadeLength - distance];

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

// One read per lane, as pop computes each: the delay wrapped, the position
// folded into the loop and the seam applied when the line is frozen.
// Positions that fall outside the ring, or delays beyond one wrap, go lane
// by lane.
Lanes loopReadLanes (const LoopView& line, IntLanes writeIndices, Lanes delays) noexcept
{
    const auto len = Lanes::fill ((float) line.length);

    if (! Mask::within (delays, Lanes::fill (0.0f) - len, len + len).all())
        return loopReadEach (line, writeIndices, delays);

    auto d = Mask::less (len, delays).select (delays - len, delays);
    d = Mask::less (d, Lanes::fill (0.0f)).select (d + len, d);
    auto pos = toFloat (writeIndices) - d;

    if (line.frozen)
    {
        const auto s = Lanes::fill ((float) line.freezeStart);
        const auto L = Lanes::fill ((float) line.loopLength);

        for (int n = 0; n < 10; ++n)
        {
            const auto below = Mask::less (pos, s);
            if (! below.any())
                break;
            pos = below.select (pos + L, pos);
        }

        for (int n = 0; n < 10; ++n)
        {
            const auto below = Mask::less (pos, s);
            if (below.all())
                break;
            pos = below.select (pos, pos - L);
        }
    }

    pos = Mask::less (pos, Lanes::fill (0.0f)).select (pos + len, pos);
    const auto truncated = truncate (pos);

    if (! (Mask::greater (truncated, IntLanes::fill (-1)) & Mask::less (truncated, IntLanes::fill (line.length - 1))).all())
        return loopReadEach (line, writeIndices, delays);

    const auto frac = pos - toFloat (truncated);
    const auto earlier = gather (line.samples, truncated);
    const auto later = gather (line.samples + 1, truncated);
    const auto out = later * frac + (Lanes::fill (1.0f) - frac) * earlier;

    if (! line.frozen || line.loopLength < 1)
        return out;

    const auto start = IntLanes::fill (line.freezeStart);
    const auto L = IntLanes::fill (line.loopLength);
    auto k = truncated;

    for (int n = 0; n < 10; ++n)
    {
        const auto before = Mask::less (k, start);
        if (before.all())
            break;
        k = before.select (k, k - L);
    }

    const auto distance = start - k;
    const auto onSeam = Mask::greater (distance, IntLanes::fill (0))
                        & Mask::less (distance, IntLanes::fill (CircularBuffer::crossfadeLength));

    if (! onSeam.any())
        return out;

    const auto entry = onSeam.select (IntLanes::fill (CircularBuffer::crossfadeLength) - distance, IntLanes::fill (0));
    return onSeam.select (gather (line.crossfade, entry), out);
}

// The taps and, with the grains on, their ordered sum, for whole groups of
// samples; returns how many samples that was.
int readLoop (const LoopReadJob& job) noexcept
{
    const auto whole = job.count - job.count % Lanes::size;
    const auto tapScale = Lanes::fill (job.tapScale);

    for (int k = 0; k < whole; k += Lanes::size)
    {
        const auto wMain = IntLanes::load (job.mainWrites + k);
        const auto wDual = IntLanes::load (job.dualWrites + k);
        const auto w = Lanes::load (job.mainGains + k) * loopReadLanes (job.mainLine, wMain, Lanes::load (job.mainDelays + k))
                       + Lanes::load (job.dualGains + k) * loopReadLanes (job.dualLine, wDual, Lanes::load (job.dualDelays + k));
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
            const auto a = loopReadLanes (job.mainLine, IntLanes::load (job.mainWrites + k), delay);
            const auto b = loopReadLanes (job.dualLine, IntLanes::load (job.dualWrites + k), delay * ratio);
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
