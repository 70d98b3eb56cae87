#include "state/StateGuards.h"

#include "state/Parameters.h"

#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace StateGuards
{
// Guards the state restore against a parser fault: a crafted document type
// declaration can corrupt memory inside the framework's XML reader. Our
// blocks never contain one.
bool containsDoctype (const void* data, int sizeInBytes) noexcept
{
    static constexpr char pattern[] = "<!doctype";
    constexpr int patternLength = (int) sizeof (pattern) - 1;
    const auto* bytes = static_cast<const unsigned char*> (data);

    for (int start = 0; start + patternLength <= sizeInBytes; ++start)
    {
        int k = 0;
        while (k < patternLength && std::tolower (bytes[start + k]) == pattern[k])
            ++k;

        if (k == patternLength)
            return true;
    }

    return false;
}

// The framework's text reader trusts every UTF-8 lead byte: a sequence cut
// short by the end of the text makes it step over the terminating zero and
// read past the buffer, and it decodes overlong forms, so E0 80 BC reaches
// the parser as '<' where no byte search can see it. Our blocks hold
// well-formed UTF-8 only (the Unicode standard's table: shortest forms, no
// surrogates, nothing above U+10FFFF); anything else is a damaged block.
bool isWellFormedUtf8 (const unsigned char* text, int length) noexcept
{
    for (int i = 0; i < length && text[i] != 0;)
    {
        const auto lead = text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The continuation bytes are 80..BF, except that the second byte's
        // range narrows after the leads whose plain range would admit an
        // overlong form, a surrogate or a code point beyond U+10FFFF.
        int extra = 0;
        unsigned char secondLow = 0x80, secondHigh = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3;
        else
            return false;

        if (lead == 0xe0)
            secondLow = 0xa0;
        else if (lead == 0xed)
            secondHigh = 0x9f;
        else if (lead == 0xf0)
            secondLow = 0x90;
        else if (lead == 0xf4)
            secondHigh = 0x8f;

        if (i + extra >= length)
            return false;

        if (text[i + 1] < secondLow || text[i + 1] > secondHigh)
            return false;

        for (int k = 2; k <= extra; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;

        i += extra + 1;
    }

    return true;
}

// The framework's reader never finishes on a processing instruction that is
// followed by text inside an element. Our blocks hold no processing
// instruction but the leading XML declaration, so any other "<?" (searched
// to the end of the block, past the text's own end) makes it a damaged block.
bool containsProcessingInstruction (const unsigned char* text, const void* data, int sizeInBytes) noexcept
{
    const auto* end = static_cast<const unsigned char*> (data) + sizeInBytes;
    const auto* p = text;

    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;

    static constexpr char declaration[] = "<?xml";
    constexpr auto declarationLength = sizeof (declaration) - 1;

    if (end - p >= (std::ptrdiff_t) declarationLength && std::memcmp (p, declaration, declarationLength) == 0)
    {
        // The framework ends the declaration at the first "?>".
        p += declarationLength;

        while (p + 1 < end && ! (p[0] == '?' && p[1] == '>'))
            ++p;

        p = juce::jmin (p + 2, end);
    }
    else
    {
        p = text;
    }

    for (; p + 1 < end; ++p)
        if (p[0] == '<' && p[1] == '?')
            return true;

    return false;
}

// The framework keeps repeated attributes, reads the first and writes the
// last, so a child could bind to one parameter and be saved for another. The
// first of each is the one that counts, and the only one kept.
void keepFirstOfEachAttribute (juce::ValueTree& child)
{
    // In one pass, as a hostile element may carry thousands of attributes.
    std::set<juce::String> seen;
    std::vector<std::pair<juce::Identifier, juce::var>> firsts;

    for (int i = 0; i < child.getNumProperties(); ++i)
    {
        const auto name = child.getPropertyName (i);

        if (seen.insert (name.toString()).second)
            firsts.emplace_back (name, child.getProperty (name));
    }

    if ((int) firsts.size() == child.getNumProperties())
        return;

    child.removeAllProperties (nullptr);

    for (const auto& [name, value] : firsts)
        child.setProperty (name, value, nullptr);
}

// The XML text of a state block as the framework will read it: after the
// eight header bytes, as long as the length field says but no longer than
// the block. Null when the header rejects the block.
const unsigned char* stateText (const void* data, int sizeInBytes, int& length) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    if (sizeInBytes <= 8)
        return nullptr;

    const auto field = (int32_t) ((uint32_t) bytes[4] | ((uint32_t) bytes[5] << 8) | ((uint32_t) bytes[6] << 16)
                                  | ((uint32_t) bytes[7] << 24));
    if (field <= 0)
        return nullptr;

    length = juce::jmin (sizeInBytes - 8, (int) field);
    return bytes + 8;
}

// The framework's number reader gathers an exponent's digits in an int: ten
// or more of them overflow it, and the value read is then undefined. Our
// saves hold short plain numbers; a value that long, or with such an
// exponent, is no number of ours.
bool readsSafely (const juce::String& text) noexcept
{
    constexpr int longestValue = 100, longestExponent = 9;

    if (text.length() > longestValue)
        return false;

    auto p = text.getCharPointer().findEndOfWhitespace();

    if (*p == '-' || *p == '+')
        ++p;

    bool mantissa = false;

    for (; p.isDigit() || *p == '.'; ++p)
        mantissa = mantissa || p.isDigit();

    if (! mantissa || (*p != 'e' && *p != 'E'))
        return true;

    ++p;

    if (*p == '-' || *p == '+')
        ++p;

    while (*p == '0')
        ++p;

    int digits = 0;

    for (; p.isDigit(); ++p)
        ++digits;

    return digits <= longestExponent;
}

// Every guard a block must pass before the framework's reader sees it.
bool passesTheGuards (const void* data, int sizeInBytes) noexcept
{
    int textLength = 0;
    const auto* text = stateText (data, sizeInBytes, textLength);

    return text != nullptr && ! containsDoctype (data, sizeInBytes) && isWellFormedUtf8 (text, textLength)
           && ! containsProcessingInstruction (text, data, sizeInBytes);
}

// The framework reads "nan" as a number and no range check stops it: a
// crafted preset would leave the parameter (a switch too) holding NaN. Such
// a value counts as no value: the default. So does one the framework's number
// reader cannot take safely (see readsSafely).
void dropValuesThatAreNotNumbers (juce::ValueTree& restored)
{
    for (auto child : restored)
    {
        const auto id = child.getProperty ("id").toString();

        if (ParamIDs::indexOf (id.toStdString()) == ParamIDs::all.size() || ! child.hasProperty ("value"))
            continue;

        const auto& value = child.getProperty ("value");

        if (! readsSafely (value.toString()) || std::isnan ((float) value))
            child.removeProperty ("value", nullptr);
    }
}

// The framework resets a parameter that the block does not mention to its
// default; a preset that lacks one must leave it as it is. Appending its
// node with the current value, in ID order, is what the framework would
// append, only with the value kept.
void keepMissingParameters (juce::ValueTree& restored, const juce::AudioProcessorValueTreeState& parameters)
{
    juce::StringArray sortedIds;
    for (const auto* id : ParamIDs::all)
        sortedIds.add (id);
    sortedIds.sort (false);

    for (const auto& id : sortedIds)
    {
        if (restored.getChildWithProperty ("id", id).isValid())
            continue;

        juce::ValueTree node ("PARAM");
        node.setProperty ("id", id, nullptr);
        node.setProperty ("value", parameters.getRawParameterValue (id)->load(), nullptr);
        restored.appendChild (node, nullptr);
    }
}

// The framework writes a restored value back only when it moved the
// parameter, so a block holding "2" or "0.456" for a parameter already at 1
// or 0.46 would be saved again as it came. The next save holds the value in
// effect.
void writeBackValuesInEffect (juce::AudioProcessorValueTreeState& parameters)
{
    for (const auto* id : ParamIDs::all)
    {
        juce::ValueTree bound;

        for (auto child : parameters.state)
            if (child.getProperty ("id").toString() == id)
                bound = child;

        const auto value = parameters.getRawParameterValue (id)->load();

        if (bound.isValid() && (float) bound.getProperty ("value", std::nanf ("")) != value)
            bound.setProperty ("value", value, nullptr);
    }
}
} // namespace StateGuards
