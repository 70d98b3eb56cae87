#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <iterator>

// The reverb over the engine's output: juce::Reverb, reproduced operation for
// operation as it runs on x86-64, so that a project renders the same bits on
// every machine. The framework adds and subtracts 0.1 to keep its filters out
// of denormal range only when it is built for an Intel processor; elsewhere
// its reverb rounds differently from the first sample on. Here those steps
// are always taken.
//
// The filters' state is kept per channel in arrays over the filters, with
// every delay line in one block of memory, so that the eight combs can share
// vector lanes: simd::LaneReverb runs lane kernels on this same state. This
// class stays the plain version, the one they are tested against; the
// arithmetic and its order are the framework's.
namespace simd
{
class LaneReverb;
}

class OutputReverb
{
public:
    OutputReverb()
    {
        setParameters (Parameters());
        setSampleRate (44100.0);
    }

    struct Parameters
    {
        float roomSize = 0.5f;   // 0 to 1, where 1 is big
        float damping = 0.5f;    // 0 to 1, where 1 is fully damped
        float wetLevel = 0.33f;  // 0 to 1
        float dryLevel = 0.4f;   // 0 to 1
        float width = 1.0f;      // 0 to 1, where 1 is very wide
        float freezeMode = 0.0f; // 0.5 and above hold the tail in an endless loop
    };

    const Parameters& getParameters() const noexcept { return parameters; }

    // Not locked against processing: call it between blocks.
    void setParameters (const Parameters& newParams)
    {
        const float wetScaleFactor = 3.0f;
        const float dryScaleFactor = 2.0f;

        const float wet = newParams.wetLevel * wetScaleFactor;
        dryGain.setTargetValue (newParams.dryLevel * dryScaleFactor);
        wetGain1.setTargetValue (0.5f * wet * (1.0f + newParams.width));
        wetGain2.setTargetValue (0.5f * wet * (1.0f - newParams.width));

        gain = isFrozen (newParams.freezeMode) ? 0.0f : 0.015f;
        parameters = newParams;
        updateDamping();
    }

    // Allocates: call it from the message thread, before processing.
    void setSampleRate (const double sampleRate)
    {
        jassert (sampleRate > 0);

        static constexpr int combTunings[numCombs] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44100 Hz
        static constexpr int allPassTunings[numAllPasses] = { 556, 441, 341, 225 };
        constexpr int stereoSpread = 23;
        const int intSampleRate = (int) sampleRate;

        for (int i = 0; i < numCombs; ++i)
        {
            setLength (combs[0].size[i], combs[0].index[i], lineLength (intSampleRate, combTunings[i]));
            setLength (combs[1].size[i], combs[1].index[i], lineLength (intSampleRate, combTunings[i] + stereoSpread));
        }

        for (int i = 0; i < numAllPasses; ++i)
        {
            setLength (allPasses[0].size[i], allPasses[0].index[i], lineLength (intSampleRate, allPassTunings[i]));
            setLength (allPasses[1].size[i], allPasses[1].index[i], lineLength (intSampleRate, allPassTunings[i] + stereoSpread));
        }

        layOutLines();
        reset();

        const double smoothTime = 0.01;
        damping.reset (sampleRate, smoothTime);
        feedback.reset (sampleRate, smoothTime);
        dryGain.reset (sampleRate, smoothTime);
        wetGain1.reset (sampleRate, smoothTime);
        wetGain2.reset (sampleRate, smoothTime);
    }

    // Silences the tail; the gains keep where they are, as the framework's do.
    void reset() noexcept
    {
        lines.clear (totalLength);

        for (auto& bank : combs)
            std::fill (std::begin (bank.last), std::end (bank.last), 0.0f);
    }

    void processStereo (float* const left, float* const right, const int numSamples) noexcept
    {
        jassert (left != nullptr && right != nullptr);

        for (int i = 0; i < numSamples; ++i)
        {
            const float input = (left[i] + right[i]) * gain;
            float outL = 0, outR = 0;

            const float damp = damping.getNextValue();
            const float feedbck = feedback.getNextValue();

            // Summed from the first comb to the last, as the framework sums
            // them: a vector version must add its lanes in this order too.
            for (int j = 0; j < numCombs; ++j)
            {
                outL += processComb (combs[0], j, input, damp, feedbck);
                outR += processComb (combs[1], j, input, damp, feedbck);
            }

            for (int j = 0; j < numAllPasses; ++j)
            {
                outL = processAllPass (allPasses[0], j, outL);
                outR = processAllPass (allPasses[1], j, outR);
            }

            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            const float wet2 = wetGain2.getNextValue();

            left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
            right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
        }
    }

    // The left channel's filters alone; the second wet gain does not move, so
    // a later stereo block starts its ramp from where it stood.
    void processMono (float* const samples, const int numSamples) noexcept
    {
        jassert (samples != nullptr);

        for (int i = 0; i < numSamples; ++i)
        {
            const float input = samples[i] * gain;
            float output = 0;

            const float damp = damping.getNextValue();
            const float feedbck = feedback.getNextValue();

            for (int j = 0; j < numCombs; ++j)
                output += processComb (combs[0], j, input, damp, feedbck);

            for (int j = 0; j < numAllPasses; ++j)
                output = processAllPass (allPasses[0], j, output);

            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();

            samples[i] = output * wet1 + samples[i] * dry;
        }
    }

