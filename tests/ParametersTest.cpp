/*
 * Checks the processor's host-facing parameters against the hand-written table, and checks the
 * helpers that turn TIME into a note division. Each test builds a fresh processor on the heap. It
 * then reads or sets values through the host interface and compares what the parameter tree
 * stores. Defaults get a 1e-7 tolerance because the framework snaps them to the hundredths grid in
 * single precision. TIME is also swept across the whole grid to pin the value at which each
 * division row begins.
 */
#include "ParameterTable.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

TEST (Parameters, HostSeesTwelveInFixedOrderWithDefaultsAndTexts)
{
    auto owner = std::make_unique<QuelmarAudioProcessor>();
    auto& processor = *owner;
    const auto& params = processor.getParameters();
    // Stops here if the count differs, since the loop below indexes the first twelve entries
    // directly.
    ASSERT_EQ (params.size(), 12);

    for (int i = 0; i < 12; ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        // Each parameter must be a ranged parameter; a null cast stops that row before any member
        // is read.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        // Formats the current normalised value, which on a fresh instance is the default, so this
        // pins for example "0.60" for TIME and "On" for SYNC.
        EXPECT_EQ (p->getText (p->getValue(), 100), row.defaultText);
        EXPECT_NEAR (processor.parameters.getRawParameterValue (row.id)->load(), row.defaultValue, 1.0e-7f);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getLabel(), "");

        if (row.isSwitch)
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr);
        }
        else
        {
            const auto& range = p->getNormalisableRange();
            EXPECT_EQ (range.start, 0.0f);
            EXPECT_EQ (range.end, 1.0f);
            EXPECT_EQ (range.interval, 0.01f);
            EXPECT_EQ (range.skew, 1.0f);
        }
    }
}

TEST (Parameters, FloatValuesSnapToHundredths)
{
    auto owner = std::make_unique<QuelmarAudioProcessor>();
    auto& processor = *owner;
    auto* mix = processor.parameters.getParameter ("MIX");
    // 0.456 is off the grid; the parameter rounds it to the nearest hundredth, 0.46, before
    // storing it, and the text follows the stored value.
    mix->setValueNotifyingHost (0.456f);
    EXPECT_NEAR (processor.parameters.getRawParameterValue ("MIX")->load(), 0.46f, 1.0e-6f);
    EXPECT_EQ (mix->getText (mix->getValue(), 100), "0.46");
}

TEST (Parameters, TimeSelectsNoteDivisionRows)
{
    struct Row
    {
        float time;
        int row;
        const char* label;
        float value;
    };
    constexpr Row rows[] = {
        { 1.0f, 0, "1", 1.0f },
        { 0.94f, 0, "1", 1.0f },
        { 0.93f, 1, "1/2.", 0.75f },
        { 0.6f, 6, "1/4T", 0.165f },
        { 0.5f, 7, "1/8.", 0.1875f },
        { 0.12f, 13, "1/32.", 0.046875f },
        { 0.06f, 14, "1/32", 0.03125f },
        { 0.0f, 15, "1/32T", 0.020625f },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.time);
        // The rows pin edges of the divisions: 0.94 still picks row 0 but 0.93 drops to row 1, and
        // 0.0 reaches the last row, 15.
        EXPECT_EQ (timeDivisionIndex (r.time), r.row);
        EXPECT_EQ (timeDivisionLabel (r.row), r.label);
        EXPECT_EQ (timeDivisionValue (r.row), r.value);
    }
}

TEST (Parameters, RowBoundariesOnTheHundredthGrid)
{
    // The smallest grid value of TIME that selects each row, as the host
    // holds it (hundredths snapped in single precision).
    constexpr float firstTimeOfRow[16] = { 0.94f, 0.88f, 0.82f, 0.75f, 0.69f, 0.63f, 0.56f, 0.50f,
                                           0.44f, 0.37f, 0.31f, 0.25f, 0.18f, 0.12f, 0.06f, 0.00f };
    auto owner = std::make_unique<QuelmarAudioProcessor>();
    auto& processor = *owner;
    auto* time = processor.parameters.getParameter ("TIME");

    for (int step = 0; step <= 100; ++step)
    {
        // Steps 0 to 100 cover every hundredth the host can hold; the value read back is the
        // snapped one, not step / 100 itself.
        time->setValueNotifyingHost ((float) step / 100.0f);
        const auto t = processor.parameters.getRawParameterValue ("TIME")->load();
        int expected = 15;
        for (int row = 0; row < 16; ++row)
        {
            // The 1e-6 slack lets a snapped value such as 0.59999996 count as reaching a boundary
            // written as 0.60; rows are scanned from the highest boundary down and the first one
            // reached wins.
            if (t >= firstTimeOfRow[row] - 1.0e-6f)
            {
                expected = row;
                break;
            }
        }
        SCOPED_TRACE (step);
        EXPECT_EQ (timeDivisionIndex (t), expected);
    }
}
