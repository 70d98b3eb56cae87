#include "state/FactoryPresets.h"

namespace
{
// Loop gain: with GRANULAR off the echoes grow from FEEDBACK of about 0.6
// until the limiter holds them, so a preset above that line (Dub Siren,
// Runaway Drone) keeps sounding after the input stops, and one below it dies
// away. The dual tap feeds back too, and FILTER's drive adds gain, so
// those lower the line. With the grains on the repeats thin out and decay
// even above it.
// TIME with SYNC on picks a note: 0.84 half, 0.70 dotted quarter,
// 0.65 quarter, 0.52 dotted eighth, 0.46 eighth, 0.27 sixteenth.
// clang-format off
constexpr FactoryPreset table[] = {
    //                                                                                                             SYNC  TIME  MIX   DUAL  FEEDB REVERB FILTER DUCK FRZ GRAN REV ON
    { "Slapback",         "Short",   "One quick bright repeat, 120 ms behind, for vocals and rockabilly guitar", { 0, 0.06f, 0.40f, 0.00f, 0.10f, 0.00f, 0.25f, 0.00f, 0, 0, 0, 1 } },
    { "Doubler",          "Short",   "A 40 ms copy leaning right, thickening a part without an echo",          { 0, 0.02f, 0.35f, 0.80f, 0.00f, 0.00f, 0.10f, 0.00f, 0, 0, 0, 1 } },
    { "Dotted Eighth",    "Rhythm",  "Dotted-eighth repeats that fill the gaps between eighth notes",          { 1, 0.52f, 0.42f, 0.30f, 0.40f, 0.10f, 0.15f, 0.30f, 0, 0, 0, 1 } },
    { "Quarter Echo",     "Rhythm",  "Clean quarter-note echoes in time with the song, fading in four or five", { 1, 0.65f, 0.40f, 0.00f, 0.45f, 0.05f, 0.20f, 0.20f, 0, 0, 0, 1 } },
    { "Sixteenth Stutter","Rhythm",  "Tight sixteenth-note repeats with a second tap for a stuttering edge",    { 1, 0.27f, 0.40f, 0.40f, 0.30f, 0.05f, 0.30f, 0.20f, 0, 0, 0, 1 } },
    { "Warm Repeats",     "Rhythm",  "A 360 ms echo that darkens with every repeat",                            { 0, 0.18f, 0.40f, 0.00f, 0.50f, 0.05f, 0.50f, 0.20f, 0, 0, 0, 1 } },
    { "Wide Ping",        "Stereo",  "Quarter notes on the main tap, eighths from the dual tap on the right",  { 1, 0.65f, 0.45f, 0.90f, 0.35f, 0.10f, 0.10f, 0.00f, 0, 0, 0, 1 } },
    { "Ducked Vocal",     "Vocal",   "Quarter-note echoes that stay out of the way while the singer sings",    { 1, 0.65f, 0.45f, 0.20f, 0.35f, 0.20f, 0.30f, 0.90f, 0, 0, 0, 1 } },
    { "Ducked Cloud",     "Vocal",   "A grain cloud under the voice that blooms in the pauses",                { 1, 0.65f, 0.50f, 0.50f, 0.60f, 0.40f, 0.20f, 0.85f, 0, 1, 0, 1 } },
    { "Dark Wash",        "Ambient", "Long dark repeats in a big reverb, dying away over half a minute",      { 0, 0.40f, 0.45f, 0.00f, 0.45f, 0.55f, 0.75f, 0.00f, 0, 0, 0, 1 } },
    { "Long Hall",        "Ambient", "A 1.5 s delay with grains and a large reverb behind the music",          { 0, 0.75f, 0.45f, 0.50f, 0.50f, 0.80f, 0.40f, 0.50f, 0, 1, 0, 1 } },
    { "Frozen Pad",       "Ambient", "Holds what the delay line has heard as a looping pad: load it over a chord", { 0, 0.50f, 0.60f, 0.40f, 0.50f, 0.50f, 0.35f, 0.00f, 1, 0, 0, 1 } },
    { "Shimmer Cloud",    "Texture", "Bright drifting grains at high feedback that still fade away",           { 0, 0.30f, 0.55f, 0.60f, 0.70f, 0.55f, 0.05f, 0.00f, 0, 1, 0, 1 } },
    { "Grain Cathedral",  "Texture", "Slow 1.8 s grains in a huge reverb, a cloud that decays over seconds",   { 0, 0.90f, 0.50f, 0.70f, 0.45f, 0.70f, 0.30f, 0.00f, 0, 1, 0, 1 } },
    { "Reverse Swell",    "Special", "Quarter notes played backwards, swelling into each beat",                { 1, 0.65f, 0.55f, 0.30f, 0.45f, 0.35f, 0.20f, 0.00f, 0, 0, 1, 1 } },
    { "Backward Eighths", "Special", "Short reversed eighth notes with the dual tap",      { 1, 0.46f, 0.50f, 0.50f, 0.30f, 0.10f, 0.25f, 0.00f, 0, 0, 1, 1 } },
    { "Dub Siren",        "Dub",     "Dotted quarters past the edge: the echoes build up and the limiter holds them", { 1, 0.70f, 0.55f, 0.25f, 0.78f, 0.15f, 0.55f, 0.00f, 0, 0, 0, 1 } },
    { "Runaway Drone",    "Dub",     "A 60 ms loop at feedback 0.95 that rings on as a dark metallic drone",   { 0, 0.03f, 0.40f, 0.00f, 0.95f, 0.10f, 0.60f, 0.00f, 0, 0, 0, 1 } },
};
// clang-format on
} // namespace

namespace FactoryPresets
{
List all() noexcept
{
    return { table, std::size (table) };
}

const FactoryPreset* find (const juce::String& name) noexcept
{
    for (const auto& preset : table)
        if (name.equalsIgnoreCase (preset.name))
            return &preset;

    return nullptr;
}

juce::String slug (const FactoryPreset& preset)
{
    return juce::String (preset.name).toLowerCase().replaceCharacter (' ', '-');
}
} // namespace FactoryPresets
