#include "engine/ChannelPair.h"
#include "engine/DelayEngine.h"
#include "simd/Lanes.h"

#include <cmath>

// The staged path renders exactly what the reference renders, choosing only
// which values are computed together. Within a run of samples shorter than
// every read delay, no read sees a sample written during the run, so the
// reads of the taps and of the grains, and the grains' sums, are done for
// the whole run first, several samples side by side, and only the feedback
// loop (ladder, high-pass, limiter, writes) stays serial, with the two
// channels' loops side by side. Freeze, thaw and reverse blocks are planned
// (PlannedPath.cpp); delays too short to give a useful run keep the
// reference.

namespace
{
// Longest run between serial passes: long enough to amortise the set-up,
// short enough that the run's sums stay in the first-level cache while the
// grains add to them one after another.
constexpr int maxRunLength = 1024;

// A run this short gains nothing over the reference.
constexpr int minRunLength = 16;

simd::LineView viewOf (const CircularBuffer& line) noexcept { return { line.samples, line.length, line.writeIndex }; }

// What push and advance do to a live line whose write position lies in the
// ring, with the write positions kept in registers for the run.
struct DirectWrites
{
    CircularBuffer* lines[2][2];
    int32_t position[2][2];
    int32_t length;
    int numChannels;

    DirectWrites (CircularBuffer* mainLines, CircularBuffer* dualLines, int channels) noexcept
        : length (mainLines[0].length), numChannels (channels)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            lines[ch][0] = &mainLines[ch];
            lines[ch][1] = &dualLines[ch];
            position[ch][0] = mainLines[ch].writeIndex;
            position[ch][1] = dualLines[ch].writeIndex;
        }
    }

    void operator() (int ch, int which, float value) noexcept
    {
        auto& w = position[ch][which];
        lines[ch][which]->samples[w] = value;
        w = w + 1 >= length ? 0 : w + 1;
    }

    void finish() noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
            for (int which = 0; which < 2; ++which)
                lines[ch][which]->writeIndex = position[ch][which];
    }
};

// The lines' own push and advance, for a run in which a line thaws.
struct LineWrites
{
    CircularBuffer* mainLines;
    CircularBuffer* dualLines;
    float mainSpan, dualSpan;

    void operator() (int ch, int which, float value) noexcept
    {
        auto& line = which == 0 ? mainLines[ch] : dualLines[ch];
        line.push (value);
        line.advance (which == 0 ? mainSpan : dualSpan);
    }

    void finish() noexcept {}
};
} // namespace

bool DelayEngine::processStaged (float* const* channels, int numChannels, const float* sampleDelays,
                                 const BlockSettings& s, const bool (&freshReverse)[2], Peaks& peaks)
{
    const auto n = s.numSamples;

    if (kernels == nullptr || n <= 0)
        return false;

    auto planned = s.reverseOn || s.freeze;

    for (int ch = 0; ch < numChannels; ++ch)
        for (const auto* line : { &delayLines[ch], &dualDelayLines[ch] })
            if (line->freezeState == CircularBuffer::frozen || line->writeIndex < 0 || line->writeIndex >= line->length)
                planned = true;

    if (planned)
        return processPlanned (channels, numChannels, sampleDelays, s, freshReverse, peaks);

    int runLength = 0;

    if (! scheduleGrains (numChannels, sampleDelays, s, true, runLength))
        return false;

    rampDucking (numChannels, s);

    for (int start = 0; start < n; start += runLength)
    {
        const auto count = juce::jmin (runLength, n - start);

        for (int ch = 0; ch < numChannels; ++ch)
            readRun (ch, start, count, sampleDelays, s);

        feedbackAndOutput (channels, numChannels, start, count, s, peaks);
    }

    return true;
}

// What follows a run's reads: the input as the lines take it, the serial
// feedback loop at the lanes' width, and the output.
void DelayEngine::feedbackAndOutput (float* const* channels, int numChannels, int start, int count,
                                     const BlockSettings& s, Peaks& peaks) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        simd::finiteInputs (*kernels, channels[ch] + start, staged->x[ch] + start, count);

#if OVALMERE_FOUR_LANES
    if (kernels->lanes > 1)
        feedbackRun<lanes::four::Lanes> (numChannels, start, count, s);
    else
#endif
        feedbackRun<lanes::one::Lanes> (numChannels, start, count, s);

    for (int ch = 0; ch < numChannels; ++ch)
        outputRun (ch, start, count, channels[ch], s, peaks);
}

