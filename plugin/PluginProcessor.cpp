#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "ReverseTaps.h"

#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace
{
// Note lengths as fractions of a whole note. The triplets are 0.33 halved
// again and again, not exact thirds: saved projects were made with these.
const float timeDivisions[16] = { 1.0f, 0.75f, 0.5f, 0.33f, 0.375f, 0.25f,
                                  0.165f, 0.1875f, 0.125f, 0.0825f, 0.09375f, 0.0625f,
                                  0.04125f, 0.046875f, 0.03125f, 0.020625f };

const juce::String timeDivisionStrings[16] = { "1", "1/2.", "1/2", "1/2T", "1/4.", "1/4",
                                               "1/4T", "1/8.", "1/8", "1/8T", "1/16.", "1/16",
                                               "1/16T", "1/32.", "1/32", "1/32T" };

bool isOn (float switchValue) noexcept { return switchValue != 0.0f; }

// Guards the state restore against a parser fault: a crafted document type
// declaration can corrupt memory inside the framework's XML reader. Our
// blocks never contain one.
bool containsDoctype (const void* data, int sizeInBytes) noexcept
{
    static constexpr char pattern[] = "<!doctype";
    constexpr int patternLength = (int) sizeof (pattern) - 1;
    const auto* bytes = static_cast<const unsigned char*> (data);

    for (int start = 0; start + patternLength <= sizeInBytes; ++start)
    {
        int k = 0;
        while (k < patternLength && std::tolower (bytes[start + k]) == pattern[k])
            ++k;

        if (k == patternLength)
            return true;
    }

    return false;
}

// The framework's text reader trusts every UTF-8 lead byte: a sequence cut
// short by the end of the text makes it step over the terminating zero and
// read past the buffer, and it decodes overlong forms, so E0 80 BC reaches
// the parser as '<' where no byte search can see it. Our blocks hold
// well-formed UTF-8 only (the Unicode standard's table: shortest forms, no
// surrogates, nothing above U+10FFFF); anything else is a damaged block.
bool isWellFormedUtf8 (const unsigned char* text, int length) noexcept
{
    for (int i = 0; i < length && text[i] != 0;)
    {
        const auto lead = text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The continuation bytes are 80..BF, except that the second byte's
        // range narrows after the leads whose plain range would admit an
        // overlong form, a surrogate or a code point beyond U+10FFFF.
        int extra = 0;
        unsigned char secondLow = 0x80, secondHigh = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3;
        else
            return false;

        if (lead == 0xe0)
            secondLow = 0xa0;
        else if (lead == 0xed)
            secondHigh = 0x9f;
        else if (lead == 0xf0)
            secondLow = 0x90;
        else if (lead == 0xf4)
            secondHigh = 0x8f;

        if (i + extra >= length)
            return false;

        if (text[i + 1] < secondLow || text[i + 1] > secondHigh)
            return false;

        for (int k = 2; k <= extra; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;

        i += extra + 1;
    }

    return true;
}

// The framework's reader never finishes on a processing instruction that is
// followed by text inside an element. Our blocks hold no processing
// instruction but the leading XML declaration, so any other "<?" (searched
// to the end of the block, past the text's own end) makes it a damaged block.
bool containsProcessingInstruction (const unsigned char* text, const void* data, int sizeInBytes) noexcept
{
    const auto* end = static_cast<const unsigned char*> (data) + sizeInBytes;
    const auto* p = text;

    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;

    static constexpr char declaration[] = "<?xml";
    constexpr auto declarationLength = sizeof (declaration) - 1;

    if (end - p >= (std::ptrdiff_t) declarationLength && std::memcmp (p, declaration, declarationLength) == 0)
    {
        // The framework ends the declaration at the first "?>".
        p += declarationLength;

        while (p + 1 < end && ! (p[0] == '?' && p[1] == '>'))
            ++p;

        p = juce::jmin (p + 2, end);
    }
    else
    {
        p = text;
    }

    for (; p + 1 < end; ++p)
        if (p[0] == '<' && p[1] == '?')
            return true;

    return false;
}

// The framework keeps repeated attributes, reads the first and writes the
// last, so a child could bind to one parameter and be saved for another. The
// first of each is the one that counts, and the only one kept.
void keepFirstOfEachAttribute (juce::ValueTree& child)
{
    // In one pass, as a hostile element may carry thousands of attributes.
    std::set<juce::String> seen;
    std::vector<std::pair<juce::Identifier, juce::var>> firsts;

    for (int i = 0; i < child.getNumProperties(); ++i)
    {
        const auto name = child.getPropertyName (i);

        if (seen.insert (name.toString()).second)
            firsts.emplace_back (name, child.getProperty (name));
    }

    if ((int) firsts.size() == child.getNumProperties())
        return;

    child.removeAllProperties (nullptr);

    for (const auto& [name, value] : firsts)
        child.setProperty (name, value, nullptr);
}

// The XML text of a state block as the framework will read it: after the
// eight header bytes, as long as the length field says but no longer than
// the block. Null when the header rejects the block.
const unsigned char* stateText (const void* data, int sizeInBytes, int& length) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    if (sizeInBytes <= 8)
        return nullptr;

    const auto field = (int32_t) ((uint32_t) bytes[4] | ((uint32_t) bytes[5] << 8) | ((uint32_t) bytes[6] << 16)
                                  | ((uint32_t) bytes[7] << 24));
    if (field <= 0)
        return nullptr;

    length = juce::jmin (sizeInBytes - 8, (int) field);
    return bytes + 8;
}

// The framework's number reader gathers an exponent's digits in an int: ten
// or more of them overflow it, and the value read is then undefined. Our
// saves hold short plain numbers; a value that long, or with such an
// exponent, is no number of ours.
bool readsSafely (const juce::String& text) noexcept
{
    constexpr int longestValue = 100, longestExponent = 9;

    if (text.length() > longestValue)
        return false;

    auto p = text.getCharPointer().findEndOfWhitespace();

    if (*p == '-' || *p == '+')
        ++p;

    bool mantissa = false;

    for (; p.isDigit() || *p == '.'; ++p)
        mantissa = mantissa || p.isDigit();

    if (! mantissa || (*p != 'e' && *p != 'E'))
        return true;

    ++p;

    if (*p == '-' || *p == '+')
        ++p;

    while (*p == '0')
        ++p;

    int digits = 0;

    for (; p.isDigit(); ++p)
        ++digits;

    return digits <= longestExponent;
}

// Every guard a block must pass before the framework's reader sees it.
bool passesTheGuards (const void* data, int sizeInBytes) noexcept
{
    int textLength = 0;
    const auto* text = stateText (data, sizeInBytes, textLength);

    return text != nullptr && ! containsDoctype (data, sizeInBytes) && isWellFormedUtf8 (text, textLength)
           && ! containsProcessingInstruction (text, data, sizeInBytes);
}
} // namespace

