/*
 * Renders a WAV file, or a built-in demo phrase, offline through the plugin processor and writes a
 * 32-bit WAV, plus an optional PNG plot of input and output. render() runs a fixed sequence: check
 * limits, apply the preset and settings, open the input, check destinations, create staged
 * temporaries, prepare the processor, process block by block, finish the audio, draw the plot,
 * then commit. Each step returns an empty string on success or a one-line message, and render
 * stops at the first message. StagedFile destructors delete any temporary not yet renamed.
 * Temporary paths are also kept in a static table so removeUnfinishedFiles can unlink them from a
 * signal handler.
 */
#include "Render.h"

#include "DemoPhrase.h"
#include "state/FactoryPresets.h"
#include "Plot.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace Render
{
namespace
{
namespace fs = std::filesystem;

// Full path spelling used in every error message.
juce::String pathOf (const juce::File& file)
{
    return file.getFullPathName();
}

// Converts through std::string so std::filesystem calls get the same path JUCE holds.
fs::path fsPath (const juce::File& file)
{
    return fs::path (file.getFullPathName().toStdString());
}

// Same file by identity when both exist (symlinks, hard links, "dir/../x"),
// otherwise by canonical spelling.
bool samePath (const juce::File& a, const juce::File& b)
{
    // The error_code overloads report failure here instead of throwing, and any failure counts as
    // "not the same".
    std::error_code error;

    if (a.exists() && b.exists())
    {
        const auto same = fs::equivalent (fsPath (a), fsPath (b), error);
        return ! error && same;
    }

    // weakly_canonical resolves the part that exists and normalises the rest, so a not-yet-created
    // "dir/../out.wav" matches "out.wav".
    const auto canonicalA = fs::weakly_canonical (fsPath (a), error);
    if (error)
        return false;

    const auto canonicalB = fs::weakly_canonical (fsPath (b), error);
    return ! error && canonicalA == canonicalB;
}

// The temporaries being written, where a signal handler can find them
// without allocating or locking.
constexpr int maxUnfinished = 2;
// A path of this many bytes or more is not recorded at all.
constexpr size_t maxPathBytes = 4096;
char unfinishedPaths[maxUnfinished][maxPathBytes];
// A slot's path may be read only while its flag is 1; volatile sig_atomic_t makes the flag's
// writes visible to a handler.
volatile std::sig_atomic_t unfinishedInUse[maxUnfinished] {};

// Copies the path into the first free slot and returns that slot, or -1 when both slots are busy
// or the path is too long; such a file is then removed only by StagedFile's destructor, not by
// removeUnfinishedFiles.
int registerUnfinished (const juce::File& file) noexcept
{
    const auto* path = file.getFullPathName().toRawUTF8();
    const auto length = std::strlen (path);

    for (int slot = 0; slot < maxUnfinished && length < maxPathBytes; ++slot)
    {
        if (unfinishedInUse[slot] == 0)
        {
            // length + 1 copies the terminating zero, which unlink needs.
            std::memcpy (unfinishedPaths[slot], path, length + 1);
            std::atomic_signal_fence (std::memory_order_seq_cst); // the path is whole before the handler may read it
            // The flag is set last, so a handler never sees a half-copied path.
            unfinishedInUse[slot] = 1;
            return slot;
        }
    }

    // -1 is accepted by forgetUnfinished as "nothing to forget".
    return -1;
}

void forgetUnfinished (int slot) noexcept
{
    // Only the flag is cleared; the stale path bytes are ignored once it is 0.
    if (slot >= 0)
        unfinishedInUse[slot] = 0;
}

// A file written under a hidden temporary name in its destination's folder
// and renamed over the destination only when complete: the rename is atomic
// within a folder, so a failed or interrupted render never leaves a partial
// file, and an older file of the same name survives until the new one is
// whole.
class StagedFile
{
public:
    // Nothing touches the disk until create().
    explicit StagedFile (juce::File destinationFile) : destination (std::move (destinationFile)) {}

    ~StagedFile()
    {
        // After commit the slot is already -1 and committed is true, so a renamed file is neither
        // forgotten twice nor deleted.
        forgetUnfinished (slot);

        // temporary is still the default File when create() never succeeded, and then there is
        // nothing to delete.
        if (! committed && temporary != juce::File())
            temporary.deleteFile();
    }

    // Creating the temporary up front proves the folder writable before any
    // time goes into rendering.
    juce::String create()
    {
        const auto folder = destination.getParentDirectory();

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            // For "out.wav" this gives a name like ".out.wav.<hex>.part", with the hex text taken
            // from a random int.
            const auto candidate = folder.getChildFile ("." + destination.getFileName() + "."
                                                        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                                        + ".part");
            // O_CREAT | O_EXCL fails with EEXIST when the name is taken, so two renders never
            // share a temporary; O_CLOEXEC keeps the descriptor out of child processes.
            const auto fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

            if (fd >= 0)
            {
                ::close (fd);
                temporary = candidate;
                slot = registerUnfinished (temporary);
                return {};
            }

            // A name clash retries with a new random name, up to 100 times; any other error, such
            // as a permission refusal, ends at once with the system's message.
            if (errno != EEXIST)
                return "cannot write in " + pathOf (folder) + ": " + juce::String (std::strerror (errno));
        }

        return "cannot create a temporary file in " + pathOf (folder);
    }

    juce::String commit()
    {
        std::error_code error;
        // On POSIX, rename replaces an existing destination in one step.
        fs::rename (fsPath (temporary), fsPath (destination), error);

        if (error)
            return "cannot move the finished file to " + pathOf (destination) + ": " + error.message();

        // Marked committed before the slot is released, so neither the destructor nor
        // removeUnfinishedFiles deletes the renamed file.
        committed = true;
        forgetUnfinished (slot);
        slot = -1;
        return {};
    }

    // The path the WAV writer and the PNG encoder write into.
    const juce::File& getTemporary() const noexcept { return temporary; }

private:
    juce::File destination, temporary;
    bool committed = false;
    int slot = -1;
};

// What the destination must be before anything is written: in an existing
// folder, not a folder itself, and not a file we may not replace.
juce::String checkDestination (const juce::File& file, const juce::String& what)
{
    // A default File means the option was not given.
    if (file == juce::File())
        return "no " + what + " file given";

    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
        return "the folder for the " + what + " does not exist: " + pathOf (folder);

    if (file.isDirectory())
        return "the " + what + " is a folder: " + pathOf (file);

    // The rename only needs the folder to be writable, so the file's own write permission is
    // checked to refuse replacing a read-only file.
    if (file.exists() && ::access (file.getFullPathName().toRawUTF8(), W_OK) != 0)
        return "the " + what + " exists and is read-only: " + pathOf (file);

    return {};
}

// The host's transport as an offline bounce reports it: playing from the
// start at a fixed tempo in 4/4, moved on by every block.
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    RenderPlayHead (double bpmToReport, double rate) : bpm (bpmToReport), sampleRate (rate) {}

    void moveTo (juce::int64 samplePosition) noexcept { position = samplePosition; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        // Derived from the sample position alone; e.g. 72000 samples at 48000 Hz is 1.5 s, which
        // at 120 BPM gives ppq 3.0 and a last bar start of floor(0.75) × 4 = 0.
        const auto seconds = (double) position / sampleRate;

        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples (position);
        info.setTimeInSeconds (seconds);
        info.setPpqPosition (seconds * bpm / 60.0);
        info.setPpqPositionOfLastBarStart (std::floor (seconds * bpm / 60.0 / 4.0) * 4.0);
        info.setIsPlaying (true);
        return info;
    }

private:
    double bpm, sampleRate;
    juce::int64 position = 0;
};

