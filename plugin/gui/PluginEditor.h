#pragma once

#include "gui/KnobLookAndFeel.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

// Where each control sits on the panel, in design pixels. The background
// picture is drawn round these places (tools/artwork reads this table), so a
// control moved here needs the artwork drawn again.
namespace PanelLayout
{
struct Bounds
{
    int x, y, width, height;
};
struct Position
{
    int x, y;
};

inline constexpr Bounds timeKnob { 68, 176, 115, 115 };
inline constexpr Bounds mixKnob { 336, 175, 115, 115 };
inline constexpr Bounds levelMeter { 369, 44, 78, 78 };
inline constexpr Bounds reverseGlow { 401, 373, 49, 49 };
inline constexpr Bounds freezeGlow { 63, 373, 48, 48 };
inline constexpr Bounds dualKnob { 171, 437, 46, 46 };
inline constexpr Bounds syncToggle { 232, 184, 50, 50 };
inline constexpr Bounds syncLamp { 242, 131, 28, 28 };
inline constexpr Bounds freezeToggle { 167, 372, 50, 50 };
inline constexpr Bounds freezeLamp { 178, 322, 28, 28 };
inline constexpr Bounds granularToggle { 231, 372, 50, 50 };
inline constexpr Bounds granularLamp { 243, 322, 28, 28 };
inline constexpr Bounds reverseToggle { 296, 372, 50, 50 };
inline constexpr Bounds reverseLamp { 307, 322, 28, 28 };
inline constexpr Bounds powerSwitch { 82, 66, 42, 22 };
inline constexpr Bounds feedbackKnob { 213, 437, 46, 46 };
inline constexpr Bounds reverbKnob { 255, 437, 46, 46 };
inline constexpr Bounds filterKnob { 297, 437, 46, 46 };
inline constexpr Bounds duckKnob { 235, 248, 46, 46 };
inline constexpr Bounds timeDisplay { 66, 175, 115, 115 };
inline constexpr Bounds mixDisplay { 334, 175, 115, 115 };

// The credit plaque is half the size of its picture.
inline constexpr Position creditButton { 194, 48 };
} // namespace PanelLayout

// The control panel: filmstrip knobs, image buttons, a VU meter, two glowing
// mode lamps and two text displays over one background picture, laid out in
// a fixed 512 x 512 design space. It never sizes itself: the wrapper below
// holds it at the design size and scales it as a whole.
class QuelmarAudioProcessorEditor : public juce::Component,
                                    public juce::AudioProcessorValueTreeState::Listener,
                                    public juce::Timer
{
public:
    static constexpr int designSize = 512;

    explicit QuelmarAudioProcessorEditor (QuelmarAudioProcessor& processor);
    ~QuelmarAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Any thread: only raises the flag the timer reads.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Message thread, every 100 ms: texts, meter and mode lamps.
    void timerCallback() override;

    // Members are declared in teardown order: the attachments go before the
    // controls they bind, the looks are deleted by hand after every control
    // has let go of them.
    std::array<KnobLookAndFeel*, KnobLookAndFeel::numStyles> knobLooks {};

    juce::Slider timeKnob;

    juce::ImageButton syncToggle, syncLamp;
    juce::ImageButton freezeToggle, freezeLamp;
    juce::ImageButton granularToggle, granularLamp;
    juce::ImageButton reverseToggle, reverseLamp;
    juce::ImageButton powerSwitch;

    juce::Slider dualKnob, mixKnob, feedbackKnob, reverbKnob, filterKnob;
    juce::Slider levelMeter, reverseGlow, freezeGlow;
    juce::Slider duckKnob;

    juce::ImageButton creditButton;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    std::unique_ptr<SliderAttachment> timeAttachment, mixAttachment, dualAttachment, feedbackAttachment,
        reverbAttachment, filterAttachment, duckAttachment;
    std::unique_ptr<ButtonAttachment> syncToggleAttachment, syncLampAttachment, freezeToggleAttachment,
        freezeLampAttachment, granularToggleAttachment, granularLampAttachment, reverseToggleAttachment,
        reverseLampAttachment, powerAttachment;

    QuelmarAudioProcessor& processorRef;
    std::atomic<bool> displayNeedsRefresh { false };
    float meterLevel = 0.0f;

    juce::Label timeDisplay { {}, {} };
    juce::Label mixDisplay { {}, {} };

private:
    void setUpSlider (juce::Slider& slider, KnobLookAndFeel::KnobStyle style, const char* parameterID,
                      std::unique_ptr<SliderAttachment>* attachment);
    void setUpButton (juce::ImageButton& button, const juce::Image& off, const juce::Image& on);
    void setUpLabel (juce::Label& label);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuelmarAudioProcessorEditor)
};

// What the host opens: the panel at its design size, scaled uniformly to the
// square window the user drags it to (256 to 1024 pixels a side). The scale
// is remembered in a small settings file, so every editor opened later, in
// any instance and after a restart, opens at the same size.
class WrappedRasterAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit WrappedRasterAudioProcessorEditor (QuelmarAudioProcessor& owner);
    ~WrappedRasterAudioProcessorEditor() override;

    void resized() override;

    // Where the settings file lives: the framework's per-user and all-users
    // folders for "Ovalmere", unless OVALMERE_SETTINGS_DIR names another.
    static juce::PropertiesFile::Options storageOptions();

    QuelmarAudioProcessorEditor innerEditor;
    juce::ApplicationProperties appProperties;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedRasterAudioProcessorEditor)
};
