/*
 * Drives the processor's save and restore with built and mutated state blocks. The tests cover the
 * exact layout of a fresh save, round trips, rejected blocks that must change nothing, Unicode and
 * overlong spellings, repeated attributes and children, partial blocks, values that are not
 * numbers, and a seeded mutation loop. Helpers build blocks with any magic and length field, read
 * every parameter in ParamIDs::all order, and check ranges and the next save. RestoreWatchdog runs
 * its own thread and ends the process, printing the block, if one restore runs past ten seconds.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

namespace
{
juce::MemoryBlock saveState (QuelmarAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (QuelmarAudioProcessor& p, const juce::MemoryBlock& block)
{
    // The block's size is cast to int, as setStateInformation takes it.
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// A state block around the given text, with an explicit length field.
juce::MemoryBlock makeBlock (const std::string& text, int64_t lengthField, uint32_t magic = 0x21324356)
{
    juce::MemoryBlock block;
    // Truncated to 32 bits, so -5 becomes 0xFFFFFFFB, written little-endian after the magic.
    const uint32_t len = (uint32_t) lengthField;
    const unsigned char header[8] = { (unsigned char) magic, (unsigned char) (magic >> 8),
                                      (unsigned char) (magic >> 16), (unsigned char) (magic >> 24),
                                      (unsigned char) len, (unsigned char) (len >> 8),
                                      (unsigned char) (len >> 16), (unsigned char) (len >> 24) };
    block.append (header, 8);
    block.append (text.data(), text.size());
    // A terminating zero is always appended, whatever the length field says.
    block.append ("", 1);
    return block;
}

// The field gets the text's size without the terminator, which is the relation the fresh-save test
// checks as size - 9.
juce::MemoryBlock makeBlock (const std::string& text) { return makeBlock (text, (int64_t) text.size()); }

std::string xmlOf (const std::string& params, const char* root = "Parameters")
{
    // A space, not a newline, separates the declaration from the root, matching the saved form
    // checked in the first test.
    return std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <") + root + ">" + params + "</" + root + ">";
}

std::vector<float> allValues (QuelmarAudioProcessor& p)
{
    // Values come in ParamIDs::all order, so two vectors compare with exact == value by value.
    std::vector<float> v;
    for (const auto* id : ParamIDs::all)
        v.push_back (p.parameters.getRawParameterValue (id)->load());
    return v;
}

void setAll (Harness& h, float floats, bool switches)
{
    for (const auto* id : { "TIME", "MIX", "DUAL", "FEEDBACK", "REVERB", "FILTER", "DUCK" })
        h.set (id, floats);
    for (const auto* id : { "SYNC", "FREEZE", "GRANULAR", "REVERSE", "ONOFF" })
        h.set (id, switches ? 1.0f : 0.0f);
}

// Switches must be exactly 0 or 1. Everything else must sit on a 0.01 grid: 0.46 passes, while
// 0.456 gives 45.6 and fails.
void expectAllInRange (QuelmarAudioProcessor& p)
{
    for (const auto* id : ParamIDs::all)
    {
        const auto v = p.parameters.getRawParameterValue (id)->load();
        SCOPED_TRACE (id);
        ASSERT_TRUE (std::isfinite (v));
        ASSERT_GE (v, 0.0f);
        ASSERT_LE (v, 1.0f);
        auto* param = p.parameters.getParameter (id);
        if (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
            ASSERT_TRUE (v == 0.0f || v == 1.0f);
        else
            ASSERT_NEAR (v * 100.0f, std::round (v * 100.0f), 1.0e-3f);
    }
}
// What the processor saves next holds only legal values: the child each
// parameter binds to (the last with its id) carries a finite value in range,
// and no parameter's child carries one that is not a number.
void expectLegalSave (QuelmarAudioProcessor& p)
{
    const auto saved = saveState (p);
    // Skips the 8-byte header and the trailing zero, which together make the 9.
    const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 9));
    ASSERT_NE (xml, nullptr);

    for (const auto* id : ParamIDs::all)
    {
        const juce::XmlElement* bound = nullptr;

        // The scan goes on after a match, so bound ends as the last child with the id, and every
        // matching child is checked for NaN.
        for (const auto* child : xml->getChildIterator())
        {
            if (child->getStringAttribute ("id") != id)
                continue;

            bound = child;
            if (child->hasAttribute ("value"))
            {
                ASSERT_FALSE (std::isnan ((float) child->getDoubleAttribute ("value"))) << id;
            }
        }

        ASSERT_NE (bound, nullptr) << id;
        // A missing value reads as -1 and fails the range check below.
        const auto value = (float) bound->getDoubleAttribute ("value", -1.0);
        ASSERT_TRUE (std::isfinite (value)) << id;
        ASSERT_GE (value, 0.0f) << id;
        ASSERT_LE (value, 1.0f) << id;
    }
}

// Gives every restore a time limit: a block that sent the parser into an
// endless loop would otherwise stall the test run instead of failing it. The
// stuck call cannot be abandoned safely, so the process reports the block
// and ends.
class RestoreWatchdog
{
public:
    // The thread is declared last among the members, so the mutex, flags and buffer exist before
    // watch() starts.
    RestoreWatchdog()
        : thread ([this]
                  { watch(); })
    {
    }

    ~RestoreWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Setting the flag under the lock before notifying stops watch() from missing the stop
            // between its check and its wait.
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

    void arm (const void* data, int size)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // The bytes are copied so the report does not depend on the caller's buffer.
        block.assign (static_cast<const unsigned char*> (data), static_cast<const unsigned char*> (data) + size);
        deadline = std::chrono::steady_clock::now() + limit;
        armed = true;
        wake.notify_one();
    }

    void disarm()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        armed = false;
    }

private:
    static constexpr auto limit = std::chrono::seconds (10);

    // The lock is held except while waiting. The 100 ms timed wait means an overrun is noticed
    // within about that long after the deadline, even with no notify.
    void watch()
    {
        std::unique_lock<std::mutex> lock (mutex);

        while (! stopping)
        {
            if (armed && std::chrono::steady_clock::now() > deadline)
            {
                std::fprintf (stderr, "A restore took longer than %d s. The block, %d bytes:\n",
                              (int) limit.count(), (int) block.size());
                for (const auto b : block)
                    std::fprintf (stderr, b >= 0x20 && b < 0x7f && b != '\\' ? "%c" : "\\x%02x", b);
                std::fprintf (stderr, "\n");
                std::fflush (stderr);
                // _Exit skips destructors, since the stuck restore thread could never be joined.
                std::_Exit (3);
            }

            wake.wait_for (lock, std::chrono::milliseconds (100));
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<unsigned char> block;
    std::chrono::steady_clock::time_point deadline;
    bool armed = false, stopping = false;
    std::thread thread;
};
} // namespace

TEST (State, FreshProcessorSavesTheDocumentedBlock)
{
    auto owner = std::make_unique<QuelmarAudioProcessor>();
    auto& p = *owner;
    const auto block = saveState (p);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const auto size = block.getSize();

    ASSERT_GT (size, 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The length field is read little-endian and must equal the text's length without the
    // terminator.
    const auto length = (uint32_t) bytes[4] | ((uint32_t) bytes[5] << 8) | ((uint32_t) bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    EXPECT_EQ (length, size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const std::string text ((const char*) bytes + 8, length);
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>";
    EXPECT_EQ (text.substr (0, declaration.size()), declaration);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    // 13 is the length of "</Parameters>".
    EXPECT_EQ (text.substr (text.size() - 13), "</Parameters>");

    // Children in byte order of their IDs, attributes "id" then "value".
    const char* byteOrder[] = { "DUAL", "DUCK", "FEEDBACK", "FILTER", "FREEZE", "GRANULAR",
                                "MIX", "ONOFF", "REVERB", "REVERSE", "SYNC", "TIME" };
    // The walk expects the children back to back, with nothing between them.
    size_t at = declaration.size();
    for (const auto* id : byteOrder)
    {
        SCOPED_TRACE (id);
        const auto tag = std::string ("<PARAM id=\"") + id + "\" value=\"";
        ASSERT_EQ (text.compare (at, tag.size(), tag), 0);
        const auto close = text.find ("\"/>", at + tag.size());
        ASSERT_NE (close, std::string::npos);
        const auto value = std::stod (text.substr (at + tag.size(), close - at - tag.size()));
        // The decimal written must read back to exactly the stored float.
        EXPECT_EQ ((float) value, p.parameters.getRawParameterValue (id)->load());
        at = close + 3;
    }
    // Nothing may come between the last child and the closing tag.
    EXPECT_EQ (at, text.size() - 13);
}

TEST (State, RoundTripRestoresEveryParameter)
{
    Harness source;
    setAll (source, 0.37f, false);
    source.set ("MIX", 0.91f);
    const auto saved = saveState (*source.processor);
    const auto expected = allValues (*source.processor);

    Harness target;
    // The target starts with different values and every switch on, so a restore that skipped
    // anything would show.
    setAll (target, 0.82f, true);
    restore (*target.processor, saved);
    EXPECT_EQ (allValues (*target.processor), expected);
    // Saving again must give the same bytes as the source's save.
    EXPECT_EQ (saveState (*target.processor), saved);
}

TEST (State, RejectedBlocksChangeNothing)
{
    const auto validXml = xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/>");
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };
    // Each case runs on a fresh harness, so no case depends on an earlier one.
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (makeBlock (validXml).getData(), 8) },
        { "wrong magic", makeBlock (validXml, (int64_t) validXml.size(), 0x21324357) },
        { "zero length", makeBlock (validXml, 0) },
        { "negative length", makeBlock (validXml, -5) },
        { "not xml", makeBlock ("this is not xml at all") },
        { "markup only", makeBlock ("<<<>>>") },
        { "other root", makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/>", "OtherPlugin")) },
        { "doctype", makeBlock ("<?xml version=\"1.0\"?><!DOCTYPE Parameters [<!ENTITY e \"x\">]><Parameters><PARAM id=\"MIX\" value=\"0.1\"/></Parameters>") },
        { "doctype lower case", makeBlock ("<!doctype Parameters><Parameters><PARAM id=\"MIX\" value=\"0.1\"/></Parameters>") },
        { "utf-8 cut short", makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/>") + "\xe2") },
        { "stray continuation byte", makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/><!-- \x80 -->")) },
        { "overlong '<' before !DOCTYPE", makeBlock ("<?xml version=\"1.0\"?>\xe0\x80\xbc!DOCTYPE Parameters><Parameters><PARAM id=\"MIX\" value=\"0.1\"/></Parameters>") },
        { "C0 lead", makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/><!-- \xc0\xbc -->")) },
        { "C1 lead", makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/><!-- \xc1\xbf -->")) },
        { "overlong three-byte form", makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/><!-- \xe0\x9f\xbf -->")) },
        { "overlong four-byte form", makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/><!-- \xf0\x8f\xbf\xbf -->")) },
        { "surrogate", makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/><!-- \xed\xa0\x80 -->")) },
        { "above U+10FFFF", makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/><!-- \xf4\x90\x80\x80 -->")) },
        { "F5 lead", makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/><!-- \xf5\x80\x80\x80 -->")) },
        { "FF lead", makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/><!-- \xff -->")) },
        { "processing instruction then text", makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/><?pi x?>text")) },
        { "processing instruction then element", makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/><?pi x?><PARAM id=\"DUAL\" value=\"0.2\"/>")) },
        { "processing instruction between PARAMs", makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/><?pi?><PARAM id=\"DUAL\" value=\"0.2\"/>")) },
        { "processing instruction before the root", makeBlock ("<?xml version=\"1.0\"?><?pi x?><Parameters><PARAM id=\"MIX\" value=\"0.1\"/></Parameters>") },
        { "no declaration, processing instruction", makeBlock ("<Parameters><PARAM id=\"MIX\" value=\"0.1\"/><?pi x?>text</Parameters>") },
        { "processing instruction past the length field", [&validXml]
          {
              // The length field covers validXml. Its zero is then dropped and the processing
              // instruction and text, 12 characters plus a zero, are placed after the counted
              // bytes.
              auto block = makeBlock (validXml);
              block.removeSection (block.getSize() - 1, 1);
              block.append ("<?pi x?>text", 13);
              return block;
          }() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Harness h;
        setAll (h, 0.33f, true);
        const auto before = saveState (*h.processor);
        restore (*h.processor, c.block);
        // The save is compared byte for byte, so even the order of children must be unchanged.
        EXPECT_EQ (saveState (*h.processor), before);
        EXPECT_NEAR (h.get ("MIX"), 0.33f, 1.0e-6f);
    }
}

TEST (State, WellFormedUnicodeTextIsAccepted)
{
    Harness h;
    restore (*h.processor, makeBlock (xmlOf ("<!-- r\xc3\xa9glage \xe2\x86\x92 \xf0\x9f\x8e\xb8 --><PARAM id=\"MIX\" value=\"0.2\"/>")));
    EXPECT_NEAR (h.get ("MIX"), 0.2f, 1.0e-6f);
}

TEST (State, OverlongFormsOfEveryDoctypeCharacterAreRejected)
{
    // Each character of "<!DOCTYPE" in turn spelled as the two-byte (C0/C1
    // lead) and the three-byte (E0 80 lead) overlong form the framework's
    // reader would decode back to it.
    const std::string doctype = "<!DOCTYPE";

    for (size_t k = 0; k < doctype.size(); ++k)
    {
        const auto c = (unsigned char) doctype[k];
        // These are the two- and three-byte encodings of c. For '<' (0x3C), c >> 6 is 0, giving C0
        // BC and E0 80 BC. For 'Y' (0x59), c >> 6 is 1, so the lead is C1.
        const std::string forms[] = { { (char) (0xc0 | (c >> 6)), (char) (0x80 | (c & 0x3f)) },
                                      { (char) 0xe0, (char) (0x80 | (c >> 6)), (char) (0x80 | (c & 0x3f)) } };

        for (const auto& form : forms)
        {
            SCOPED_TRACE (testing::Message() << "character " << k << ", " << form.size() << " bytes");
            // Exactly one character of the keyword is replaced; the rest stays plain ASCII.
            const auto spelled = doctype.substr (0, k) + form + doctype.substr (k + 1);
            Harness h;
            h.set ("MIX", 0.33f);
            const auto before = saveState (*h.processor);
            restore (*h.processor, makeBlock ("<?xml version=\"1.0\"?>" + spelled + " Parameters>"
                                              + "<Parameters><PARAM id=\"MIX\" value=\"0.1\"/></Parameters>"));
            EXPECT_EQ (saveState (*h.processor), before);
        }
    }
}

TEST (State, MultiByteCharactersInAnUnknownIdSurviveTheNextSave)
{
    const std::string ids[] = { "\xc3\xa9", "\xe2\x86\x92", "\xef\xbf\xbd", "\xf0\x9f\x8e\xb8", "\xf4\x8f\xbf\xbf" };

    for (const auto& id : ids)
    {
        SCOPED_TRACE (id);
        Harness h;
        // The unknown id is prefixed with X so it never matches a real parameter, while MIX in the
        // same block still has to restore.
        restore (*h.processor, makeBlock (xmlOf ("<PARAM id=\"X" + id + "\" value=\"0.7\"/><PARAM id=\"MIX\" value=\"0.2\"/>")));
        EXPECT_NEAR (h.get ("MIX"), 0.2f, 1.0e-6f);

        Harness other;
        restore (*other.processor, saveState (*h.processor));
        // The id is looked up as decoded UTF-8, so the multi-byte sequence must survive the save
        // and the second restore intact.
        const auto kept = other.processor->parameters.state.getChildWithProperty ("id", juce::String::fromUTF8 (("X" + id).c_str()));
        ASSERT_TRUE (kept.isValid());
        EXPECT_EQ (kept.getProperty ("value").toString(), "0.7");
    }
}

TEST (State, RepeatedValueAttributesCountAsOneValue)
{
    // The framework reads a parameter's first "value" and writes back its
    // last: what counts is the first, and only it may survive.
    struct Case
    {
        const char* attributes;
        float expected;
    };
    constexpr Case cases[] = {
        { "value=\"nan\" value=\"nan\"", 0.75f }, // DUAL's default
        { "value=\"nan\" value=\"0.3\"", 0.75f },
        { "value=\"0.4\" value=\"nan\"", 0.4f },
        { "value=\"0.4\" value=\"0.6\"", 0.4f },
    };

    for (const auto& c : cases)
    {
        for (const bool laterChildToo : { false, true })
        {
            SCOPED_TRACE (testing::Message() << c.attributes << (laterChildToo ? ", then a second DUAL" : ""));
            Harness h;
            // DUAL is set to 0.8 first, so 0.75 shows that the default was taken rather than the
            // old value kept.
            h.set ("DUAL", 0.8f);
            const std::string child = std::string ("<PARAM id=\"DUAL\" ") + c.attributes + "/>";
            // Each attribute pattern is also tried with the same child repeated.
            restore (*h.processor, makeBlock (xmlOf (child + (laterChildToo ? child : std::string()))));
            EXPECT_NEAR (h.get ("DUAL"), c.expected, 1.0e-6f);
            expectAllInRange (*h.processor);

            // The next save holds the value in effect, and restores it.
            Harness other;
            restore (*other.processor, saveState (*h.processor));
            // Exact equality: the saved value must restore without rounding drift.
            EXPECT_EQ (other.get ("DUAL"), h.get ("DUAL"));
        }
    }
}

TEST (State, AFloodOfRepeatedAttributesIsSortedOutInOnePass)
{
    // Thousands of attributes on one element, each name twice: the first of
    // each is kept, and the restore does not take time that grows with the
    // square of the count (the watchdog ends the run if it does).
    std::string attributes;
    // 4000 names, each written twice: copy 0 first, copy 1 after.
    for (int copy = 0; copy < 2; ++copy)
        for (int k = 0; k < 4000; ++k)
            attributes += " a" + std::to_string (k) + "=\"" + std::to_string (copy) + "\"";

    Harness h;
    RestoreWatchdog watchdog;
    const auto block = makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.2\"" + attributes + " value=\"0.9\"/>"));
    // Armed just before the restore, so only the restore is timed.
    watchdog.arm (block.getData(), (int) block.getSize());
    restore (*h.processor, block);
    watchdog.disarm();

    EXPECT_NEAR (h.get ("MIX"), 0.2f, 1.0e-6f);
    const auto child = h.processor->parameters.state.getChildWithProperty ("id", "MIX");
    // 4002 properties: the 4000 distinct names plus id and value, with value kept at 0.2 over the
    // later 0.9.
    EXPECT_EQ (child.getNumProperties(), 4002);
    EXPECT_EQ (child.getProperty ("a3999").toString(), "0");
}

TEST (State, LengthFieldLargerThanDataUsesTheBytesPresent)
{
    Harness h;
    const auto text = xmlOf ("<PARAM id=\"MIX\" value=\"0.1\"/>");
    // The field claims 1000 bytes more than the block holds; the restore still reads the bytes
    // present.
    restore (*h.processor, makeBlock (text, (int64_t) text.size() + 1000));
    EXPECT_NEAR (h.get ("MIX"), 0.1f, 1.0e-6f);
}

TEST (State, RootNameMatchesWithoutRegardToCaseAndKeepsItsSpelling)
{
    Harness h;
    restore (*h.processor, makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.2\"/>", "parameters")));
    EXPECT_NEAR (h.get ("MIX"), 0.2f, 1.0e-6f);

    const auto saved = saveState (*h.processor);
    const std::string text ((const char*) saved.getData() + 8, saved.getSize() - 9);
    // The lower-case root name is written back as it was restored.
    EXPECT_NE (text.find ("<parameters>"), std::string::npos);
}

TEST (State, PartialBlocksKeepMissingParametersAndUnknownContent)
{
    Harness h;
    // Switches off and floats at 0.33, so kept, default and restored values can each be told
    // apart.
    setAll (h, 0.33f, false);

    restore (*h.processor, makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"0.456\"/>"
                                             "<PARAM id=\"DUCK\"/>"
                                             "<PARAM id=\"REVERSE\" value=\"1\"/>"
                                             "<PARAM id=\"FUTURE\" value=\"0.7\"/>")));

    EXPECT_NEAR (h.get ("MIX"), 0.46f, 1.0e-6f);  // snapped to the grid
    EXPECT_NEAR (h.get ("DUCK"), 0.75f, 1.0e-6f); // no value: the default
    EXPECT_EQ (h.get ("REVERSE"), 1.0f);
    EXPECT_NEAR (h.get ("TIME"), 0.33f, 1.0e-6f); // missing: kept
    EXPECT_NEAR (h.get ("FEEDBACK"), 0.33f, 1.0e-6f);
    EXPECT_EQ (h.get ("SYNC"), 0.0f);

    // The restored order comes first, then the missing ones in ID order; the
    // unknown element survives the next save.
    const auto saved = saveState (*h.processor);
    const std::string text ((const char*) saved.getData() + 8, saved.getSize() - 9);
    const auto pos = [&text] (const char* id)
    { return text.find (std::string ("id=\"") + id + "\""); };
    EXPECT_NE (pos ("FUTURE"), std::string::npos);
    EXPECT_LT (pos ("MIX"), pos ("DUCK"));
    // FUTURE comes before DUAL, the first missing ID in byte order, so missing parameters follow
    // the restored ones.
    EXPECT_LT (pos ("FUTURE"), pos ("DUAL"));
    EXPECT_LT (pos ("DUAL"), pos ("FEEDBACK"));
    EXPECT_LT (pos ("SYNC"), pos ("TIME"));

    // Restoring that save brings back exactly the same values.
    const auto values = allValues (*h.processor);
    Harness other;
    restore (*other.processor, saved);
    EXPECT_EQ (allValues (*other.processor), values);
}

TEST (State, ValuesThatAreNotNumbersFallBackToTheDefault)
{
    struct Case
    {
        const char* text;
        float expectedMix;
        float expectedFreeze;
    };
    constexpr Case cases[] = {
        { "nan", 0.48f, 0.0f },
        { "NaN", 0.48f, 0.0f },
        { "-nan", 0.48f, 0.0f },
        { "inf", 1.0f, 1.0f },
        { "-inf", 0.0f, 0.0f },
        { "1e39", 1.0f, 1.0f },
        { "-3", 0.0f, 0.0f },
        { "0.999", 1.0f, 1.0f },
        // An exponent of ten digits or more overflows the framework's reader.
        { "1e9999999999", 0.48f, 0.0f },
        { "1e-4294967296", 0.48f, 0.0f },
        { "1e000000000001", 1.0f, 1.0f },
        { "0.5000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001", 0.48f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Harness h;
        // MIX 0.3 and FREEZE on differ from both defaults, so a fallback is visible.
        h.set ("MIX", 0.3f);
        h.set ("FREEZE", 1.0f);
        const auto v = std::string (c.text);
        restore (*h.processor, makeBlock (xmlOf ("<PARAM id=\"MIX\" value=\"" + v + "\"/><PARAM id=\"FREEZE\" value=\"" + v + "\"/>")));
        EXPECT_NEAR (h.get ("MIX"), c.expectedMix, 1.0e-6f);
        EXPECT_EQ (h.get ("FREEZE"), c.expectedFreeze);
        expectAllInRange (*h.processor);
    }
}

TEST (State, HostileBytesNeverCrashOrHangAndLeaveParametersInRange)
{
    // A deterministic mutation loop over valid and crafted blocks: flipped,
    // inserted and deleted bytes, hostile values and ids, overlong and
    // surrogate spellings inside markup and names, repeated attributes,
    // processing instructions followed by text, damaged length fields. Run
    // under AddressSanitizer too (see the README).
    const char* values[] = { "nan", "inf", "-inf", "1e999", "-1e999", "", "abc", "0x10", "1e-45", "  0.5  ", "-0", "\xff\xfe",
                             "nan\" value=\"0.3", "0.2\" value=\"nan", "NaN\" value=\"nan" };
    const char* ids[] = { "MIX", "ONOFF", "TIME", "NOPE", "", "mix", "FREEZE", "DUAL\" id=\"MIX", "M\xc1\x89X", "\xed\xa0\x80" };
    const char* fragments[] = { "\xe0\x80\xbc", "\xc0\xbc", "\xc1\xa1", "\xe0\x80\xbc!DOCTYPE x>", "\xed\xa0\x80", "\xed\xbf\xbf",
                                "\xf4\x90\x80\x80", "\xf0\x80\x80\xbc", "\xf5\x80\x80\x80", "<?pi x?>text", "<?pi?><PARAM id=\"MIX\"/>",
                                "<?", "?>", " value=\"nan\"", " value=\"0.9\"", " id=\"MIX\"", "\xe2\x86\x92", "\xf0\x9f\x8e\xb8" };
    std::mt19937 rng (1234);

    // One processor takes every restore, so each restore starts from whatever the previous one
    // left.
    auto owner = std::make_unique<QuelmarAudioProcessor>();
    auto& p = *owner;
    std::vector<std::string> seeds;
    {
        const auto saved = saveState (p);
        seeds.emplace_back ((const char*) saved.getData() + 8, saved.getSize() - 9);
    }
    // Extra seeds: a duplicated child, a non-PARAM element ahead of a bare PARAM, repeated
    // attributes, and nested PARAMs with out-of-range values and no declaration.
    seeds.push_back (xmlOf ("<PARAM id=\"MIX\" value=\"0.5\"/><PARAM id=\"MIX\" value=\"nan\"/>"));
    seeds.push_back (xmlOf ("<X id=\"TIME\" value=\"nan\"/><PARAM id=\"TIME\"/>"));
    seeds.push_back (xmlOf ("<PARAM id=\"DUAL\" value=\"nan\" value=\"0.3\"/><PARAM value=\"0.1\" id=\"FEEDBACK\"/>"));
    seeds.push_back ("<Parameters><PARAM id=\"ONOFF\" value=\"2\"><PARAM id=\"SYNC\" value=\"-1\"/></PARAM></Parameters>");

    auto pick = [&rng] (int n)
    { return (int) (rng() % (uint32_t) n); };
    const auto numValues = (int) std::size (values), numIds = (int) std::size (ids), numFragments = (int) std::size (fragments);

    RestoreWatchdog watchdog;

    auto restoreAndCheck = [&] (const void* data, int size, int iteration)
    {
        // Every restore is timed, so a hang ends the run with the offending block printed.
        watchdog.arm (data, size);
        p.setStateInformation (data, size);
        watchdog.disarm();
        ASSERT_NO_FATAL_FAILURE (expectAllInRange (p)) << "iteration " << iteration;
        ASSERT_NO_FATAL_FAILURE (expectLegalSave (p)) << "iteration " << iteration;
    };

    for (int iteration = 0; iteration < 8000; ++iteration)
    {
        auto text = seeds[(size_t) pick ((int) seeds.size())];

        // pick (6) gives 0 to 5, and the loop runs one more time than that, so 1 to 6 mutations.
        for (int m = pick (6); m >= 0; --m)
        {
            const auto at = (size_t) pick ((int) text.size() + 1);

            switch (pick (7))
            {
                case 0:
                    if (! text.empty())
                        text[(size_t) pick ((int) text.size())] = (char) pick (256);
                    break;
                case 1: text.insert (at, 1, (char) pick (256)); break;
                case 2:
                    if (! text.empty())
                        text.erase ((size_t) pick ((int) text.size()), (size_t) (1 + pick (8)));
                    break;
                case 3: text.insert (at, std::string ("<PARAM id=\"") + ids[pick (numIds)] + "\" value=\"" + values[pick (numValues)] + "\"/>"); break;
                case 4: text.insert (at, values[pick (numValues)]); break;
                case 5: text.insert (at, fragments[pick (numFragments)]); break;
                // Cases 6 and above truncate the text at the picked position.
                default: text = text.substr (0, at); break;
            }
        }

        int64_t lengthField = (int64_t) text.size();
        // Random 32-bit, small negative, overstated by up to 49 bytes, or, in two cases out of
        // five, the true size.
        switch (pick (5))
        {
            case 0: lengthField = (int64_t) rng(); break;
            case 1: lengthField = -(int64_t) pick (100); break;
            case 2: lengthField = (int64_t) text.size() + pick (50); break;
            default: break;
        }

        auto block = makeBlock (text, lengthField);
        if (pick (10) == 0)
            block.setSize ((size_t) pick ((int) block.getSize() + 1));

        ASSERT_NO_FATAL_FAILURE (restoreAndCheck (block.getData(), (int) block.getSize(), iteration));
    }

    // Pure noise too, of every short length.
    for (int iteration = 0; iteration < 2000; ++iteration)
    {
        // Noise of 0 to 63 bytes; half of those with at least four bytes get the expected magic,
        // so they reach the later checks.
        std::vector<unsigned char> noise ((size_t) pick (64));
        for (auto& b : noise)
            b = (unsigned char) pick (256);
        if (noise.size() >= 4 && pick (2) == 0)
            std::memcpy (noise.data(), "VC2!", 4);
        ASSERT_NO_FATAL_FAILURE (restoreAndCheck (noise.data(), (int) noise.size(), iteration));
    }
}
