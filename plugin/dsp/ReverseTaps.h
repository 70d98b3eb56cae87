#pragma once

#include "dsp/CircularBuffer.h"

// The reversed taps: each read offset grows by two while the write position
// moves on by one, so the read head runs backwards at normal speed, in
// segments one delay long (the dual tap's scaled like its delay), faded in
// and out at each end.
namespace ReverseTaps
{
// The fade at each end of a segment: 300 samples, during which the offset
// moves 600.
inline constexpr float fadeOffset = 600.0f;

struct Tap
{
    float mainGain, dualGain;
    float dualRatio; // the dual tap's delay, as a share of the main one
    float dualSpan;  // the dual segment's length, as a share of the main one
};

// One sample: the two reversed reads, faded and weighted. offsets holds the
// main and dual read offsets and moves on; position receives how far the
// main segment has played (0 to 1).
inline float read (CircularBuffer& mainLine, CircularBuffer& dualLine, float d, bool freeze, const Tap& tap,
                   float (&offsets)[2], float& position) noexcept
{
    auto& oM = offsets[0];
    auto& oD = offsets[1];

    oM = oM + 2.0f;
    const auto spanM = 2.0f * d;
    if (spanM < oM)
        oM = 1.0f;

    position = oM / spanM;

    const auto envM = oM < fadeOffset ? oM / fadeOffset
                                      : (oM > spanM - fadeOffset ? (spanM - oM) / fadeOffset : 1.0f);

    // Forward reads at the true delay let a freeze engage and its loop be
    // measured as in forward playback; reversed reads never re-measure it.
    if (d != (float) mainLine.loopLength || (freeze && mainLine.freezeState != CircularBuffer::frozen))
    {
        mainLine.forward = dualLine.forward = true;
        (void) mainLine.pop (d, freeze, false);
        (void) dualLine.pop (tap.dualRatio * d, freeze, false);
        mainLine.forward = dualLine.forward = false;
    }

    const auto tM = mainLine.pop (oM, freeze, false);

    oD = oD + 2.0f;
    const auto spanD = tap.dualSpan * d;
    if (spanD < oD)
        oD = 1.0f;

    const auto envD = oD < fadeOffset ? oD / fadeOffset
                                      : (oD > spanD - fadeOffset ? (spanD - oD) / fadeOffset : envM);

    const auto tD = dualLine.pop (oD, freeze, false);
    return (tap.mainGain * envM) * tM + envD * tap.dualGain * tD;
}
} // namespace ReverseTaps
