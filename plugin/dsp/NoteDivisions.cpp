#include "dsp/NoteDivisions.h"

namespace
{
// Note lengths as fractions of a whole note. The triplets are 0.33 halved
// again and again, not exact thirds: saved projects were made with these.
const float timeDivisions[16] = { 1.0f, 0.75f, 0.5f, 0.33f, 0.375f, 0.25f,
                                  0.165f, 0.1875f, 0.125f, 0.0825f, 0.09375f, 0.0625f,
                                  0.04125f, 0.046875f, 0.03125f, 0.020625f };

const juce::String timeDivisionStrings[16] = { "1", "1/2.", "1/2", "1/2T", "1/4.", "1/4",
                                               "1/4T", "1/8.", "1/8", "1/8T", "1/16.", "1/16",
                                               "1/16T", "1/32.", "1/32", "1/32T" };
} // namespace

float timeDivisionValue (int row) noexcept
{
    return timeDivisions[juce::jlimit (0, 15, row)];
}

const juce::String& timeDivisionLabel (int row) noexcept
{
    return timeDivisionStrings[juce::jlimit (0, 15, row)];
}
