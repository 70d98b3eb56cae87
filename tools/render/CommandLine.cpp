/*
 * Turns the renderer's argument list into Render::Options and drives one whole run: help and the
 * preset list first, then parse errors, then the render itself with a progress bar on the error
 * stream. Parsing runs in two passes: asks() scans for help or list requests that override
 * everything else, then parse() walks the arguments, sends each valued option through applyOption
 * and the leftover names through applyFiles. run() chooses the exit code from whichever of these
 * stops it first and prints the summary line on success.
 */
#include "CommandLine.h"

#include "state/FactoryPresets.h"

#include <algorithm>
#include <cstring>

#include <iomanip>
#include <ostream>
#include <string>

namespace CommandLine
{
namespace
{
constexpr const char* programName = "ovalmere-render";

// Renders shorter than this finish before a bar would be worth reading.
constexpr double minSecondsForProgress = 5.0;

// Redraws one line in place with a carriage return, and only when the whole percentage changes.
// For a 10 s render at 48 kHz (total 480000), done = 120000 gives 25 %, which fills 8 of the 32
// cells.
class ProgressBar
{
public:
    ProgressBar (std::ostream& s, bool terminal) : stream (s), enabled (terminal) {}

    void update (juce::int64 done, juce::int64 total, double sampleRate)
    {
        // Disabled bars, empty renders and renders under minSecondsForProgress draw nothing, so
        // shown stays false and finish() writes nothing either.
        if (! enabled || total <= 0 || (double) total / sampleRate < minSecondsForProgress)
            return;

        // Computed in 64-bit before dividing, so long renders do not overflow the product.
        const auto percent = (int) (done * 100 / total);
        if (percent == lastPercent)
            return;

        lastPercent = percent;
        const auto filled = (size_t) (percent * width / 100);
        stream << "\rrendering [" << std::string (filled, '#') << std::string ((size_t) width - filled, '.') << "] "
               << std::setw (3) << percent << "%  " << std::fixed << std::setprecision (1)
               << (double) done / sampleRate << " of " << (double) total / sampleRate << " s" << std::flush;
        shown = true;
    }

    // Clears the bar so the next line starts clean.
    void finish()
    {
        // Carriage return and then the ANSI erase-to-end-of-line sequence; written only when a bar
        // was drawn, so output that is not a terminal gets no control codes.
        if (shown)
            stream << "\r\x1b[K" << std::flush;

        shown = false;
    }

private:
    static constexpr int width = 32;
    std::ostream& stream;
    bool enabled, shown = false;
    // Starts at -1 so the first update always draws, even at 0 %.
    int lastPercent = -1;
};

bool isNonNegativeInteger (const juce::String& text)
{
    // Nine digits at most keeps getIntValue inside int range; signs, spaces and decimal points are
    // refused outright rather than half-parsed.
    return text.isNotEmpty() && text.length() <= 9 && text.containsOnly ("0123456789");
}
// A limit as the help and the messages print it: whole numbers without a
// fraction.
juce::String number (double value) { return juce::String (value, value == std::floor (value) ? 0 : 2); }

// The IDs under --set, wrapped to fit a terminal 80 columns wide.
juce::String wrappedIds()
{
    // Nineteen spaces line the IDs up under the help's description column; continuation lines add
    // four more.
    const juce::String indent ("                   ");
    juce::String text, line = indent + "IDs:";

    for (const auto& id : Render::parameterIds())
    {
        // Starts a new line when appending a space and the next ID would go past 78 columns.
        if (line.length() + 1 + id.length() > 78)
        {
            text << line << "\n";
            line = indent + "    ";
        }

        line << " " << id;
    }

    return text + line;
}
} // namespace

juce::String usage()
{
    // The limits printed here come from Render's constants, so the help cannot drift from the
    // checks applyOption makes.
    return juce::String (R"(usage: ovalmere-render [INPUT.wav] OUTPUT.wav [options]

Runs a WAV file through Ovalmere as a host would (one block after another,
bus layout and sample rate taken from the file) and writes the result as a
32-bit float WAV at the input's rate and channel count. Without INPUT it
renders a built-in demo phrase: two bars at the tempo, stereo, 48 kHz.
INPUT may be mono or stereo, 16/24-bit integer or 32-bit float, 8-192 kHz.

options:
  --set ID=VALUE   set a parameter before rendering (repeatable). VALUE is a
                   number from 0 to 1 (continuous ones move to the nearest
                   0.01, as in a host), or on/off/true/false/1/0 for switches.
)") + wrappedIds()
           + R"(
  --preset NAME    start from a factory preset (letter case ignored); a --set
                   after it changes one of its values
  --list-presets   list the factory presets and exit
  --bpm N          tempo the host reports, )"
           + number (Render::minBpm) + " to " + number (Render::maxBpm)
           + " (default " + number (Render::defaultBpm) + R"()
  --no-tempo       no play head at all (the plug-in then assumes 120)
  --block N        samples per processing block, 1 to )"
           + juce::String (Render::maxBlockSamples)
           + " (default " + juce::String (Render::defaultBlockSamples) + R"()
  --tail SECONDS   silence appended so the echoes ring out, 0 to )"
           + number (Render::maxTailSeconds) + R"(
                   (default )"
           + number (Render::defaultTailSeconds) + R"()
  --png PLOT.png   also draw input and output waveforms with the settings
  -h, --help       print this help

