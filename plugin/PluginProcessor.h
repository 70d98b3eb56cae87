#pragma once

#include "engine/DelayEngine.h"
#include "state/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

// The plug-in object the host talks to: an adapter between the host and the
// delay engine. It declares the buses, owns the parameters and reads them
// into the engine's settings once per block, chooses the tempo, saves and
// restores the state, publishes what the editor shows and creates the
// editor. The engine (about 12 MB) lives inside it by value, so the
// processor is only ever created on the heap and never copied.
class QuelmarAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numGrains = DelayEngine::numGrains;
    static constexpr int maxBlockSamples = DelayEngine::maxBlockSamples;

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

    // The parameters as the engine takes them now.
    EngineSettings currentSettings() const noexcept;

    const DelayEngine& getEngine() const noexcept { return engine; }
    void setEnginePath (DelayEngine::Path path) noexcept { engine.setPath (path); }

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    // What the editor's meter and lamps show, written by the audio thread
    // after each block and read by the editor's timer without a lock.
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<float> freezePosition { 0.0f };
    std::atomic<float> reversePosition { 0.0f };

private:
    float hostTempo();
    void publishMeters() noexcept;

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

    DelayEngine engine;

    // LV2 hosts send the transport only when it changes, and the framework's
    // LV2 wrapper forgets it at every run; the last tempo sent still holds.
    float lastLv2Tempo = 120.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuelmarAudioProcessor)
};