// The ramp steps once per output sample, channel 1 continuing where
// channel 0's block ended. (Stepped on a copy, which stays in registers.)
void DelayEngine::rampDucking (int numChannels, const BlockSettings& s) noexcept
{
    if (! s.onOff)
        return;

    auto ramp = duckGain;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < s.numSamples; ++i)
            staged->duck[ch][i] = ramp.getNextValue();

    duckGain = ramp;
}

// The grains' schedules draw channel 0's whole block, then channel 1's, as
// the reference does. In a block that writes as it reads (`bounded`), the
// delays decide how long a run may be; should they rule the staged path
// out, the grains go back to where they were. Gives the run length.
bool DelayEngine::scheduleGrains (int numChannels, const float* sampleDelays, const BlockSettings& s, bool bounded,
                                  int& runLength)
{
    GrainCloud::DelayRange grainDelays { INFINITY, -INFINITY, true };

    if (! s.granularOn)
    {
        if (bounded)
            runLength = stagedRunLength (sampleDelays, s, grainDelays);
        return runLength > 0;
    }

    GrainCloud savedGrains[2];
    const auto savedRandom = random;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        savedGrains[ch] = grains[ch];
        const simd::GrainJob job { &grains[ch], &s.grains, &random, staged->grainGains[ch], staged->grainDelays[ch],
                                   s.numSamples, &simd::stepOneGrain };
        const auto range = kernels->scheduleGrains (job, sampleDelays, s.numSamples);
        grainDelays.shortest = juce::jmin (grainDelays.shortest, range.shortest);
        grainDelays.longest = juce::jmax (grainDelays.longest, range.longest);
        grainDelays.allNumbers = grainDelays.allNumbers && range.allNumbers;
    }

    if (! bounded)
        return true;

    runLength = stagedRunLength (sampleDelays, s, grainDelays);

    if (runLength > 0)
        return true;

    for (int ch = 0; ch < numChannels; ++ch)
        grains[ch] = savedGrains[ch];

    random = savedRandom;
    return false;
}

// The run length the block's delays allow, or 0: every read lies further
// back than the run is long (with two samples to spare for the
// interpolation's second sample and the rounding of the read position), and
// within the ring as it is, so that pop would not have had to wrap the delay.
// The dual tap's delays are the main ones scaled by less than one.
int DelayEngine::stagedRunLength (const float* sampleDelays, const BlockSettings& s,
                                  const GrainCloud::DelayRange& grainDelays) const noexcept
{
    const auto longest = (float) s.grains.ringLength;
    const auto shortest = (float) (minRunLength + 2);
    auto nearest = longest;

    auto fits = [&] (float low, float high)
    {
        const auto dualLow = s.dualRatio * low;

        if (! (low >= shortest && high <= longest && dualLow >= shortest))
            return false;

        nearest = juce::jmin (nearest, dualLow);
        return true;
    };

    auto low = INFINITY, high = -INFINITY;

    for (int i = 0; i < s.numSamples; ++i)
    {
        const auto d = sampleDelays[i];

        if (d != d)
            return 0;

        low = juce::jmin (low, d);
        high = juce::jmax (high, d);
    }

    if (! fits (low, high))
        return 0;

    if (s.granularOn && ! (grainDelays.allNumbers && fits (grainDelays.shortest, grainDelays.longest)))
        return 0;

    const auto runLength = juce::jmin (maxRunLength, (int) nearest - 2);
    return runLength >= minRunLength ? runLength : 0;
}

// The wet signal of `count` samples from `start`, as the reference computes
// it ahead of the ladder: both taps and, with the grains on, their ordered
// sum.
void DelayEngine::readRun (int ch, int start, int count, const float* sampleDelays, const BlockSettings& s) noexcept
{
    const auto gains = tapGains (ch, s);

    simd::WetReadJob job {};
    job.mainLine = viewOf (delayLines[ch]);
    job.dualLine = viewOf (dualDelayLines[ch]);
    job.sampleDelays = sampleDelays + start;
    job.grainGains = staged->grainGains[ch] + start;
    job.grainDelays = staged->grainDelays[ch] + start;
    job.stride = s.numSamples;
    job.count = count;
    job.mainGain = gains.main;
    job.dualGain = gains.dual;
    job.dualRatio = s.dualRatio;
    job.tapScale = s.granularTapScale;
    job.dualWeight = s.grains.dual;
    job.granularOn = s.granularOn;
    job.wet = staged->wet[ch] + start;

    simd::readWet (*kernels, job);
}

