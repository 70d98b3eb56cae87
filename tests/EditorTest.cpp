/*
 * Checks the plug-in's editor panel and its resizable wrapper against a processor held by the
 * fixture's Harness. It covers control placement and z-order, the shared knob looks, slider
 * ranges, mouse handling, and parameter binding in both directions. It also covers the
 * timer-driven readouts, meter and lamps, and the scale remembered between instances. Asynchronous
 * updates are let through by running the message loop, either for a fixed time or until an
 * expected text appears. Some tests call timerCallback and parameterChanged directly to step the
 * editor without waiting. Before each test the fixture points settings storage at a fresh
 * temporary folder through an environment variable, and removes the folder afterwards, so no
 * stored ratio outlives a test.
 */
#include "gui/PluginEditor.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Every editor test keeps the settings files in a folder of its own and
// never touches the user's or the system's.
class EditorTest : public ::testing::Test
{
protected:
    // Runs before each test body, so the variable is in place before any editor or PropertiesFile
    // builds its storage options.
    void SetUp() override
    {
        // The TemporaryFile only reserves a unique path; creating a directory there makes it the
        // test's settings folder.
        settingsFolder.getFile().createDirectory();
        // The final argument 1 overwrites any value already in the process environment, so a
        // setting made outside the tests cannot leak in.
        setenv ("OVALMERE_SETTINGS_DIR", settingsFolder.getFile().getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        // The variable is cleared and the folder deleted with its contents, so the next test
        // starts with no stored ratio; ResizingIsSquareWithinLimitsAndRemembered asserts exactly
        // that.
        unsetenv ("OVALMERE_SETTINGS_DIR");
        settingsFolder.getFile().deleteRecursively();
    }

    // The file whose absence ResizingIsSquareWithinLimitsAndRemembered checks at the start,
    // directly inside the temporary folder.
    juce::File settingsFile() const { return settingsFolder.getFile().getChildFile ("Ovalmere.settings"); }

    // Writes through the same storage options the wrapper uses, so the wrapper reads back exactly
    // this value. A failing ASSERT_TRUE here ends only this helper, not the calling test.
    void storeRatio (double ratio)
    {
        juce::PropertiesFile file (WrappedRasterAudioProcessorEditor::storageOptions());
        file.setValue ("sizeRatio", ratio);
        ASSERT_TRUE (file.save());
    }

    // A fresh PropertiesFile each call reads what the editor saved to disk; -1.0 marks a ratio
    // that was never stored.
    double storedRatio()
    {
        juce::PropertiesFile file (WrappedRasterAudioProcessorEditor::storageOptions());
        return file.getDoubleValue ("sizeRatio", -1.0);
    }

    // Runs the message loop for 30 ms so messages posted by parameter changes and clicks are
    // delivered before the next check.
    void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

    // Members are built in declaration order and destroyed in reverse, so the GUI initialiser
    // exists before the harness and outlives it.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::TemporaryFile settingsFolder;
    Harness host;
};

// Reads the parameter's atomic value directly, not through the editor, so a check cannot pass by
// reading back the control under test.
float raw (QuelmarAudioProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }
} // namespace