Files are written under a temporary name and renamed into place only when
complete. Exit status: 0 done, 1 render refused or failed, 2 bad command line.
)";
}

namespace
{
// Whether an option (before any "--") asks for something that replaces the
// render: help, or the preset list. Never an error, whatever else is there.
bool asks (const juce::StringArray& arguments, std::initializer_list<const char*> names)
{
    for (const auto& argument : arguments)
    {
        // A literal "--" ends the options, so a file that happens to be named "--help" after it is
        // not taken as a request for help.
        if (argument == "--")
            return false;

        for (const auto* name : names)
            if (argument == name)
                return true;
    }

    return false;
}

// One option that takes a value, into the options; the error if the value
// does not fit.
juce::String applyOption (const juce::String& name, const juce::String& value, Render::Options& options,
                          const juce::File& workingDirectory)
{
    if (name == "--set")
    {
        // Only the first '=' splits, so "--set a=b=c" sets ID "a" to "b=c"; the value is checked
        // later, not here.
        const auto id = value.upToFirstOccurrenceOf ("=", false, false);

        if (! value.containsChar ('=') || id.trim().isEmpty())
            return "--set needs ID=VALUE, not '" + value + "'";

        options.settings.push_back ({ id, value.fromFirstOccurrenceOf ("=", false, false) });
    }
    else if (name == "--preset")
    {
        if (options.preset.isNotEmpty())
            return "give --preset once";

        if (value.trim().isEmpty())
            return "--preset needs a name";

        options.preset = value;
        // Records how many --set options came before --preset, so the settings given on either
        // side of it can be told apart.
        options.settingsBeforePreset = options.settings.size();
    }
    else if (name == "--bpm")
    {
        const auto bpm = Render::parseNumber (value);

        // parseNumber yields an empty optional on text it cannot read; that case and out-of-range
        // tempos give the same message.
        if (! bpm || *bpm < Render::minBpm || *bpm > Render::maxBpm)
            return "--bpm takes a tempo from " + number (Render::minBpm) + " to " + number (Render::maxBpm) + ", not '"
                   + value + "'";

        options.bpm = *bpm;
    }
    else if (name == "--block")
    {
        // The digit check runs first, so "512x" or "-4" is refused instead of getIntValue reading
        // a number from its prefix.
        if (! isNonNegativeInteger (value) || value.getIntValue() < 1 || value.getIntValue() > Render::maxBlockSamples)
            return "--block takes a whole number of samples from 1 to " + juce::String (Render::maxBlockSamples)
                   + ", not '" + value + "'";

        options.blockSamples = value.getIntValue();
    }
    else if (name == "--tail")
    {
        const auto seconds = Render::parseNumber (value);

        if (! seconds || *seconds < 0.0 || *seconds > Render::maxTailSeconds)
            return "--tail takes seconds from 0 to " + number (Render::maxTailSeconds) + ", not '" + value + "'";

        options.tailSeconds = *seconds;
    }
    else
    {
        // Reached only for --png, since parse passes this function nothing but the six valued
        // names.
        if (value.isEmpty())
            return "--png needs a file name";

        options.plotFile = workingDirectory.getChildFile (value);
    }

    return {};
}

// The one or two file names: INPUT (optional) and OUTPUT.
juce::String applyFiles (const juce::StringArray& files, Render::Options& options, const juce::File& workingDirectory)
{
    if (files.isEmpty())
        return "no output file given";

    if (files.size() > 2)
        return "too many files: give at most INPUT.wav and OUTPUT.wav";

    for (const auto& file : files)
        if (file.isEmpty())
            return "an empty file name was given";

    // With two names the first is the input; with one, inputFile stays unset and the demo phrase
    // is rendered.
    if (files.size() == 2)
        options.inputFile = workingDirectory.getChildFile (files[0]);

    options.outputFile = workingDirectory.getChildFile (files[files.size() - 1]);
    return {};
}
} // namespace