// parameter is null when no ID matched; id is the canonical spelling from ParamIDs::all, not the
// typed one.
struct ParameterChoice
{
    juce::RangedAudioParameter* parameter = nullptr;
    juce::String id;
    bool isSwitch = false;
};

// Case-insensitive match over every known ID, returning the canonical ID so the parameter lookup
// and setIds use one spelling; isSwitch is true when the parameter is an AudioParameterBool.
ParameterChoice findParameter (QuelmarAudioProcessor& processor, const juce::String& typedId)
{
    for (const auto* id : ParamIDs::all)
    {
        if (typedId.equalsIgnoreCase (id))
        {
            auto* parameter = processor.parameters.getParameter (id);
            return { parameter, id, dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr };
        }
    }

    return {};
}

// Turns the typed value into the plain value the parameter takes, or explains
// why it cannot.
std::optional<float> plainValue (const ParameterChoice& choice, const juce::String& typed, juce::String& error)
{
    // Trimmed and lower-cased, so " ON " and "True" are accepted.
    const auto text = typed.trim().toLowerCase();

    if (choice.isSwitch)
    {
        if (text == "on" || text == "true")
            return 1.0f;

        if (text == "off" || text == "false")
            return 0.0f;

        // Numbers count only when they equal 0 or 1 exactly, so "1.0" is on and "0.5" is an error.
        if (const auto number = parseNumber (text); number && (*number == 0.0 || *number == 1.0))
            return (float) *number;

        error = choice.id + " is a switch: give on, off, true, false, 1 or 0, not '" + typed + "'";
        return {};
    }

    const auto number = parseNumber (text);

    if (! number)
    {
        error = choice.id + " takes a number from 0 to 1, not '" + typed + "'";
        return {};
    }

    // "1.5" and "-0.1" fail here; the message quotes the trimmed text as typed.
    if (*number < 0.0 || *number > 1.0)
    {
        error = choice.id + " must be from 0 to 1, not " + typed.trim();
        return {};
    }

    return (float) *number;
}