// A child's index is its z-order, so the rows must stay in the order the editor adds its children;
// inserting a child anywhere shifts every later row.
TEST_F (EditorTest, ControlsSitAtTheirDesignBoundsInZOrder)
{
    QuelmarAudioProcessorEditor editor (*host.processor);
    // 512 × 512 is the design size; at it each control must land exactly on its listed rectangle.
    editor.setSize (512, 512);

    struct Row
    {
        juce::Component* control;
        juce::Rectangle<int> bounds;
    };
    const Row rows[] = {
        { &editor.timeKnob, { 68, 176, 115, 115 } },
        { &editor.mixKnob, { 336, 175, 115, 115 } },
        { &editor.levelMeter, { 369, 44, 78, 78 } },
        { &editor.reverseGlow, { 401, 373, 49, 49 } },
        { &editor.freezeGlow, { 63, 373, 48, 48 } },
        { &editor.dualKnob, { 171, 437, 46, 46 } },
        { &editor.syncToggle, { 232, 184, 50, 50 } },
        { &editor.syncLamp, { 242, 131, 28, 28 } },
        { &editor.freezeToggle, { 167, 372, 50, 50 } },
        { &editor.freezeLamp, { 178, 322, 28, 28 } },
        { &editor.granularToggle, { 231, 372, 50, 50 } },
        { &editor.granularLamp, { 243, 322, 28, 28 } },
        { &editor.reverseToggle, { 296, 372, 50, 50 } },
        { &editor.reverseLamp, { 307, 322, 28, 28 } },
        { &editor.powerSwitch, { 82, 66, 42, 22 } },
        { &editor.feedbackKnob, { 213, 437, 46, 46 } },
        { &editor.reverbKnob, { 255, 437, 46, 46 } },
        { &editor.filterKnob, { 297, 437, 46, 46 } },
        { &editor.duckKnob, { 235, 248, 46, 46 } },
        { &editor.timeDisplay, { 66, 175, 115, 115 } },
        { &editor.mixDisplay, { 334, 175, 115, 115 } },
        { &editor.creditButton, { 194, 48, 120, 37 } },
    };

    // Fatal and first, so the loop never asks for a child index beyond the editor's children.
    ASSERT_EQ (editor.getNumChildComponents(), (int) std::size (rows));
    for (int i = 0; i < (int) std::size (rows); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (editor.getChildComponent (i), rows[i].control);
        EXPECT_EQ (rows[i].control->getBounds(), rows[i].bounds);
        // Only the two glows may start hidden; the timer shows them while their switches are on.
        EXPECT_TRUE (rows[i].control->isVisible() || rows[i].control == &editor.reverseGlow || rows[i].control == &editor.freezeGlow);
    }

    // Whatever size the panel is given, the controls keep their design bounds.
    editor.setSize (900, 300);
    EXPECT_EQ (editor.timeKnob.getBounds(), rows[0].bounds);
}

namespace
{
// A rotary, the style that must pick its look, the parameter ID it is bound to, and a readable
// name for failure traces.
struct KnobRow
{
    juce::Slider* slider;
    KnobLookAndFeel::KnobStyle style;
    const char* id;
    const char* name;
};

// Every rotary on the panel: the knobs with their parameters, and the meter
// and glows, which are drawn as knobs of their own styles.
std::vector<KnobRow> knobRows (QuelmarAudioProcessorEditor& editor)
{
    using KLF = KnobLookAndFeel;
    // Rows with a null ID are not bound to a parameter; tests comparing against a parameter skip
    // them.
    return {
        { &editor.timeKnob, KLF::dialKnob, "TIME", "time" },
        { &editor.mixKnob, KLF::dialKnob, "MIX", "mix" },
        { &editor.dualKnob, KLF::ledRingKnob, "DUAL", "dual" },
        { &editor.feedbackKnob, KLF::ledRingKnob, "FEEDBACK", "feedback" },
        { &editor.reverbKnob, KLF::ledRingKnob, "REVERB", "reverb" },
        { &editor.filterKnob, KLF::ledRingKnob, "FILTER", "filter" },
        { &editor.duckKnob, KLF::ledRingKnob, "DUCK", "duck" },
        { &editor.levelMeter, KLF::vuMeter, nullptr, "level meter" },
        { &editor.reverseGlow, KLF::lampSmall, nullptr, "reverse glow" },
        { &editor.freezeGlow, KLF::lampLarge, nullptr, "freeze glow" },
    };
}
} // namespace

// knobLooks is indexed by style number, and the second loop compares look pointers, so knobs of
// one style must share a single look object.
TEST_F (EditorTest, EachStyleHasOneLookThatTheKnobsOfThatStyleShare)
{
    QuelmarAudioProcessorEditor editor (*host.processor);

    for (int style = 0; style < KnobLookAndFeel::numStyles; ++style)
    {
        SCOPED_TRACE (style);
        // Index and stored style must agree, or knobs would draw with another style's filmstrip.
        EXPECT_EQ (editor.knobLooks[(size_t) style]->style, style);
    }

    for (const auto& r : knobRows (editor))
    {
        SCOPED_TRACE (r.name);
        EXPECT_EQ (&r.slider->getLookAndFeel(), editor.knobLooks[(size_t) r.style]);
    }
}