float timeDivisionValue (int row) noexcept
{
    return timeDivisions[juce::jlimit (0, 15, row)];
}

const juce::String& timeDivisionLabel (int row) noexcept
{
    return timeDivisionStrings[juce::jlimit (0, 15, row)];
}

//==============================================================================
QuelmarAudioProcessor::QuelmarAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("Parameters"), createParameterLayout())
{
    for (size_t i = 0; i < ParamIDs::all.size(); ++i)
        param[i] = parameters.getRawParameterValue (ParamIDs::all[i]);

    // The limiter keeps the framework's default settings until prepared, but
    // needs its per-channel state sized in case a host processes before it
    // prepares.
    feedbackCompressor.prepare ({ 44100.0, 512, 2 });

    // For measuring the engines against each other inside a host: every
    // engine renders the same bits, only the cost differs.
    const auto forced = juce::SystemStats::getEnvironmentVariable ("OVALMERE_ENGINE", {});

    if (forced == "four-lanes")
        engine = Engine::fourLanes;
    else if (forced == "reference")
        engine = Engine::reference;
}

QuelmarAudioProcessor::~QuelmarAudioProcessor() = default;

const juce::String QuelmarAudioProcessor::getName() const { return "Ovalmere"; }

double QuelmarAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QuelmarAudioProcessor::acceptsMidi() const { return false; }
bool QuelmarAudioProcessor::producesMidi() const { return false; }
bool QuelmarAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* QuelmarAudioProcessor::createEditor()
{
    return new WrappedRasterAudioProcessorEditor (*this);
}

