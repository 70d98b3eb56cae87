/*
 * Checks the processor's shell as a host sees it: its bus declaration and which layouts it
 * accepts, its fixed answers about MIDI, programs, latency and tail, and its object size. It also
 * checks that it survives a release followed by a re-prepare, and that the settings it hands the
 * engine equal the engine's own defaults bit for bit. Tests build the processor on the heap,
 * either directly or through the harness. The harness also installs a play head at 120 bpm and
 * prepares at 44.1 kHz.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

TEST (ProcessorShell, DeclaresStereoInputAndOutputBuses)
{
    auto owner = std::make_unique<QuelmarAudioProcessor>();
    auto& processor = *owner;
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
}

TEST (ProcessorShell, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        // An empty optional leaves that side of the layout with no bus at all, which differs from
        // a disabled bus.
        std::optional<Set> in, out;
        bool accepted;
    };
    const Case cases[] = {
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "mono/stereo", Set::mono(), Set::stereo(), false },
        { "stereo/mono", Set::stereo(), Set::mono(), false },
        { "quad/quad", Set::quadraphonic(), Set::quadraphonic(), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
        { "no input", std::nullopt, Set::stereo(), false },
        { "no output", Set::stereo(), std::nullopt, false },
        { "disabled/disabled", Set::disabled(), Set::disabled(), false },
    };

    auto owner = std::make_unique<QuelmarAudioProcessor>();
    auto& processor = *owner;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        if (c.in)
            layout.inputBuses.add (*c.in);
        if (c.out)
            layout.outputBuses.add (*c.out);
        // Only equal mono or equal stereo sets on one input and one output bus pass; every other
        // case, a missing side included, must be refused.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
    }
}

TEST (ProcessorShell, HostFacingAnswers)
{
    Harness h;
    auto& p = *h.processor;
    EXPECT_EQ (p.getName(), "Ovalmere");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);

    // No tail is reported, however long the echoes ring.
    h.set ("FEEDBACK", 1.0f);
    h.set ("REVERB", 1.0f);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);

    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Program 3 does not exist and the rename is ignored, so the single program stays current with
    // an empty name; an out-of-range index also answers empty.
    p.setCurrentProgram (3);
    p.changeProgramName (0, "renamed");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getProgramName (7), "");
}

TEST (ProcessorShell, IsLargeAndOwnsItsDelayMemory)
{
    // Four rings of 768000 floats live inside the object.
    EXPECT_GT (sizeof (QuelmarAudioProcessor), 4u * 768000u * sizeof (float));
    // The instance is always heap-allocated; four rings of 768000 floats take 12288000 bytes,
    // about 11.7 MiB, so the cap leaves little room beyond them.
    EXPECT_LT (sizeof (QuelmarAudioProcessor), 13u * 1024u * 1024u);
}

TEST (ProcessorShell, ReleaseThenPrepareKeepsWorking)
{
    Harness h;
    h.plainDelay();
    h.set ("SYNC", 0.0f);
    h.set ("MIX", 1.0f);
    auto input = makeImpulse (44100 * 2, 10);
    // The impulse runs only after a release and a prepare with block size 256. At the default TIME
    // of 0.6, its free-running echo lands near sample 52900, inside the two-second input.
    h.processor->releaseResources();
    h.processor->prepareToPlay (44100.0, 256);
    const auto out = h.runMono (input, 256);
    EXPECT_TRUE (allFinite (out));
    EXPECT_GT (peak (out), 0.01f);
}

// The processor is an adapter: what it hands the engine must be exactly what
// a host's parameters hold, and the engine's defaults must be the
// parameters' defaults, or a fresh instance would render other bits than a
// recalled one.
TEST (ProcessorShell, HandsTheEngineTheParametersAsTheyStand)
{
    const auto processor = std::make_unique<QuelmarAudioProcessor>();
    const auto fromHost = processor->currentSettings();
    const EngineSettings defaults;

    const float hostFloats[] = { fromHost.time, fromHost.mix, fromHost.dual, fromHost.feedback,
                                 fromHost.reverb, fromHost.filter, fromHost.duck };
    const float engineFloats[] = { defaults.time, defaults.mix, defaults.dual, defaults.feedback,
                                   defaults.reverb, defaults.filter, defaults.duck };

    for (size_t i = 0; i < std::size (hostFloats); ++i)
        EXPECT_EQ (std::memcmp (&hostFloats[i], &engineFloats[i], sizeof (float)), 0) << "control " << i;

    EXPECT_EQ (fromHost.sync, defaults.sync);
    EXPECT_EQ (fromHost.freeze, defaults.freeze);
    EXPECT_EQ (fromHost.granular, defaults.granular);
    EXPECT_EQ (fromHost.reverse, defaults.reverse);
    EXPECT_EQ (fromHost.onOff, defaults.onOff);
}