// The serial part of a run: each channel's ladder, and the feedback written
// to both lines through the high-pass and the limiter. Lines that are live
// (the rule in a staged block; only a thaw's 128 writes differ) are written
// directly. With lanes to spare, both channels run side by side; the
// channels share nothing here, so running them one after the other gives
// the same bits.
template <typename L>
void DelayEngine::feedbackRun (int numChannels, int start, int count, const BlockSettings& s) noexcept
{
    bool live = true;

    for (int ch = 0; ch < numChannels; ++ch)
        for (const auto* line : { &delayLines[ch], &dualDelayLines[ch] })
            live = live && line->freezeState == CircularBuffer::live && line->writeIndex >= 0
                   && line->writeIndex < line->length;

    auto runWith = [&] (auto write)
    {
        auto paired = false;

        if constexpr (L::size > 1)
        {
            if (numChannels == 2)
            {
                feedbackPair<L> (start, count, s, write);
                paired = true;
            }
        }

        if (! paired)
            for (int ch = 0; ch < numChannels; ++ch)
                feedbackChannel (ch, start, count, s, write);

        write.finish();
    };

    if (live)
        runWith (DirectWrites (delayLines, dualDelayLines, numChannels));
    else
        runWith (LineWrites { delayLines, dualDelayLines, s.lastDelay, s.dualRatio * s.lastDelay });
}

// One feedback sample of one channel through its high-pass (with the grains
// on), once for each line.
inline void DelayEngine::feedbackSignals (int ch, float fb, const BlockSettings& s, float& toMain,
                                          float& toDual) noexcept
{
    auto& highPass = highPassFilters[ch];
    toMain = s.granularOn ? highPass.processSample (fb) : fb;
    toDual = s.granularOn ? highPass.processSample (fb) : fb;
}

#if OVALMERE_FOUR_LANES
// Both channels, their ladders and limiter envelopes side by side in lanes.
template <typename L, typename Writes>
void DelayEngine::feedbackPair (int start, int count, const BlockSettings& s, Writes& write) noexcept
{
    ChannelPair::Ladders<L> ladders (ladderFilters[0], ladderFilters[1]);
    ChannelPair::Limiters<L, lanes::four::Mask> limiters (feedbackCompressor);

    for (int i = start; i < start + count; ++i)
    {
        const auto y = ladders.process (L::pair (staged->wet[0][i], staged->wet[1][i]));
        const float ys[2] = { y.first(), y.second() };
        float fbMain[2], fbDual[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            staged->y[ch][i] = ys[ch];
            feedbackSignals (ch, ys[ch] * s.feedback, s, fbMain[ch], fbDual[ch]);
        }

        const auto x = L::pair (staged->x[0][i], staged->x[1][i]);
        const auto toMain = x + limiters.process (L::pair (fbMain[0], fbMain[1]));
        const auto toDual = x + limiters.process (L::pair (fbDual[0], fbDual[1]));
        write (0, 0, toMain.first());
        write (0, 1, toDual.first());
        write (1, 0, toMain.second());
        write (1, 1, toDual.second());
    }

    ladders.save();
    limiters.save();
}
#endif

template <typename Writes>
void DelayEngine::feedbackChannel (int ch, int start, int count, const BlockSettings& s, Writes& write) noexcept
{
    auto& ladder = ladderFilters[ch];

    for (int i = start; i < start + count; ++i)
    {
        ladder.updateSmoothers();
        const auto y = ladder.processSample (staged->wet[ch][i], 0);
        staged->y[ch][i] = y;

        float fbMain, fbDual;
        feedbackSignals (ch, y * s.feedback, s, fbMain, fbDual);
        const auto x = staged->x[ch][i];
        write (ch, 0, x + feedbackCompressor.processSample (ch, fbMain));
        write (ch, 1, x + feedbackCompressor.processSample (ch, fbDual));
    }
}

// The output of a run, as the reference mixes it, and the peaks the editor
// and the ducking read.
void DelayEngine::outputRun (int ch, int start, int count, float* samples, const BlockSettings& s,
                             Peaks& peaks) noexcept
{
    const simd::MixJob job { staged->x[ch] + start, staged->y[ch] + start, staged->duck[ch] + start, samples + start,
                             count, s.dryGain, s.wetGain, s.onOff };
    simd::RunPeaks runPeaks { peaks.input, peaks.output };
    simd::mixOutput (*kernels, job, runPeaks);
    peaks.input = runPeaks.input;
    peaks.output = runPeaks.output;
}
