// Turns state blocks into .vstpreset files by hosting the built VST3 the way
// a host does and asking it to save a preset, so each file is exactly what a
// VST3 host writes:
//
//   ovalmere-vst3-presets PLUGIN.vst3 STATE_FOLDER OUTPUT_FOLDER
//
// Every NAME.state in STATE_FOLDER becomes NAME.vstpreset.

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
int fail (const juce::String& message)
{
    std::cerr << "ovalmere-vst3-presets: " << message << std::endl;
    return 1;
}

struct PresetSaver : juce::ExtensionsVisitor
{
    void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
    juce::MemoryBlock preset;
};

int writePresets (const juce::File& bundle, const juce::File& states, const juce::File& output)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat (0)->findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
        return fail ("no VST3 plug-in in " + bundle.getFullPathName());

    if (! output.createDirectory())
        return fail ("cannot create " + output.getFullPathName());

    const auto stateFiles = states.findChildFiles (juce::File::findFiles, false, "*.state");

    if (stateFiles.isEmpty())
        return fail ("no state blocks in " + states.getFullPathName());

    for (const auto& stateFile : stateFiles)
    {
        juce::String error;
        auto plugin = formats.createPluginInstance (*found[0], 48000.0, 512, error);

        if (plugin == nullptr)
            return fail ("cannot load " + bundle.getFullPathName() + ": " + error);

        juce::MemoryBlock block;
        stateFile.loadFileAsData (block);

        // A host restores the component from what the plug-in saved; the
        // wrapper's component state is the processor's block itself.
        juce::XmlElement hostState ("VST3PluginState");
        hostState.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());
        juce::MemoryBlock hostBlock;
        juce::AudioProcessor::copyXmlToBinary (hostState, hostBlock);
        plugin->setStateInformation (hostBlock.getData(), (int) hostBlock.getSize());

        PresetSaver saver;
        plugin->getExtensions (saver);

        if (saver.preset.isEmpty())
            return fail ("the plug-in saved no preset for " + stateFile.getFileName());

        const auto presetFile = output.getChildFile (stateFile.getFileNameWithoutExtension() + ".vstpreset");

        if (! presetFile.replaceWithData (saver.preset.getData(), saver.preset.getSize()))
            return fail ("cannot write " + presetFile.getFullPathName());
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 4)
    {
        std::cerr << "usage: ovalmere-vst3-presets PLUGIN.vst3 STATE_FOLDER OUTPUT_FOLDER" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    return writePresets (cwd.getChildFile (argv[1]), cwd.getChildFile (argv[2]), cwd.getChildFile (argv[3]));
}