TEST_F (EditorTest, KnobsAreVerticalDragRotariesWithoutTextBoxes)
{
    QuelmarAudioProcessorEditor editor (*host.processor);

    for (const auto& r : knobRows (editor))
    {
        SCOPED_TRACE (r.name);
        EXPECT_EQ (r.slider->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (r.slider->getTextBoxPosition(), juce::Slider::NoTextBox);
    }
}

TEST_F (EditorTest, KnobsRunFromZeroToOneInHundredths)
{
    QuelmarAudioProcessorEditor editor (*host.processor);

    for (const auto& r : knobRows (editor))
    {
        SCOPED_TRACE (r.name);
        EXPECT_EQ (r.slider->getMinimum(), 0.0);
        EXPECT_EQ (r.slider->getMaximum(), 1.0);
        EXPECT_NEAR (r.slider->getInterval(), 0.01, 1.0e-6);
    }
}

TEST_F (EditorTest, KnobsOpenAtTheirParametersValues)
{
    QuelmarAudioProcessorEditor editor (*host.processor);

    for (const auto& r : knobRows (editor))
    {
        // The meter and glows have no parameter to compare against.
        if (r.id == nullptr)
            continue;

        SCOPED_TRACE (r.name);
        EXPECT_NEAR (r.slider->getValue(), raw (*host.processor, r.id), 1.0e-6);
    }
}

TEST_F (EditorTest, GlowsAndReadoutsLetClicksThroughAndTheMeterTakesThem)
{
    QuelmarAudioProcessorEditor editor (*host.processor);

    // The glows and the readout sit over controls that must still get the
    // mouse; the glows pass it on for their children as well.
    struct Row
    {
        const char* name;
        juce::Component* component;
        bool childrenToo;
    };
    const Row rows[] = {
        { "reverse glow", &editor.reverseGlow, true },
        { "freeze glow", &editor.freezeGlow, true },
        { "time readout", &editor.timeDisplay, false },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        // Both flags start opposite to what is expected, so a call that wrote nothing would fail.
        bool self = true, children = true;
        r.component->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        // Only the glows must pass clicks on for their children as well; the readout's children
        // flag is left unchecked.
        if (r.childrenToo)
        {
            EXPECT_FALSE (children);
        }
    }

    // Starts false so that only a call that really reports true passes.
    bool self = false, children = false;
    editor.levelMeter.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
}

TEST_F (EditorTest, ReadoutsAreGreenTextInABoldTwelvePointCentredFont)
{
    QuelmarAudioProcessorEditor editor (*host.processor);
    EXPECT_EQ (editor.timeDisplay.findColour (juce::Label::textColourId), juce::Colours::green);
    EXPECT_EQ (editor.mixDisplay.getFont().getHeight(), 12.0f);
    EXPECT_TRUE (editor.mixDisplay.getFont().isBold());
    EXPECT_EQ (editor.mixDisplay.getJustificationType(), juce::Justification::horizontallyCentred);
}

TEST_F (EditorTest, ButtonsFlipTheirParameterAndFollowTheHost)
{
    QuelmarAudioProcessorEditor editor (*host.processor);

    struct Row
    {
        juce::ImageButton* toggle;
        juce::ImageButton* lamp;
        const char* id;
    };
    const Row rows[] = {
        { &editor.syncToggle, &editor.syncLamp, "SYNC" },
        { &editor.freezeToggle, &editor.freezeLamp, "FREEZE" },
        { &editor.granularToggle, &editor.granularLamp, "GRANULAR" },
        { &editor.reverseToggle, &editor.reverseLamp, "REVERSE" },
        { &editor.powerSwitch, nullptr, "ONOFF" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.id);
        // Toggle and lamp are clicked in turn, so the parameter flips twice and ends where it
        // began; before is re-read for each click. The power switch has no lamp and gets one
        // click.
        for (auto* button : { r.toggle, r.lamp })
        {
            if (button == nullptr)
                continue;

            const auto before = raw (*host.processor, r.id);
            // Buttons must not want keyboard focus, and the check after the click confirms a click
            // does not hand it to them.
            EXPECT_FALSE (button->getWantsKeyboardFocus());
            EXPECT_EQ (button->getToggleState(), before != 0.0f);

            // A click flips the parameter; toggle and lamp both show it.
            button->triggerClick();
            settle();
            // With before at 0 the parameter must read 1 after the click, and with before at 1 it
            // must read 0.
            EXPECT_EQ (raw (*host.processor, r.id), before != 0.0f ? 0.0f : 1.0f);
            EXPECT_EQ (r.toggle->getToggleState(), before == 0.0f);
            if (r.lamp != nullptr)
            {
                EXPECT_EQ (r.lamp->getToggleState(), before == 0.0f);
            }
            EXPECT_FALSE (button->hasKeyboardFocus (true));
        }

        // Host automation moves both buttons.
        host.set (r.id, 1.0f);
        // The host's change may reach the buttons through the message loop, hence the settle after
        // each set.
        settle();
        EXPECT_TRUE (r.toggle->getToggleState());
        host.set (r.id, 0.0f);
        settle();
        EXPECT_FALSE (r.toggle->getToggleState());
        // Only the final off state is checked on the lamp.
        if (r.lamp != nullptr)
        {
            EXPECT_FALSE (r.lamp->getToggleState());
        }
    }

    // The credit plaque toggles on its own, bound to nothing.
    EXPECT_FALSE (editor.creditButton.getToggleState());
    // The credit plaque is bound to no parameter, so only the click changes its toggle state.
    editor.creditButton.triggerClick();
    settle();
    EXPECT_TRUE (editor.creditButton.getToggleState());
}

TEST_F (EditorTest, KnobsFollowTheHostAndDoubleClickResets)
{
    QuelmarAudioProcessorEditor editor (*host.processor);

    host.set ("FEEDBACK", 0.9f);
    settle();
    // Host to knob: the value set on the parameter must appear on the slider.
    EXPECT_NEAR (editor.feedbackKnob.getValue(), 0.9, 1.0e-6);

    // Knob to host: moving the slider must write MIX.
    editor.mixKnob.setValue (0.23);
    settle();
    EXPECT_NEAR (raw (*host.processor, "MIX"), 0.23f, 1.0e-6f);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // A synthesised event with click count 2, delivered straight to mouseDoubleClick, so no real
    // pointer or double-click timing is involved.
    const juce::MouseEvent doubleClick (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &editor.mixKnob, &editor.mixKnob,
                                        juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false);
    editor.mixKnob.mouseDoubleClick (doubleClick);
    // 0.48 is well away from the 0.23 just set, so the reset is seen and is not a leftover value.
    EXPECT_NEAR (raw (*host.processor, "MIX"), 0.48f, 1.0e-6f);
}

TEST_F (EditorTest, TimerWritesTheTextsMeterAndLamps)
{
    QuelmarAudioProcessorEditor editor (*host.processor);

    struct TextCase
    {
        float sync;
        float time;
        const char* text;
    };
    // With SYNC off the text is TIME × 2000 in whole milliseconds: 0.5 gives 1000, and 0.29999998
    // × 2000 = 599.99996 must show 599, not 600. With SYNC on the value selects a note division
    // instead.
    const TextCase texts[] = {
        { 0.0f, 0.0f, "000" },
        { 0.0f, 0.5f, "1000" },
        { 0.0f, 1.0f, "2000" },
        { 0.0f, 0.29999998f, "599" },
        { 1.0f, 1.0f, "1" },
        { 1.0f, 0.5f, "1/8." },
        { 1.0f, 0.0f, "1/32T" },
        { 1.0f, 0.6f, "1/4T" },
    };

    for (const auto& c : texts)
    {
        SCOPED_TRACE (c.text);
        // Raw values as the host may hold them, a hair off the grid included.
        host.processor->parameters.getRawParameterValue ("SYNC")->store (c.sync);
        host.processor->parameters.getRawParameterValue ("TIME")->store (c.time);
        editor.parameterChanged ("TIME", c.time);
        editor.timerCallback();
        EXPECT_EQ (editor.timeDisplay.getText(), c.text);
    }

    host.set ("MIX", 0.48f);
    editor.timerCallback();
    // The mix readout shows the value with two decimals.
    EXPECT_EQ (editor.mixDisplay.getText(), "0.48");

    // Without a change the texts are not rebuilt.
    editor.timeDisplay.setText ("stale", juce::dontSendNotification);
    editor.timerCallback();
    EXPECT_EQ (editor.timeDisplay.getText(), "stale");

    // Meter: instant rise, a tenth off per tick, the square law on top.
    host.processor->outputPeak = 0.5f;
    // A peak of 0.5 must show 0.75 on the meter on the very first tick.
    editor.timerCallback();
    // The slider holds hundredths on its single-precision step.
    EXPECT_NEAR (editor.levelMeter.getValue(), 0.75, 1.0e-6);
    host.processor->outputPeak = 0.0f;
    editor.timerCallback();
    // After one silent tick the held level is 0.5 × 0.9 = 0.45.
    EXPECT_FLOAT_EQ (editor.meterLevel, 0.45f);
    host.processor->outputPeak = 3.0f;
    // A peak of 3.0, above full scale, must still leave the meter at its top of 1.0.
    editor.timerCallback();
    EXPECT_NEAR (editor.levelMeter.getValue(), 1.0, 1.0e-6);

    // The lamps follow their switches and the published positions.
    host.set ("REVERSE", 0.0f);
    // A position is published while REVERSE is off, yet the glow must stay hidden until the switch
    // is on; then it takes that position.
    host.processor->reversePosition = 0.5f;
    editor.timerCallback();
    EXPECT_FALSE (editor.reverseGlow.isVisible());
    host.set ("REVERSE", 1.0f);
    editor.timerCallback();
    EXPECT_TRUE (editor.reverseGlow.isVisible());
    EXPECT_NEAR (editor.reverseGlow.getValue(), 0.5, 1.0e-6);

    host.set ("FREEZE", 1.0f);
    host.processor->freezePosition = 0.25f;
    editor.timerCallback();
    EXPECT_TRUE (editor.freezeGlow.isVisible());
    EXPECT_NEAR (editor.freezeGlow.getValue(), 0.25, 1.0e-6);
    host.set ("FREEZE", 0.0f);
    editor.timerCallback();
    EXPECT_FALSE (editor.freezeGlow.isVisible());
}

TEST_F (EditorTest, HostChangesReachTheTextsWithinATick)
{
    // Only the editor's own timer carries a host change to the texts; a
    // loaded machine may delay its ticks, so wait for them against a
    // generous deadline instead of for a fixed time.
    const auto textWithin = [] (juce::Label& label, const juce::String& expected, int milliseconds)
    {
        // Millisecond counter arithmetic is in uint32, so the deadline is cast to match. The loop
        // steps the message loop 10 ms at a time until the text matches or ten seconds pass.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (label.getText() != expected && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        // Returns the text as found, so a failure shows what the label held at the deadline.
        return label.getText();
    };

    QuelmarAudioProcessorEditor editor (*host.processor);
    host.set ("SYNC", 0.0f);
    host.set ("TIME", 0.25f);
    // 0.25 × 2000 = 500 milliseconds with SYNC off.
    EXPECT_EQ (textWithin (editor.timeDisplay, "500", 10000), "500");
}

TEST_F (EditorTest, WrapperOpensAtTheStoredScale)
{
    struct Case
    {
        double stored;
        int side;
        double storedAfter;
    };
    // The side is 512 × stored, cut to a whole pixel. 1.3 gives 665.6, hence 665, and the ratio on
    // file afterwards becomes 665 / 512 = 1.298828125, the scale actually shown.
    constexpr Case cases[] = {
        { 2.0, 1024, 2.0 },
        { 0.5, 256, 0.5 },
        { 1.3, 665, 1.298828125 },
        { 1.0, 512, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        storeRatio (c.stored);
        {
            // The inner braces destroy the wrapper before storedRatio reads the file.
            WrappedRasterAudioProcessorEditor wrapper (*host.processor);
            EXPECT_EQ (wrapper.getWidth(), c.side);
            EXPECT_EQ (wrapper.getHeight(), c.side);
            // The inner editor keeps its 512 × 512 design bounds; only its transform scales it, by
            // side / 512.
            EXPECT_EQ (wrapper.innerEditor.getBounds(), juce::Rectangle<int> (0, 0, 512, 512));
            EXPECT_EQ (wrapper.innerEditor.getTransform(), juce::AffineTransform::scale ((float) c.side / 512.0f));
        }
        EXPECT_EQ (storedRatio(), c.storedAfter);
    }
}

TEST_F (EditorTest, ResizingIsSquareWithinLimitsAndRemembered)
{
    // SetUp's fresh folder means no settings file yet, so the editor opens at the 512 design size.
    ASSERT_FALSE (settingsFile().exists());
    {
        auto editor = std::unique_ptr<juce::AudioProcessorEditor> (host.processor->createEditor());
        ASSERT_NE (dynamic_cast<WrappedRasterAudioProcessorEditor*> (editor.get()), nullptr);
        EXPECT_EQ (editor->getWidth(), 512);
        EXPECT_TRUE (editor->isResizable());

        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        // Square only; the limits 256 and 1024 are half and twice the 512 design side.
        EXPECT_EQ (constrainer->getFixedAspectRatio(), 1.0);
        EXPECT_EQ (constrainer->getMinimumWidth(), 256);
        EXPECT_EQ (constrainer->getMaximumWidth(), 1024);

        // What a drag of the corner to 700 x 690 leaves.
        auto bounds = juce::Rectangle<int> (0, 0, 700, 690);
        // The last four flags stretch only the bottom and right edges, as a corner drag does. The
        // fixed ratio must then turn 700 × 690 into a square.
        constrainer->checkBounds (bounds, editor->getBounds(), juce::Desktop::getInstance().getDisplays().getTotalBounds (true), false, false, true, true);
        EXPECT_EQ (bounds.getWidth(), bounds.getHeight());
        editor->setSize (700, 700);
    }
    // 700 / 512 = 1.3671875, on file by the time the editor is destroyed.
    EXPECT_EQ (storedRatio(), 1.3671875);

    // Another instance's editor opens at the remembered size.
    Harness other;
    // A second harness's processor reads the same settings file, so the remembered size is shared
    // between instances, not kept per processor.
    auto next = std::unique_ptr<juce::AudioProcessorEditor> (other.processor->createEditor());
    EXPECT_EQ (next->getWidth(), 700);
}

TEST_F (EditorTest, OpeningAndClosingManyTimesIsClean)
{
    // Fifty create-paint-destroy rounds on one processor; each snapshot forces a full paint of a
    // new editor.
    for (int i = 0; i < 50; ++i)
    {
        auto editor = std::unique_ptr<juce::AudioProcessorEditor> (host.processor->createEditor());
        auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
        ASSERT_TRUE (snapshot.isValid());
    }
}

TEST_F (EditorTest, PanelPaintsTheBackground)
{
    auto editor = std::unique_ptr<juce::AudioProcessorEditor> (host.processor->createEditor());
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());

    // OVALMERE_SNAPSHOT_DIR keeps a picture of the panel for a person to look at.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("OVALMERE_SNAPSHOT_DIR", {});
    // The empty default is not an absolute path, so nothing is written unless the variable names
    // an absolute folder.
    if (juce::File::isAbsolutePath (folder))
    {
        juce::FileOutputStream out (juce::File (folder).getChildFile ("editor.png"));
        // A FileOutputStream on an existing file starts at its end; moving to 0 and truncating
        // replaces an older picture instead of appending to it.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (snapshot, out);
    }

    // The corners of the panel show the opaque background picture.
    for (const auto& p : { juce::Point<int> (3, 3), juce::Point<int> (508, 3), juce::Point<int> (3, 508) })
        EXPECT_EQ (snapshot.getPixelAt (p.x, p.y).getAlpha(), 255);
}
