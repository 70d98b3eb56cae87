/*
 * Builds the control panel and the scaling window that hosts it. The panel creates one filmstrip
 * look per knob style, gives those looks to its sliders, and ties knobs and image buttons to the
 * processor's parameter tree through attachments. Changes to time, sync or mix only raise an
 * atomic flag. A 100 ms timer then redraws the two texts and reads the processor's output peak and
 * mode positions for the meter and the glows. The wrapper keeps the panel at 512 x 512 and scales
 * it to the window, storing the ratio in a properties file that the next editor reads.
 */
#include "gui/PluginEditor.h"

#include "Resources.h"

namespace
{
// Through the image cache, so paint and resized, which call this on every run, can reuse a decoded
// picture instead of decoding the data each time.
juce::Image pictureFromCache (const Resources::Resource& resource)
{
    return juce::ImageCache::getFromMemory (resource.data, resource.size);
}

// Where the settings go instead of the standard folders: the folder the
// OVALMERE_SETTINGS_DIR environment variable names (portable set-ups, and
// tests, which must not touch the machine's files).
juce::File settingsFolder()
{
    // An unset variable yields the empty default, which is not absolute. So do relative paths, and
    // all of these fall back to the standard folders.
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("OVALMERE_SETTINGS_DIR", {});

    if (juce::File::isAbsolutePath (fromEnvironment))
        return juce::File (fromEnvironment);

    // A default File is the "no override" value that storageOptions compares against.
    return {};
}
} // namespace

//==============================================================================
QuelmarAudioProcessorEditor::QuelmarAudioProcessorEditor (QuelmarAudioProcessor& processor)
    : processorRef (processor)
{
    using KLF = KnobLookAndFeel;

    // Every style gets its look before any setUpSlider call, because that call indexes knobLooks
    // by style. The editor owns these and deletes them in its destructor.
    for (int style = 0; style < KLF::numStyles; ++style)
        knobLooks[(size_t) style] = new KnobLookAndFeel ((KLF::KnobStyle) style);

    setUpSlider (timeKnob, KLF::dialKnob, ParamIDs::time, &timeAttachment);
    setUpSlider (mixKnob, KLF::dialKnob, ParamIDs::mix, &mixAttachment);
    // Display-only sliders pass no parameter: they get no attachment, start at 0, and are driven
    // by timerCallback instead.
    setUpSlider (levelMeter, KLF::vuMeter, nullptr, nullptr);
    setUpSlider (reverseGlow, KLF::lampSmall, nullptr, nullptr);
    setUpSlider (freezeGlow, KLF::lampLarge, nullptr, nullptr);
    setUpSlider (dualKnob, KLF::ledRingKnob, ParamIDs::dual, &dualAttachment);

    // The glows are displays: clicks go through them to whatever lies below.
    reverseGlow.setInterceptsMouseClicks (false, false);
    freezeGlow.setInterceptsMouseClicks (false, false);

    // Toggles share one off/on pair and lamps another.
    const auto toggleOff = pictureFromCache (Resources::toggleOffImage);
    const auto toggleOn = pictureFromCache (Resources::toggleOnImage);
    const auto lampOff = pictureFromCache (Resources::lampOffImage);
    const auto lampOn = pictureFromCache (Resources::lampOnImage);

    auto& state = processorRef.parameters;
    // The attachment is made after the images are set and sets the button's toggle state from the
    // parameter.
    auto bind = [this, &state] (juce::ImageButton& button, const juce::Image& off, const juce::Image& on,
                                const char* parameterID, std::unique_ptr<ButtonAttachment>& attachment)
    {
        setUpButton (button, off, on);
        attachment = std::make_unique<ButtonAttachment> (state, parameterID, button);
        button.setWantsKeyboardFocus (false);
        addAndMakeVisible (button);
    };

    bind (syncToggle, toggleOff, toggleOn, ParamIDs::sync, syncToggleAttachment);
    // The lamp is bound to the same parameter as its toggle, so clicking either one flips both.
    bind (syncLamp, lampOff, lampOn, ParamIDs::sync, syncLampAttachment);
    bind (freezeToggle, toggleOff, toggleOn, ParamIDs::freeze, freezeToggleAttachment);
    bind (freezeLamp, lampOff, lampOn, ParamIDs::freeze, freezeLampAttachment);
    bind (granularToggle, toggleOff, toggleOn, ParamIDs::granular, granularToggleAttachment);
    bind (granularLamp, lampOff, lampOn, ParamIDs::granular, granularLampAttachment);
    bind (reverseToggle, toggleOff, toggleOn, ParamIDs::reverse, reverseToggleAttachment);
    bind (reverseLamp, lampOff, lampOn, ParamIDs::reverse, reverseLampAttachment);
    bind (powerSwitch, pictureFromCache (Resources::switchOffImage), pictureFromCache (Resources::switchOnImage),
          ParamIDs::onOff, powerAttachment);

    setUpSlider (feedbackKnob, KLF::ledRingKnob, ParamIDs::feedback, &feedbackAttachment);
    setUpSlider (reverbKnob, KLF::ledRingKnob, ParamIDs::reverb, &reverbAttachment);
    setUpSlider (filterKnob, KLF::ledRingKnob, ParamIDs::filter, &filterAttachment);
    setUpSlider (duckKnob, KLF::ledRingKnob, ParamIDs::duck, &duckAttachment);

    setUpLabel (timeDisplay);
    setUpLabel (mixDisplay);

    // The credit plaque over the name plate: a click shows it, the next hides
    // it. Its state is never stored, so it starts hidden with every editor.
    setUpButton (creditButton, pictureFromCache (Resources::creditBlankImage), pictureFromCache (Resources::creditBannerImage));
    // Its click toggles only the picture; no attachment is made.
    creditButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (creditButton);

    // These three feed the displays; sync is included because it switches the time text between
    // milliseconds and divisions. The destructor removes the same three.
    state.addParameterListener (ParamIDs::time, this);
    state.addParameterListener (ParamIDs::sync, this);
    state.addParameterListener (ParamIDs::mix, this);

    // Forces the first tick to fill both displays even if no parameter ever changes.
    displayNeedsRefresh = true;
    startTimer (100);
}

