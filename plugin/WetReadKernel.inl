// The read pass's lane kernel, written once for both lane widths: included
// (deliberately without a guard) into a namespace that names Lanes, IntLanes
// and Mask of one width. See WetReads.cpp.

// Write positions of consecutive samples from `first`, wrapped at the ring's
// end as advance() wraps them.
inline IntLanes writePositions (int32_t first, int32_t length) noexcept
{
    const auto w = IntLanes::ramp (first);
    const auto len = IntLanes::fill (length);
    return Mask::less (w, len).select (w, w - len);
}

// Plain reads (a live or thawing line, delays within [0, length]), as pop
// computes each. Consecutive indices (a grain whose delay is steady) make
// two unaligned loads, others inside the ring a gather; a read that would
// wrap at the ring's end goes lane by lane.
inline Lanes readLanes (const CircularBuffer& line, IntLanes writeIndices, Lanes delays) noexcept
{
    auto pos = toFloat (writeIndices) - delays;
    pos = Mask::less (pos, Lanes::fill (0.0f)).select (pos + Lanes::fill ((float) line.length), pos);
    const auto i = truncate (pos);
    const auto i0 = i.first();

    if (i0 >= 0 && i0 + Lanes::size < line.length && Mask::equal (i, IntLanes::ramp (i0)).all())
    {
        const auto frac = pos - toFloat (i);
        const auto earlier = Lanes::load (line.samples + i0);
        const auto later = Lanes::load (line.samples + i0 + 1);
        return later * frac + (Lanes::fill (1.0f) - frac) * earlier;
    }

    if (Mask::less (i, IntLanes::fill (line.length - 1)).all())
    {
        const auto frac = pos - toFloat (i);
        const auto earlier = gather (line.samples, i);
        const auto later = gather (line.samples + 1, i);
        return later * frac + (Lanes::fill (1.0f) - frac) * earlier;
    }

    alignas (32) float positions[Lanes::size], out[Lanes::size];
    pos.store (positions);

    for (int k = 0; k < Lanes::size; ++k)
        out[k] = line.plainRead (positions[k]);

    return Lanes::load (out);
}

inline int32_t wrappedPosition (int32_t index, int32_t length) noexcept
{
    return index >= length ? index - length : index;
}

inline int readWet (const WetReadJob& job) noexcept
{
    const auto& mainLine = *job.mainLine;
    const auto& dualLine = *job.dualLine;
    auto wMain = mainLine.writeIndex, wDual = dualLine.writeIndex;

    const auto mainGain = Lanes::fill (job.mainGain), dualGain = Lanes::fill (job.dualGain);
    const auto ratio = Lanes::fill (job.dualRatio), tapScale = Lanes::fill (job.tapScale);
    const auto dualWeight = Lanes::fill (job.dualWeight), cloudScale = Lanes::fill (0.1875f);

    int k = 0;

    for (; k + Lanes::size <= job.count; k += Lanes::size)
    {
        const auto wM = writePositions (wMain, mainLine.length);
        const auto wD = writePositions (wDual, dualLine.length);
        const auto d = Lanes::load (job.sampleDelays + k);
        auto w = mainGain * readLanes (mainLine, wM, d) + dualGain * readLanes (dualLine, wD, ratio * d);

        if (job.granularOn)
        {
            // Each sample's sum in its own lane, grain by grain in order.
            auto sum = w * tapScale;

            for (int g = 0; g < GrainCloud::numGrains; ++g)
            {
                const auto delay = Lanes::load (job.grainDelays + g * job.stride + k);
                const auto gain = Lanes::load (job.grainGains + g * job.stride + k);
                const auto a = readLanes (mainLine, wM, delay);
                const auto b = readLanes (dualLine, wD, delay * ratio);
                sum = sum + a * gain;
                sum = sum + dualWeight * gain * b;
            }

            w = cloudScale * sum;
        }

        w.store (job.wet + k);
        wMain = wrappedPosition (wMain + Lanes::size, mainLine.length);
        wDual = wrappedPosition (wDual + Lanes::size, dualLine.length);
    }

    return k;
}
