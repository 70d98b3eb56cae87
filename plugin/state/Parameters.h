#pragma once

#include "dsp/NoteDivisions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <string_view>

// The twelve parameter IDs. Hosts store automation and projects under these
// strings (and, in Audio Unit and VST3 hosts, under numbers hashed from them),
// so they never change.
namespace ParamIDs
{
inline constexpr const char* sync = "SYNC";
inline constexpr const char* time = "TIME";
inline constexpr const char* mix = "MIX";
inline constexpr const char* dual = "DUAL";
inline constexpr const char* feedback = "FEEDBACK";
inline constexpr const char* reverb = "REVERB";
inline constexpr const char* filter = "FILTER";
inline constexpr const char* duck = "DUCK";
inline constexpr const char* freeze = "FREEZE";
inline constexpr const char* granular = "GRANULAR";
inline constexpr const char* reverse = "REVERSE";
inline constexpr const char* onOff = "ONOFF";

// Creation order, which is also the order hosts list them in.
inline constexpr std::array<const char*, 12> all { sync, time, mix, dual, feedback, reverb,
                                                   filter, duck, freeze, granular, reverse, onOff };

// Where an ID stands in that list (all.size() for one that is not there).
constexpr size_t indexOf (std::string_view id) noexcept
{
    for (size_t i = 0; i < all.size(); ++i)
        if (std::string_view (all[i]) == id)
            return i;

    return all.size();
}
} // namespace ParamIDs

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Sets a parameter to a plain value (0..1, or 0/1 for a switch) the way a
// host does, through its normalised value and with the host notified.
void setPlainValue (juce::AudioProcessorValueTreeState& state, const char* id, float plainValue);