bool QuelmarAudioProcessor::hasEditor() const { return true; }

int QuelmarAudioProcessor::getNumPrograms() { return 1; }
int QuelmarAudioProcessor::getCurrentProgram() { return 0; }
void QuelmarAudioProcessor::setCurrentProgram (int) {}
const juce::String QuelmarAudioProcessor::getProgramName (int) { return {}; }
void QuelmarAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessor::BusesLayout QuelmarAudioProcessor::matchingLayout (int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

bool QuelmarAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
void QuelmarAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuelmarAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || ! passesTheGuards (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);

    if (! restored.isValid())
        return;

    for (auto child : restored)
        keepFirstOfEachAttribute (child);

    dropValuesThatAreNotNumbers (restored);
    keepMissingParameters (restored);
    parameters.replaceState (restored);
    writeBackValuesInEffect();
}

// The framework reads "nan" as a number and no range check stops it: a
// crafted preset would leave the parameter (a switch too) holding NaN. Such
// a value counts as no value: the default. So does one the framework's number
// reader cannot take safely (see readsSafely).
void QuelmarAudioProcessor::dropValuesThatAreNotNumbers (juce::ValueTree& restored)
{
    for (auto child : restored)
    {
        const auto id = child.getProperty ("id").toString();

        if (ParamIDs::indexOf (id.toStdString()) == ParamIDs::all.size() || ! child.hasProperty ("value"))
            continue;

        const auto& value = child.getProperty ("value");

        if (! readsSafely (value.toString()) || std::isnan ((float) value))
            child.removeProperty ("value", nullptr);
    }
}

// The framework resets a parameter that the block does not mention to its
// default; a preset that lacks one must leave it as it is. Appending its
// node with the current value, in ID order, is what the framework would
// append, only with the value kept.
void QuelmarAudioProcessor::keepMissingParameters (juce::ValueTree& restored)
{
    juce::StringArray sortedIds;
    for (const auto* id : ParamIDs::all)
        sortedIds.add (id);
    sortedIds.sort (false);

    for (const auto& id : sortedIds)
    {
        if (restored.getChildWithProperty ("id", id).isValid())
            continue;

        juce::ValueTree node ("PARAM");
        node.setProperty ("id", id, nullptr);
        node.setProperty ("value", parameters.getRawParameterValue (id)->load(), nullptr);
        restored.appendChild (node, nullptr);
    }
}

// The framework writes a restored value back only when it moved the
// parameter, so a block holding "2" or "0.456" for a parameter already at 1
// or 0.46 would be saved again as it came. The next save holds the value in
// effect.
void QuelmarAudioProcessor::writeBackValuesInEffect()
{
    for (const auto* id : ParamIDs::all)
    {
        juce::ValueTree bound;

        for (auto child : parameters.state)
            if (child.getProperty ("id").toString() == id)
                bound = child;

        const auto value = parameters.getRawParameterValue (id)->load();

        if (bound.isValid() && (float) bound.getProperty ("value", std::nanf ("")) != value)
            bound.setProperty ("value", value, nullptr);
    }
}

//==============================================================================
void QuelmarAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A host that reports no usable rate still gets a working engine.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = 44100.0;

    const auto maxBlock = (juce::uint32) juce::jmax (1, maximumExpectedSamplesPerBlock);

    for (auto& filter : highPassFilters)
        filter.calculateCoefficients (150.0f, (int) (float) sampleRate);

    for (auto& filter : ladderFilters)
        filter.prepare ({ sampleRate, maxBlock, 1 });

    for (auto& cloud : grains)
        cloud.prepare (sampleRate);

    delayTimeSmoother.reset (sampleRate, 1.0);
    duckGain.reset (sampleRate, 0.5);

    currentSampleRate = sampleRate;

    reverb.setSampleRate (sampleRate);

    outputPeak.store (0.0f, std::memory_order_relaxed);
    inputPeak = 0.0f;

    // A limiter just above full scale keeps the recirculating signal bounded.
    feedbackCompressor.setThreshold (0.75f);
    feedbackCompressor.setRatio (8.0f);
    feedbackCompressor.setAttack (5.0f);
    feedbackCompressor.setRelease (5.0f);
    feedbackCompressor.prepare ({ sampleRate, maxBlock, 2 });

    granularSuppressed = false;
    reverseSuppressed = false;
    dualFreezeScale = 1.0f;
    filterFreezeScale = 1.0f;
    freezePosition.store (0.0f, std::memory_order_relaxed);
    reversePosition.store (0.0f, std::memory_order_relaxed);
    lastSyncedTime = 0.0f;
}

