#include "PluginProcessor.h"

#include "ChannelPair.h"
#include "Lanes.h"
#include "WetReads.h"

#include <cmath>

// The staged engine renders exactly what the reference renders, choosing
// only which values are computed together. Within a run of samples shorter
// than every read delay, no read sees a sample written during the run, so
// the reads of the taps and of the grains, and the grains' sums, are done
// for the whole run first, several samples side by side, and only the
// feedback loop (ladder, high-pass, limiter, writes) stays serial, with the
// two channels' loops side by side. Reverse, freeze and short delays keep
// the reference.

using namespace lanes::sse2;

namespace
{
// Longest run between serial passes: long enough to amortise the set-up,
// short enough that the run's sums stay in the first-level cache while the
// grains add to them one after another.
constexpr int maxRunLength = 1024;

// A run this short gains nothing over the reference.
constexpr int minRunLength = 16;

float readOne (const CircularBuffer& line, int32_t writeIndex, float delay) noexcept
{
    return line.plainRead ((float) writeIndex - delay);
}

int32_t wrapped (int32_t index, int32_t length) noexcept { return index >= length ? index - length : index; }

// A sample that is not finite counts as silence, as in the reference.
void finiteInputs (const float* input, float* x, int count) noexcept
{
    int k = 0;

    for (; k + Lanes::size <= count; k += Lanes::size)
    {
        const auto v = Lanes::load (input + k);
        Mask::finite (v).select (v, Lanes::fill (0.0f)).store (x + k);
    }

    for (; k < count; ++k)
        x[k] = std::isfinite (input[k]) ? input[k] : 0.0f;
}

// What push and advance do to a live line whose write position lies in the
// ring, with the write positions kept in registers for the run.
template <int numChannels>
struct DirectWrites
{
    CircularBuffer* lines[(size_t) numChannels][2];
    int32_t position[(size_t) numChannels][2];
    int32_t length;

