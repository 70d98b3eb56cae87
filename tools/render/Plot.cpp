/*
 * Summarises rendered audio into per-pixel columns and paints input and output waveforms into one
 * image. WaveformSummary::add is fed consecutive blocks and, per channel and per column, keeps the
 * minimum, maximum, sum of squares and count of finite samples, plus the largest magnitude seen.
 * draw() then lays out a title, a wrapping caption, an Input and an Output panel with one lane per
 * output channel, and a time axis. Both panels share one vertical scale and one Geometry, so the
 * two waveforms line up in time and level.
 */
#include "Plot.h"

#include <algorithm>
#include <cmath>

namespace Plot
{
namespace
{
const juce::Colour background { 0xfffbfbfa };
const juce::Colour laneFill { 0xffffffff };
const juce::Colour laneBorder { 0xffd2d2cc };
const juce::Colour grid { 0xffe9e9e4 };
const juce::Colour text { 0xff22262b };
const juce::Colour quietText { 0xff5f6670 };
const juce::Colour highlight { 0xffb8420d };
const juce::Colour tailShade { 0x10000000 };
const juce::Colour fullScale { 0xffd64545 };

struct WaveColours
{
    juce::Colour peak, rms;
};

const WaveColours inputColours { juce::Colour (0xffaebdcc), juce::Colour (0xff4f6479) };
const WaveColours outputColours { juce::Colour (0xff90d2c5), juce::Colour (0xff1d7d6e) };

constexpr int laneGap = 8;

// Steps a reader can add up in their head; the first that gives at most a
// dozen ticks across the render wins.
static constexpr double tickSteps[] = { 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5,
                                        1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0 };

double tickStepSeconds (double durationSeconds) noexcept
{
    for (const auto step : tickSteps)
        if (durationSeconds / step <= 12.0)
            return step;

    return 600.0;
}

juce::String tickLabel (double seconds, double step)
{
    // Decimals follow the step: 0.05 gives ceil(1.301) = 2, 0.2 gives 1. The tiny epsilon keeps a
    // step of 0.1, whose log10 is not exactly -1 in floating point, from rounding up to 2
    // decimals.
    const auto decimals = step >= 1.0 ? 0 : (int) std::ceil (-std::log10 (step) - 1.0e-9);
    return juce::String (seconds, decimals);
}

// Full scale is one unless the signal goes beyond it: then the lanes grow to
// fit and red lines mark where one is.
float laneScale (float peak) noexcept
{
    // Five percent headroom over the peak: a peak of 1.2 gives a scale of 1.26, printed as "1.3"
    // by scaleLabel.
    return peak > 1.0f ? peak * 1.05f : 1.0f;
}

juce::String scaleLabel (float scale)
{
    return juce::String (scale, scale < 10.0f ? 1 : 0);
}

struct Geometry
{
    double sampleRate;
    juce::int64 totalSamples;

    float xForSeconds (double seconds) const noexcept
    {
        // An empty render puts every time at the plot's left edge instead of dividing by zero.
        if (totalSamples <= 0)
            return (float) leftMargin;

        // Maps time to pixels across plotColumns, proportional to the sample position within
        // totalSamples.
        return (float) leftMargin + (float) (seconds * sampleRate / (double) totalSamples * plotColumns);
    }