// "120" rather than "120.00", "0.5" rather than "0.50".
juce::String compactNumber (double value)
{
    // juce::String (value, 2) gives two decimals: 120.0 → "120.00" → "120." → "120". The '.' test
    // keeps digit-only text such as "100" from losing its zeros.
    auto text = juce::String (value, 2);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}

// Synced time is shown as the note division its value selects; free time as the delay length
// rounded to milliseconds, e.g. 24000 samples at 48000 Hz → "500 ms".
juce::String describeTime (float time, bool sync, double sampleRate)
{
    if (sync)
        return timeDivisionLabel (timeDivisionIndex (time)) + " note";

    const auto delaySamples = DelayTime::freeDelaySamples ((double) time, sampleRate);
    return juce::String (juce::roundToInt (delaySamples / sampleRate * 1000.0)) + " ms";
}

// Reads the processor's values after the render, so the plot shows the preset and settings as
// applied; each line is flagged when its ID is in setIds.
Plot::Description describe (const Options& options, QuelmarAudioProcessor& processor,
                            const juce::StringArray& setIds, double sampleRate, int numChannels,
                            juce::int64 inputSamples, juce::int64 totalSamples)
{
    Plot::Description d;
    const auto source = options.inputFile == juce::File() ? juce::String ("built-in demo")
                                                          : options.inputFile.getFileName();
    d.title = "Ovalmere: " + source + juce::String (juce::CharPointer_UTF8 ("  \xe2\x86\x92  ")) + options.outputFile.getFileName();

    const auto tempo = options.bpm ? compactNumber (*options.bpm) + " BPM"
                                   : juce::String ("no tempo from the host (120 BPM assumed)");
    d.subtitle = compactNumber (sampleRate) + " Hz, " + (numChannels == 1 ? "mono" : "stereo") + ", " + tempo
                 + ", blocks of " + juce::String (options.blockSamples) + " samples, "
                 + compactNumber (options.tailSeconds) + " s tail"
                 + (setIds.isEmpty() ? "" : "; orange: set on the command line");

    if (const auto* preset = FactoryPresets::find (options.preset.trim()))
        d.subtitle << "; preset " << preset->name;

    // Reads the raw parameter values held in the parameter tree.
    const auto value = [&processor] (const char* id)
    { return processor.parameters.getRawParameterValue (id)->load(); };
    // The sync switch decides how the time value is described.
    const auto sync = value (ParamIDs::sync) != 0.0f;

    for (const auto* id : ParamIDs::all)
    {
        auto* parameter = processor.parameters.getParameter (id);
        const auto v = value (id);
        juce::String text = juce::String (id) + " ";

        // Switches are shown as on or off, every other parameter with two decimals.
        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
            text << (v != 0.0f ? "on" : "off");
        else
            text << juce::String (v, 2);

        if (juce::String (id) == ParamIDs::time)
            text << " (" << describeTime (v, sync, sampleRate) << ")";

        d.settings.push_back ({ text, setIds.contains (id) });
    }

    d.sampleRate = sampleRate;
    d.inputSamples = inputSamples;
    d.totalSamples = totalSamples;
    return d;
}

