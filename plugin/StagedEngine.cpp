#include "PluginProcessor.h"

#include "Lanes.h"

#include <cstring>

// The staged engine renders exactly what the reference renders, choosing
// only which values are computed together. Within a run of samples shorter
// than every read delay, no read sees a sample written during the run, so
// the reads of the taps and of the grains, and the grains' sums, are done
// for the whole run first, four samples at a time, and only the feedback
// loop (ladder, high-pass, limiter, writes) stays serial, with the two
// channels' loops side by side. Reverse, freeze and short delays keep the
// reference.

namespace
{
// Longest run between serial passes: long enough to amortise the set-up,
// short enough that the run's reads and sums stay in the first-level cache.
constexpr int maxRunLength = 256;

// A run this short gains nothing over the reference.
constexpr int minRunLength = 16;

// Write positions of four consecutive samples, wrapped at the ring's end
// as advance() wraps them.
IntLanes writePositions (int32_t first, int32_t length) noexcept
{
    const auto w = IntLanes::ramp (first);
    const auto len = IntLanes::fill (length);
    return Mask::less (w, len).select (w, w - len);
}

// Four plain reads (a live or thawing line, delays within [0, length]), as
// pop computes each. Four consecutive indices away from the ring's end
// make two unaligned loads; anything else reads lane by lane.
inline __attribute__ ((always_inline)) Lanes readFour (const CircularBuffer& line, IntLanes writeIndices, Lanes delays) noexcept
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

    alignas (16) float positions[Lanes::size], out[Lanes::size];
    pos.store (positions);

    for (int k = 0; k < Lanes::size; ++k)
        out[k] = line.plainRead (positions[k]);

    return Lanes::load (out);
}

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

    if (s.granularOn)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            savedGrains[ch] = grains[ch];
            grains[ch].schedule (sampleDelays, n, s.grains, random, staged->grainGains[ch], staged->grainDelays[ch], n);
        }
    }

    int runLength = 0;

    if (! stagedRunLength (numChannels, sampleDelays, s, runLength))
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

// The run length the block's delays allow: every read lies further back
// than the run is long (with two samples to spare for the interpolation's
// second sample and the rounding of the read position), and within the ring
// as it is, so that pop would not have had to wrap the delay.
bool QuelmarAudioProcessor::stagedRunLength (int numChannels, const float* sampleDelays, const BlockSettings& s,
                                             int& runLength) const noexcept
{
    const auto n = s.numSamples;
    const auto longest = (float) s.grains.ringLength;
    const auto shortest = (float) (minRunLength + 2);
    auto nearest = longest;

    auto check = [&] (float delay)
    {
        if (! (delay >= shortest && delay <= longest))
            return false;

        nearest = juce::jmin (nearest, delay);
        return true;
    };

    for (int i = 0; i < n; ++i)
        if (! check (sampleDelays[i]) || ! check (s.dualRatio * sampleDelays[i]))
            return false;

    if (s.granularOn)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* delays = staged->grainDelays[ch];
            const auto low = Lanes::fill (shortest), high = Lanes::fill (longest), ratio = Lanes::fill (s.dualRatio);
            auto least = high;
            int i = 0;

            for (; i + Lanes::size <= numGrains * n; i += Lanes::size)
            {
                const auto d = Lanes::load (delays + i);
                const auto dual = ratio * d;

                if (! Mask::within (d, low, high).all() || ! Mask::within (dual, low, high).all())
                    return false;

                least = Lanes::minWith (least, dual);
                least = Lanes::minWith (least, d);
            }

            for (int k = 0; k < Lanes::size; ++k)
                nearest = juce::jmin (nearest, least[k]);

            for (; i < numGrains * n; ++i)
                if (! check (delays[i]) || ! check (s.dualRatio * delays[i]))
                    return false;
        }
    }

    runLength = juce::jmin (maxRunLength, (int) nearest - 2);
    return runLength >= minRunLength;
}

