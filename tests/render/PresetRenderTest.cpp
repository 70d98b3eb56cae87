/*
 * Tests the renderer's --preset option end to end. Each factory preset is rendered by its name and
 * again from --set arguments spelling out every value, and the two files must match byte for byte.
 * Other tests check how --set and --preset combine by order, that a misspelt name fails with a
 * one-line message listing every name and leaves no file, the --list-presets table, and parse
 * errors. renderWith is the shared path: it builds the argument list, parses, renders and hands
 * back the file's bytes.
 */
#include "CommandLine.h"
#include "state/FactoryPresets.h"
#include "RenderFixtures.h"

// --preset as people use it: the same sound as typing the values out, a
// --set after it changing one of them, and a mistyped name refused with the
// list of names.

namespace
{
// The preset's values as --set arguments, formatted as a person types them.
juce::StringArray setArguments (const FactoryPreset& preset)
{
    juce::StringArray arguments;
    for (size_t i = 0; i < ParamIDs::all.size(); ++i)
    {
        const auto v = preset.values[i];
        // Exact 0 and 1 become "0" and "1" and every other value gets two decimals, so 0.5f is
        // typed "0.50"; the byte match then needs each preset value to survive rounding to two
        // places.
        const auto text = v == 0.0f || v == 1.0f ? juce::String ((int) v) : juce::String (v, 2);
        arguments.add ("--set=" + juce::String (ParamIDs::all[i]) + "=" + text);
    }
    return arguments;
}

juce::MemoryBlock renderWith (const ScratchFolder& scratch, juce::StringArray arguments)
{
    const auto output = scratch.file ("out.wav");
    // The output path goes first, as the positional argument.
    arguments.insert (0, output.getFullPathName());
    // Both renders of a comparison get the same tail and block size, so only the settings can make
    // their bytes differ.
    arguments.addArray ({ "--tail", "1", "--block", "300" });

    // Relative paths resolve against the scratch folder.
    const auto parsed = CommandLine::parse (arguments, scratch.get());
    EXPECT_TRUE (parsed.error.isEmpty()) << parsed.error;

    const auto result = Render::render (parsed.options);
    EXPECT_TRUE (result.ok()) << result.error;

    juce::MemoryBlock bytes;
    output.loadFileAsData (bytes);
    // The output is deleted so the next call writes a new file; if a render failed, the bytes come
    // back empty.
    output.deleteFile();
    return bytes;
}
} // namespace

TEST (RenderPresets, EachPresetSoundsLikeItsValuesTypedOut)
{
    ScratchFolder scratch;

    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.name);
        // The upper-cased name checks that preset names match regardless of case.
        const auto byName = renderWith (scratch, { "--preset", juce::String (preset.name).toUpperCase() });
        const auto bySet = renderWith (scratch, setArguments (preset));
        // Requiring more than 1000 bytes stops two empty or failed renders from comparing equal.
        ASSERT_GT (byName.getSize(), 1000u);
        EXPECT_TRUE (byName == bySet) << "the renders differ";
    }
}

TEST (RenderPresets, SetAfterThePresetOverridesAndBeforeItIsOverridden)
{
    ScratchFolder scratch;
    const auto& preset = FactoryPresets::all()[0];
    auto typedOut = setArguments (preset);
    // Appended after every preset value, so this is the last MIX given.
    typedOut.add ("--set=MIX=0.93");

    // A later --set wins; the preset sets every value, so an earlier one is lost.
    const auto overridden = renderWith (scratch, { "--preset", preset.name, "--set", "MIX=0.93" });
    EXPECT_TRUE (overridden == renderWith (scratch, typedOut));

    // Here the preset comes later and sets MIX again, so the render should equal the preset alone.
    const auto lost = renderWith (scratch, { "--set", "MIX=0.93", "--preset", preset.name });
    EXPECT_TRUE (lost == renderWith (scratch, setArguments (preset)));
    // Shows that MIX 0.93 really changes the sound, so the first comparison proves something.
    EXPECT_FALSE (lost == overridden);
}

TEST (RenderPresets, UnknownNameIsRefusedWithTheNames)
{
    ScratchFolder scratch;
    const auto result = runRenderer ({ scratch.path ("out.wav"), "--preset", "Slap Back Echo" }, scratch);

    EXPECT_EQ (result.exitCode, CommandLine::renderFailed);
    EXPECT_TRUE (result.err.startsWith ("ovalmere-render: unknown preset 'Slap Back Echo'")) << result.err;
    // The only newline allowed is the final one, so the message is a single line.
    EXPECT_EQ (result.err.indexOfChar ('\n'), result.err.length() - 1) << "not exactly one line: " << result.err;
    EXPECT_FALSE (scratch.file ("out.wav").exists());

    for (const auto& preset : FactoryPresets::all())
        EXPECT_TRUE (result.err.contains (preset.name)) << preset.name;
}

TEST (RenderPresets, ListShowsEveryPresetWithCategoryAndDescription)
{
    ScratchFolder scratch;
    const auto result = runRenderer ({ "--list-presets" }, scratch);
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.err, "");

    // trimEnd drops the final newline, so there is no empty last line to count.
    const auto lines = juce::StringArray::fromLines (result.out.trimEnd());
    ASSERT_EQ ((size_t) lines.size(), FactoryPresets::all().size());

    for (size_t i = 0; i < FactoryPresets::all().size(); ++i)
    {
        const auto& preset = FactoryPresets::all()[i];
        SCOPED_TRACE (preset.name);
        // Double spaces become tabs and act as column breaks, while single spaces inside a
        // description stay. Trimming and dropping empty fragments must leave exactly three fields.
        const auto columns = juce::StringArray::fromTokens (lines[(int) i].replace ("  ", "\t"), "\t", "");
        juce::StringArray fields;
        for (const auto& c : columns)
            if (c.trim().isNotEmpty())
                fields.add (c.trim());

        ASSERT_EQ (fields.size(), 3) << lines[(int) i];
        EXPECT_EQ (fields[0], preset.name);
        EXPECT_EQ (fields[1], preset.category);
        EXPECT_EQ (fields[2], preset.description);
    }
}

TEST (RenderPresets, BadPresetArgumentsAreCommandLineErrors)
{
    struct Case
    {
        const char* arguments;
        const char* saying;
    };
    const Case cases[] = {
        { "out.wav --preset", "--preset needs a value" },
        { "out.wav --preset=", "--preset needs a name" },
        { "out.wav --preset Slapback --preset Doubler", "give --preset once" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments);
        const auto parsed = CommandLine::parse (juce::StringArray::fromTokens (c.arguments, " ", ""), juce::File ("/work/here"));
        EXPECT_TRUE (parsed.error.contains (c.saying)) << parsed.error;
    }
}