Parsed parse (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    Parsed parsed;
    auto& options = parsed.options;
    juce::StringArray files;
    bool bpmGiven = false, noTempo = false, optionsEnded = false;

    // Stores the message and returns a copy of everything parsed so far; callers check error
    // before using the options.
    auto fail = [&parsed] (const juce::String& message)
    {
        parsed.error = message;
        return parsed;
    };

    parsed.showHelp = asks (arguments, { "-h", "--help" });
    // Help takes precedence, so "--help --list-presets" prints only the help.
    parsed.listPresets = ! parsed.showHelp && asks (arguments, { "--list-presets" });

    if (parsed.showHelp || parsed.listPresets)
        return parsed;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // A lone "-" and everything after "--" count as file names; any other word starting with
        // "-" is treated as an option.
        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            files.add (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        // "--name value" and "--name=value" both work.
        const auto name = argument.upToFirstOccurrenceOf ("=", false, false);
        const auto inlineValue = argument.containsChar ('=');

        if (name == "--no-tempo")
        {
            if (inlineValue)
                return fail ("--no-tempo takes no value");

            noTempo = true;
            continue;
        }

        // Anything that is not --no-tempo or one of these six names is refused, including
        // single-dash spellings other than "-h", which asks() has already dealt with.
        if (name != "--set" && name != "--preset" && name != "--bpm" && name != "--block" && name != "--tail" && name != "--png")
            return fail ("unknown option '" + argument + "'");

        // A following word starting with "--" is not taken as the value, so "--bpm --tail 2"
        // reports the missing tempo. A single-dash word such as "-5" is taken, and applyOption
        // then refuses it as out of range.
        if (! inlineValue && (i + 1 >= arguments.size() || arguments[i + 1].startsWith ("--")))
            return fail (name + " needs a value");

        // The pre-increment consumes the value so the loop does not read it again as a file name.
        const auto value = inlineValue ? argument.fromFirstOccurrenceOf ("=", false, false) : arguments[++i];

        if (auto error = applyOption (name, value, options, workingDirectory); error.isNotEmpty())
            return fail (error);

        bpmGiven = bpmGiven || name == "--bpm";
    }

    // Checked after the loop, so the two conflict whichever order they are given in.
    if (bpmGiven && noTempo)
        return fail ("--bpm and --no-tempo contradict each other");

    // An empty bpm is how the options express "no play head"; resetting it also discards a default
    // tempo.
    if (noTempo)
        options.bpm.reset();

    if (auto error = applyFiles (files, options, workingDirectory); error.isNotEmpty())
        return fail (error);

    return parsed;
}

juce::String presetList()
{
    // Column widths come from the longest name and category; with names "Tape" and "Wide Room",
    // nameWidth is 9 and "Tape" is padded with five spaces.
    int nameWidth = 0, categoryWidth = 0;
    for (const auto& preset : FactoryPresets::all())
    {
        nameWidth = std::max (nameWidth, (int) std::strlen (preset.name));
        categoryWidth = std::max (categoryWidth, (int) std::strlen (preset.category));
    }

    juce::String text;
    for (const auto& preset : FactoryPresets::all())
        text << juce::String (preset.name).paddedRight (' ', nameWidth) << "  "
             << juce::String (preset.category).paddedRight (' ', categoryWidth) << "  " << preset.description << "\n";

    return text;
}

int run (const juce::StringArray& arguments, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    auto parsed = parse (arguments, juce::File::getCurrentWorkingDirectory());

    if (parsed.showHelp)
    {
        out << usage().toStdString() << std::flush;
        return success;
    }

    if (parsed.listPresets)
    {
        out << presetList().toStdString() << std::flush;
        return success;
    }

    if (parsed.error.isNotEmpty())
    {
        err << programName << ": " << parsed.error.toStdString() << " (see --help)" << std::endl;
        return badCommandLine;
    }

    ProgressBar bar (err, errIsTerminal);
    parsed.options.progress = [&bar] (juce::int64 done, juce::int64 total, double sampleRate)
    {
        bar.update (done, total, sampleRate);
    };

    const auto result = Render::render (parsed.options);
    // Cleared before any message, so an error or the summary line does not start in the middle of
    // a half-drawn bar.
    bar.finish();

    if (! result.ok())
    {
        err << programName << ": " << result.error.toStdString() << std::endl;
        return renderFailed;
    }

    // Fixed notation with precision 0 prints the rate as a whole number such as 48000, while the
    // length keeps three decimals.
    out << "Wrote " << result.outputFile.getFullPathName().toStdString() << ": " << std::fixed
        << std::setprecision (3) << result.lengthSeconds() << " s, " << result.numChannels
        << (result.numChannels == 1 ? " channel, " : " channels, ") << std::setprecision (0) << result.sampleRate
        << " Hz, 32-bit float";

    // A default File means no plot was written, so the plot clause is left off.
    if (result.plotFile != juce::File())
        out << "; plot: " << result.plotFile.getFullPathName().toStdString();

    out << std::endl;
    return success;
}
} // namespace CommandLine
