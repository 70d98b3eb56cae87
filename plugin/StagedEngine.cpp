#include "PluginProcessor.h"

#include "ChannelPair.h"
#include "Lanes.h"
#include "WetReads.h"

#include <cmath>
#include <cstring>

// The staged engine renders exactly what the reference renders, choosing
// only which values are computed together. Within a run of samples shorter
// than every read delay, no read sees a sample written during the run, so
// the reads of the taps and of the grains, and the grains' sums, are done
// for the whole run first, four samples at a time, and only the feedback
// loop (ladder, high-pass, limiter, writes) stays serial, with the two
// channels' loops side by side. Reverse, freeze and short delays keep the
// reference.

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
} // namespace

bool QuelmarAudioProcessor::processStaged (juce::AudioBuffer<float>& buffer, int numChannels,
                                           const float* sampleDelays, const BlockSettings& s, float& inPeak,
                                           float& outPeak)
{
    const auto n = s.numSamples;

    if (engine == Engine::reference || n <= 0 || s.reverseOn || s.freeze)
        return false;

    for (int ch = 0; ch < numChannels; ++ch)
        prepareChannel (ch, s, s.grains.ringLength);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        for (const auto* line : { &delayLines[ch], &dualDelayLines[ch] })
        {
            if (line->freezeState == CircularBuffer::frozen || line->writeIndex < 0 || line->writeIndex >= line->length)
                return false;
        }
    }

    // The grains' schedules draw channel 0's whole block, then channel 1's,
    // as the reference does. Should the delays they produce rule the staged
    // engine out, the grains go back to where they were.
    GrainCloud savedGrains[2];
    GrainRandom savedRandom = random;
    GrainCloud::DelayRange grainDelays { INFINITY, -INFINITY, true };

    if (s.granularOn)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            savedGrains[ch] = grains[ch];
            const auto range = grains[ch].schedule (sampleDelays, n, s.grains, random, staged->grainGains[ch],
                                                    staged->grainDelays[ch], n, eightLanes());
            grainDelays.shortest = juce::jmin (grainDelays.shortest, range.shortest);
            grainDelays.longest = juce::jmax (grainDelays.longest, range.longest);
            grainDelays.allNumbers = grainDelays.allNumbers && range.allNumbers;
        }
    }

    const auto runLength = stagedRunLength (sampleDelays, s, grainDelays);

    if (runLength == 0)
    {
        if (s.granularOn)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                grains[ch] = savedGrains[ch];

            random = savedRandom;
        }

        return false;
    }

    // The ramp steps once per output sample, channel 1 continuing where
    // channel 0's block ended.
    // (Stepped on a copy, which stays in registers.)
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
            outputRun (ch, start, count, samples[ch], s, inPeak, outPeak);
    }

    return true;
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

            w = 0.1875f * sum;
        }

        job.wet[k] = w;
        wMain = wrapped (wMain + 1, mainLine.length);
        wDual = wrapped (wDual + 1, dualLine.length);
    }
}

// The serial part of a run: each channel's ladder, and the feedback written
// to both lines through the high-pass and the limiter. With two channels
// their recurrences run side by side in lanes. Lines that are live (the rule
// in a staged block; only a thaw's 128 writes differ) are written directly,
// with their write positions kept in registers for the run.
template <int numChannels>
void QuelmarAudioProcessor::feedbackRun (int start, int count, const BlockSettings& s) noexcept
{
    bool live = true;

    for (int ch = 0; ch < numChannels; ++ch)
        live = live && delayLines[ch].freezeState == CircularBuffer::live
               && dualDelayLines[ch].freezeState == CircularBuffer::live;

    auto run = [&] (auto writeLine)
    {
        auto feedback = [&] (int ch, float fb, float& fbMain, float& fbDual)
        {
            auto& highPass = highPassFilters[ch];
            fbMain = s.granularOn ? highPass.processSample (fb) : fb;
            fbDual = s.granularOn ? highPass.processSample (fb) : fb;
        };

        if constexpr (numChannels == 2)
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
                    feedback (ch, ys[ch] * s.feedback, fbMain[ch], fbDual[ch]);
                }

                const auto x = ChannelPair::pair (staged->x[0][i], staged->x[1][i]);
                const auto toMain = _mm_add_ps (x, limiters.process (ChannelPair::pair (fbMain[0], fbMain[1])));
                const auto toDual = _mm_add_ps (x, limiters.process (ChannelPair::pair (fbDual[0], fbDual[1])));
                writeLine (0, 0, ChannelPair::left (toMain));
                writeLine (0, 1, ChannelPair::left (toDual));
                writeLine (1, 0, ChannelPair::right (toMain));
                writeLine (1, 1, ChannelPair::right (toDual));
            }

            ladders.save();
            limiters.save();
        }
        else
        {
            for (int i = start; i < start + count; ++i)
            {
                auto& ladder = ladderFilters[0];
                ladder.updateSmoothers();
                const auto y = ladder.processSample (staged->wet[0][i], 0);
                staged->y[0][i] = y;

                float fbMain, fbDual;
                feedback (0, y * s.feedback, fbMain, fbDual);
                const auto x = staged->x[0][i];
                writeLine (0, 0, x + feedbackCompressor.processSample (0, fbMain));
                writeLine (0, 1, x + feedbackCompressor.processSample (0, fbDual));
            }
        }
    };

    if (live)
    {
        const auto length = delayLines[0].length;
        int32_t position[(size_t) numChannels][2];
        float* line[(size_t) numChannels][2];

        for (int ch = 0; ch < numChannels; ++ch)
        {
            position[ch][0] = delayLines[ch].writeIndex;
            position[ch][1] = dualDelayLines[ch].writeIndex;
            line[ch][0] = delayLines[ch].samples;
            line[ch][1] = dualDelayLines[ch].samples;
        }

        // What push and advance do to a live line whose write position lies
        // in the ring.
        run ([&] (int ch, int which, float value)
        {
            auto& w = position[ch][which];
            line[ch][which][w] = value;
            w = w + 1 >= length ? 0 : w + 1;
        });

        for (int ch = 0; ch < numChannels; ++ch)
        {
            delayLines[ch].writeIndex = position[ch][0];
            dualDelayLines[ch].writeIndex = position[ch][1];
        }
    }
    else
    {
        run ([&] (int ch, int which, float value)
        {
            auto& target = which == 0 ? delayLines[ch] : dualDelayLines[ch];
            target.push (value);
            target.advance (which == 0 ? s.lastDelay : s.dualRatio * s.lastDelay);
        });
    }
}

// The output of a run, as the reference mixes it, and the peaks the editor
// and the ducking read.
void QuelmarAudioProcessor::outputRun (int ch, int start, int count, float* samples, const BlockSettings& s,
                                       float& inPeak, float& outPeak) noexcept
{
    const auto* x = staged->x[ch];
    const auto* y = staged->y[ch];
    const auto* duck = staged->duck[ch];
    auto inMax = Lanes::fill (inPeak), outMax = Lanes::fill (outPeak);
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
        inPeak = juce::jmax (inPeak, inMax[k]);
        outPeak = juce::jmax (outPeak, outMax[k]);
    }

    for (; i < start + count; ++i)
    {
        inPeak = juce::jmax (inPeak, std::abs (x[i]));

        auto out = samples[i];

        if (s.onOff)
        {
            out = x[i] * s.dryGain + y[i] * (s.wetGain * duck[i]);
            samples[i] = out;
        }

        outPeak = juce::jmax (outPeak, std::abs (out));
    }
}
