#include "engine/ChannelPair.h"
#include "engine/DelayEngine.h"
#include "dsp/ReverseTaps.h"
#include "simd/Lanes.h"

// The staged path for blocks whose reads cannot be taken as a plain ramp
// behind the write position: a freeze (engaging, frozen, or asked for again
// while a line thaws), a thaw beginning, reverse playback, or a write
// position left outside the ring by a freeze. Every read of such a block is
// planned first, sample by sample and cheaply: where each line's write
// position will be, the reversed taps' offsets and fades, and where a
// frozen line measures its loop anew. Then the reads run in lanes as in the
// forward path.
//
// Only the first read of a block can change a line's freeze state (engage
// or begin a thaw), so the block's first sample makes those reads for real
// first; what they return is read again with the rest. While a freeze is
// on nothing is written, so every read of the block is known before it
// starts: the reads go in segments that end where a tap would measure the
// loop anew, and the ladder runs over the whole block afterwards. Without a
// freeze, the lines are written as the reads go, and runs end before any
// read could see a sample written during the run (a reversed tap starting
// its next segment, right behind the write position).

namespace
{
simd::LoopView loopViewOf (const CircularBuffer& line, bool* seamRead) noexcept
{
    return { line.samples, line.crossfade, line.length, line.freezeStart, line.loopLength,
             line.freezeState == CircularBuffer::frozen, seamRead };
}
} // namespace

bool DelayEngine::processPlanned (float* const* channels, int numChannels, const float* sampleDelays,
                                  const BlockSettings& s, const bool (&freshReverse)[2], Peaks& peaks)
{
    const auto n = s.numSamples;
    const auto freeze = s.freeze;
    int runLength = n;

    if (! scheduleGrains (numChannels, sampleDelays, s, ! freeze, runLength))
        return false;

    // Both channels start from the same offsets unless one of them has been
    // playing forwards until now; the last channel's offsets are kept.
    float offsets[2] = { reverseOffsets[0], reverseOffsets[1] };
    auto latestReversePosition = reversePosition;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (s.reverseOn)
        {
            if (freshReverse[ch])
                reverseOffsets[0] = reverseOffsets[1] = 0.0f;

            offsets[0] = reverseOffsets[0];
            offsets[1] = reverseOffsets[1];
        }

        planTaps (ch, sampleDelays, s, offsets, latestReversePosition);
        firstReads (ch, sampleDelays, s);
        planWrites (ch, s);
    }

    if (s.reverseOn)
    {
        reverseOffsets[0] = offsets[0];
        reverseOffsets[1] = offsets[1];
        reversePosition = latestReversePosition;
    }

    rampDucking (numChannels, s);

    if (freeze)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            readFrozenBlock (ch, sampleDelays, s);
            simd::finiteInputs (*kernels, channels[ch], staged->x[ch], n);
        }

#if OVALMERE_FOUR_LANES
        if (kernels->lanes > 1)
            ladderRun<lanes::four::Lanes> (numChannels, n);
        else
#endif
            ladderRun<lanes::one::Lanes> (numChannels, n);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            finishFrozenBlock (ch, s);
            outputRun (ch, 0, n, channels[ch], s, peaks);
        }

        return true;
    }

    for (int start = 0; start < n;)
    {
        const auto count = plannedRunLength (numChannels, start, juce::jmin (runLength, n - start), s);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            bool seamRead[2];
            readPlanned (ch, start, count, s, seamRead);
        }

        feedbackAndOutput (channels, numChannels, start, count, s, peaks);
        start += count;
    }

    return true;
}