juce::String writePng (const juce::Image& image, const juce::File& file)
{
    // The temporary was created empty by StagedFile::create, so the PNG is written from its start.
    juce::FileOutputStream stream (file);

    if (! stream.openedOk())
        return "cannot write " + pathOf (file) + ": " + stream.getStatus().getErrorMessage();

    if (! juce::PNGImageFormat().writeImageToStream (image, stream))
        return "cannot encode the plot as PNG";

    // Flushing before the status check makes buffered write errors show up in the status.
    stream.flush();

    if (stream.getStatus().failed())
        return "cannot write " + pathOf (file) + ": " + stream.getStatus().getErrorMessage();

    return {};
}
} // namespace

//==============================================================================
void removeUnfinishedFiles() noexcept
{
    // Slots with a clear flag are skipped, so a committed file, whose slot commit released, is
    // never unlinked.
    for (int slot = 0; slot < maxUnfinished; ++slot)
        if (unfinishedInUse[slot] != 0)
            ::unlink (unfinishedPaths[slot]);
}

juce::StringArray parameterIds()
{
    // Order follows ParamIDs::all.
    juce::StringArray ids;
    for (const auto* id : ParamIDs::all)
        ids.add (id);
    return ids;
}

juce::StringArray presetNames()
{
    juce::StringArray names;
    for (const auto& preset : FactoryPresets::all())
        names.add (preset.name);
    return names;
}

std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();

    // strtod would skip leading spaces and accept "nan" and "inf"; none of
    // those is a setting anyone means.
    if (utf8.empty() || std::isspace ((unsigned char) utf8.front()))
        return {};

    char* end = nullptr;
    // Reset so an ERANGE below comes from this call.
    errno = 0;
    const auto value = std::strtod (utf8.c_str(), &end);

    // The whole text must be consumed: "1.5x" and "1 " are refused, "1e400" fails with ERANGE, and
    // "inf" or "nan" fail isfinite.
    if (end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite (value))
        return {};

    return value;
}

namespace
{
juce::String checkLimits (const Options& options)
{
    // Unlike the checks below, this comparison is between ints, so no NaN can slip through.
    if (options.blockSamples < 1 || options.blockSamples > maxBlockSamples)
        return "the block size must be from 1 to " + juce::String (maxBlockSamples) + " samples, not "
               + juce::String (options.blockSamples);

    // Written as a negated range so a NaN tail, for which every comparison is false, is refused.
    if (! (options.tailSeconds >= 0.0 && options.tailSeconds <= maxTailSeconds))
        return "the tail must be from 0 to " + compactNumber (maxTailSeconds) + " seconds";

    // The same negated form refuses a NaN tempo; an absent tempo skips the check.
    if (options.bpm && ! (*options.bpm >= minBpm && *options.bpm <= maxBpm))
        return "the tempo must be from " + compactNumber (minBpm) + " to " + compactNumber (maxBpm) + " BPM";

    return {};
}

// The preset and the settings, in the order given: a preset sets every
// value, so only settings after it stand out in setIds.
juce::String applySettings (const Options& options, QuelmarAudioProcessor& processor, juce::StringArray& setIds)
{
    // The preset is looked up before any setting is applied, so an unknown preset is reported
    // first.
    const FactoryPreset* preset = nullptr;

    if (options.preset.isNotEmpty())
    {
        preset = FactoryPresets::find (options.preset.trim());

        if (preset == nullptr)
            return "unknown preset '" + options.preset + "'; the presets are " + presetNames().joinIntoString (", ");
    }

    // Runs one more time than there are settings so the preset can load after the last one; the
    // min clamps settingsBeforePreset. With 3 settings and settingsBeforePreset 1, setting 0 is
    // applied, then the preset overwrites it and clears setIds, then settings 1 and 2 apply.
    for (size_t i = 0; i <= options.settings.size(); ++i)
    {
        if (preset != nullptr && i == std::min (options.settingsBeforePreset, options.settings.size()))
        {
            const auto block = FactoryPresets::state (*preset);
            // The state block replaces every parameter value at once.
            processor.setStateInformation (block.getData(), (int) block.getSize());
            setIds.clear();
        }

        if (i == options.settings.size())
            break;

        const auto& setting = options.settings[i];
        const auto choice = findParameter (processor, setting.id.trim());

        // The first unknown ID stops the loop; the error makes render fail before any file is
        // opened.
        if (choice.parameter == nullptr)
            return "unknown parameter '" + setting.id + "'; the IDs are " + parameterIds().joinIntoString (", ");

        juce::String error;
        const auto value = plainValue (choice, setting.value, error);

        if (! value)
            return error;

        setPlainValue (processor.parameters, choice.id.toRawUTF8(), *value);
        // A repeated ID is listed once; its last value is the one that stays.
        setIds.addIfNotAlreadyThere (choice.id);
    }

    return {};
}

// What is rendered: a WAV file, or the demo phrase.
struct Input
{
    // A null reader means the demo phrase is used.
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> demo;
    // Demo defaults, replaced by the file's values when a WAV is opened.
    double sampleRate = DemoPhrase::sampleRate;
    int numChannels = DemoPhrase::numChannels;
    juce::int64 numSamples = 0;

