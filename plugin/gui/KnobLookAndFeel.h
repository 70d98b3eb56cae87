#pragma once

#include "Resources.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Draws a rotary slider as one frame of a filmstrip picture: square frames
// stacked vertically, frame 0 at the slider's minimum. One instance per
// style is shared by every slider of that style. The styles (KnobStyle,
// numStyles) are the filmstrips resources/pictures.txt gives a knob style.
class KnobLookAndFeel : public juce::LookAndFeel_V4,
                        public Resources::KnobStyles
{
public:
    explicit KnobLookAndFeel (KnobStyle knobStyle);
    ~KnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Image filmstrip;
    KnobStyle style;
};
