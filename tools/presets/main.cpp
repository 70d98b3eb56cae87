// Writes the factory presets into the forms the build ships:
//
//   ovalmere-presets lv2 BUNDLE URI   preset descriptions in the built LV2
//                                     bundle, replacing the unnamed entry
//                                     the framework's wrapper publishes
//   ovalmere-presets states FOLDER    one state block per preset, named
//                                     after it, for the VST3 preset writer
//
// Runs at build time, after the bundle has been generated.

#include "state/FactoryPresets.h"

#include <iostream>

namespace
{
// Hosts read the presets' labels and state from this file; the manifest only
// says which presets exist and where to look.
constexpr const char* presetFileName = "presets.ttl";

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

juce::String presetUri (const juce::String& pluginUri, const FactoryPreset& preset)
{
    return pluginUri + ":preset:" + FactoryPresets::slug (preset);
}

// The manifest as the wrapper wrote it, minus every preset it declares: the
// wrapper's own program entry has an empty label, and a second run of this
// tool must not list ours twice. Statements are separated by blank lines.
juce::String manifestWithoutPresets (const juce::String& manifest)
{
    juce::StringArray kept;

    for (const auto& statement : juce::StringArray::fromTokens (manifest.replace ("\r\n", "\n").replace ("\n\n", "\x01"),
                                                                "\x01", ""))
        if (statement.trim().isNotEmpty() && ! statement.contains ("a pset:Preset"))
            kept.add (statement.trimEnd());

    return kept.joinIntoString ("\n\n") + "\n";
}

bool writeText (const juce::File& file, const juce::String& text)
{
    if (file.replaceWithText (text, false, false, "\n"))
        return true;

    std::cerr << "ovalmere-presets: cannot write " << file.getFullPathName() << std::endl;
    return false;
}

int writeLv2 (const juce::File& bundle, const juce::String& pluginUri)
{
    const auto manifestFile = bundle.getChildFile ("manifest.ttl");

    if (! manifestFile.existsAsFile())
    {
        std::cerr << "ovalmere-presets: no manifest.ttl in " << bundle.getFullPathName() << std::endl;
        return 1;
    }

    // The wrapper stores the whole state under this property, as the block
    // in the framework's base-64 text, and reads it back from the same.
    const auto stateProperty = pluginUri + ":StateString";

    auto manifest = manifestWithoutPresets (manifestFile.loadFileAsString());
    juce::String presets ("@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                          "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                          "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                          "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n");

    for (const auto& preset : FactoryPresets::all())
    {
        const auto uri = "<" + presetUri (pluginUri, preset) + ">";

        manifest << "\n"
                 << uri << "\n"
                 << "\ta pset:Preset ;\n"
                 << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                 << "\trdfs:seeAlso <" << presetFileName << "> .\n";

        presets << "\n"
                << uri << "\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                << "\trdfs:label " << turtleString (preset.name) << " ;\n"
                << "\trdfs:comment " << turtleString (preset.description) << " ;\n"
                << "\tstate:state [\n"
                << "\t\t<" << stateProperty << "> "
                << turtleString (FactoryPresets::state (preset).toBase64Encoding()) << "\n"
                << "\t] .\n";
    }

    return writeText (bundle.getChildFile (presetFileName), presets) && writeText (manifestFile, manifest) ? 0 : 1;
}

int writeStates (const juce::File& folder)
{
    if (! folder.createDirectory())
    {
        std::cerr << "ovalmere-presets: cannot create " << folder.getFullPathName() << std::endl;
        return 1;
    }

    for (const auto& preset : FactoryPresets::all())
    {
        const auto file = folder.getChildFile (juce::String (preset.name) + ".state");
        const auto block = FactoryPresets::state (preset);

        if (! file.replaceWithData (block.getData(), block.getSize()))
        {
            std::cerr << "ovalmere-presets: cannot write " << file.getFullPathName() << std::endl;
            return 1;
        }
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (argc == 4 && juce::String (argv[1]) == "lv2")
        return writeLv2 (cwd.getChildFile (argv[2]), argv[3]);

    if (argc == 3 && juce::String (argv[1]) == "states")
        return writeStates (cwd.getChildFile (argv[2]));

    std::cerr << "usage: ovalmere-presets lv2 BUNDLE URI | states FOLDER" << std::endl;
    return 2;
}