// Each sample's tap delays and weights: forwards, the delay and its dual
// share at the channel's weights; reversed, the offsets as they move and
// restart, and the fades (exactly ReverseTaps::read's arithmetic).
void DelayEngine::planTaps (int ch, const float* sampleDelays, const BlockSettings& s, float (&offsets)[2],
                            float& position) noexcept
{
    const auto gains = tapGains (ch, s);
    auto* mainDelays = staged->mainDelays[ch];
    auto* dualDelays = staged->dualDelays[ch];
    auto* mainGains = staged->mainGains[ch];
    auto* dualGains = staged->dualGains[ch];

    if (! s.reverseOn)
    {
        for (int i = 0; i < s.numSamples; ++i)
        {
            mainDelays[i] = sampleDelays[i];
            dualDelays[i] = s.dualRatio * sampleDelays[i];
            mainGains[i] = gains.main;
            dualGains[i] = gains.dual;
        }

        return;
    }

    // The offsets are a recurrence (each restarts its segment), the fades
    // and weights are not: they follow sample by sample, where the compiler
    // can put them side by side.
    auto oM = offsets[0], oD = offsets[1];

    for (int i = 0; i < s.numSamples; ++i)
    {
        const auto d = sampleDelays[i];

        oM = oM + 2.0f;
        if (2.0f * d < oM)
            oM = 1.0f;

        oD = oD + 2.0f;
        if (s.dualReverseSpan * d < oD)
            oD = 1.0f;

        mainDelays[i] = oM;
        dualDelays[i] = oD;
    }

    constexpr auto fade = ReverseTaps::fadeOffset;

    for (int i = 0; i < s.numSamples; ++i)
    {
        const auto d = sampleDelays[i];
        const auto m = mainDelays[i], u = dualDelays[i];
        const auto spanM = 2.0f * d;
        const auto spanD = s.dualReverseSpan * d;
        const auto envM = m < fade ? m / fade : (m > spanM - fade ? (spanM - m) / fade : 1.0f);
        const auto envD = u < fade ? u / fade : (u > spanD - fade ? (spanD - u) / fade : envM);
        mainGains[i] = gains.main * envM;
        dualGains[i] = envD * gains.dual;
    }

    if (s.numSamples > 0)
        position = oM / (2.0f * sampleDelays[s.numSamples - 1]);

    offsets[0] = oM;
    offsets[1] = oD;
}

// The block's first tap reads, which may engage a freeze, begin a thaw or
// measure a loop, made for real in the reference's order: reversed, the
// forward reads at the true delay, then the reversed reads. What they
// return is read again with the rest.
void DelayEngine::firstReads (int ch, const float* sampleDelays, const BlockSettings& s) noexcept
{
    constexpr int i = 0;
    auto& mainLine = delayLines[ch];
    auto& dualLine = dualDelayLines[ch];
    const auto d = sampleDelays[i];

    if (! s.reverseOn)
    {
        (void) mainLine.pop (d, s.freeze, false);
        (void) dualLine.pop (s.dualRatio * d, s.freeze, false);
        return;
    }

    if (d != (float) mainLine.loopLength || (s.freeze && mainLine.freezeState != CircularBuffer::frozen))
    {
        mainLine.forward = dualLine.forward = true;
        (void) mainLine.pop (d, s.freeze, false);
        (void) dualLine.pop (s.dualRatio * d, s.freeze, false);
        mainLine.forward = dualLine.forward = false;
    }

    (void) mainLine.pop (staged->mainDelays[ch][i], s.freeze, false);
    (void) dualLine.pop (staged->dualDelays[ch][i], s.freeze, false);
}

// Where each line's write position stands at each sample: frozen, it
// cycles over the loop's span; otherwise each write lands where push puts it
// and advance moves on from there.
void DelayEngine::planWrites (int ch, const BlockSettings& s) noexcept
{
    const CircularBuffer* lines[2] = { &delayLines[ch], &dualDelayLines[ch] };
    int32_t* writes[2] = { staged->mainWrites[ch], staged->dualWrites[ch] };
    const float spans[2] = { s.lastDelay, s.dualRatio * s.lastDelay };

    for (int which = 0; which < 2; ++which)
    {
        const auto& line = *lines[which];
        auto* w = writes[which];
        auto position = line.writeIndex;

        for (int i = 0; i < s.numSamples; ++i)
        {
            w[i] = position;

            if (! s.freeze && (position < 0 || position >= line.length))
                position = 0;

            position = line.advancedFrom (position, spans[which]);
        }

        w[s.numSamples] = position;
    }
}

// A frozen block's reads, in segments that end where a tap read measures a
// loop anew. While the delay glides that is every sample, and the seam
// table each measure would build is needed only if a read meets the seam
// before the next: the table is built then (and the segment read again),
// or at the block's end.
void DelayEngine::readFrozenBlock (int ch, const float* sampleDelays, const BlockSettings& s) noexcept
{
    auto& mainLine = delayLines[ch];
    auto& dualLine = dualDelayLines[ch];
    int start = 0;

    auto readSegment = [&] (int end)
    {
        bool seamRead[2] = {};
        readPlanned (ch, start, end - start, s, seamRead);

        if ((seamRead[0] && mainLine.seamIsStale()) || (seamRead[1] && dualLine.seamIsStale()))
        {
            mainLine.rebuildSeam();
            dualLine.rebuildSeam();
            readPlanned (ch, start, end - start, s, seamRead);
        }
    };

    for (int i = 1; i < s.numSamples; ++i)
    {
        const auto d = sampleDelays[i];
        const auto measures = ! s.reverseOn
                              || d != (float) mainLine.loopLength
                              || mainLine.freezeState != CircularBuffer::frozen;

        if (measures && (mainLine.measuresAnew (d) || dualLine.measuresAnew (s.dualRatio * d)))
        {
            readSegment (i);
            mainLine.measureLoop (d);
            dualLine.measureLoop (s.dualRatio * d);
            start = i;
        }
    }

    readSegment (s.numSamples);
    mainLine.rebuildSeam();
    dualLine.rebuildSeam();
}