QuelmarAudioProcessorEditor::~QuelmarAudioProcessorEditor()
{
    auto& state = processorRef.parameters;
    state.removeParameterListener (ParamIDs::time, this);
    state.removeParameterListener (ParamIDs::sync, this);
    state.removeParameterListener (ParamIDs::mix, this);

    // The same ten sliders that setUpSlider gave a look are reset before the looks are deleted, so
    // none keeps a pointer to a freed look.
    for (auto* slider : { &timeKnob, &mixKnob, &levelMeter, &reverseGlow, &freezeGlow, &dualKnob, &feedbackKnob,
                          &reverbKnob, &filterKnob, &duckKnob })
        slider->setLookAndFeel (nullptr);

    for (auto*& look : knobLooks)
    {
        delete look;
        look = nullptr;
    }
}

void QuelmarAudioProcessorEditor::setUpSlider (juce::Slider& slider, KnobLookAndFeel::KnobStyle style,
                                               const char* parameterID, std::unique_ptr<SliderAttachment>* attachment)
{
    // The look is shared: every slider of this style holds the same pointer.
    slider.setLookAndFeel (knobLooks[(size_t) style]);
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setRange (0.0, 1.0, (double) 0.01f);
    // Attached controls start mid-range until the attachment overwrites range and value.
    slider.setValue (parameterID != nullptr ? 0.5 : 0.0);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    addAndMakeVisible (slider);

    // The attachment takes over range, step and value from the parameter,
    // and makes a double-click return the knob to the parameter's default.
    if (parameterID != nullptr)
        *attachment = std::make_unique<SliderAttachment> (processorRef.parameters, parameterID, slider);
}

void QuelmarAudioProcessorEditor::setUpButton (juce::ImageButton& button, const juce::Image& off, const juce::Image& on)
{
    // Clicking flips the toggle state, which the attachment, if any, writes to the parameter.
    button.setClickingTogglesState (true);

    // Pictures stretched to the button; the whole rectangle takes clicks.
    button.setImages (false, true, false,
                      off, 1.0f, juce::Colours::transparentBlack,
                      off, 1.0f, juce::Colours::transparentBlack,
                      on, 1.0f, juce::Colours::transparentBlack,
                      0.0f);
}

