/*
 * Connects the host to the delay engine. The constructor caches one raw value pointer per
 * parameter and can force an engine path from an environment variable. Each block clears output
 * channels that have no input, works out the tempo, reads the parameters into settings, runs the
 * engine in place and publishes its meters to atomics the editor polls. State is saved as XML of
 * the parameter tree. On restore it passes through the state guards before it replaces the live
 * tree.
 */
#include "PluginProcessor.h"

#include "gui/PluginEditor.h"
#include "state/StateGuards.h"

namespace
{
// Any nonzero value counts as on, a NaN included, since NaN compares unequal to zero.
bool isOn (float switchValue) noexcept { return switchValue != 0.0f; }
} // namespace

QuelmarAudioProcessor::QuelmarAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("Parameters"), createParameterLayout())
{
    // The pointers are stored in ParamIDs::all order, so current<index>() can use the compile-time
    // position of each ID directly.
    for (size_t i = 0; i < ParamIDs::all.size(); ++i)
        param[i] = parameters.getRawParameterValue (ParamIDs::all[i]);

    // For measuring the paths against each other inside a host: every path
    // renders the same bits, only the cost differs.
    const auto forced = juce::SystemStats::getEnvironmentVariable ("OVALMERE_ENGINE", {});

    // An unset variable or any other string leaves the engine on whatever path it starts with.
    if (forced == "four-lanes")
        engine.setPath (DelayEngine::Path::fourLanes);
    else if (forced == "one-lane")
        engine.setPath (DelayEngine::Path::oneLane);
    else if (forced == "reference")
        engine.setPath (DelayEngine::Path::reference);
}

QuelmarAudioProcessor::~QuelmarAudioProcessor() = default;

const juce::String QuelmarAudioProcessor::getName() const { return "Ovalmere"; }

double QuelmarAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QuelmarAudioProcessor::acceptsMidi() const { return false; }
bool QuelmarAudioProcessor::producesMidi() const { return false; }
bool QuelmarAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* QuelmarAudioProcessor::createEditor()
{
    return new WrappedRasterAudioProcessorEditor (*this);
}

bool QuelmarAudioProcessor::hasEditor() const { return true; }

int QuelmarAudioProcessor::getNumPrograms() { return 1; }
int QuelmarAudioProcessor::getCurrentProgram() { return 0; }
void QuelmarAudioProcessor::setCurrentProgram (int) {}
const juce::String QuelmarAudioProcessor::getProgramName (int) { return {}; }
void QuelmarAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessor::BusesLayout QuelmarAudioProcessor::matchingLayout (int numChannels)
{
    // Any count other than 1 gives stereo, so 0 or 6 both yield a stereo-in, stereo-out layout.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

bool QuelmarAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // The input must be the same set as the output, so mono in with stereo out is refused.
    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
void QuelmarAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuelmarAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Each check returns early and leaves the current state as it was. The raw bytes are guarded
    // before any XML is parsed.
    if (data == nullptr || ! StateGuards::passesTheGuards (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // The root tag must name the parameter tree, compared case-insensitively.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);

    if (! restored.isValid())
        return;

    // The tree is cleaned in this order before replaceState: attributes per child, then values
    // that are not numbers, then the parameters the data lacks. After the swap, the values
    // actually in effect are written back.
    for (auto child : restored)
        StateGuards::keepFirstOfEachAttribute (child);

    StateGuards::dropValuesThatAreNotNumbers (restored);
    StateGuards::keepMissingParameters (restored, parameters);
    parameters.replaceState (restored);
    StateGuards::writeBackValuesInEffect (parameters);
}

//==============================================================================
void QuelmarAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    // Publishing here lets the editor read meters from the freshly prepared engine before the
    // first block.
    publishMeters();
}

void QuelmarAudioProcessor::releaseResources() {}

EngineSettings QuelmarAudioProcessor::currentSettings() const noexcept
{
    EngineSettings s;
    // Five switches go through isOn and the other seven values pass as stored. A misspelled ID
    // makes indexOf return all.size(), which the static_assert in current rejects at compile time.
    s.sync = isOn (current<ParamIDs::indexOf (ParamIDs::sync)>());
    s.time = current<ParamIDs::indexOf (ParamIDs::time)>();
    s.mix = current<ParamIDs::indexOf (ParamIDs::mix)>();
    s.dual = current<ParamIDs::indexOf (ParamIDs::dual)>();
    s.feedback = current<ParamIDs::indexOf (ParamIDs::feedback)>();
    s.reverb = current<ParamIDs::indexOf (ParamIDs::reverb)>();
    s.filter = current<ParamIDs::indexOf (ParamIDs::filter)>();
    s.duck = current<ParamIDs::indexOf (ParamIDs::duck)>();
    s.freeze = isOn (current<ParamIDs::indexOf (ParamIDs::freeze)>());
    s.granular = isOn (current<ParamIDs::indexOf (ParamIDs::granular)>());
    s.reverse = isOn (current<ParamIDs::indexOf (ParamIDs::reverse)>());
    s.onOff = isOn (current<ParamIDs::indexOf (ParamIDs::onOff)>());
    return s;
}

float QuelmarAudioProcessor::hostTempo()
{
    bool hasTempo = false;
    double bpm = 0.0;

    if (auto* host = getPlayHead())
    {
        if (const auto position = host->getPosition())
        {
            if (const auto hostBpm = position->getBpm())
            {
                hasTempo = true;
                bpm = *hostBpm;
            }
        }
    }

    const auto tempo = DelayTime::usableTempo (hasTempo, bpm);

    // Under LV2 only a host tempo that usableTempo returns unchanged is remembered. A block
    // without a tempo reuses it, while a present but adjusted tempo is returned without being
    // stored.
    if (wrapperType == wrapperType_LV2)
    {
        if (hasTempo && tempo == (float) bpm)
            lastLv2Tempo = tempo;
        else if (! hasTempo)
            return lastLv2Tempo;
    }

    return tempo;
}

void QuelmarAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto bufferChannels = buffer.getNumChannels();
    // At most two channels are processed. With one input and two outputs, channel 1 is cleared so
    // it holds silence rather than stale buffer contents.
    const auto numChannels = juce::jmin (getTotalNumInputChannels(), bufferChannels, 2);
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), bufferChannels, 2);

    for (int ch = numChannels; ch < numOutputs; ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    const auto bpm = hostTempo();
    engine.process (buffer.getArrayOfWritePointers(), numChannels, buffer.getNumSamples(), currentSettings(), bpm);
    publishMeters();
}

void QuelmarAudioProcessor::publishMeters() noexcept
{
    const auto m = engine.meters();
    // Relaxed stores: the three values are independent, so the editor may see them from different
    // blocks.
    outputPeak.store (m.outputPeak, std::memory_order_relaxed);
    freezePosition.store (m.freezePosition, std::memory_order_relaxed);
    reversePosition.store (m.reversePosition, std::memory_order_relaxed);
}

//==============================================================================
// The framework's plug-in clients create every instance through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership of the new processor.
    return new QuelmarAudioProcessor();
}