void DelayEngine::readPlanned (int ch, int start, int count, const BlockSettings& s, bool (&seamRead)[2]) noexcept
{
    simd::LoopReadJob job {};
    job.mainLine = loopViewOf (delayLines[ch], &seamRead[0]);
    job.dualLine = loopViewOf (dualDelayLines[ch], &seamRead[1]);
    job.mainWrites = staged->mainWrites[ch] + start;
    job.dualWrites = staged->dualWrites[ch] + start;
    job.mainDelays = staged->mainDelays[ch] + start;
    job.dualDelays = staged->dualDelays[ch] + start;
    job.mainGains = staged->mainGains[ch] + start;
    job.dualGains = staged->dualGains[ch] + start;
    job.grainGains = staged->grainGains[ch] + start;
    job.grainDelays = staged->grainDelays[ch] + start;
    job.stride = s.numSamples;
    job.count = count;
    job.dualRatio = s.dualRatio;
    job.tapScale = s.granularTapScale;
    job.dualWeight = s.grains.dual;
    job.granularOn = s.granularOn;
    job.wet = staged->wet[ch] + start;

    simd::readLoop (*kernels, job);
}

// How far a run from `start` may go (at most `longest`) before a reversed
// tap could read a sample written during it: the reads lie further behind
// the write position than the run has written, with one sample to spare for
// the interpolation. A forward block's reads were bounded with the grains'.
int DelayEngine::plannedRunLength (int numChannels, int start, int longest, const BlockSettings& s) const noexcept
{
    if (! s.reverseOn)
        return longest;

    for (int i = start + 1; i < start + longest; ++i)
    {
        const auto written = (float) (i - start);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto main = delayLines[ch].wrappedDelay (staged->mainDelays[ch][i]);
            const auto dual = dualDelayLines[ch].wrappedDelay (staged->dualDelays[ch][i]);

            if (! (main >= written + 2.0f && dual >= written + 2.0f))
                return i - start;
        }
    }

    return longest;
}

// The ladders of a frozen block, which writes nothing: no high-pass, no
// limiter.
template <typename L>
void DelayEngine::ladderRun (int numChannels, int count) noexcept
{
    if constexpr (L::size > 1)
    {
        if (numChannels == 2)
        {
            ChannelPair::Ladders<L> ladders (ladderFilters[0], ladderFilters[1]);

            for (int i = 0; i < count; ++i)
            {
                const auto y = ladders.process (L::pair (staged->wet[0][i], staged->wet[1][i]));
                staged->y[0][i] = y.first();
                staged->y[1][i] = y.second();
            }

            ladders.save();
            return;
        }
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& ladder = ladderFilters[ch];

        for (int i = 0; i < count; ++i)
        {
            ladder.updateSmoothers();
            staged->y[ch][i] = ladder.processSample (staged->wet[ch][i], 0);
        }
    }
}

// The lines move on to where the block leaves them, and a frozen line keeps
// where its last read fell in the loop (the editor shows the first one's):
// that read is made again, for real.
void DelayEngine::finishFrozenBlock (int ch, const BlockSettings& s) noexcept
{
    const auto last = s.numSamples - 1;
    CircularBuffer* lines[2] = { &delayLines[ch], &dualDelayLines[ch] };
    const int32_t* writes[2] = { staged->mainWrites[ch], staged->dualWrites[ch] };

    for (int which = 0; which < 2; ++which)
    {
        auto& line = *lines[which];

        if (line.freezeState == CircularBuffer::frozen)
        {
            const auto grainDelay = staged->grainDelays[ch][(numGrains - 1) * s.numSamples + last];
            const auto delay = s.granularOn ? (which == 0 ? grainDelay : grainDelay * s.dualRatio)
                                            : (which == 0 ? staged->mainDelays[ch][last] : staged->dualDelays[ch][last]);
            line.writeIndex = writes[which][last];
            (void) line.pop (delay, true, s.granularOn);
        }

        line.writeIndex = writes[which][s.numSamples];
    }
}