void QuelmarAudioProcessorEditor::setUpLabel (juce::Label& label)
{
    addAndMakeVisible (label);

    // The text sits over a knob: a drag on it must reach the knob below.
    label.setInterceptsMouseClicks (false, false);
    label.setColour (juce::Label::textColourId, juce::Colours::green);
    label.setFont (juce::Font (12.0f, juce::Font::bold));
    label.setJustificationType (juce::Justification::horizontallyCentred);
}

void QuelmarAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Filled first so that a missing background picture still leaves the look's background colour.
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    const auto background = pictureFromCache (Resources::backgroundImage);

    // Stretched to the component, which the wrapper always keeps at the design size.
    if (background.isValid())
        g.drawImage (background, 0, 0, getWidth(), getHeight(), 0, 0, background.getWidth(), background.getHeight());
}

void QuelmarAudioProcessorEditor::resized()
{
    const auto place = [] (juce::Component& control, PanelLayout::Bounds b)
    { control.setBounds (b.x, b.y, b.width, b.height); };

    place (timeKnob, PanelLayout::timeKnob);
    place (mixKnob, PanelLayout::mixKnob);
    place (levelMeter, PanelLayout::levelMeter);
    place (reverseGlow, PanelLayout::reverseGlow);
    place (freezeGlow, PanelLayout::freezeGlow);
    place (dualKnob, PanelLayout::dualKnob);
    place (syncToggle, PanelLayout::syncToggle);
    place (syncLamp, PanelLayout::syncLamp);
    place (freezeToggle, PanelLayout::freezeToggle);
    place (freezeLamp, PanelLayout::freezeLamp);
    place (granularToggle, PanelLayout::granularToggle);
    place (granularLamp, PanelLayout::granularLamp);
    place (reverseToggle, PanelLayout::reverseToggle);
    place (reverseLamp, PanelLayout::reverseLamp);
    place (powerSwitch, PanelLayout::powerSwitch);
    place (feedbackKnob, PanelLayout::feedbackKnob);
    place (reverbKnob, PanelLayout::reverbKnob);
    place (filterKnob, PanelLayout::filterKnob);
    place (duckKnob, PanelLayout::duckKnob);
    place (timeDisplay, PanelLayout::timeDisplay);
    place (mixDisplay, PanelLayout::mixDisplay);

    // The plaque is half its picture's size: a 200 x 60 banner gives a 100 x 30 button. A missing
    // banner gives 0 x 0, which draws nothing and takes no clicks.
    const auto banner = pictureFromCache (Resources::creditBannerImage);
    const auto bannerValid = banner.isValid();
    creditButton.setBounds (PanelLayout::creditButton.x, PanelLayout::creditButton.y,
                            bannerValid ? banner.getWidth() / 2 : 0, bannerValid ? banner.getHeight() / 2 : 0);
}

// May run off the message thread, so it touches no component and only sets the atomic flag.
void QuelmarAudioProcessorEditor::parameterChanged (const juce::String&, float)
{
    displayNeedsRefresh = true;
}