    DirectWrites (CircularBuffer* mainLines, CircularBuffer* dualLines) noexcept
        : length (mainLines[0].length)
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

bool QuelmarAudioProcessor::processStaged (juce::AudioBuffer<float>& buffer, int numChannels,
                                           const float* sampleDelays, const BlockSettings& s, Peaks& peaks)
{
    const auto n = s.numSamples;

    if (engine == Engine::reference || n <= 0 || s.reverseOn || s.freeze)
        return false;

    for (int ch = 0; ch < numChannels; ++ch)
        for (const auto* line : { &delayLines[ch], &dualDelayLines[ch] })
            if (line->freezeState == CircularBuffer::frozen || line->writeIndex < 0 || line->writeIndex >= line->length)
                return false;

    int runLength = 0;

    if (! scheduleGrains (numChannels, sampleDelays, s, runLength))
        return false;

    // The ramp steps once per output sample, channel 1 continuing where
    // channel 0's block ended. (Stepped on a copy, which stays in registers.)
    if (s.onOff)
    {
        auto ramp = duckGain;

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                staged->duck[ch][i] = ramp.getNextValue();

        duckGain = ramp;
    }

    float* samples[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    for (int start = 0; start < n; start += runLength)
    {
        const auto count = juce::jmin (runLength, n - start);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            readRun (ch, start, count, sampleDelays, s);
            finiteInputs (samples[ch] + start, staged->x[ch] + start, count);
        }

        if (numChannels == 2)
            feedbackRun<2> (start, count, s);
        else
            feedbackRun<1> (start, count, s);

        for (int ch = 0; ch < numChannels; ++ch)
            outputRun (ch, start, count, samples[ch], s, peaks);
    }

    return true;
}

// The grains' schedules draw channel 0's whole block, then channel 1's, as
// the reference does. Should the delays they produce rule the staged engine
// out, the grains go back to where they were. Gives the run length.
bool QuelmarAudioProcessor::scheduleGrains (int numChannels, const float* sampleDelays, const BlockSettings& s,
                                            int& runLength)
{
    GrainCloud::DelayRange grainDelays { INFINITY, -INFINITY, true };

    if (! s.granularOn)
    {
        runLength = stagedRunLength (sampleDelays, s, grainDelays);
        return runLength > 0;
    }

    GrainCloud savedGrains[2];
    const auto savedRandom = random;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        savedGrains[ch] = grains[ch];
        const auto range = grains[ch].schedule (sampleDelays, s.numSamples, s.grains, random, staged->grainGains[ch],
                                                staged->grainDelays[ch], s.numSamples, eightLanes());
        grainDelays.shortest = juce::jmin (grainDelays.shortest, range.shortest);
        grainDelays.longest = juce::jmax (grainDelays.longest, range.longest);
        grainDelays.allNumbers = grainDelays.allNumbers && range.allNumbers;
    }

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
int QuelmarAudioProcessor::stagedRunLength (const float* sampleDelays, const BlockSettings& s,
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
// sum; whole groups of samples side by side in lanes, the rest one by one.
void QuelmarAudioProcessor::readRun (int ch, int start, int count, const float* sampleDelays,
                                     const BlockSettings& s) noexcept
{
    const auto& mainLine = delayLines[ch];
    const auto& dualLine = dualDelayLines[ch];
    const auto gains = tapGains (ch, s);

    WetReadJob job {};
    job.mainLine = &mainLine;
    job.dualLine = &dualLine;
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

    const auto done = eightLanes() ? WetReads::lanes8 (job) : WetReads::lanes4 (job);

    auto wMain = wrapped (mainLine.writeIndex + done % mainLine.length, mainLine.length);
    auto wDual = wrapped (dualLine.writeIndex + done % dualLine.length, dualLine.length);

    for (int k = done; k < count; ++k)
    {
        const auto d = job.sampleDelays[k];
        auto w = gains.main * readOne (mainLine, wMain, d) + gains.dual * readOne (dualLine, wDual, s.dualRatio * d);

        if (s.granularOn)
        {
            auto sum = w * s.granularTapScale;

            for (int g = 0; g < numGrains; ++g)
            {
                const auto delay = job.grainDelays[g * job.stride + k];
                const auto gain = job.grainGains[g * job.stride + k];
                const auto a = readOne (mainLine, wMain, delay);
                const auto b = readOne (dualLine, wDual, delay * s.dualRatio);
                sum = sum + a * gain;
                sum = sum + s.grains.dual * gain * b;
            }

            w = GrainCloud::cloudGain * sum;
        }

        job.wet[k] = w;
        wMain = wrapped (wMain + 1, mainLine.length);
        wDual = wrapped (wDual + 1, dualLine.length);
    }
}

// The serial part of a run: each channel's ladder, and the feedback written
// to both lines through the high-pass and the limiter. Lines that are live
// (the rule in a staged block; only a thaw's 128 writes differ) are written
// directly.
template <int numChannels>
void QuelmarAudioProcessor::feedbackRun (int start, int count, const BlockSettings& s) noexcept
{
    bool live = true;

    for (int ch = 0; ch < numChannels; ++ch)
        live = live && delayLines[ch].freezeState == CircularBuffer::live
               && dualDelayLines[ch].freezeState == CircularBuffer::live;

    auto runWith = [&] (auto write)
    {
        if constexpr (numChannels == 2)
            feedbackPair (start, count, s, write);
        else
            feedbackMono (start, count, s, write);

        write.finish();
    };

    if (live)
        runWith (DirectWrites<numChannels> (delayLines, dualDelayLines));
    else
        runWith (LineWrites { delayLines, dualDelayLines, s.lastDelay, s.dualRatio * s.lastDelay });
}

// One feedback sample of one channel through its high-pass (with the grains
// on), once for each line.
[[gnu::always_inline]] inline void QuelmarAudioProcessor::feedbackSignals (int ch, float fb, const BlockSettings& s, float& toMain,
                                                                           float& toDual) noexcept
{
    auto& highPass = highPassFilters[ch];
    toMain = s.granularOn ? highPass.processSample (fb) : fb;
    toDual = s.granularOn ? highPass.processSample (fb) : fb;
}

// Both channels, their ladders and limiter envelopes side by side in lanes.
template <typename Writes>
void QuelmarAudioProcessor::feedbackPair (int start, int count, const BlockSettings& s, Writes& write) noexcept
{
    ChannelPair::Ladders ladders (ladderFilters[0], ladderFilters[1]);
    ChannelPair::Limiters limiters (feedbackCompressor);

    for (int i = start; i < start + count; ++i)
    {
        const auto y = ladders.process (ChannelPair::pair (staged->wet[0][i], staged->wet[1][i]));
        const float ys[2] = { ChannelPair::left (y), ChannelPair::right (y) };
        float fbMain[2], fbDual[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            staged->y[ch][i] = ys[ch];
            feedbackSignals (ch, ys[ch] * s.feedback, s, fbMain[ch], fbDual[ch]);
        }

        const auto x = ChannelPair::pair (staged->x[0][i], staged->x[1][i]);
        const auto toMain = x + limiters.process (ChannelPair::pair (fbMain[0], fbMain[1]));
        const auto toDual = x + limiters.process (ChannelPair::pair (fbDual[0], fbDual[1]));
        write (0, 0, ChannelPair::left (toMain));
        write (0, 1, ChannelPair::left (toDual));
        write (1, 0, ChannelPair::right (toMain));
        write (1, 1, ChannelPair::right (toDual));
    }

    ladders.save();
    limiters.save();
}

template <typename Writes>
void QuelmarAudioProcessor::feedbackMono (int start, int count, const BlockSettings& s, Writes& write) noexcept
{
    auto& ladder = ladderFilters[0];

    for (int i = start; i < start + count; ++i)
    {
        ladder.updateSmoothers();
        const auto y = ladder.processSample (staged->wet[0][i], 0);
        staged->y[0][i] = y;

        float fbMain, fbDual;
        feedbackSignals (0, y * s.feedback, s, fbMain, fbDual);
        const auto x = staged->x[0][i];
        write (0, 0, x + feedbackCompressor.processSample (0, fbMain));
        write (0, 1, x + feedbackCompressor.processSample (0, fbDual));
    }
}

// The output of a run, as the reference mixes it, and the peaks the editor
// and the ducking read.
void QuelmarAudioProcessor::outputRun (int ch, int start, int count, float* samples, const BlockSettings& s,
                                       Peaks& peaks) noexcept
{
    const auto* x = staged->x[ch];
    const auto* y = staged->y[ch];
    const auto* duck = staged->duck[ch];
    auto inMax = Lanes::fill (peaks.input), outMax = Lanes::fill (peaks.output);
    const auto dry = Lanes::fill (s.dryGain), wetGain = Lanes::fill (s.wetGain);
    int i = start;

    for (; i + Lanes::size <= start + count; i += Lanes::size)
    {
        const auto xi = Lanes::load (x + i);
        inMax = Lanes::largerOf (abs (xi), inMax);

        auto out = Lanes::load (samples + i);

        if (s.onOff)
        {
            out = xi * dry + Lanes::load (y + i) * (wetGain * Lanes::load (duck + i));
            out.store (samples + i);
        }

        outMax = Lanes::largerOf (abs (out), outMax);
    }

    for (int k = 0; k < Lanes::size; ++k)
    {
        peaks.input = juce::jmax (peaks.input, inMax[k]);
        peaks.output = juce::jmax (peaks.output, outMax[k]);
    }

    for (; i < start + count; ++i)
    {
        peaks.input = juce::jmax (peaks.input, std::abs (x[i]));

        auto out = samples[i];

        if (s.onOff)
        {
            out = x[i] * s.dryGain + y[i] * (s.wetGain * duck[i]);
            samples[i] = out;
        }

        peaks.output = juce::jmax (peaks.output, std::abs (out));
    }
}
