#include "state/FactoryPresets.h"
#include "PluginProcessor.h"

namespace FactoryPresets
{
juce::MemoryBlock state (const FactoryPreset& preset)
{
    // Made by the processor itself, through the parameters as a host sets
    // them, so the block is exactly what a project holding these values saves.
    auto processor = std::make_unique<QuelmarAudioProcessor>();

    for (size_t i = 0; i < ParamIDs::all.size(); ++i)
        setPlainValue (processor->parameters, ParamIDs::all[i], preset.values[i]);

    juce::MemoryBlock block;
    processor->getStateInformation (block);
    return block;
}
} // namespace FactoryPresets