void QuelmarAudioProcessorEditor::timerCallback()
{
    auto& state = processorRef.parameters;

    // Cleared before the values are read, so a change that lands during this
    // tick is shown at the next one at the latest.
    if (displayNeedsRefresh.exchange (false))
    {
        const auto sync = state.getRawParameterValue (ParamIDs::sync)->load();
        const auto time = state.getRawParameterValue (ParamIDs::time)->load();

        // Scales the normalized time to 0–2000, padded to three digits: 0.25 gives "500", 0.01
        // gives "020".
        auto timeText = juce::String::formatted ("%03d", (int) (2000.0f * time));

        // With sync on, the text becomes the label of the division chosen by the same normalized
        // value.
        if (sync != 0.0f)
            timeText = timeDivisionLabel (timeDivisionIndex (time));

        timeDisplay.setText (timeText, juce::dontSendNotification);

        const auto mix = state.getRawParameterValue (ParamIDs::mix)->load();
        // Two decimals: 0.5 shows "0.50".
        mixDisplay.setText (juce::String::formatted ("%.2f", (double) mix), juce::dontSendNotification);
    }

    // The needle jumps up at once and falls by a tenth per tick; the square
    // law moves it quickly near rest and slowly near full scale.
    const auto peakLevel = processorRef.outputPeak.load (std::memory_order_relaxed);

    // Peak hold with decay: a held 0.5 reads 0.45 one tick later and 0.405 the tick after, unless
    // a higher peak arrives.
    if (meterLevel < peakLevel)
        meterLevel = peakLevel;
    else
        meterLevel *= 0.9f;

    const auto m = juce::jmin (1.0f, meterLevel);
    // The curve 1 − (1 − m)² maps 0.5 to 0.75 and 0.1 to 0.19. Levels above 1 are capped first, so
    // the meter never passes full scale.
    levelMeter.setValue ((double) (1.0f - (1.0f - m) * (1.0f - m)), juce::sendNotificationAsync);

    // A glow is visible only while its mode parameter is on, and then it tracks the processor's
    // position for that mode.
    if (state.getRawParameterValue (ParamIDs::reverse)->load() != 0.0f)
    {
        reverseGlow.setVisible (true);
        reverseGlow.setValue ((double) processorRef.reversePosition.load (std::memory_order_relaxed));
    }
    else
    {
        reverseGlow.setVisible (false);
    }

    if (state.getRawParameterValue (ParamIDs::freeze)->load() != 0.0f)
    {
        freezeGlow.setVisible (true);
        freezeGlow.setValue ((double) processorRef.freezePosition.load (std::memory_order_relaxed));
    }
    else
    {
        freezeGlow.setVisible (false);
    }
}

//==============================================================================
WrappedRasterAudioProcessorEditor::WrappedRasterAudioProcessorEditor (QuelmarAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), innerEditor (owner)
{
    addAndMakeVisible (innerEditor);
    // This must come before getCommonSettings below, which opens the file these options describe.
    appProperties.setStorageParameters (storageOptions());

    if (auto* bounds = getConstrainer())
    {
        // Keeps the window square within 256–1024 pixels a side.
        bounds->setFixedAspectRatio (1.0);
        bounds->setSizeLimits (256, 256, 1024, 1024);
    }

    auto side = QuelmarAudioProcessorEditor::designSize;

    // The stored ratio times 512 gives the side: 1.5 gives 768. Without a stored value the default
    // 1.0 gives 512.
    if (auto* settings = appProperties.getCommonSettings (true))
        side = (int) (512.0f * (float) settings->getDoubleValue ("sizeRatio", 1.0));

    setResizable (true, true);
    setSize (side, side);
}

WrappedRasterAudioProcessorEditor::~WrappedRasterAudioProcessorEditor() = default;

void WrappedRasterAudioProcessorEditor::resized()
{
    // Whole-pixel widths up to 1024 give ratios that are exact in single
    // precision, so a stored ratio restores the same width.
    const auto ratio = (float) getWidth() * 0.001953125f;
    // Scaling by width over 512, so 768 gives 1.5. The bounds stay at the design size, so the
    // panel's own layout never changes.
    innerEditor.setTransform (juce::AffineTransform::scale (ratio));
    innerEditor.setBounds (0, 0, QuelmarAudioProcessorEditor::designSize, QuelmarAudioProcessorEditor::designSize);

    // Every resize, the constructor's setSize included, writes the ratio back.
    if (auto* settings = appProperties.getCommonSettings (true))
        settings->setValue ("sizeRatio", (double) ratio);
}

juce::PropertiesFile::Options WrappedRasterAudioProcessorEditor::storageOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Ovalmere";
    options.filenameSuffix = "settings";
    options.folderName = {};
    options.osxLibrarySubFolder = "Application Support";
    // One file shared by all users rather than one per user.
    options.commonToAllUsers = true;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // The 3 s delay lets a drag's many writes reach the disk as one save.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

    // An absolute folder name takes the place of both standard folders.
    if (const auto folder = settingsFolder(); folder != juce::File())
        options.folderName = folder.getFullPathName();

    return options;
}
