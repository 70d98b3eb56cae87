#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What stands between a saved state block and the framework's XML reader and
// parameter tree. A host may hand the plug-in any bytes at all (a damaged
// project, a crafted preset): a block that fails a guard changes nothing,
// and one that passes is cleaned before it reaches the parameters.
namespace StateGuards
{
// The XML text of a state block as the framework will read it: after the
// eight header bytes, as long as the length field says but no longer than
// the block. Null when the header rejects the block.
const unsigned char* stateText (const void* data, int sizeInBytes, int& length) noexcept;

// The reader corrupts memory on a crafted document type declaration.
bool containsDoctype (const void* data, int sizeInBytes) noexcept;

// Shortest forms only, no surrogates, nothing above U+10FFFF, nothing cut
// short by the end of the text.
bool isWellFormedUtf8 (const unsigned char* text, int length) noexcept;

// Any "<?" after the leading XML declaration, to the end of the block.
bool containsProcessingInstruction (const unsigned char* text, const void* data, int sizeInBytes) noexcept;

// A value text the framework's number reader takes without overflowing.
bool readsSafely (const juce::String& text) noexcept;

// Every guard a block must pass before the framework's reader sees it.
bool passesTheGuards (const void* data, int sizeInBytes) noexcept;

// The first of each repeated attribute, the only one kept.
void keepFirstOfEachAttribute (juce::ValueTree& child);

// A parameter's value that is not a number (or not safely read) is dropped:
// the parameter then takes its default.
void dropValuesThatAreNotNumbers (juce::ValueTree& restored);

// A parameter the block does not mention keeps its current value.
void keepMissingParameters (juce::ValueTree& restored, const juce::AudioProcessorValueTreeState& parameters);

// After a restore, each parameter's node holds the value in effect.
void writeBackValuesInEffect (juce::AudioProcessorValueTreeState& parameters);
} // namespace StateGuards