    bool isDemo() const noexcept { return reader == nullptr; }

    juce::String open (const Options& options)
    {
        if (options.inputFile == juce::File())
        {
            // Without a tempo the phrase is built at defaultBpm.
            demo = DemoPhrase::make (options.bpm.value_or (defaultBpm));
            numSamples = demo.getNumSamples();
            return {};
        }

        const auto& file = options.inputFile;

        if (! file.exists())
            return "input file not found: " + pathOf (file);

        if (file.isDirectory())
            return "the input is a folder, not a WAV file: " + pathOf (file);

        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (stream->failedToOpen())
            return "cannot read " + pathOf (file) + ": " + stream->getStatus().getErrorMessage();

        reader.reset (juce::WavAudioFormat().createReaderFor (stream.release(), true));

        if (reader == nullptr)
            return "not a WAV file this tool can read (16/24-bit integer or 32-bit float PCM): " + pathOf (file);

        // Only mono and stereo are accepted; prepare asks for a mono layout when there is one
        // channel.
        if (reader->numChannels < 1 || reader->numChannels > 2)
            return "the input has " + juce::String (reader->numChannels)
                   + " channels; only mono and stereo files can be rendered";

        // The negated form also refuses a NaN rate.
        if (! (reader->sampleRate >= minSampleRate && reader->sampleRate <= maxSampleRate))
            return "the input's sample rate, " + compactNumber (reader->sampleRate) + " Hz, is outside "
                   + compactNumber (minSampleRate) + " to " + compactNumber (maxSampleRate) + " Hz";

        sampleRate = reader->sampleRate;
        numChannels = (int) reader->numChannels;
        // A negative reported length is treated as empty.
        numSamples = std::max<juce::int64> (0, reader->lengthInSamples);
        return {};
    }

    // Input samples from `start` into the buffer's first `count` samples.
    bool read (juce::AudioBuffer<float>& buffer, juce::int64 start, int count)
    {
        // Reads count samples from file position start into buffer index 0.
        if (reader != nullptr)
            return reader->read (&buffer, 0, count, start, true, true);

        // start fits in an int here because the demo is itself a single AudioBuffer.
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, demo, ch, (int) start, count);

        return true;
    }
};

// Outputs: never the input, never each other, in a folder we can write.
juce::String checkDestinations (const Options& options, bool inputIsDemo)
{
    if (auto error = checkDestination (options.outputFile, "output"); error.isNotEmpty())
        return error;

    // The demo has no file, so only a real input is compared.
    if (! inputIsDemo && samePath (options.inputFile, options.outputFile))
        return "the output is the input file; choose another name: " + pathOf (options.outputFile);

    if (options.plotFile == juce::File())
        return {};

    if (auto error = checkDestination (options.plotFile, "plot"); error.isNotEmpty())
        return error;

    // The plot may not land on the output or the input.
    if (samePath (options.plotFile, options.outputFile) || (! inputIsDemo && samePath (options.plotFile, options.inputFile)))
        return "the plot must go to its own file, not over the input or output: " + pathOf (options.plotFile);

    // Without a typeface the plot would be drawn without any text.
    if (juce::Font::findAllTypefaceNames().isEmpty())
        return "no fonts found for the plot's text; install fonts-dejavu-core";

    return {};
}

// The files being written, under temporary names until committed.
struct Output
{
    // The audio StagedFile exists from construction; the plot's only when a plot file is given.
    explicit Output (const Options& o) : options (o), audio (o.outputFile) {}

