// The factory presets as hosts find them in the built bundles: the LV2
// presets through lilv (JUCE's LV2 host lists them as programs and loads
// them as any host does), the .vstpreset files through the VST3 host's
// preset loading. Each must leave the table's values; a damaged one must
// leave the plug-in as it was.

#include "state/FactoryPresets.h"
#include "HostFixture.h"

#include <algorithm>
#include <functional>
#include <set>

namespace
{
// Parameter changes reach an LV2 host's view of the plug-in while it runs.
void runAWhile (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
}

// A bundle of its own holding one preset for the plug-in whose state block
// is damaged, as a hand-edited or truncated preset file would be.
constexpr const char* damagedLabel = "Damaged Preset";

void writeDamagedPresetBundle (const juce::File& lv2Folder)
{
    const auto bundle = lv2Folder.getChildFile ("damaged-preset.lv2");
    bundle.createDirectory();
    const juce::String uri (OVALMERE_LV2_URI);

    // The first factory preset's block, from the built bundle, with its
    // header's magic number broken.
    const auto presets = juce::File (OVALMERE_LV2_BUNDLE).getChildFile ("presets.ttl").loadFileAsString();
    juce::MemoryBlock block;
    block.fromBase64Encoding (presets.fromFirstOccurrenceOf (":StateString> \"", false, false)
                                  .upToFirstOccurrenceOf ("\"", false, false));
    ASSERT_GT (block.getSize(), 8u);
    static_cast<char*> (block.getData())[0] ^= 0x5a;

    bundle.getChildFile ("manifest.ttl")
        .replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                          "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                          "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                          "<urn:ovalmere:test:damaged> a pset:Preset ;\n"
                          "\tlv2:appliesTo <"
                          + uri + "> ;\n"
                                  "\trdfs:label \""
                          + damagedLabel + "\" ;\n"
                                           "\tstate:state [ <"
                          + uri + ":StateString> \"" + block.toBase64Encoding() + "\" ] .\n");
}

class HostedPresets : public HostFixture
{
protected:
    static void SetUpTestSuite()
    {
        HostFixture::SetUpTestSuite();

        // lilv reads the folders when the format is made: make it again.
        writeDamagedPresetBundle (home->getFile().getChildFile (".lv2"));
        formats = std::make_unique<juce::AudioPluginFormatManager>();
        formats->addDefaultFormats();
    }

    static void expectValues (juce::AudioPluginInstance& plugin, const FactoryPreset& preset)
    {
        for (size_t i = 0; i < ParamIDs::all.size(); ++i)
        {
            SCOPED_TRACE (ParamIDs::all[i]);
            auto* p = parameter (plugin, (int) i);
            ASSERT_NE (p, nullptr);
            // Hosts see normalised values; every parameter runs 0..1.
            EXPECT_NEAR (p->getValue(), preset.values[i], 1.0e-6f);
        }
    }

    static std::unique_ptr<juce::AudioPluginInstance> loadPrepared()
    {
        auto plugin = load (GetParam(), 48000.0, 256);
        if (plugin != nullptr)
            plugin->prepareToPlay (48000.0, 256);
        return plugin;
    }

    // Loads a preset the way this format's hosts do.
    static bool loadPreset (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        if (juce::String (GetParam()) == "LV2")
        {
            for (int i = 0; i < plugin.getNumPrograms(); ++i)
                if (plugin.getProgramName (i) == name)
                {
                    plugin.setCurrentProgram (i);
                    runAWhile (plugin);
                    return true;
                }

            return false;
        }

        juce::MemoryBlock file;
        if (! juce::File (OVALMERE_VST3_PRESETS).getChildFile (name + ".vstpreset").loadFileAsData (file))
            return false;

        loadVst3Preset (plugin, file);
        return true;
    }

    static void loadVst3Preset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& file)
    {
        struct Loader : juce::ExtensionsVisitor
        {
            explicit Loader (const juce::MemoryBlock& f) : data (f) {}
            void visitVST3Client (const VST3Client& client) override { client.setPreset (data); }
            const juce::MemoryBlock& data;
        } loader (file);

        plugin.getExtensions (loader);
        runAWhile (plugin);
    }
};

TEST_P (HostedPresets, ListsEveryPresetByNameAndNoOther)
{
    std::multiset<juce::String> expected, found;
    for (const auto& preset : FactoryPresets::all())
        expected.insert (preset.name);

    if (juce::String (GetParam()) == "LV2")
    {
        auto plugin = loadPrepared();
        ASSERT_NE (plugin, nullptr);
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            if (plugin->getProgramName (i) != damagedLabel)
                found.insert (plugin->getProgramName (i));
    }
    else
    {
        for (const auto& file : juce::File (OVALMERE_VST3_PRESETS).findChildFiles (juce::File::findFiles, false))
            found.insert (file.getFileExtension() == ".vstpreset" ? file.getFileNameWithoutExtension() : file.getFileName());
    }

    EXPECT_EQ (found, expected);
}

TEST_P (HostedPresets, EachPresetLoadsTheTableValues)
{
    auto plugin = loadPrepared();
    ASSERT_NE (plugin, nullptr);

    // One instance through all of them, so each must set every value
    // rather than find it left by the preset before.
    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.name);
        ASSERT_TRUE (loadPreset (*plugin, preset.name));
        expectValues (*plugin, preset);
    }
}

TEST_P (HostedPresets, DamagedPresetChangesNothing)
{
    auto plugin = loadPrepared();
    ASSERT_NE (plugin, nullptr);
    const auto& before = FactoryPresets::all()[1];
    ASSERT_TRUE (loadPreset (*plugin, before.name));

    if (juce::String (GetParam()) == "LV2")
    {
        ASSERT_TRUE (loadPreset (*plugin, damagedLabel));
        expectValues (*plugin, before);
        return;
    }

    juce::MemoryBlock good;
    ASSERT_TRUE (juce::File (OVALMERE_VST3_PRESETS)
                     .getChildFile (juce::String (FactoryPresets::all()[0].name) + ".vstpreset")
                     .loadFileAsData (good));

    // The state block inside the file starts with the framework's magic
    // number for binary XML ("VC2!").
    const auto* bytes = static_cast<const char*> (good.getData());
    const char magic[] = "VC2!";
    const auto at = std::search (bytes, bytes + good.getSize(), magic, magic + 4);
    ASSERT_NE (at, bytes + good.getSize());
    const auto magicAt = (size_t) (at - bytes);

    struct Damage
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> apply;
    };
    const Damage damages[] = {
        { "state block's magic number broken", [magicAt] (juce::MemoryBlock& b)
          { static_cast<char*> (b.getData())[magicAt] ^= 0x5a; } },
        { "cut off halfway", [] (juce::MemoryBlock& b)
          { b.setSize (b.getSize() / 2); } },
        { "state text garbled", [magicAt] (juce::MemoryBlock& b)
          { static_cast<char*> (b.getData())[magicAt + 12] = '\x01'; } },
    };

    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.what);
        auto file = good;
        damage.apply (file);
        loadVst3Preset (*plugin, file);
        expectValues (*plugin, before);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPresets, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& info)
                          { return std::string (info.param); });
} // namespace
