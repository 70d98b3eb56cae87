/*
 * Calls the StateGuards functions directly on hand-built inputs. These cover block screening by
 * passesTheGuards, header parsing by stateText, number screening by readsSafely and attribute
 * deduplication by keepFirstOfEachAttribute. The local block() helper wraps text in the same
 * eight-byte header the framework writes, so each case varies only the text under test.
 */
#include "state/StateGuards.h"

#include <gtest/gtest.h>

#include <string>

// The restore guards on their own, on the byte patterns that fool the
// framework's reader. (StateTest drives them through the processor.)

namespace
{
// A state block as the framework writes it: "VC2!", the text's length,
// the text and its terminating zero.
std::string block (const std::string& text)
{
    std::string b = "VC2!";
    // The length counts the terminating zero and is written as four little-endian bytes. A 10-byte
    // text gives 11, stored as 0B 00 00 00.
    const auto length = (uint32_t) text.size() + 1;
    for (int k = 0; k < 4; ++k)
        b += (char) ((length >> (8 * k)) & 0xffu);
    return b + text + '\0';
}

bool passes (const std::string& b) { return StateGuards::passesTheGuards (b.data(), (int) b.size()); }

// The accepted baseline, also reused as the prefix in the case with a trailing processing
// instruction.
const std::string plain = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters><PARAM id=\"MIX\" value=\"0.5\"/></Parameters>";
} // namespace

TEST (StateGuards, AcceptOurOwnBlocksAndRejectWhatFoolsTheReader)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool passes;
    };

    // The first two cases must pass; every other case must be refused by the guards.
    const Case cases[] = {
        { "a block as we save it", plain, true },
        { "four-byte character in a name", "<Parameters><PARAM id=\"\xf0\x9f\x8e\xb5\" value=\"1\"/></Parameters>", true },
        { "doctype, any letter case", "<!DocType x><Parameters/>", false },
        { "overlong '<' (C0 BC)", "\xc0\xbc!DOCTYPE x><Parameters/>", false },
        { "overlong '<' (E0 80 BC)", "\xe0\x80\xbc!DOCTYPE x><Parameters/>", false },
        { "surrogate", "<Parameters a=\"\xed\xa0\x80\"/>", false },
        { "above U+10FFFF", "<Parameters a=\"\xf4\x90\x80\x80\"/>", false },
        { "sequence cut short by the end", "<Parameters/>\xe2\x82", false },
        { "processing instruction inside", "<Parameters><?pi x?>text</Parameters>", false },
        { "processing instruction after the declaration", plain + "<?pi?>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (passes (block (c.text)), c.passes);
    }
}

TEST (StateGuards, TheHeaderBoundsTheText)
{
    auto b = block (plain);
    int length = 0;
    ASSERT_NE (StateGuards::stateText (b.data(), (int) b.size(), length), nullptr);
    // The reported length matches the header field, terminator included.
    EXPECT_EQ (length, (int) plain.size() + 1);

    // A length field beyond the block is cut to the block.
    b[4] = (char) 0xff;
    ASSERT_NE (StateGuards::stateText (b.data(), (int) b.size(), length), nullptr);
    EXPECT_EQ (length, (int) b.size() - 8);

    // Zero or negative lengths, and blocks of no more than a header, are refused.
    for (const auto field : { 0x00000000u, 0x80000000u })
    {
        auto bad = block (plain);
        for (int k = 0; k < 4; ++k)
            bad[(size_t) (4 + k)] = (char) ((field >> (8 * k)) & 0xffu);
        EXPECT_EQ (StateGuards::stateText (bad.data(), (int) bad.size(), length), nullptr);
    }

    // A size of 8 leaves the header and no text.
    EXPECT_EQ (StateGuards::stateText (b.data(), 8, length), nullptr);
}

TEST (StateGuards, NumbersTheReaderCannotTakeSafelyAreRefused)
{
    struct Case
    {
        const char* text;
        bool safe;
    };

    // A nine-digit exponent passes and a ten-digit one fails. The ten-character exponent with
    // leading zeros still passes, so the guard does not just count raw exponent digits. Text that
    // is not a number, and the empty string, pass here.
    const Case cases[] = {
        { "0.5", true }, { "-1e-3", true }, { "1e999999999", true }, { "1e9999999999", false },
        { "1E+0000000009", true }, { "1E+12345678901", false }, { "abc", true }, { "", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (StateGuards::readsSafely (c.text), c.safe);
    }

    // A run of 101 digits is refused.
    EXPECT_FALSE (StateGuards::readsSafely (juce::String::repeatedString ("1", 101)));
}

TEST (StateGuards, TheFirstOfARepeatedAttributeIsTheOneKept)
{
    // Both id and value appear twice. After keepFirstOfEachAttribute only the first of each is
    // left: MIX and 0.4.
    auto xml = juce::parseXML ("<PARAM id=\"MIX\" value=\"0.4\" value=\"0.6\" id=\"DUAL\"/>");
    ASSERT_NE (xml, nullptr);
    auto child = juce::ValueTree::fromXml (*xml);
    StateGuards::keepFirstOfEachAttribute (child);

    EXPECT_EQ (child.getNumProperties(), 2);
    EXPECT_EQ (child.getProperty ("id").toString(), "MIX");
    EXPECT_EQ (child.getProperty ("value").toString(), "0.4");
}