    double durationSeconds() const noexcept { return (double) totalSamples / sampleRate; }
};

void drawLane (juce::Graphics& g, const WaveformSummary& summary, int channel, juce::Rectangle<float> area,
               float scale, const WaveColours& colours, const Geometry& geometry, double inputSeconds)
{
    g.setColour (laneFill);
    g.fillRect (area);

    g.setColour (grid);
    const auto step = tickStepSeconds (geometry.durationSeconds());
    // Grid lines sit at whole multiples of the axis step; the epsilon lets a line fall exactly on
    // the end of the render.
    for (double t = 0.0; t <= geometry.durationSeconds() + 1.0e-9; t += step)
        g.drawVerticalLine ((int) geometry.xForSeconds (t), area.getY(), area.getBottom());

    const auto centreY = area.getCentreY();
    // Two pixels short of half the lane, so full-scale peaks stay off the border.
    const auto halfHeight = area.getHeight() * 0.5f - 2.0f;
    auto yFor = [&] (float value)
    { return centreY - juce::jlimit (-1.0f, 1.0f, value / scale) * halfHeight; };

    g.drawHorizontalLine ((int) centreY, area.getX(), area.getRight());

    // The tail past the input's end is shaded after the grid and before the waveform, so the trace
    // stays on top of the shade.
    if (inputSeconds < geometry.durationSeconds())
    {
        const auto tailX = geometry.xForSeconds (inputSeconds);
        g.setColour (tailShade);
        g.fillRect (area.withLeft (tailX));
    }

    for (int x = 0; x < summary.getNumColumns(); ++x)
    {
        const auto& c = summary.column (channel, x);
        // A column that got no finite samples is left blank.
        if (c.count == 0)
            continue;

        const auto px = area.getX() + (float) x;
        const auto rms = (float) std::sqrt (c.sumSquares / (double) c.count);

        // At least a pixel, so quiet passages still show as a trace.
        auto top = yFor (c.maximum);
        auto bottom = yFor (c.minimum);
        if (bottom - top < 1.0f)
        {
            // A column narrower than a pixel is re-centred on its midpoint and widened to exactly
            // one pixel.
            top = (top + bottom) * 0.5f - 0.5f;
            bottom = top + 1.0f;
        }

        g.setColour (colours.peak);
        g.fillRect (px, top, 1.0f, bottom - top);

        // The RMS band is clipped to the peak band, so it never pokes out past the min/max trace.
        const auto rmsTop = juce::jmax (top, yFor (rms));
        const auto rmsBottom = juce::jmin (bottom, yFor (-rms));
        if (rmsBottom > rmsTop)
        {
            g.setColour (colours.rms);
            g.fillRect (px, rmsTop, 1.0f, rmsBottom - rmsTop);
        }
    }

    // Dashed lines mark plus and minus one only when the scale has grown beyond full scale.
    if (scale > 1.0f)
    {
        g.setColour (fullScale.withAlpha (0.7f));
        const float dashes[] = { 5.0f, 4.0f };
        for (const auto level : { 1.0f, -1.0f })
            g.drawDashedLine ({ area.getX(), yFor (level), area.getRight(), yFor (level) }, dashes, 2, 1.0f);
    }

    // The border is drawn last so nothing painted inside the lane covers it.
    g.setColour (laneBorder);
    g.drawRect (area, 1.0f);
}

void drawLaneLabels (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& name, float scale)
{
    // The label column fills the left margin from x = 4 to six pixels short of the plot.
    const auto labelArea = juce::Rectangle<float> (4.0f, area.getY(), (float) leftMargin - 10.0f, area.getHeight());

    g.setColour (text);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText (name, labelArea, juce::Justification::centredRight);

    g.setColour (quietText);
    g.setFont (juce::Font (12.0f));
    g.drawText ("+" + scaleLabel (scale), labelArea.withHeight (16.0f), juce::Justification::topRight);
    g.drawText ("-" + scaleLabel (scale), labelArea.withTop (area.getBottom() - 16.0f), juce::Justification::bottomRight);
}

juce::String channelName (int channel, int numChannels)
{
    if (numChannels == 1)
        return "mono";

    return channel == 0 ? "L" : "R";
}

int laneHeightFor (int numChannels) noexcept
{
    return numChannels == 1 ? 170 : 120;
}

// Lays the items out in rows no wider than the plot; returns the rows' bottom.
float drawCaption (juce::Graphics& g, const std::vector<CaptionItem>& items, float top, bool draw)
{
    const juce::Font font (15.0f);
    const auto lineHeight = 22.0f;
    const auto gap = 20.0f;
    const auto left = (float) leftMargin;
    const auto right = (float) (imageWidth - rightMargin);
    auto x = left;
    auto y = top;

    if (draw)
        g.setFont (font);

    for (const auto& item : items)
    {
        const auto width = font.getStringWidthFloat (item.text);

        // A new row is started only when the line already holds an item, so an item wider than the
        // plot sits alone on its own row. The x > left test also stops the wrap from repeating
        // without end.
        if (x > left && x + width > right)
        {
            x = left;
            y += lineHeight;
        }

        // With draw false the same layout runs without painting, which is how draw() measures the
        // caption's height.
        if (draw)
        {
            g.setColour (item.highlighted ? highlight : text);
            g.drawText (item.text, juce::Rectangle<float> (x, y, width + 2.0f, lineHeight),
                        juce::Justification::centredLeft);
        }

        x += width + gap;
    }

    // Returns the bottom of the last row; with no items that is top plus one line height.
    return y + lineHeight;
}
} // namespace

//==============================================================================
WaveformSummary::WaveformSummary (int numChannels, int columnsWanted, juce::int64 total)
    : columns ((size_t) numChannels, std::vector<Column> ((size_t) columnsWanted)),
      numColumns (columnsWanted),
      totalSamples (total)
{
}

void WaveformSummary::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    const auto channels = juce::jmin (getNumChannels(), block.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* samples = block.getReadPointer (ch);
        auto& lane = columns[(size_t) ch];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto s = samples[i];
            // NaN and infinite samples are skipped, so they cannot spoil a column's minimum,
            // maximum or RMS, or the running largest.
            if (! std::isfinite (s))
                continue;

            // Column = sample position × columns / total: with 480000 samples and 1000 columns,
            // sample 480 lands in column 1. Clamping keeps samples past the expected total in the
            // last column, and the max with 1 avoids division by zero.
            const auto x = (size_t) std::clamp<juce::int64> ((position + i) * numColumns / std::max<juce::int64> (1, totalSamples),
                                                             0, numColumns - 1);
            auto& c = lane[x];

            if (c.count == 0)
            {
                c.minimum = c.maximum = s;
            }
            else
            {
                c.minimum = juce::jmin (c.minimum, s);
                c.maximum = juce::jmax (c.maximum, s);
            }

            c.sumSquares += (double) s * (double) s;
            ++c.count;
            largest = juce::jmax (largest, std::abs (s));
        }
    }

    // Advanced once per block after all channels, so blocks must arrive in order for positions to
    // map to the right columns.
    position += numSamples;
}

