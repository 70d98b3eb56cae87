#pragma once

#include "dsp/Biquad.h"
#include "dsp/CircularBuffer.h"
#include "dsp/DelayTime.h"
#include "dsp/FeedbackLimiter.h"
#include "dsp/GrainCloud.h"
#include "dsp/GrainRandom.h"
#include "dsp/MoogFilter.h"
#include "dsp/OutputReverb.h"
#include "simd/Kernels.h"
#include "simd/LaneReverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// The twelve controls as the engine takes them, read once per block: plain
// values, 0..1 for the continuous ones. The defaults are the values a host's
// parameters hold at their defaults: the continuous controls sit on a grid
// of hundredths, 0.01f times a whole number (which for 0.6 is a hair below
// 0.6f), and a fresh instance must render what a recalled one renders.
struct EngineSettings
{
    static constexpr float hundredths (int n) noexcept { return 0.01f * (float) n; }

    bool sync = true;
    float time = hundredths (60), mix = hundredths (48), dual = hundredths (75), feedback = hundredths (60),
          reverb = hundredths (25), filter = hundredths (20), duck = hundredths (75);
    bool freeze = false, granular = true, reverse = false, onOff = true;
};

// The delay engine: four delay lines, the grains, the ladders, high-passes,
// limiter and reverb, and everything they remember between blocks. It knows
// nothing of hosts or parameters: a block arrives as channels, a sample
// count, the settings and the tempo.
//
// Two paths render a block. The reference runs one channel after the other,
// one sample at a time, every step in its defined order. The staged path
// renders exactly the same bits, choosing only which values are computed
// together: within a run of samples shorter than every read delay no read
// sees a sample written during the run, so the reads and sums go first,
// several samples side by side, and only the feedback loop stays serial.
//
// About 12 MB (the rings), so it lives inside a heap object and is never
// copied; the staged path's working space is allocated with it.
class DelayEngine
{
public:
    static constexpr int numGrains = GrainCloud::numGrains;
    static constexpr int maxBlockSamples = DelayTime::maxBlockSamples;

    // Which path renders a block. Every choice renders the same bits; only
    // the cost differs. `automatic` takes the widest lanes this processor
    // has; the others are for tests and measurements.
    enum class Path
    {
        automatic,
        fourLanes, // SSE2 or NEON; automatic where neither exists
        oneLane,
        reference
    };

    DelayEngine();
    ~DelayEngine();

    // Message thread, while no block runs. May allocate.
    void prepare (double sampleRate, int maximumBlockSamples);

    // Audio thread. Processes min(numSamples, maxBlockSamples) samples of the
    // first min(numChannels, 2) channels in place. `bpm` is the host's tempo
    // (anything unusable counts as 120).
    void process (float* const* channels, int numChannels, int numSamples, const EngineSettings& settings,
                  float bpm) noexcept;

    // What the editor shows, as the last block left it.
    struct Meters
    {
        float outputPeak = 0.0f;     // largest output magnitude, before the reverb
        float freezePosition = 0.0f; // 0..1 in the first channel's frozen loop
        float reversePosition = 0.0f; // 0..1 through the current reversed segment
    };

    Meters meters() const noexcept { return { outputPeak, freezePosition, reversePosition }; }

    void setPath (Path p) noexcept;
    Path getPath() const noexcept { return path; }

    // Lanes per kernel on a path, on this processor: 8, 4 or 1 (0 for the
    // reference).
    static int laneWidthOf (Path p) noexcept;
    bool lastBlockWasStaged() const noexcept { return wasStaged; }

    // What a freeze captured when it engaged.
    struct FreezeCapture
    {
        bool granularSuppressed, reverseSuppressed;
        float dualScale, filterScale;
    };

    // Read-only views of the state, for tests and measurements.
    const CircularBuffer& mainLine (int ch) const noexcept { return delayLines[ch]; }
    const CircularBuffer& dualLine (int ch) const noexcept { return dualDelayLines[ch]; }
    const GrainCloud& grainCloud (int ch) const noexcept { return grains[ch]; }
    const MoogFilter<float>& ladder (int ch) const noexcept { return ladderFilters[ch]; }
    const juce::SmoothedValue<float>& ducking() const noexcept { return duckGain; }
    const OutputReverb::Parameters& reverbParameters() const noexcept { return reverb.getParameters(); }
    float reverseOffset (int tap) const noexcept { return reverseOffsets[tap]; }
    float lastInputPeak() const noexcept { return inputPeak; }
    FreezeCapture freezeCapture() const noexcept
    {
        return { granularSuppressed, reverseSuppressed, dualFreezeScale, filterFreezeScale };
    }

private:
    // What the engine reads once per block, and what follows from it.
    struct BlockSettings
    {
        int numSamples;
        float mix, feedback, filter, duck, reverbAmount;
        float dual;       // DUAL as set
        float dualWeight; // DUAL as it weights the taps: scaled while frozen
        bool freeze, granularOn, reverseOn, sync, onOff;
        float dryGain, wetGain, dualRatio, dualReverseSpan, granularTapScale;
        float cutoffHz, drive, resonance;
        float lastDelay;
        GrainCloud::Settings grains;
    };

    // The block's largest input and output magnitudes.
    struct Peaks
    {
        float input = 0.0f, output = 0.0f;
    };

    // Per channel: the tap weights, the second weighted towards the right.
    struct TapGains
    {
        float main, dual;
    };

