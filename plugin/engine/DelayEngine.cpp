#include "engine/DelayEngine.h"

#include "dsp/ReverseTaps.h"

#include <cmath>

DelayEngine::DelayEngine()
{
    // The limiter keeps the framework's default settings until prepared, but
    // needs its per-channel state sized in case a host processes before it
    // prepares.
    feedbackCompressor.prepare ({ 44100.0, 512, 2 });
    setPath (Path::automatic);
}

DelayEngine::~DelayEngine() = default;

const simd::Kernels* DelayEngine::kernelsFor (Path p) noexcept
{
    switch (p)
    {
        case Path::automatic:
            return &simd::widestKernels();
        case Path::fourLanes:
            return simd::fourLaneKernels() != nullptr ? simd::fourLaneKernels() : &simd::widestKernels();
        case Path::oneLane:
            return &simd::oneLaneKernels();
        case Path::reference:
            break;
    }

    return nullptr;
}

void DelayEngine::setPath (Path p) noexcept
{
    path = p;
    kernels = kernelsFor (p);
    reverb.setKernels (kernels);
}

int DelayEngine::laneWidthOf (Path p) noexcept
{
    const auto* k = kernelsFor (p);
    return k != nullptr ? k->lanes : 0;
}

void DelayEngine::prepare (double sampleRate, int maximumBlockSamples)
{
    // A host that reports no usable rate still gets a working engine.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = 44100.0;

    const auto maxBlock = (juce::uint32) juce::jmax (1, maximumBlockSamples);

    for (auto& filter : highPassFilters)
        filter.calculateCoefficients (150.0f, (int) (float) sampleRate);

    for (auto& filter : ladderFilters)
        filter.prepare ({ sampleRate, maxBlock, 1 });

    for (auto& cloud : grains)
        cloud.prepare (sampleRate);

    delayTimeSmoother.reset (sampleRate, 1.0);
    duckGain.reset (sampleRate, 0.5);

    currentSampleRate = sampleRate;

    reverb.setSampleRate (sampleRate);

    outputPeak = 0.0f;
    inputPeak = 0.0f;

    // A limiter just above full scale keeps the recirculating signal bounded.
    feedbackCompressor.setThreshold (0.75f);
    feedbackCompressor.setRatio (8.0f);
    feedbackCompressor.setAttack (5.0f);
    feedbackCompressor.setRelease (5.0f);
    feedbackCompressor.prepare ({ sampleRate, maxBlock, 2 });

    granularSuppressed = false;
    reverseSuppressed = false;
    dualFreezeScale = 1.0f;
    filterFreezeScale = 1.0f;
    freezePosition = 0.0f;
    reversePosition = 0.0f;
    lastSyncedTime = 0.0f;
}

void DelayEngine::process (float* const* channels, int numChannels, int numSamples, const EngineSettings& settings,
                           float bpm) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    numChannels = juce::jlimit (0, 2, numChannels);
    const auto n = juce::jlimit (0, maxBlockSamples, numSamples);
    bpm = DelayTime::usableTempo (true, (double) bpm);

    // The editor's freeze lamp shows where the previous block left the loop.
    const auto& firstLine = delayLines[0];
    freezePosition = firstLine.freezeState == CircularBuffer::frozen ? firstLine.loopPosition : 0.0f;

    float sampleDelays[maxBlockSamples];
    const auto s = makeBlockSettings (settings, n, bpm, sampleDelays);
    updateReverbAndDucking (s);

    if (numChannels == 0)
    {
        outputPeak = 0.0f;
        inputPeak = 0.0f;
        return;
    }

    // A reverse run starts from fresh offsets when a channel's lines were
    // read forwards until now: decided before the lines learn the block's
    // direction.
    bool freshReverse[2] = {};

    for (int ch = 0; ch < numChannels; ++ch)
    {
        freshReverse[ch] = s.reverseOn && delayLines[ch].forward;
        prepareChannel (ch, s);
    }

    Peaks peaks;
    wasStaged = processStaged (channels, numChannels, sampleDelays, s, freshReverse, peaks);

    if (! wasStaged)
        processReference (channels, numChannels, sampleDelays, s, freshReverse, peaks);

    if (s.reverbAmount > 0.001f && s.onOff)
    {
        if (numChannels == 1)
            reverb.processMono (channels[0], n);
        else
            reverb.processStereo (channels[0], channels[1], n);
    }

    outputPeak = peaks.output;
    inputPeak = peaks.input;
}