void QuelmarAudioProcessor::releaseResources() {}

float QuelmarAudioProcessor::hostTempo()
{
    bool hasTempo = false;
    double bpm = 0.0;

    if (auto* host = getPlayHead())
    {
        if (const auto position = host->getPosition())
        {
            if (const auto hostBpm = position->getBpm())
            {
                hasTempo = true;
                bpm = *hostBpm;
            }
        }
    }

    const auto tempo = DelayTime::usableTempo (hasTempo, bpm);

    if (wrapperType == wrapperType_LV2)
    {
        if (hasTempo && tempo == (float) bpm)
            lastLv2Tempo = tempo;
        else if (! hasTempo)
            return lastLv2Tempo;
    }

    return tempo;
}

// The block's settings, read once: the parameters, what a freeze captured,
// and what follows from them. Also fills the block's delays.
QuelmarAudioProcessor::BlockSettings QuelmarAudioProcessor::makeBlockSettings (int n, float bpm, float* sampleDelays)
{
    BlockSettings s {};
    s.numSamples = n;
    s.dual = current<ParamIDs::indexOf (ParamIDs::dual)>();
    s.mix = current<ParamIDs::indexOf (ParamIDs::mix)>();
    s.feedback = current<ParamIDs::indexOf (ParamIDs::feedback)>();
    s.freeze = isOn (current<ParamIDs::indexOf (ParamIDs::freeze)>());
    s.granularOn = isOn (current<ParamIDs::indexOf (ParamIDs::granular)>());
    s.reverseOn = isOn (current<ParamIDs::indexOf (ParamIDs::reverse)>());
    s.reverbAmount = current<ParamIDs::indexOf (ParamIDs::reverb)>();
    s.filter = current<ParamIDs::indexOf (ParamIDs::filter)>();
    s.duck = current<ParamIDs::indexOf (ParamIDs::duck)>();
    s.sync = isOn (current<ParamIDs::indexOf (ParamIDs::sync)>());
    s.onOff = isOn (current<ParamIDs::indexOf (ParamIDs::onOff)>());

    const auto filterAmount = applyFreeze (s);
    const auto f = 1.0f - 0.999f * filterAmount;
    s.cutoffHz = (((20000.0f * f) * f) * f) * f + 100.0f;
    s.drive = 3.0f * (1.0f - f * f) + 1.0f;
    s.resonance = (1.0f - s.feedback) * 0.1f;

    s.dryGain = s.mix < 0.5f ? 1.0f : 2.0f - 2.0f * s.mix;
    s.wetGain = s.mix > 0.5f ? 1.0f : 2.0f * s.mix;
    s.dualRatio = s.sync ? 0.5f : 0.618f;
    s.dualReverseSpan = s.sync ? 1.0f : 1.236f;
    s.granularTapScale = s.freeze ? 1.0f - s.feedback : 1.0f;

    s.grains.freeze = s.freeze;
    s.grains.dual = s.dualWeight;
    s.grains.dualRatio = s.dualRatio;
    s.grains.rateSpread = (s.filter * 0.001f) * 2.5e-7f;
    s.grains.pull = 0.99f * s.feedback;
    const auto rest = 1.0f - s.feedback;
    s.grains.octaveChance = 1.0f - rest * rest;

    DelayTime::fillSampleDelays ({ delayTimeSmoother, wasSync, lastSyncedTime }, currentSampleRate, s.sync,
                                 current<ParamIDs::indexOf (ParamIDs::time)>(), bpm, sampleDelays, n);
    s.lastDelay = n > 0 ? sampleDelays[n - 1] : 0.0f;
    s.grains.ringLength = DelayTime::ringLength (currentSampleRate, bpm);
    return s;
}