    // Any failure returns early, and the destructors delete whichever temporaries were already
    // created.
    juce::String open (double sampleRate, int numChannels)
    {
        if (auto error = audio.create(); error.isNotEmpty())
            return error;

        if (options.plotFile != juce::File())
        {
            plot.emplace (options.plotFile);
            if (auto error = plot->create(); error.isNotEmpty())
                return error;
        }

        auto outStream = std::make_unique<juce::FileOutputStream> (audio.getTemporary());
        if (! outStream->openedOk())
            return "cannot write " + pathOf (audio.getTemporary()) + ": " + outStream->getStatus().getErrorMessage();

        stream = outStream.get();
        // 32 bits per sample; finishAudio assumes four bytes per sample when it checks the file
        // size.
        writer.reset (juce::WavAudioFormat().createWriterFor (stream, sampleRate, (unsigned int) numChannels, 32, {}, 0));

        if (writer == nullptr)
            return "cannot create a WAV writer at " + compactNumber (sampleRate) + " Hz";

        (void) outStream.release(); // the writer owns it now
        return {};
    }

    // Buffered bytes that fail to reach the disk show only here.
    juce::String finishAudio (juce::int64 dataBytes)
    {
        // The writer's pending data goes to the stream first, then the stream to the file.
        writer->flush();
        stream->flush();
        if (stream->getStatus().failed())
            return "cannot write " + pathOf (options.outputFile) + ": " + stream->getStatus().getErrorMessage();

        // Resetting the writer closes it and the stream it owns.
        writer.reset();

        // The file must hold at least the raw sample data; e.g. 48000 stereo samples need 48000 ×
        // 2 × 4 = 384000 bytes, and a smaller file means data was lost.
        if (audio.getTemporary().getSize() < dataBytes)
            return "cannot write " + pathOf (options.outputFile) + " (is the disk full?)";

        return {};
    }

    juce::String commit()
    {
        // The audio is renamed before the plot.
        if (auto error = audio.commit(); error.isNotEmpty())
            return error;

        return plot ? plot->commit() : juce::String();
    }

