// The read pass's lane kernel, written once for every lane width: included
// (deliberately without a guard) into a namespace that names Lanes, IntLanes
// and Mask of one width. See KernelSet.inl.

// Write positions of consecutive samples from `first`, wrapped at the ring's
// end as advance() wraps them.
IntLanes writePositions (int32_t first, int32_t length) noexcept
{
    const auto w = IntLanes::ramp (first);
    const auto len = IntLanes::fill (length);
    return Mask::less (w, len).select (w, w - len);
}

// A plain read at a position already brought into [0, length]: what
// CircularBuffer::pop returns for a line that is not frozen. (Restated here
// rather than called, so that the kernel calls nothing compiled for another
// width.)
float plainRead (const LineView& line, float pos) noexcept
{
    if (pos < 0.0f)
        pos += (float) line.length;

    auto i = (int32_t) pos;
    const auto frac = pos - (float) i;

    if (i < 0 || i >= line.length)
    {
        i %= line.length;
        i = i < 0 ? i + line.length : i;
    }

    auto j = i + 1;
    if (j >= line.length)
        j -= line.length;

    return line.samples[j] * frac + (1.0f - frac) * line.samples[i];
}

// Plain reads (a live or thawing line, delays within [0, length]), as pop
// computes each. Consecutive indices (a grain whose delay is steady) make
// two unaligned loads, others inside the ring a gather; a read that would
// wrap at the ring's end goes lane by lane.
OVALMERE_LANE_INLINE Lanes readLanes (const LineView& line, IntLanes writeIndices, Lanes delays) noexcept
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
        out[k] = plainRead (line, positions[k]);

    return Lanes::load (out);
}

int32_t wrappedPosition (int32_t index, int32_t length) noexcept
{
    return index >= length ? index - length : index;
}

// The taps, for whole groups of samples; with the grains on, what they give
// is where each sample's sum starts.
void readTaps (const WetReadJob& job, int whole) noexcept
{
    const auto& mainLine = job.mainLine;
    const auto& dualLine = job.dualLine;
    const auto mainGain = Lanes::fill (job.mainGain), dualGain = Lanes::fill (job.dualGain);
    const auto ratio = Lanes::fill (job.dualRatio), tapScale = Lanes::fill (job.tapScale);
    auto wMain = mainLine.writeIndex, wDual = dualLine.writeIndex;

    for (int k = 0; k < whole; k += Lanes::size)
    {
        const auto d = Lanes::load (job.sampleDelays + k);
        const auto w = mainGain * readLanes (mainLine, writePositions (wMain, mainLine.length), d)
                       + dualGain * readLanes (dualLine, writePositions (wDual, dualLine.length), ratio * d);
        (job.granularOn ? w * tapScale : w).store (job.wet + k);
        wMain = wrappedPosition (wMain + Lanes::size, mainLine.length);
        wDual = wrappedPosition (wDual + Lanes::size, dualLine.length);
    }
}

// Grain by grain, each adding to every sample's sum in turn: the order
// within each sample is the grains' order, and each grain's reads stream
// through the lines.
void addGrains (const WetReadJob& job, int whole) noexcept
{
    const auto& mainLine = job.mainLine;
    const auto& dualLine = job.dualLine;
    const auto ratio = Lanes::fill (job.dualRatio), dualWeight = Lanes::fill (job.dualWeight);

    for (int g = 0; g < GrainCloud::numGrains; ++g)
    {
        const auto* delays = job.grainDelays + g * job.stride;
        const auto* gains = job.grainGains + g * job.stride;
        auto wMain = mainLine.writeIndex, wDual = dualLine.writeIndex;

        for (int k = 0; k < whole; k += Lanes::size)
        {
            const auto delay = Lanes::load (delays + k);
            const auto gain = Lanes::load (gains + k);
            const auto a = readLanes (mainLine, writePositions (wMain, mainLine.length), delay);
            const auto b = readLanes (dualLine, writePositions (wDual, dualLine.length), delay * ratio);
            auto sum = Lanes::load (job.wet + k);
            sum = sum + a * gain;
            sum = sum + dualWeight * gain * b;
            sum.store (job.wet + k);
            wMain = wrappedPosition (wMain + Lanes::size, mainLine.length);
            wDual = wrappedPosition (wDual + Lanes::size, dualLine.length);
        }
    }

    const auto cloudGain = Lanes::fill (GrainCloud::cloudGain);

    for (int k = 0; k < whole; k += Lanes::size)
        (cloudGain * Lanes::load (job.wet + k)).store (job.wet + k);
}

int readWet (const WetReadJob& job) noexcept
{
    const auto whole = job.count - job.count % Lanes::size;
    readTaps (job, whole);

    if (job.granularOn)
        addGrains (job, whole);

    return whole;
}
