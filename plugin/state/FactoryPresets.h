#pragma once

#include "state/Parameters.h"

#include <array>

// The factory presets: the one table every format's preset files, the
// renderer's --preset and the tests are made from. A preset is nothing but a
// state block of the processor's own format, made from these values.
struct FactoryPreset
{
    const char* name; // plain words, unique, at most 32 characters
    const char* category;
    const char* description;                        // one line
    std::array<float, ParamIDs::all.size()> values; // plain values in ParamIDs::all order
};

namespace FactoryPresets
{
// Host preset menus show names of up to this many characters in full.
inline constexpr int maxNameLength = 32;

struct List
{
    const FactoryPreset* first;
    size_t count;

    const FactoryPreset* begin() const noexcept { return first; }
    const FactoryPreset* end() const noexcept { return first + count; }
    size_t size() const noexcept { return count; }
    const FactoryPreset& operator[] (size_t i) const noexcept { return first[i]; }
};

List all() noexcept;

// Letter case is ignored, as people type names on a command line.
const FactoryPreset* find (const juce::String& name) noexcept;

// Lower-case words joined by hyphens: for URIs and file names that must not
// carry spaces.
juce::String slug (const FactoryPreset& preset);

// The state block a processor holding the preset's values saves. Defined
// in FactoryPresetState.cpp, with the processor, so that hosts' test code
// can read the table above without linking the plug-in.
juce::MemoryBlock state (const FactoryPreset& preset);
} // namespace FactoryPresets