// What a freeze captures when it engages holds for its whole life, applied
// to the current FILTER and DUAL: the modes it suppressed stay off, and the
// two are scaled down. Sets the modes and DUAL's weight; returns FILTER as
// the filter takes it.
float QuelmarAudioProcessor::applyFreeze (BlockSettings& s)
{
    s.dualWeight = s.dual;

    if (! s.freeze)
        return s.filter;

    if (delayLines[0].freezeState != CircularBuffer::frozen)
    {
        granularSuppressed = s.granularOn && s.feedback > 0.55f;
        reverseSuppressed = s.reverseOn && s.feedback > 0.55f;
        const auto k = 1.0f - s.feedback * s.feedback;
        filterFreezeScale = k * (1.0f - s.filter * s.filter);
        dualFreezeScale = k * (1.0f - s.dual * s.dual);
    }

    s.granularOn = s.granularOn && ! granularSuppressed;
    s.reverseOn = s.reverseOn && ! reverseSuppressed;
    s.dualWeight = s.dual * dualFreezeScale;
    return s.filter * filterFreezeScale;
}

void QuelmarAudioProcessor::updateReverbAndDucking (const BlockSettings& s)
{
    auto reverbParameters = reverb.getParameters();
    reverbParameters.roomSize = 0.9f;
    reverbParameters.damping = 0.6f;
    reverbParameters.wetLevel = (s.reverbAmount * 0.5f) * s.mix;
    reverbParameters.dryLevel = 0.5f - reverbParameters.wetLevel;
    reverb.setParameters (reverbParameters);

    // Ducking follows the previous block's input peak.
    const auto headroom = 1.0f - s.duck;
    const auto x = inputPeak - headroom * headroom * headroom;
    auto target = 1.0f;

    if (x > 0.0f)
    {
        const auto y = 1.0f - juce::jmin (0.99f, x);
        target = y * y * y * y;
    }

    duckGain.setTargetValue (target);
}

void QuelmarAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto bufferChannels = buffer.getNumChannels();
    const auto numChannels = juce::jmin (getTotalNumInputChannels(), bufferChannels, 2);
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), bufferChannels, 2);

    for (int ch = numChannels; ch < numOutputs; ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    const auto n = juce::jmin (buffer.getNumSamples(), maxBlockSamples);
    const auto bpm = hostTempo();

    // The editor's freeze lamp shows where the previous block left the loop.
    const auto& firstLine = delayLines[0];
    freezePosition.store (firstLine.freezeState == CircularBuffer::frozen ? firstLine.loopPosition : 0.0f,
                          std::memory_order_relaxed);

    float sampleDelays[maxBlockSamples];
    const auto s = makeBlockSettings (n, bpm, sampleDelays);
    updateReverbAndDucking (s);

    if (numChannels == 0)
    {
        outputPeak.store (0.0f, std::memory_order_relaxed);
        inputPeak = 0.0f;
        return;
    }

    // A reverse run starts from fresh offsets when a channel's lines were
    // read forwards until now: decided before the lines learn the block's
    // direction.
    bool freshReverse[2] = {};

    for (int ch = 0; ch < numChannels; ++ch)
    {
        freshReverse[ch] = s.reverseOn && delayLines[ch].forward;
        prepareChannel (ch, s);
    }

    Peaks peaks;
    wasStaged = processStaged (buffer, numChannels, sampleDelays, s, peaks);

    if (! wasStaged)
        processReference (buffer, numChannels, sampleDelays, s, freshReverse, peaks);

    if (s.reverbAmount > 0.001f && s.onOff)
    {
        if (numChannels == 1)
            reverb.processMono (buffer.getWritePointer (0), n);
        else
            reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), n);
    }

    outputPeak.store (peaks.output, std::memory_order_relaxed);
    inputPeak = peaks.input;
}

void QuelmarAudioProcessor::prepareChannel (int ch, const BlockSettings& s)
{
    auto& mainLine = delayLines[ch];
    auto& dualLine = dualDelayLines[ch];
    mainLine.forward = dualLine.forward = ! s.reverseOn;
    mainLine.length = s.grains.ringLength;
    dualLine.length = s.grains.ringLength;

    auto& ladder = ladderFilters[ch];
    ladder.setCutoffFrequency (s.cutoffHz);
    ladder.setResonance (s.resonance);
    ladder.setDrive (s.drive);
}