// The block's settings, read once: the parameters, what a freeze captured,
// and what follows from them. Also fills the block's delays.
DelayEngine::BlockSettings DelayEngine::makeBlockSettings (const EngineSettings& e, int n, float bpm, float* sampleDelays)
{
    BlockSettings s {};
    s.numSamples = n;
    s.dual = e.dual;
    s.mix = e.mix;
    s.feedback = e.feedback;
    s.freeze = e.freeze;
    s.granularOn = e.granular;
    s.reverseOn = e.reverse;
    s.reverbAmount = e.reverb;
    s.filter = e.filter;
    s.duck = e.duck;
    s.sync = e.sync;
    s.onOff = e.onOff;

    const auto filterAmount = applyFreeze (s);
    const auto f = 1.0f - 0.999f * filterAmount;
    s.cutoffHz = (((20000.0f * f) * f) * f) * f + 100.0f;
    s.drive = 3.0f * (1.0f - f * f) + 1.0f;
    s.resonance = (1.0f - s.feedback) * 0.1f;

    s.dryGain = s.mix < 0.5f ? 1.0f : 2.0f - 2.0f * s.mix;
    s.wetGain = s.mix > 0.5f ? 1.0f : 2.0f * s.mix;
    s.dualRatio = s.sync ? 0.5f : 0.618f;
    s.dualReverseSpan = s.sync ? 1.0f : 1.236f;
    s.granularTapScale = s.freeze ? 1.0f - s.feedback : 1.0f;

    s.grains.freeze = s.freeze;
    s.grains.dual = s.dualWeight;
    s.grains.dualRatio = s.dualRatio;
    s.grains.rateSpread = (s.filter * 0.001f) * 2.5e-7f;
    s.grains.pull = 0.99f * s.feedback;
    const auto rest = 1.0f - s.feedback;
    s.grains.octaveChance = 1.0f - rest * rest;

    DelayTime::fillSampleDelays ({ delayTimeSmoother, wasSync, lastSyncedTime }, currentSampleRate, s.sync,
                                 e.time, bpm, sampleDelays, n);
    s.lastDelay = n > 0 ? sampleDelays[n - 1] : 0.0f;
    s.grains.ringLength = DelayTime::ringLength (currentSampleRate, bpm);
    return s;
}

// What a freeze captures when it engages holds for its whole life, applied
// to the current FILTER and DUAL: the modes it suppressed stay off, and the
// two are scaled down. Sets the modes and DUAL's weight; returns FILTER as
// the filter takes it.
float DelayEngine::applyFreeze (BlockSettings& s)
{
    s.dualWeight = s.dual;

    if (! s.freeze)
        return s.filter;

    if (delayLines[0].freezeState != CircularBuffer::frozen)
    {
        granularSuppressed = s.granularOn && s.feedback > 0.55f;
        reverseSuppressed = s.reverseOn && s.feedback > 0.55f;
        const auto k = 1.0f - s.feedback * s.feedback;
        filterFreezeScale = k * (1.0f - s.filter * s.filter);
        dualFreezeScale = k * (1.0f - s.dual * s.dual);
    }

    s.granularOn = s.granularOn && ! granularSuppressed;
    s.reverseOn = s.reverseOn && ! reverseSuppressed;
    s.dualWeight = s.dual * dualFreezeScale;
    return s.filter * filterFreezeScale;
}

void DelayEngine::updateReverbAndDucking (const BlockSettings& s)
{
    auto reverbParameters = reverb.getParameters();
    reverbParameters.roomSize = 0.9f;
    reverbParameters.damping = 0.6f;
    reverbParameters.wetLevel = (s.reverbAmount * 0.5f) * s.mix;
    reverbParameters.dryLevel = 0.5f - reverbParameters.wetLevel;
    reverb.setParameters (reverbParameters);

    // Ducking follows the previous block's input peak.
    const auto headroom = 1.0f - s.duck;
    const auto x = inputPeak - headroom * headroom * headroom;
    auto target = 1.0f;

    if (x > 0.0f)
    {
        const auto y = 1.0f - juce::jmin (0.99f, x);
        target = y * y * y * y;
    }

    duckGain.setTargetValue (target);
}

