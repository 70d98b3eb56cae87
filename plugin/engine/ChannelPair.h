#pragma once

#include "dsp/FeedbackLimiter.h"
#include "dsp/MoogFilter.h"

// The serial feedback loop's two recurrences for both channels at once: the
// channels' ladders, and their limiter envelopes, each channel in a lane of
// its own (the first two of a four-lane type L, with its Mask: SSE2 or NEON). The lanes run
// the very recurrences MoogFilter and FeedbackLimiter run for one channel;
// only the saturation table's lookups stay scalar. The state lives in
// registers while a run lasts and goes back to the objects at its end.
namespace ChannelPair
{
template <typename L>
class Ladders
{
public:
    Ladders (MoogFilter<float>& leftFilter, MoogFilter<float>& rightFilter) noexcept
        : filters { &leftFilter, &rightFilter }
    {
        const auto& a = leftFilter;
        const auto& b = rightFilter;
        inputGain = L::pair (a.inputGain, b.inputGain);
        drive = L::pair (a.drive, b.drive);
        feedbackDrive = L::pair (a.feedbackDrive, b.feedbackDrive);
        feedbackGain = L::pair (a.feedbackGain, b.feedbackGain);
        feedbackCompensation = L::pair (a.feedbackCompensation, b.feedbackCompensation);

        for (size_t k = 0; k < 5; ++k)
        {
            outputWeights[k] = L::pair (a.outputWeights[k], b.outputWeights[k]);
            stages[k] = L::pair (a.stageState[0][k], b.stageState[0][k]);
        }
    }

    void save() const noexcept
    {
        for (size_t k = 0; k < 5; ++k)
        {
            filters[0]->stageState[0][k] = stages[k].first();
            filters[1]->stageState[0][k] = stages[k].second();
        }
    }

    // One sample of both ladders, smoothers included.
    L process (L input) noexcept
    {
        // Smoothers at rest give their targets and stay as they are: read
        // once for the run.
        if (gliding || ! smoothersRead)
        {
            filters[0]->updateSmoothers();
            filters[1]->updateSmoothers();
            coefficient = L::pair (filters[0]->stageCoefficient, filters[1]->stageCoefficient);
            feedbackAmount = L::pair (filters[0]->feedbackAmount, filters[1]->feedbackAmount);
            smoothersRead = true;
        }

        return ladderStep (input, stages, coefficient, feedbackAmount, *this,
                           [this] (L v) { return saturate (v); });
    }

    // The ladder's terms, as ladderStep reads them.
    L inputGain {}, drive {}, feedbackDrive {}, feedbackGain {}, feedbackCompensation {};
    L outputWeights[5] {};

private:
    L saturate (L v) const noexcept
    {
        return L::pair (filters[0]->saturationTable.processSample (v.first()),
                        filters[1]->saturationTable.processSample (v.second()));
    }

    static bool atRest (const MoogFilter<float>& f) noexcept
    {
        return f.cutoffSmoother.countdown <= 0 && f.feedbackSmoother.countdown <= 0;
    }

    MoogFilter<float>* filters[2];
    const bool gliding = ! (atRest (*filters[0]) && atRest (*filters[1]));
    bool smoothersRead = false;
    L coefficient {}, feedbackAmount {};
    L stages[5] {};
};

template <typename L, typename Mask>
class Limiters
{
public:
    explicit Limiters (FeedbackLimiter& l) noexcept
        : limiter (l), envelope (L::pair (l.envelope[0], l.envelope[1]))
    {
    }

    void save() const noexcept
    {
        limiter.envelope[0] = envelope.first();
        limiter.envelope[1] = envelope.second();
    }

    L process (L input) noexcept
    {
        const auto env = limiterEnvelope (input, envelope, attack, release);

        // Above the threshold (rare: the limiter holds runaway feedback)
        // each lane takes the scalar gain; below it the gain is one, and
        // one times the input is the input.
        if ((Mask::less (env, threshold).bits() & 3) == 3)
            return input;

        return L::pair (limiter.gainFor (env.first()) * input.first(), limiter.gainFor (env.second()) * input.second());
    }

private:
    FeedbackLimiter& limiter;
    L envelope;
    const L attack = L::fill (limiter.attackCoefficient());
    const L release = L::fill (limiter.releaseCoefficient());
    const L threshold = L::fill (limiter.thresholdGain());
};
} // namespace ChannelPair