//==============================================================================
juce::Image draw (const WaveformSummary& input, const WaveformSummary& output, const Description& description)
{
    const auto numChannels = output.getNumChannels();
    const auto laneHeight = laneHeightFor (numChannels);
    // A 26-pixel heading plus the lanes and the gaps between them: stereo gives 26 + 2 × 120 + 8 =
    // 274.
    const auto panelHeight = 26 + numChannels * laneHeight + (numChannels - 1) * laneGap;
    const auto captionTop = 72.0f;

    // The caption can wrap, so it is laid out once to find the height.
    juce::Image measure (juce::Image::RGB, 1, 1, false);
    juce::Graphics measuring (measure);
    // A 1×1 scratch image supplies a Graphics for the measuring pass. With one caption row,
    // captionBottom is 72 + 22 = 94.
    const auto captionBottom = drawCaption (measuring, description.settings, captionTop, false);

    // Continuing that example in stereo: the first panel starts at 108, the second at 108 + 274 +
    // 16 = 398, the axis at 672, and the image is 726 tall.
    const auto firstPanelTop = (int) captionBottom + 14;
    const auto secondPanelTop = firstPanelTop + panelHeight + 16;
    const auto axisTop = secondPanelTop + panelHeight;
    const auto height = axisTop + 54;

    juce::Image image (juce::Image::RGB, imageWidth, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    g.setColour (text);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText (description.title, leftMargin, 14, plotColumns, 30, juce::Justification::centredLeft);

    g.setColour (quietText);
    g.setFont (juce::Font (15.0f));
    g.drawText (description.subtitle, leftMargin, 46, plotColumns, 22, juce::Justification::centredLeft);

    (void) drawCaption (g, description.settings, captionTop, true);

    const Geometry geometry { description.sampleRate, description.totalSamples };
    const auto inputSeconds = (double) description.inputSamples / description.sampleRate;
    // One scale for both panels, so a louder output shows as a taller trace than the input instead
    // of being normalised away.
    const auto scale = laneScale (juce::jmax (input.peak(), output.peak()));

    auto drawPanel = [&] (const WaveformSummary& summary, const juce::String& heading, const WaveColours& colours,
                          int top)
    {
        g.setColour (text);
        g.setFont (juce::Font (17.0f, juce::Font::bold));
        g.drawText (heading, leftMargin, top, plotColumns, 22, juce::Justification::centredLeft);

        // The tail label goes only on the input panel, by comparing addresses. The long wording is
        // used when it fits between the tail line and the right margin, otherwise the short one,
        // in a box at least 40 pixels wide.
        if (&summary == &input && inputSeconds < geometry.durationSeconds())
        {
            const juce::Font font (13.0f);
            const auto tailX = (int) geometry.xForSeconds (inputSeconds);
            const auto room = imageWidth - rightMargin - tailX - 6;
            const juce::String longLabel ("tail: silence in, echoes out");
            const auto label = font.getStringWidthFloat (longLabel) < (float) room ? longLabel : juce::String ("tail");

            g.setColour (quietText);
            g.setFont (font);
            g.drawText (label, tailX + 6, top, juce::jmax (room, 40), 22, juce::Justification::centredLeft);
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const juce::Rectangle<float> area ((float) leftMargin, (float) (top + 26 + ch * (laneHeight + laneGap)),
                                               (float) plotColumns, (float) laneHeight);
            drawLane (g, summary, ch, area, scale, colours, geometry, inputSeconds);
            drawLaneLabels (g, area, channelName (ch, numChannels), scale);
        }
    };

    drawPanel (input, "Input", inputColours, firstPanelTop);
    drawPanel (output, "Output", outputColours, secondPanelTop);

    // Time axis under the output.
    const auto duration = geometry.durationSeconds();
    const auto step = tickStepSeconds (duration);
    g.setFont (juce::Font (13.0f));

    // Tick times are computed as k × step rather than summed, so rounding does not build up along
    // the axis.
    for (int k = 0; (double) k * step <= duration + 1.0e-9; ++k)
    {
        const auto t = (double) k * step;
        const auto x = geometry.xForSeconds (t);
        g.setColour (quietText);
        g.drawVerticalLine ((int) x, (float) axisTop, (float) axisTop + 6.0f);
        g.setColour (text);
        // Each label is centred on its tick in an 80-pixel box.
        g.drawText (tickLabel (t, step), juce::Rectangle<float> (x - 40.0f, (float) axisTop + 7.0f, 80.0f, 16.0f),
                    juce::Justification::centred);
    }

    g.setColour (quietText);
    g.drawText ("time (seconds)", leftMargin, axisTop + 28, plotColumns, 18, juce::Justification::centred);

    return image;
}
} // namespace Plot