QuelmarAudioProcessor::TapGains QuelmarAudioProcessor::tapGains (int ch, const BlockSettings& s) const noexcept
{
    const auto w = s.dualWeight;

    if (ch == 0)
        return { 1.0f, w * (1.0f - w * w) };

    return { 1.0f - w * w, w };
}

//==============================================================================
// The reference engine: one channel after the other, one sample at a time,
// every step in its defined order.
void QuelmarAudioProcessor::processReference (juce::AudioBuffer<float>& buffer, int numChannels,
                                              const float* sampleDelays, const BlockSettings& s,
                                              const bool (&freshReverse)[2], Peaks& peaks)
{
    auto latestReversePosition = reversePosition.load (std::memory_order_relaxed);
    float offsets[2] = { reverseOffsets[0], reverseOffsets[1] };

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (freshReverse[ch])
            reverseOffsets[0] = reverseOffsets[1] = 0.0f;

        // Each channel starts from the same offsets and sees the same
        // delays, so both run identical offsets.
        offsets[0] = reverseOffsets[0];
        offsets[1] = reverseOffsets[1];

        processChannel (ch, buffer.getWritePointer (ch), sampleDelays, s, offsets, peaks, latestReversePosition);
    }

    reverseOffsets[0] = offsets[0];
    reverseOffsets[1] = offsets[1];
    reversePosition.store (latestReversePosition, std::memory_order_relaxed);
}

void QuelmarAudioProcessor::processChannel (int ch, float* samples, const float* sampleDelays,
                                            const BlockSettings& s, float (&offsets)[2], Peaks& peaks,
                                            float& latestReversePosition)
{
    auto& mainLine = delayLines[ch];
    auto& dualLine = dualDelayLines[ch];
    auto& ladder = ladderFilters[ch];
    const auto freeze = s.freeze;
    const auto gains = tapGains (ch, s);
    const ReverseTaps::Tap reverseTap { gains.main, gains.dual, s.dualRatio, s.dualReverseSpan };

    for (int i = 0; i < s.numSamples; ++i)
    {
        const auto input = samples[i];

        // A sample that is not finite (a misbehaving host or plug-in ahead of
        // us) must never reach the lines: they are never cleared, so it would
        // echo for the life of the instance. It counts as silence.
        const auto x = std::isfinite (input) ? input : 0.0f;
        const auto d = sampleDelays[i];

        auto wet = s.reverseOn ? ReverseTaps::read (mainLine, dualLine, d, freeze, reverseTap, offsets, latestReversePosition)
                               : gains.main * mainLine.pop (d, freeze, false)
                                     + gains.dual * dualLine.pop (s.dualRatio * d, freeze, false);

        if (s.granularOn)
            wet = GrainCloud::cloudGain * grains[ch].sumGrains (mainLine, dualLine, d, wet * s.granularTapScale, s.grains, random);

        ladder.updateSmoothers();
        const auto y = ladder.processSample (wet, 0);

        if (! freeze)
        {
            // One feedback signal for both lines; the high-pass and the
            // limiter's envelope advance once per line.
            auto& highPass = highPassFilters[ch];
            const auto fb = y * s.feedback;
            const auto fbMain = s.granularOn ? highPass.processSample (fb) : fb;
            mainLine.push (x + feedbackCompressor.processSample (ch, fbMain));
            const auto fbDual = s.granularOn ? highPass.processSample (fb) : fb;
            dualLine.push (x + feedbackCompressor.processSample (ch, fbDual));
        }

        mainLine.advance (s.lastDelay);
        dualLine.advance (s.dualRatio * s.lastDelay);

        peaks.input = juce::jmax (peaks.input, std::abs (x));

        auto out = input;

        if (s.onOff)
        {
            out = x * s.dryGain + y * (s.wetGain * duckGain.getNextValue());
            samples[i] = out;
        }

        peaks.output = juce::jmax (peaks.output, std::abs (out));
    }
}

//==============================================================================
// The framework's plug-in clients create every instance through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuelmarAudioProcessor();
}
