#pragma once

#include <cstdint>

// The twelve parameters as hosts see them, written out by hand: the tests
// hold the processor (and the built bundles) to this table, never the other
// way round.
struct ParameterRow
{
    const char* id;
    const char* name;
    bool isSwitch;
    float defaultValue; // plain, which is also normalised: every range is 0..1
    const char* defaultText;
    int64_t vst3Number; // VST3 and Audio Unit hosts store automation under it
};

// Host order. The framework snaps each float default to the 0.01 grid in
// single precision, so 0.6 is held as 0.59999996 and 0.2 as 0.19999999. The
// numbers are hashed from the string IDs and must never change.
inline constexpr ParameterRow parameterTable[] = {
    { "SYNC", "Sync", true, 1.0f, "On", 2560667 },
    { "TIME", "Time", false, 0.6f, "0.60", 2575053 },
    { "MIX", "Mix", false, 0.48f, "0.48", 76348 },
    { "DUAL", "Dual", false, 0.75f, "0.75", 2109564 },
    { "FEEDBACK", "Feedback", false, 0.6f, "0.60", 591125381 },
    { "REVERB", "Reverb", false, 0.25f, "0.25", 266460626 },
    { "FILTER", "Filter", false, 0.2f, "0.20", 2073804664 },
    { "DUCK", "Duck", false, 0.75f, "0.75", 2109625 },
    { "FREEZE", "Freeze", true, 0.0f, "Off", 2081894039 },
    { "GRANULAR", "Granular", true, 1.0f, "On", 881876832 },
    { "REVERSE", "Reverse", true, 0.0f, "Off", 1817829058 },
    { "ONOFF", "OnOff", true, 1.0f, "On", 75360016 },
};
