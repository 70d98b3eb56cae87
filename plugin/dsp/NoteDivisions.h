#pragma once

#include <juce_core/juce_core.h>

// The sixteen note lengths a synced delay takes (as fractions of a whole
// note) and their labels, longest first in groups of dotted, plain and
// triplet. Rows outside 0..15 are clamped.
float timeDivisionValue (int row) noexcept;
const juce::String& timeDivisionLabel (int row) noexcept;

// The one rule that turns TIME (0..1) into a row of the note-division tables,
// shared by the engine and the editor's display so both name the same note.
// The 0.99 keeps the product below 16 at TIME 0.
inline int timeDivisionIndex (float time) noexcept
{
    const auto row = (int) ((1.0f - time) * 0.99f * 16.0f);
    return juce::jlimit (0, 15, row);
}
