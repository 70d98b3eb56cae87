#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "Biquad.h"
#include "CircularBuffer.h"
#include "DelayTime.h"
#include "FeedbackLimiter.h"
#include "GrainCloud.h"
#include "GrainRandom.h"
#include "Lanes.h"
#include "MoogFilter.h"
#include "Parameters.h"

#include <atomic>

// The plug-in object the host talks to. It owns the parameters and every
// piece of the delay engine by value (four 768000-sample rings, about 12 MB),
// so it is only ever created on the heap and never copied; the staged
// engine's working space (about 2.3 MB) is allocated with it.
class QuelmarAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numGrains = GrainCloud::numGrains;
    static constexpr int maxBlockSamples = DelayTime::maxBlockSamples;

    QuelmarAudioProcessor();
    ~QuelmarAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The layout a host asks for to run a mono (1) or stereo (2) signal
    // through: the same channel set in and out.
    static BusesLayout matchingLayout (int numChannels);

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    float reverseOffsets[2] { 0.0f, 0.0f };
    CircularBuffer delayLines[2];
    CircularBuffer dualDelayLines[2];
    // Each channel's grainCountdown, grainDelay, grainRate and grainGlide.
    GrainCloud grains[2];
    MoogFilter<float> ladderFilters[2];
    juce::SmoothedValue<double> delayTimeSmoother;
    juce::SmoothedValue<float> duckGain;
    double currentSampleRate = 44100.0;
    std::atomic<float> outputPeak { 0.0f };
    float inputPeak = 0.0f;
    std::atomic<float> freezePosition { 0.0f };
    bool granularSuppressed = false;
    bool reverseSuppressed = false;
    float dualFreezeScale = 1.0f;
    float filterFreezeScale = 1.0f;
    FeedbackLimiter feedbackCompressor;
    std::atomic<float> reversePosition { 0.0f };
    juce::Reverb reverb;
    float lastSyncedTime = 0.0f;
    SO_BUTTERWORTH_HPF highPassFilters[2];
    bool wasSync = false;

    // Which engine runs a block. The staged engine computes reads, grains and
    // sums for runs of samples ahead of the feedback loop, and gives way to
    // the per-sample reference wherever it could not be exact; forcing the
    // reference is for tests and measurements.
    enum class Engine
    {
        automatic, // staged, eight lanes where the processor has AVX2
        fourLanes, // staged, baseline x86-64 lanes only
        reference
    };

    void setEngine (Engine e) noexcept { engine = e; }
    bool lastBlockWasStaged() const noexcept { return wasStaged; }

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

    void dropValuesThatAreNotNumbers (juce::ValueTree& restored);
    void keepMissingParameters (juce::ValueTree& restored);
    void writeBackValuesInEffect();

    float hostTempo();
    BlockSettings makeBlockSettings (int n, float bpm, float* sampleDelays);
    float applyFreeze (BlockSettings& s);
    void updateReverbAndDucking (const BlockSettings& s);
    void prepareChannel (int ch, const BlockSettings& s);
    TapGains tapGains (int ch, const BlockSettings& s) const noexcept;

    void processReference (juce::AudioBuffer<float>& buffer, int numChannels, const float* sampleDelays,
                           const BlockSettings& s, const bool (&freshReverse)[2], Peaks& peaks);
    void processChannel (int ch, float* samples, const float* sampleDelays, const BlockSettings& s, float (&offsets)[2],
                         Peaks& peaks, float& latestReversePosition);

    bool processStaged (juce::AudioBuffer<float>& buffer, int numChannels, const float* sampleDelays,
                        const BlockSettings& s, Peaks& peaks);
    bool scheduleGrains (int numChannels, const float* sampleDelays, const BlockSettings& s, int& runLength);
    int stagedRunLength (const float* sampleDelays, const BlockSettings& s,
                         const GrainCloud::DelayRange& grainDelays) const noexcept;
    void readRun (int ch, int start, int count, const float* sampleDelays, const BlockSettings& s) noexcept;
    template <int numChannels>
    void feedbackRun (int start, int count, const BlockSettings& s) noexcept;
    template <typename Writes>
    void feedbackPair (int start, int count, const BlockSettings& s, Writes& write) noexcept;
    template <typename Writes>
    void feedbackMono (int start, int count, const BlockSettings& s, Writes& write) noexcept;
    void feedbackSignals (int ch, float fb, const BlockSettings& s, float& toMain, float& toDual) noexcept;
    void outputRun (int ch, int start, int count, float* samples, const BlockSettings& s, Peaks& peaks) noexcept;

    // The parameters' values, in ParamIDs::all order, fetched once.
    std::array<std::atomic<float>*, ParamIDs::all.size()> param {};

    // The index is worked out when compiling: no string is compared on the
    // audio thread.
    template <size_t index>
    float current() const noexcept
    {
        static_assert (index < ParamIDs::all.size());
        return param[index]->load();
    }
    GrainRandom random;
    Engine engine = Engine::automatic;
    const bool haveAvx2 = lanes::haveAvx2();
    bool eightLanes() const noexcept { return engine == Engine::automatic && haveAvx2; }
    bool wasStaged = false;

    // The staged engine's working space, sized for the largest block.
    struct StagedBlock
    {
        float grainGains[2][numGrains * maxBlockSamples];
        float grainDelays[2][numGrains * maxBlockSamples];
        float wet[2][maxBlockSamples]; // ahead of the ladder
        float x[2][maxBlockSamples];   // the input as the lines take it
        float y[2][maxBlockSamples];   // the ladder's output
        float duck[2][maxBlockSamples];
    };
    std::unique_ptr<StagedBlock> staged = std::make_unique<StagedBlock>();

    // LV2 hosts send the transport only when it changes, and the framework's
    // LV2 wrapper forgets it at every run; the last tempo sent still holds.
    float lastLv2Tempo = 120.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuelmarAudioProcessor)
};
