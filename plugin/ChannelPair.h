#pragma once

#include "FeedbackLimiter.h"
#include "MoogFilter.h"

#include <emmintrin.h>

// The serial feedback loop's two recurrences for both channels at once: the
// channels' ladders, and their limiter envelopes, each channel in a lane of
// its own. Every lane does exactly what MoogFilter and FeedbackLimiter do for
// one channel, operation for operation; only the saturation table's lookups
// stay scalar. The state lives in registers while a run lasts and goes back
// to the objects at its end.
namespace ChannelPair
{
inline __m128 pair (float left, float right) noexcept { return _mm_setr_ps (left, right, 0.0f, 0.0f); }
inline float left (__m128 v) noexcept { return _mm_cvtss_f32 (v); }
inline float right (__m128 v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }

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
    __m128 process (__m128 input) noexcept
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
        input = _mm_and_ps (_mm_cmpeq_ps (input, input), input);

        const auto g = _mm_sub_ps (_mm_set1_ps (1.0f), p);
        const auto b0 = _mm_mul_ps (g, _mm_set1_ps ((float) 0.7692307830));
        const auto b1 = _mm_mul_ps (g, _mm_set1_ps ((float) 0.2307692319));

        const auto u = _mm_mul_ps (inputGain, saturate (_mm_mul_ps (drive, input)));
        const auto fed = _mm_mul_ps (feedbackGain, saturate (_mm_mul_ps (feedbackDrive, stages[4])));
        const auto a = _mm_add_ps (u, _mm_mul_ps (_mm_mul_ps (k, _mm_set1_ps (-4.0f)),
                                                  _mm_sub_ps (fed, _mm_mul_ps (feedbackCompensation, u))));
        const auto& s = stages;
        const auto b = stage (b1, s[0], p, s[1], b0, a);
        const auto c = stage (b1, s[1], p, s[2], b0, b);
        const auto d = stage (b1, s[2], p, s[3], b0, c);
        const auto e = stage (b1, s[3], p, s[4], b0, d);

        stages[0] = a;
        stages[1] = b;
        stages[2] = c;
        stages[3] = d;
        stages[4] = e;

        auto out = _mm_add_ps (_mm_mul_ps (weights[0], a), _mm_mul_ps (weights[1], b));
        out = _mm_add_ps (out, _mm_mul_ps (weights[2], c));
        out = _mm_add_ps (out, _mm_mul_ps (weights[3], d));
        return _mm_add_ps (out, _mm_mul_ps (weights[4], e));
    }

private:
    // b1 * x + p * y + b0 * z, in that order.
    static __m128 stage (__m128 b1, __m128 x, __m128 p, __m128 y, __m128 b0, __m128 z) noexcept
    {
        return _mm_add_ps (_mm_add_ps (_mm_mul_ps (b1, x), _mm_mul_ps (p, y)), _mm_mul_ps (b0, z));
    }

    __m128 saturate (__m128 v) const noexcept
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
    __m128 coefficient, feedbackAmount;
    __m128 inputGain, drive, feedbackDrive, feedbackGain, feedbackCompensation;
    __m128 weights[5], stages[5];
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

    __m128 process (__m128 input) noexcept
    {
        const auto level = _mm_andnot_ps (_mm_set1_ps (-0.0f), input);
        const auto rising = _mm_cmpgt_ps (level, envelope);
        const auto cte = _mm_or_ps (_mm_and_ps (rising, attack), _mm_andnot_ps (rising, release));
        envelope = _mm_add_ps (level, _mm_mul_ps (cte, _mm_sub_ps (envelope, level)));

        // Above the threshold (rare: the limiter holds runaway feedback)
        // each lane takes the scalar gain.
        if ((_mm_movemask_ps (_mm_cmplt_ps (envelope, threshold)) & 3) == 3)
            return input;

        return pair (limiter.gainFor (left (envelope)) * left (input), limiter.gainFor (right (envelope)) * right (input));
    }

private:
    FeedbackLimiter& limiter;
    __m128 envelope;
    const __m128 attack = _mm_set1_ps (limiter.attackCoefficient());
    const __m128 release = _mm_set1_ps (limiter.releaseCoefficient());
    const __m128 threshold = _mm_set1_ps (limiter.thresholdGain());
};
} // namespace ChannelPair