// The wet signal of `count` samples from `start`, as the reference computes
// it ahead of the ladder: both taps and, with the grains on, their ordered
// sum, four samples side by side.
void QuelmarAudioProcessor::readRun (int ch, int start, int count, const float* sampleDelays,
                                     const BlockSettings& s) noexcept
{
    const auto& mainLine = delayLines[ch];
    const auto& dualLine = dualDelayLines[ch];
    const auto gains = tapGains (ch, s);
    const auto* grainGains = staged->grainGains[ch];
    const auto* grainDelays = staged->grainDelays[ch];
    const auto stride = s.numSamples;
    auto* wet = staged->wet[ch];
    auto wMain = mainLine.writeIndex, wDual = dualLine.writeIndex;
    const auto length = mainLine.length;

    const auto mainGain = Lanes::fill (gains.main), dualGain = Lanes::fill (gains.dual);
    const auto ratio = Lanes::fill (s.dualRatio), tapScale = Lanes::fill (s.granularTapScale);
    const auto dualWeight = Lanes::fill (s.grains.dual), cloudScale = Lanes::fill (0.1875f);

    int k = 0;

    for (; k + Lanes::size <= count; k += Lanes::size)
    {
        const auto i = start + k;
        const auto wM = writePositions (wMain, length);
        const auto wD = writePositions (wDual, dualLine.length);
        const auto d = Lanes::load (sampleDelays + i);
        auto w = mainGain * readFour (mainLine, wM, d) + dualGain * readFour (dualLine, wD, ratio * d);

        if (s.granularOn)
        {
            auto sum = w * tapScale;

            for (int g = 0; g < numGrains; ++g)
            {
                const auto delay = Lanes::load (grainDelays + g * stride + i);
                const auto gain = Lanes::load (grainGains + g * stride + i);
                const auto a = readFour (mainLine, wM, delay);
                const auto b = readFour (dualLine, wD, delay * ratio);
                sum = sum + a * gain;
                sum = sum + dualWeight * gain * b;
            }

            w = cloudScale * sum;
        }

        w.store (wet + i);
        wMain = wrapped (wMain + Lanes::size, length);
        wDual = wrapped (wDual + Lanes::size, dualLine.length);
    }

    for (; k < count; ++k)
    {
        const auto i = start + k;
        const auto d = sampleDelays[i];
        auto w = gains.main * readOne (mainLine, wMain, d) + gains.dual * readOne (dualLine, wDual, s.dualRatio * d);

        if (s.granularOn)
        {
            auto sum = w * s.granularTapScale;

            for (int g = 0; g < numGrains; ++g)
            {
                const auto delay = grainDelays[g * stride + i];
                const auto gain = grainGains[g * stride + i];
                const auto a = readOne (mainLine, wMain, delay);
                const auto b = readOne (dualLine, wDual, delay * s.dualRatio);
                sum = sum + a * gain;
                sum = sum + s.grains.dual * gain * b;
            }

            w = 0.1875f * sum;
        }

        wet[i] = w;
        wMain = wrapped (wMain + 1, length);
        wDual = wrapped (wDual + 1, dualLine.length);
    }
}


// The serial part of a run: each channel's ladder, and the feedback written
// to both lines through the high-pass and the limiter, the two channels
// side by side so that their chains overlap. Lines that are live (the rule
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
        for (int i = start; i < start + count; ++i)
        {
            float y[(size_t) numChannels];

            for (int ch = 0; ch < numChannels; ++ch)
            {
                ladderFilters[ch].updateSmoothers();
                y[ch] = ladderFilters[ch].processSample (staged->wet[ch][i], 0);
                staged->y[ch][i] = y[ch];
            }

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto x = staged->x[ch][i];
                const auto fb = y[ch] * s.feedback;
                auto& highPass = highPassFilters[ch];
                const auto fbMain = s.granularOn ? highPass.processSample (fb) : fb;
                writeLine (ch, 0, x + feedbackCompressor.processSample (ch, fbMain));
                const auto fbDual = s.granularOn ? highPass.processSample (fb) : fb;
                writeLine (ch, 1, x + feedbackCompressor.processSample (ch, fbDual));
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

    for (int i = start; i < start + count; ++i)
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