    BlockSettings makeBlockSettings (const EngineSettings& e, int n, float bpm, float* sampleDelays);
    float applyFreeze (BlockSettings& s);
    void updateReverbAndDucking (const BlockSettings& s);
    void prepareChannel (int ch, const BlockSettings& s);
    static TapGains tapGains (int ch, const BlockSettings& s) noexcept;

    // The reference path.
    void processReference (float* const* channels, int numChannels, const float* sampleDelays, const BlockSettings& s,
                           const bool (&freshReverse)[2], Peaks& peaks);
    void processChannel (int ch, float* samples, const float* sampleDelays, const BlockSettings& s, float (&offsets)[2],
                         Peaks& peaks, float& latestReversePosition);

    static const simd::Kernels* kernelsFor (Path p) noexcept;

    // The staged path; false when the block must go to the reference.
    bool processStaged (float* const* channels, int numChannels, const float* sampleDelays, const BlockSettings& s,
                        const bool (&freshReverse)[2], Peaks& peaks);
    bool scheduleGrains (int numChannels, const float* sampleDelays, const BlockSettings& s, bool bounded,
                         int& runLength);
    void rampDucking (int numChannels, const BlockSettings& s) noexcept;

    // The staged path's planned blocks: freeze, thaw, reverse.
    bool processPlanned (float* const* channels, int numChannels, const float* sampleDelays, const BlockSettings& s,
                         const bool (&freshReverse)[2], Peaks& peaks);
    void planTaps (int ch, const float* sampleDelays, const BlockSettings& s, float (&offsets)[2],
                   float& position) noexcept;
    void firstReads (int ch, const float* sampleDelays, const BlockSettings& s) noexcept;
    void planWrites (int ch, const BlockSettings& s) noexcept;
    void readFrozenBlock (int ch, const float* sampleDelays, const BlockSettings& s) noexcept;
    void readPlanned (int ch, int start, int count, const BlockSettings& s, bool (&seamRead)[2]) noexcept;
    int plannedRunLength (int numChannels, int start, int longest, const BlockSettings& s) const noexcept;
    template <typename L>
    void ladderRun (int numChannels, int count) noexcept;
    void finishFrozenBlock (int ch, const BlockSettings& s) noexcept;
    int stagedRunLength (const float* sampleDelays, const BlockSettings& s,
                         const GrainCloud::DelayRange& grainDelays) const noexcept;
    void readRun (int ch, int start, int count, const float* sampleDelays, const BlockSettings& s) noexcept;
    template <typename L>
    void feedbackRun (int numChannels, int start, int count, const BlockSettings& s) noexcept;
    template <typename L, typename Writes>
    void feedbackPair (int start, int count, const BlockSettings& s, Writes& write) noexcept;
    template <typename Writes>
    void feedbackChannel (int ch, int start, int count, const BlockSettings& s, Writes& write) noexcept;
    void feedbackSignals (int ch, float fb, const BlockSettings& s, float& toMain, float& toDual) noexcept;
    void outputRun (int ch, int start, int count, float* samples, const BlockSettings& s, Peaks& peaks) noexcept;
    void feedbackAndOutput (float* const* channels, int numChannels, int start, int count, const BlockSettings& s,
                            Peaks& peaks) noexcept;

    float reverseOffsets[2] { 0.0f, 0.0f };
    CircularBuffer delayLines[2];
    CircularBuffer dualDelayLines[2];
    // Each channel's grainCountdown, grainDelay, grainRate and grainGlide.
    GrainCloud grains[2];
    MoogFilter<float> ladderFilters[2];
    juce::SmoothedValue<double> delayTimeSmoother;
    juce::SmoothedValue<float> duckGain;
    double currentSampleRate = 44100.0;
    float outputPeak = 0.0f;
    float inputPeak = 0.0f;
    float freezePosition = 0.0f;
    bool granularSuppressed = false;
    bool reverseSuppressed = false;
    float dualFreezeScale = 1.0f;
    float filterFreezeScale = 1.0f;
    FeedbackLimiter feedbackCompressor;
    float reversePosition = 0.0f;
    simd::LaneReverb reverb;
    float lastSyncedTime = 0.0f;
    SO_BUTTERWORTH_HPF highPassFilters[2];
    bool wasSync = false;

    GrainRandom random;
    Path path = Path::automatic;
    const simd::Kernels* kernels = nullptr; // null: the reference
    bool wasStaged = false;

    // The staged path's working space, sized for the largest block.
    struct StagedBlock
    {
        float grainGains[2][numGrains * maxBlockSamples];
        float grainDelays[2][numGrains * maxBlockSamples];
        float wet[2][maxBlockSamples]; // ahead of the ladder
        float x[2][maxBlockSamples];   // the input as the lines take it
        float y[2][maxBlockSamples];   // the ladder's output
        float duck[2][maxBlockSamples];

        // A planned block's reads: each line's write position (and where
        // the block leaves it), each tap's delay and weight.
        int32_t mainWrites[2][maxBlockSamples + 1];
        int32_t dualWrites[2][maxBlockSamples + 1];
        float mainDelays[2][maxBlockSamples];
        float dualDelays[2][maxBlockSamples];
        float mainGains[2][maxBlockSamples];
        float dualGains[2][maxBlockSamples];
    };
    std::unique_ptr<StagedBlock> staged = std::make_unique<StagedBlock>();

    JUCE_DECLARE_NON_COPYABLE (DelayEngine)
};
