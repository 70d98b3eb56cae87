#pragma once

#include "engine/DelayEngine.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Drives a DelayEngine the way the processor does: settings read once per
// block, each control holding exactly the value a host's parameter holds
// after a host sets it (the hundredths grid of the continuous controls
// included), and the tempo the play head reports (none: 120).
struct EngineHarness
{
    std::unique_ptr<DelayEngine> engine = std::make_unique<DelayEngine>();
    EngineSettings settings;
    std::optional<double> bpm;
    int channels;

    explicit EngineHarness (double sampleRate = 44100.0, int numChannels = 2, std::optional<double> tempo = 120.0,
                            DelayEngine::Path path = DelayEngine::Path::automatic)
        : bpm (tempo), channels (numChannels)
    {
        engine->setPath (path);
        engine->prepare (sampleRate, 512);
    }

    // The value a continuous control holds once a host has set it to `plain`:
    // snapped to the grid on the way to the normalised value and back.
    static float hostValue (float plain)
    {
        const juce::NormalisableRange<float> range { 0.0f, 1.0f, 0.01f, 1.0f, false };
        const auto normalised = range.convertTo0to1 (range.snapToLegalValue (plain));
        return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
    }

    void set (const std::string& id, float plain)
    {
        const auto on = std::floor (plain + 0.5f) != 0.0f;
        const auto value = hostValue (plain);
        auto& s = settings;

        if (id == "SYNC") s.sync = on;
        else if (id == "TIME") s.time = value;
        else if (id == "MIX") s.mix = value;
        else if (id == "DUAL") s.dual = value;
        else if (id == "FEEDBACK") s.feedback = value;
        else if (id == "REVERB") s.reverb = value;
        else if (id == "FILTER") s.filter = value;
        else if (id == "DUCK") s.duck = value;
        else if (id == "FREEZE") s.freeze = on;
        else if (id == "GRANULAR") s.granular = on;
        else if (id == "REVERSE") s.reverse = on;
        else if (id == "ONOFF") s.onOff = on;
    }

    // One block of `n` samples from `start` of every channel, in place.
    void process (std::vector<std::vector<float>>& audio, int start, int n)
    {
        float* pointers[2] = {};

        for (int ch = 0; ch < channels; ++ch)
            pointers[ch] = audio[(size_t) ch].data() + start;

        engine->process (pointers, channels, n, settings, bpm ? (float) *bpm : 120.0f);
    }

    // Runs `input` through in blocks of `blockSize`; returns the output.
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input, int blockSize)
    {
        auto output = input;
        const auto length = (int) input[0].size();

        for (int start = 0; start < length; start += blockSize)
            process (output, start, std::min (blockSize, length - start));

        return output;
    }
};

// The paths this build and this processor have, one for each lane width
// (and the reference), all of which must render the same bits.
inline std::vector<DelayEngine::Path> pathsToCompare()
{
    using Path = DelayEngine::Path;
    std::vector<Path> paths { Path::reference, Path::oneLane };

    if (DelayEngine::laneWidthOf (Path::fourLanes) == 4)
        paths.push_back (Path::fourLanes);

    if (DelayEngine::laneWidthOf (Path::automatic) > 4)
        paths.push_back (Path::automatic);

    return paths;
}

inline const char* nameOf (DelayEngine::Path path)
{
    switch (path)
    {
        case DelayEngine::Path::automatic: return "widest lanes";
        case DelayEngine::Path::fourLanes: return "four lanes";
        case DelayEngine::Path::oneLane: return "one lane";
        case DelayEngine::Path::reference: return "reference";
    }

    return "?";
}
