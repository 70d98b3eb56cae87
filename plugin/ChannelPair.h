#pragma once

#include "FeedbackLimiter.h"
#include "Lanes.h"
#include "MoogFilter.h"

// The serial feedback loop's two recurrences for both channels at once: the
// channels' ladders, and their limiter envelopes, each channel in a lane of
// its own (the first two of four). Every lane does exactly what MoogFilter
// and FeedbackLimiter do for one channel, operation for operation; only the
// saturation table's lookups stay scalar. The state lives in registers while
// a run lasts and goes back to the objects at its end.
namespace ChannelPair
{
using lanes::sse2::Lanes;
using lanes::sse2::Mask;

inline Lanes pair (float left, float right) noexcept { return Lanes::pair (left, right); }
inline float left (Lanes v) noexcept { return v.first(); }
inline float right (Lanes v) noexcept { return v.second(); }

class Ladders
{
public:
    Ladders (MoogFilter<float>& leftFilter, MoogFilter<float>& rightFilter) noexcept
        : filters { &leftFilter, &rightFilter }
    {
        const auto& a = leftFilter;
        const auto& b = rightFilter;
        inputGain = pair (a.inputGain, b.inputGain);
        drive = pair (a.drive, b.drive);
        feedbackDrive = pair (a.feedbackDrive, b.feedbackDrive);
        feedbackGain = pair (a.feedbackGain, b.feedbackGain);
        feedbackCompensation = pair (a.feedbackCompensation, b.feedbackCompensation);

        for (size_t k = 0; k < 5; ++k)
        {
            weights[k] = pair (a.outputWeights[k], b.outputWeights[k]);
            stages[k] = pair (a.stageState[0][k], b.stageState[0][k]);
        }
    }

    void save() const noexcept
    {
        for (size_t k = 0; k < 5; ++k)
        {
            filters[0]->stageState[0][k] = left (stages[k]);
            filters[1]->stageState[0][k] = right (stages[k]);
        }
    }

    // One sample of both ladders, smoothers included.
    [[gnu::always_inline]] Lanes process (Lanes input) noexcept
    {
        // Smoothers at rest give their targets and stay as they are: read
        // once for the run.
        if (gliding || ! smoothersRead)
        {
            filters[0]->updateSmoothers();
            filters[1]->updateSmoothers();
            coefficient = pair (filters[0]->stageCoefficient, filters[1]->stageCoefficient);
            feedbackAmount = pair (filters[0]->feedbackAmount, filters[1]->feedbackAmount);
            smoothersRead = true;
        }

        const auto p = coefficient;
        const auto k = feedbackAmount;

        // Not a number passes as silence, as in MoogFilter.
        input = Mask::notANumber (input).select (Lanes::fill (0.0f), input);

        const auto g = Lanes::fill (1.0f) - p;
        const auto b0 = g * Lanes::fill ((float) 0.7692307830);
        const auto b1 = g * Lanes::fill ((float) 0.2307692319);

        const auto u = inputGain * saturate (drive * input);
        const auto fed = feedbackGain * saturate (feedbackDrive * stages[4]);
        const auto a = u + (k * Lanes::fill (-4.0f)) * (fed - feedbackCompensation * u);
        const auto& s = stages;
        const auto b = b1 * s[0] + p * s[1] + b0 * a;
        const auto c = b1 * s[1] + p * s[2] + b0 * b;
        const auto d = b1 * s[2] + p * s[3] + b0 * c;
        const auto e = b1 * s[3] + p * s[4] + b0 * d;

        stages[0] = a;
        stages[1] = b;
        stages[2] = c;
        stages[3] = d;
        stages[4] = e;

        return weights[0] * a + weights[1] * b + weights[2] * c + weights[3] * d + weights[4] * e;
    }

private:
    Lanes saturate (Lanes v) const noexcept
    {
        return pair (filters[0]->saturationTable.processSample (left (v)),
                     filters[1]->saturationTable.processSample (right (v)));
    }

    static bool atRest (const MoogFilter<float>& f) noexcept
    {
        return f.cutoffSmoother.countdown <= 0 && f.feedbackSmoother.countdown <= 0;
    }

    MoogFilter<float>* filters[2];
    const bool gliding = ! (atRest (*filters[0]) && atRest (*filters[1]));
    bool smoothersRead = false;
    Lanes coefficient {}, feedbackAmount {};
    Lanes inputGain {}, drive {}, feedbackDrive {}, feedbackGain {}, feedbackCompensation {};
    Lanes weights[5] {}, stages[5] {};
};

class Limiters
{
public:
    explicit Limiters (FeedbackLimiter& l) noexcept
        : limiter (l), envelope (pair (l.envelope[0], l.envelope[1]))
    {
    }

    void save() const noexcept
    {
        limiter.envelope[0] = left (envelope);
        limiter.envelope[1] = right (envelope);
    }

    [[gnu::always_inline]] Lanes process (Lanes input) noexcept
    {
        const auto level = abs (input);
        const auto rising = Mask::greater (level, envelope);
        envelope = level + rising.select (attack, release) * (envelope - level);

        // Above the threshold (rare: the limiter holds runaway feedback)
        // each lane takes the scalar gain; below it the gain is one.
        if ((Mask::less (envelope, threshold).bits() & 3) == 3)
            return input;

        return pair (limiter.gainFor (left (envelope)) * left (input), limiter.gainFor (right (envelope)) * right (input));
    }

private:
    FeedbackLimiter& limiter;
    Lanes envelope;
    const Lanes attack = Lanes::fill (limiter.attackCoefficient());
    const Lanes release = Lanes::fill (limiter.releaseCoefficient());
    const Lanes threshold = Lanes::fill (limiter.thresholdGain());
};
} // namespace ChannelPair
