/*
 * Turns the command-line words into a RenderOptions and reports any mistake by throwing
 * RenderError with usageError; the message names the option and ends with a pointer to --help.
 * parseOptions walks the arguments once and splits each known option from its value. Numeric
 * values go to parseNumber or parseInteger, which check them against fixed limits or against the
 * range of the matching entry in the parameter table. Checks that depend on the whole command
 * line, such as the count of file names, run after the loop. passCount and thresholdForPass then
 * give the number of passes and each pass's threshold.
 */
#include "RenderOptions.h"

#include "processor/ParameterTable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace tarn::render
{
namespace
{
using tarn::parameters::Id;

[[noreturn]] void usageFailure (const std::string& message)
{
    throw RenderError (RenderError::usageError, message + " (see --help)");
}

// Uses the stream's default formatting, so the limits in messages read as "5000" or "0.01" rather
// than with trailing zeros.
std::string formatNumber (double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

// A number in [low, high], optionally followed by its unit ("dB", "ms").
double parseNumber (const std::string& option, const std::string& text, double low, double high, const char* unit)
{
    // The unit is stripped case-insensitively, and only when something is left in front of it. So
    // "-3DB" becomes "-3", while "dB" alone stays and fails as not a number.
    std::string digits = text;
    const std::string suffix = unit;
    if (! suffix.empty() && digits.size() > suffix.size()
        && lowerCase (digits.substr (digits.size() - suffix.size())) == lowerCase (suffix))
        digits.erase (digits.size() - suffix.size());

    const std::string range = formatNumber (low) + " to " + formatNumber (high) + (suffix.empty() ? "" : " " + suffix);
    const char* begin = digits.c_str();
    char* end = nullptr;
    const double value = std::strtod (begin, &end);

    // strtod must consume the whole text. "-3 dB" leaves "-3 " after stripping, so it stops at the
    // space and is rejected. Words strtod accepts, such as "inf" or "nan", are rejected by the
    // finiteness test.
    if (digits.empty() || end == begin || *end != '\0' || ! std::isfinite (value))
        usageFailure (option + ": '" + text + "' is not a number (expected " + range + ")");
    // The range is checked before the caller's own checks. For example, "2.5" for --passes passes
    // this test and is then refused as not whole.
    if (value < low || value > high)
        usageFailure (option + ": " + text + " is out of range (expected " + range + ")");
    return value;
}

int parseInteger (const std::string& option, const std::string& text, int low, int high)
{
    // Parsing as a double means "2.0" and "1e2" are accepted as 2 and 100.
    const double value = parseNumber (option, text, low, high, "");
    if (value != std::floor (value))
        usageFailure (option + ": '" + text + "' is not a whole number (expected " + std::to_string (low) + " to "
                      + std::to_string (high) + ")");
    return (int) value;
}

std::vector<std::string> splitList (const std::string& text)
{
    // Empty items are kept. "-6,,-3" gives three items and a trailing comma gives an empty last
    // one; each empty item then fails in parseNumber as not a number.
    std::vector<std::string> items;
    std::string::size_type start = 0;
    while (true)
    {
        const auto comma = text.find (',', start);
        items.push_back (text.substr (start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

std::string curveList()
{
    std::string names;
    for (const char* name : tarn::parameters::releaseCurveNames)
        names += (names.empty() ? "" : ", ") + std::string (name);
    return names;
}

// A value for a parameter, within its range.
float parseParameter (const std::string& option, const std::string& text, tarn::parameters::Id id, const char* unit)
{
    // The accepted range comes from the parameter's own definition, so the command line cannot set
    // a value the processor's table does not allow.
    const auto& definition = tarn::parameters::get (id);
    return (float) parseNumber (option, text, definition.start, definition.end, unit);
}

// Case-insensitive, so "OFF" and "False" also switch the maximizer off.
bool isOff (const std::string& text)
{
    const auto lower = lowerCase (text);
    return lower == "off" || lower == "no" || lower == "false";
}
} // namespace

int RenderOptions::passCount() const
{
    // With passes 0 and two thresholds this gives 2. With passes 3 and two thresholds it gives 3.
    // With neither it gives 1.
    return std::max ({ passes, (int) thresholds.size(), 1 });
}

std::optional<float> RenderOptions::thresholdForPass (int pass) const
{
    if (thresholds.empty())
        return std::nullopt;
    // Passes past the end of the list reuse the last threshold: with thresholds {-6, -3}, pass 5
    // gets -3.
    return thresholds[(size_t) std::min (pass, (int) thresholds.size() - 1)];
}

RenderOptions parseOptions (const std::vector<std::string>& arguments)
{
    RenderOptions options;
    std::vector<std::string> positional;
    bool snapshotLookGiven = false;

    // No arguments at all means a demo render with the default folder.
    if (arguments.empty())
    {
        options.demo = true;
        return options;
    }

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        std::string option = arguments[i];

        // Everything after "--" is taken as a file name, even when it starts with '-'.
        if (option == "--")
        {
            positional.insert (positional.end(), arguments.begin() + (long) i + 1, arguments.end());
            break;
        }

        // Words that do not start with '-', and the single word "-", are file names.
        if (option.size() < 2 || option[0] != '-' || option == "-")
        {
            positional.push_back (option);
            continue;
        }

        if (option == "-h" || option == "--help")
        {
            options.showHelp = true;
            continue;
        }
        if (option == "--no-progress")
        {
            options.progress = false;
            continue;
        }
        if (option == "--demo")
        {
            options.demo = true;
            // An optional folder follows, unless the next word is an option.
            if (i + 1 < arguments.size() && arguments[i + 1].rfind ("-", 0) != 0)
                options.demoFolder = arguments[++i];
            continue;
        }

        // Every other option takes a value: "--name value" or "--name=value".
        std::string value;
        bool hasValue = false;
        // Only double-dash options are split at '=', so "-o=x" stays whole and is rejected as an
        // unknown option.
        if (const auto equals = option.find ('='); equals != std::string::npos && option.rfind ("--", 0) == 0)
        {
            value = option.substr (equals + 1);
            option = option.substr (0, equals);
            hasValue = true;
        }

        static const char* const valueOptions[] = { "--threshold", "--pre-gain", "--post-gain", "--release",
                                                    "--reactivity", "--curve", "--maximizer", "--passes", "--pre-roll",
                                                    "--block", "--bits", "--history", "--save-state",
                                                    "--load-state", "--output", "-o", "--snapshot",
                                                    "--size", "--scale" };
        // The check runs after splitting, so "--foo=1" is reported as "unknown option --foo".
        if (std::find_if (std::begin (valueOptions), std::end (valueOptions),
                          [&] (const char* known) { return option == known; }) == std::end (valueOptions))
            usageFailure ("unknown option " + option);

        if (! hasValue)
        {
            if (i + 1 >= arguments.size())
                usageFailure (option + " needs a value");
            // The next word is taken as the value even when it starts with '-', which lets
            // "--threshold -6" work.
            value = arguments[++i];
        }

        if (option == "--threshold")
        {
            // A repeated --threshold replaces the earlier list instead of adding to it. For the
            // other options, the last one given wins.
            options.thresholds.clear();
            for (const auto& item : splitList (value))
                options.thresholds.push_back ((float) parseParameter (option, item, Id::threshold, "dB"));
        }
        else if (option == "--pre-gain")
            options.preGain = parseParameter (option, value, Id::preGain, "dB");
        else if (option == "--post-gain")
            options.postGain = parseParameter (option, value, Id::postGain, "dB");
        else if (option == "--release")
        {
            // "auto" matches in any case. Any other word that cannot start a number gets a message
            // naming both accepted forms.
            if (lowerCase (value) == "auto")
                options.autoRelease = true;
            else
            {
                if (value.empty() || ! (std::isdigit ((unsigned char) value[0]) || value[0] == '.' || value[0] == '-' || value[0] == '+'))
                    usageFailure (option + ": '" + value + "' is neither 'auto' nor a time (expected auto or 1 to 5000 ms)");
                // autoRelease is set explicitly, so a time given after "--release auto" turns
                // automatic release back off.
                options.autoRelease = false;
                options.releaseTime = parseParameter (option, value, Id::releaseTime, "ms");
            }
        }
        else if (option == "--reactivity")
            options.reactivity = parseParameter (option, value, Id::autoReleaseReactivity, "");
        else if (option == "--curve")
        {
            const auto& names = tarn::parameters::releaseCurveNames;
            const auto wanted = lowerCase (value);
            const auto found = std::find_if (names.begin(), names.end(),
                                             [&] (const char* name) { return lowerCase (name) == wanted; });
            if (found == names.end())
                usageFailure (option + ": unknown curve '" + value + "' (expected one of " + curveList() + ")");
            // The curve is stored as its index in releaseCurveNames, and names match
            // case-insensitively.
            options.releaseCurve = (int) (found - names.begin());
        }
        else if (option == "--maximizer")
        {
            // Turning the maximizer off leaves any earlier maxTarget untouched.
            if (isOff (value))
                options.maximizer = false;
            else
            {
                options.maximizer = true;
                options.maxTarget = parseParameter (option, value, Id::maxTarget, "dB");
            }
        }
        else if (option == "--passes")
            options.passes = parseInteger (option, value, 1, 100);
        else if (option == "--block")
            options.blockSize = parseInteger (option, value, 1, 65536);
        else if (option == "--pre-roll")
            options.preRollBlocks = parseInteger (option, value, 0, 100000);
        else if (option == "--bits")
        {
            // Values from 16 to 32 pass the range check, but only the three listed depths are
            // accepted.
            const int bits = parseInteger (option, value, 16, 32);
            if (bits != 16 && bits != 24 && bits != 32)
                usageFailure (option + ": " + value + " is not supported (expected 16, 24 or 32)");
            options.bitDepth = bits;
        }
        else if (option == "--history")
            options.historyFile = value;
        else if (option == "--save-state")
            options.saveStateFile = value;
        else if (option == "--load-state")
            options.loadStateFile = value;
        else if (option == "--output" || option == "-o")
            options.outputFile = value;
        else if (option == "--snapshot")
        {
            // At least five characters are required, so ".png" alone is refused. The extension
            // also matches in upper case.
            if (lowerCase (value).size() < 5 || lowerCase (value).substr (value.size() - 4) != ".png")
                usageFailure (option + ": '" + value + "' is not a .png file name");
            options.snapshotFile = value;
        }
        else if (option == "--size")
        {
            snapshotLookGiven = true;
            // The split is at the first 'x' or 'X': "1600X900" works, but "1600x900x2" leaves
            // "900x2" for the height and fails.
            const auto x = lowerCase (value).find ('x');
            if (x == std::string::npos)
                usageFailure (option + ": '" + value + "' is not a size (expected WIDTHxHEIGHT, for example 1600x900)");
            options.snapshotWidth = parseInteger (option, value.substr (0, x), minimumSnapshotWidth, maximumSnapshotSize);
            options.snapshotHeight = parseInteger (option, value.substr (x + 1), minimumSnapshotHeight, maximumSnapshotSize);
        }
        else if (option == "--scale")
        {
            snapshotLookGiven = true;
            options.snapshotScale = (float) parseNumber (option, value, 1.0, 4.0, "");
        }

        // This catches empty values given as "--output=" or as an empty next argument; it runs
        // after the value has been stored.
        if (value.empty() && (option == "--history" || option == "--save-state" || option == "--load-state"
                              || option == "--output" || option == "-o" || option == "--snapshot"))
            usageFailure (option + " needs a file name");
    }

    // Help returns before the file-name checks, so "--help" works without an input file.
    if (options.showHelp)
        return options;

    // --size and --scale are also accepted with --demo.
    if (snapshotLookGiven && options.snapshotFile.empty() && ! options.demo)
        usageFailure ("--size and --scale go with --snapshot");

    if (options.demo)
    {
        if (! positional.empty())
            usageFailure ("--demo takes no input file");
        return options;
    }

    if (positional.empty())
        usageFailure ("missing input file");
    // A second file name conflicts with -o or --output. The message names the last file name
    // given.
    if (positional.size() > 2 || (positional.size() == 2 && ! options.outputFile.empty()))
        usageFailure ("too many file names: '" + positional.back() + "'");

    options.inputFile = positional[0];
    if (positional.size() == 2)
        options.outputFile = positional[1];

    return options;
}

std::string usageText()
{
    // The exit codes listed match RenderError's fileError, usageError and processingError
    // constants.
    return R"(usage: tarn-render [options] INPUT [OUTPUT]
       tarn-render [--demo [FOLDER]]

Runs Tarn Limiter 2 over an audio file the way a host exports a mixdown and
writes the limited audio, with the latency removed so that it lines up with
the input. Reads and writes WAV and AIFF (the output format follows the
output's extension; OUTPUT defaults to INPUT-limited.EXT beside the input).
Without arguments it renders a built-in demo signal into ./tarn-render-demo.

Limiter parameters (unset ones keep the processor's default, or the value of
a state loaded with --load-state):
  --threshold DB[,DB...]  -60 to 0 dB; a list gives each pass its own threshold
  --pre-gain DB           -20 to 20 dB
  --post-gain DB          -20 to 20 dB (ignored while the maximizer is on)
  --release MS|auto       1 to 5000 ms, or auto (automatic release)
  --reactivity X          0.01 to 10, the automatic release's reactivity
  --curve NAME            Linear, Natural, Transparent, Smooth or Pumping
  --maximizer DB|off      on with a target ceiling of -30 to 0 dB, or off

Rendering:
  --passes N              play the file N times (1 to 100); the history is
                          remetered on every pass, the output is the last pass
  --block N               host block size in samples (1 to 65536, default 512)
  --pre-roll N            stopped blocks of silence before each pass, as a
                          host sends before an export (0 to 100000, default 1);
                          the output does not depend on it
  --bits 16|24|32         output bit depth (default: the input's; 32 is float,
                          WAV only)
  --history FILE.csv      write the recorded history (one row per 20 ms)
  --save-state FILE       write the processor's saved state after rendering
  --load-state FILE       restore a saved state before rendering
  --no-progress           no progress bar
  --demo [FOLDER]         render the built-in demo signal into FOLDER

The session as a picture:
  --snapshot FILE.png     draw the plug-in's window over the recorded history
                          (with a session loaded by --load-state), following
                          the end of the recording, the whole of it (up to
                          30 minutes) across the graph
  --size WxH              the window's size (default 1600x900; 640x360 to
                          8192x8192)
  --scale S               pixels per point, 1 to 4 (default 1; 2 for HiDPI)

Exit codes: 0 done, 1 file error (missing, unreadable, unsupported format),
2 bad command line, 3 the processor reported an error.
)";
}

} // namespace tarn::render