    enum
    {
        numCombs = 8,
        numAllPasses = 4,
        numChannels = 2
    };

    // One channel's combs, a slot per comb. Public as types only, for the
    // lane kernels' jobs: the state itself stays private.
    struct CombBank
    {
        float last[numCombs] {};
        int size[numCombs] {};
        int index[numCombs] {};
        int offset[numCombs] {}; // where the comb's line starts in `lines`
    };

    struct AllPassBank
    {
        int size[numAllPasses] {};
        int index[numAllPasses] {};
        int offset[numAllPasses] {};
    };

    // Room after every line that this class never touches: the lane kernels
    // take a stretch of samples straight through a line's end and may reach
    // this far past it, copying what wrapped back to the line's start.
    static constexpr int lineOverhang = 128;

private:
    friend class simd::LaneReverb;

    static bool isFrozen (const float freezeMode) noexcept { return freezeMode >= 0.5f; }

    // The framework's length, truncated in whole-number arithmetic from the
    // whole-number rate. Below 196 Hz its shortest line comes out empty and it
    // would read past that line and take a remainder by zero; a line of one
    // sample is used there instead. In 64 bits, so that rates above 1.3 MHz do
    // not overflow; wherever the framework's int product is defined the result
    // is the same.
    static int lineLength (const int intSampleRate, const int tuning) noexcept
    {
        const auto length = ((juce::int64) intSampleRate * tuning) / 44100;
        return (int) juce::jmax ((juce::int64) 1, length);
    }

    // A line that keeps its length keeps its position, as the framework's do;
    // the position of a silent line cannot be heard, but the state stays the
    // framework's state.
    static void setLength (int& size, int& index, const int newSize) noexcept
    {
        if (newSize != size)
        {
            index = 0;
            size = newSize;
        }
    }

    void layOutLines()
    {
        size_t total = 0;

        for (auto& bank : combs)
        {
            for (int i = 0; i < numCombs; ++i)
            {
                bank.offset[i] = (int) total;
                total += (size_t) bank.size[i] + lineOverhang;
            }
        }

        for (auto& bank : allPasses)
        {
            for (int i = 0; i < numAllPasses; ++i)
            {
                bank.offset[i] = (int) total;
                total += (size_t) bank.size[i] + lineOverhang;
            }
        }

        if (total != totalLength)
        {
            lines.malloc (total);
            totalLength = total;
        }
    }

    void updateDamping() noexcept
    {
        const float roomScaleFactor = 0.28f;
        const float roomOffset = 0.7f;
        const float dampScaleFactor = 0.4f;

        if (isFrozen (parameters.freezeMode))
            setDamping (0.0f, 1.0f);
        else
            setDamping (parameters.damping * dampScaleFactor,
                        parameters.roomSize * roomScaleFactor + roomOffset);
    }

    void setDamping (const float dampingToUse, const float roomSizeToUse) noexcept
    {
        damping.setTargetValue (dampingToUse);
        feedback.setTargetValue (roomSizeToUse);
    }

    // The framework's x86 rounding step. Any value between about -0.037 and
    // 0.025 comes back as a multiple of 2^-27 (7.5e-9), so a tail never
    // reaches the slow denormal range; it circulates at that floor for ever
    // rather than dying away. It changes the low bits of nearly every sample,
    // which is why it cannot be left out on other processors; the build keeps
    // both operations (-fno-fast-math), and so must any later vector version.
    static void undenormalise (float& x) noexcept
    {
        x += 0.1f;
        x -= 0.1f;
    }

    float processComb (CombBank& bank, const int j, const float input, const float damp, const float feedbackLevel) noexcept
    {
        float* const line = lines.get() + bank.offset[j];
        const float output = line[bank.index[j]];

        float last = (output * (1.0f - damp)) + (bank.last[j] * damp);
        undenormalise (last);
        bank.last[j] = last;

        float temp = input + (last * feedbackLevel);
        undenormalise (temp);
        line[bank.index[j]] = temp;
        bank.index[j] = (bank.index[j] + 1) % bank.size[j];
        return output;
    }

    float processAllPass (AllPassBank& bank, const int j, const float input) noexcept
    {
        float* const line = lines.get() + bank.offset[j];
        const float bufferedValue = line[bank.index[j]];

        float temp = input + (bufferedValue * 0.5f);
        undenormalise (temp);
        line[bank.index[j]] = temp;
        bank.index[j] = (bank.index[j] + 1) % bank.size[j];
        return bufferedValue - input;
    }

    Parameters parameters;
    float gain = 0.0f;

    CombBank combs[numChannels];
    AllPassBank allPasses[numChannels];
    juce::HeapBlock<float> lines;
    size_t totalLength = 0;

    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;

    JUCE_DECLARE_NON_COPYABLE (OutputReverb)
};