void DelayEngine::prepareChannel (int ch, const BlockSettings& s)
{
    auto& mainLine = delayLines[ch];
    auto& dualLine = dualDelayLines[ch];
    mainLine.forward = dualLine.forward = ! s.reverseOn;
    mainLine.length = s.grains.ringLength;
    dualLine.length = s.grains.ringLength;

    auto& ladder = ladderFilters[ch];
    ladder.setCutoffFrequency (s.cutoffHz);
    ladder.setResonance (s.resonance);
    ladder.setDrive (s.drive);
}

DelayEngine::TapGains DelayEngine::tapGains (int ch, const BlockSettings& s) noexcept
{
    const auto w = s.dualWeight;

    if (ch == 0)
        return { 1.0f, w * (1.0f - w * w) };

    return { 1.0f - w * w, w };
}

//==============================================================================
// The reference engine: one channel after the other, one sample at a time,
// every step in its defined order.
void DelayEngine::processReference (float* const* channels, int numChannels, const float* sampleDelays,
                                    const BlockSettings& s, const bool (&freshReverse)[2], Peaks& peaks)
{
    auto latestReversePosition = reversePosition;
    float offsets[2] = { reverseOffsets[0], reverseOffsets[1] };

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (freshReverse[ch])
            reverseOffsets[0] = reverseOffsets[1] = 0.0f;

        // Each channel starts from the same offsets and sees the same
        // delays, so both run identical offsets.
        offsets[0] = reverseOffsets[0];
        offsets[1] = reverseOffsets[1];

        processChannel (ch, channels[ch], sampleDelays, s, offsets, peaks, latestReversePosition);
    }

    reverseOffsets[0] = offsets[0];
    reverseOffsets[1] = offsets[1];
    reversePosition = latestReversePosition;
}

void DelayEngine::processChannel (int ch, float* samples, const float* sampleDelays, const BlockSettings& s,
                                  float (&offsets)[2], Peaks& peaks, float& latestReversePosition)
{
    auto& mainLine = delayLines[ch];
    auto& dualLine = dualDelayLines[ch];
    auto& ladder = ladderFilters[ch];
    const auto freeze = s.freeze;
    const auto gains = tapGains (ch, s);
    const ReverseTaps::Tap reverseTap { gains.main, gains.dual, s.dualRatio, s.dualReverseSpan };

    for (int i = 0; i < s.numSamples; ++i)
    {
        const auto input = samples[i];

        // A sample that is not finite (a misbehaving host or plug-in ahead of
        // us) must never reach the lines: they are never cleared, so it would
        // echo for the life of the instance. It counts as silence.
        const auto x = std::isfinite (input) ? input : 0.0f;
        const auto d = sampleDelays[i];

        auto wet = s.reverseOn ? ReverseTaps::read (mainLine, dualLine, d, freeze, reverseTap, offsets, latestReversePosition)
                               : gains.main * mainLine.pop (d, freeze, false)
                                     + gains.dual * dualLine.pop (s.dualRatio * d, freeze, false);

        if (s.granularOn)
            wet = GrainCloud::cloudGain * grains[ch].sumGrains (mainLine, dualLine, d, wet * s.granularTapScale, s.grains, random);

        ladder.updateSmoothers();
        const auto y = ladder.processSample (wet, 0);

        if (! freeze)
        {
            // One feedback signal for both lines; the high-pass and the
            // limiter's envelope advance once per line.
            auto& highPass = highPassFilters[ch];
            const auto fb = y * s.feedback;
            const auto fbMain = s.granularOn ? highPass.processSample (fb) : fb;
            mainLine.push (x + feedbackCompressor.processSample (ch, fbMain));
            const auto fbDual = s.granularOn ? highPass.processSample (fb) : fb;
            dualLine.push (x + feedbackCompressor.processSample (ch, fbDual));
        }

        mainLine.advance (s.lastDelay);
        dualLine.advance (s.dualRatio * s.lastDelay);

        peaks.input = juce::jmax (peaks.input, std::abs (x));

        auto out = input;

        if (s.onOff)
        {
            out = x * s.dryGain + y * (s.wetGain * duckGain.getNextValue());
            samples[i] = out;
        }

        peaks.output = juce::jmax (peaks.output, std::abs (out));
    }
}
