#include "state/FactoryPresets.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

// The factory presets as the processor meets them: each one's state block,
// restored into a processor set to other values, leaves exactly the table's
// values, and the table holds only values a host could set.

namespace
{
bool isSwitch (QuelmarAudioProcessor& p, const char* id)
{
    return dynamic_cast<juce::AudioParameterBool*> (p.parameters.getParameter (id)) != nullptr;
}

void setPlain (QuelmarAudioProcessor& p, const char* id, float value) { setPlainValue (p.parameters, id, value); }
} // namespace

TEST (FactoryPresets, TableHoldsOnlyValuesAHostCanSet)
{
    auto processor = std::make_unique<QuelmarAudioProcessor>();
    ASSERT_GE (FactoryPresets::all().size(), 16u);

    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.name);

        for (size_t i = 0; i < ParamIDs::all.size(); ++i)
        {
            SCOPED_TRACE (ParamIDs::all[i]);
            const auto v = preset.values[i];
            ASSERT_GE (v, 0.0f);
            ASSERT_LE (v, 1.0f);

            if (isSwitch (*processor, ParamIDs::all[i]))
                EXPECT_TRUE (v == 0.0f || v == 1.0f) << v;
            else
                EXPECT_NEAR (v * 100.0f, std::round (v * 100.0f), 1.0e-4f) << v << " is off the 0.01 grid";
        }
    }
}

TEST (FactoryPresets, NamesArePlainUniqueAndShortAndEveryRowIsDescribed)
{
    std::set<juce::String> seen;

    for (const auto& preset : FactoryPresets::all())
    {
        const juce::String name (preset.name);
        SCOPED_TRACE (preset.name);
        EXPECT_TRUE (name.isNotEmpty());
        EXPECT_LE (name.length(), FactoryPresets::maxNameLength);
        EXPECT_TRUE (name.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 "));
        EXPECT_EQ (name, name.trim());
        EXPECT_FALSE (name.contains ("  "));
        EXPECT_TRUE (seen.insert (name.toLowerCase()).second) << "two presets differ only in letter case";
        EXPECT_TRUE (juce::String (preset.category).isNotEmpty());
        EXPECT_TRUE (juce::String (preset.description).isNotEmpty());
        EXPECT_FALSE (juce::String (preset.description).containsAnyOf ("\r\n"));

        // The lookup the renderer uses finds it whatever the letter case.
        EXPECT_EQ (FactoryPresets::find (name.toUpperCase()), &preset);
        EXPECT_EQ (FactoryPresets::find (name.toLowerCase()), &preset);
    }
}

TEST (FactoryPresets, EachStateRestoresExactlyTheTableValues)
{
    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.name);
        const auto block = FactoryPresets::state (preset);

        // Start from the far side of every value, so a parameter the block
        // failed to carry cannot pass by already holding the right value.
        // The processor is too large for the stack.
        auto processor = std::make_unique<QuelmarAudioProcessor>();
        for (size_t i = 0; i < ParamIDs::all.size(); ++i)
            setPlain (*processor, ParamIDs::all[i], preset.values[i] < 0.5f ? 1.0f : 0.0f);

        processor->setStateInformation (block.getData(), (int) block.getSize());

        for (size_t i = 0; i < ParamIDs::all.size(); ++i)
        {
            SCOPED_TRACE (ParamIDs::all[i]);
            // The parameter holds its grid's own rounding of 0.37, which may
            // sit a bit away from the literal 0.37f; anything else is a
            // different value.
            EXPECT_NEAR (processor->parameters.getRawParameterValue (ParamIDs::all[i])->load(), preset.values[i], 1.0e-6f);
        }
    }
}

TEST (FactoryPresets, TheReadmeShowsEachPresetAsTheTableHasIt)
{
    // The README's table is written for people; it must not drift from the
    // table the presets are made from.
    const auto readme = juce::File (OVALMERE_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    ASSERT_TRUE (readme.isNotEmpty());

    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.name);
        const juce::String description (preset.description);
        const auto row = juce::String ("| ") + preset.name + " | " + preset.category + " | "
                         + description.substring (0, 1).toLowerCase() + description.substring (1) + " |";
        EXPECT_TRUE (readme.contains (row)) << row;
    }
}