    // Refers to the caller's Options, which must outlive this Output; in render both live in the
    // same call.
    const Options& options;
    StagedFile audio;
    std::optional<StagedFile> plot;
    // Not owning: the writer owns the stream once open() succeeds.
    juce::FileOutputStream* stream = nullptr;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

// The processor, set up as a host sets up an offline bounce.
juce::String prepare (QuelmarAudioProcessor& processor, RenderPlayHead& playHead, const Options& options,
                      const Input& input)
{
    // Stereo keeps the processor's own layout; only mono is asked for.
    if (input.numChannels == 1 && ! processor.setBusesLayout (QuelmarAudioProcessor::matchingLayout (1)))
        return "the processor refused a mono layout";

    // With no tempo the processor gets no play head, as under a host without transport.
    processor.setPlayHead (options.bpm ? &playHead : nullptr);
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (input.sampleRate, options.blockSamples);
    processor.prepareToPlay (input.sampleRate, options.blockSamples);
    return {};
}

// Input, then silence for the tail, block by block through the processor
// into the writer (and the plot's summaries).
juce::String process (QuelmarAudioProcessor& processor, RenderPlayHead& playHead, const Options& options,
                      Input& input, Output& output, juce::int64 totalSamples,
                      Plot::WaveformSummary* inputSummary, Plot::WaveformSummary* outputSummary)
{
    // Sized for a full block; setSize with avoidReallocating keeps this storage when the last
    // block is shorter.
    juce::AudioBuffer<float> buffer (input.numChannels, options.blockSamples);
    juce::MidiBuffer midi;

    if (options.progress)
        options.progress (0, totalSamples, input.sampleRate);

    for (juce::int64 start = 0; start < totalSamples; start += options.blockSamples)
    {
        // E.g. a total of 1000 samples in blocks of 512 gives blocks of 512 and 488; with 600
        // input samples the second block takes 88 from the input and leaves 400 of silence.
        const auto n = (int) std::min<juce::int64> (options.blockSamples, totalSamples - start);
        const auto fromInput = (int) std::clamp<juce::int64> (input.numSamples - start, 0, n);

        buffer.setSize (input.numChannels, n, false, false, true);
        // Clearing zeroes whatever part of the block the input does not fill, which makes the
        // tail.
        buffer.clear();

        if (fromInput > 0 && ! input.read (buffer, start, fromInput))
            return "cannot read " + pathOf (options.inputFile);

        // The input summary sees the block before processBlock and the output summary after,
        // because processBlock works in place.
        if (inputSummary != nullptr)
            inputSummary->add (buffer, n);

        // Moved before processing so the play head reports the start of this block.
        playHead.moveTo (start);
        processor.processBlock (buffer, midi);
        // Cleared so any events the processor left do not reach the next block.
        midi.clear();

        if (outputSummary != nullptr)
            outputSummary->add (buffer, n);

        if (! output.writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return "cannot write " + pathOf (options.outputFile) + " (is the disk full?)";

        if (options.progress)
            options.progress (start + n, totalSamples, input.sampleRate);
    }

    processor.releaseResources();
    processor.setPlayHead (nullptr);
    return {};
}
} // namespace

Result render (const Options& options)
{
    Result result;
    // Stores the message and returns the result, leaving the other fields at their defaults.
    auto failed = [&result] (const juce::String& message)
    {
        result.error = message;
        return result;
    };

    // Settings are checked before any file is opened, so a typo costs nothing.
    auto processor = std::make_unique<QuelmarAudioProcessor>();
    juce::StringArray setIds;

    // Limits are checked first, since the processor was only constructed and nothing has been read
    // or written.
    if (auto error = checkLimits (options); error.isNotEmpty())
        return failed (error);

    if (auto error = applySettings (options, *processor, setIds); error.isNotEmpty())
        return failed (error);

    Input input;
    // Opened before the destinations are checked, because those checks need to know whether the
    // input is the demo.
    if (auto error = input.open (options); error.isNotEmpty())
        return failed (error);

    if (auto error = checkDestinations (options, input.isDemo()); error.isNotEmpty())
        return failed (error);

    Output output (options);
    if (auto error = output.open (input.sampleRate, input.numChannels); error.isNotEmpty())
        return failed (error);

    // Built even without a tempo; prepare decides whether to attach it.
    RenderPlayHead playHead (options.bpm.value_or (defaultBpm), input.sampleRate);
    if (auto error = prepare (*processor, playHead, options, input); error.isNotEmpty())
        return failed (error);

    // E.g. a 4 s tail at 44100 Hz adds llround (176400.0) = 176400 samples after the input.
    const auto totalSamples = input.numSamples + (juce::int64) std::llround (options.tailSeconds * input.sampleRate);
    const auto wantPlot = options.plotFile != juce::File();
    std::optional<Plot::WaveformSummary> inputSummary, outputSummary;

    if (wantPlot)
    {
        // Both summaries span the whole render, tail included, over the plot's columns.
        inputSummary.emplace (input.numChannels, Plot::plotColumns, totalSamples);
        outputSummary.emplace (input.numChannels, Plot::plotColumns, totalSamples);
    }

    if (auto error = process (*processor, playHead, options, input, output, totalSamples,
                              wantPlot ? &*inputSummary : nullptr, wantPlot ? &*outputSummary : nullptr);
        error.isNotEmpty())
        return failed (error);

    // Expected sample data: total samples × channels × 4 bytes.
    if (auto error = output.finishAudio (totalSamples * input.numChannels * (juce::int64) sizeof (float));
        error.isNotEmpty())
        return failed (error);

    if (wantPlot)
    {
        // Drawn after processing, so describe reads the final parameter values.
        const auto image = Plot::draw (*inputSummary, *outputSummary,
                                       describe (options, *processor, setIds, input.sampleRate, input.numChannels,
                                                 input.numSamples, totalSamples));

        if (auto error = writePng (image, output.plot->getTemporary()); error.isNotEmpty())
            return failed (error);
    }

    // Only at this point are the temporaries renamed over the destinations.
    if (auto error = output.commit(); error.isNotEmpty())
        return failed (error);

    // These fields are filled only on success.
    result.outputFile = options.outputFile;
    result.plotFile = options.plotFile;
    result.lengthSamples = totalSamples;
    result.sampleRate = input.sampleRate;
    result.numChannels = input.numChannels;
    return result;
}
} // namespace Render
