/*
 * Renders an audio file offline through the limiter processor, imitating a host's export. It opens
 * and checks the input, then checks the other output paths and opens the output writer before any
 * processing. Next it sets up the processor with a layout, a play head, an optional saved state,
 * parameters and prepareToPlay, then feeds the file plus silent padding in blocks, for one or more
 * threshold passes. Only the last pass writes output, shifted by the latency so it lines up with
 * the input. Afterwards it reads the limiter's recorded history for the report, optionally writes
 * the history CSV and state, and printReport prints the resulting RenderReport.
 */
#include "Renderer.h"

#include "HistoryCsv.h"
#include "SessionSnapshot.h"
#include "ProgressBar.h"
#include "TruePeakMeter.h"

#include "processor/TarnLimiterAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <thread>

namespace tarn::render
{
namespace
{
using Clock = std::chrono::steady_clock;

// Measured on steady_clock, so wall-clock adjustments do not disturb the timings; returns
// fractional seconds.
double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Used only to build error and status messages; the path is wrapped in single quotes without any
// escaping.
std::string quoted (const juce::File& file)
{
    return "'" + file.getFullPathName().toStdString() + "'";
}

// Every path option goes through here, so relative paths resolve against the current working
// directory rather than the input's folder.
juce::File fileFromArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

// Case-insensitive, so ".FLAC" also counts; used only to give a clearer message when the build has
// no FLAC codec.
bool isFlac (const juce::File& file)
{
    return file.getFileExtension().equalsIgnoreCase (".flac");
}

// verb is "read" or "write", so input and output failures share one message.
std::string flacMessage (const juce::File& file, const char* verb)
{
    return std::string ("cannot ") + verb + " " + quoted (file)
           + ": FLAC is not available in this build (Debian's JUCE is built without its FLAC codec); use WAV or AIFF";
}

//==============================================================================
// The host's transport as an offline export shows it: stopped at 0 for the
// pre-roll, then playing with contiguous positions from 0.
class RenderPlayHead final : public juce::AudioPlayHead
{
public:
    // The rate is fixed for the render and is only used to turn sample positions into seconds.
    explicit RenderPlayHead (double sampleRateToUse) : sampleRate (sampleRateToUse) {}

    // Called by runBlock before every processBlock, so the processor always sees the position of
    // the block it is about to get.
    void set (bool isPlaying, std::int64_t positionInSamples) noexcept
    {
        playing = isPlaying;
        position = positionInSamples;
    }

    // Reports only play state and time, with no tempo or bars; seconds are derived from samples,
    // e.g. position 96000 at 48000 Hz gives 2.0 s.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setIsRecording (false);
        info.setTimeInSamples (position);
        info.setTimeInSeconds ((double) position / sampleRate);
        return info;
    }

private:
    const double sampleRate;
    bool playing = false;
    std::int64_t position = 0;
};

//==============================================================================
// Parameters, set and read in plain units as a host does.
using tarn::parameters::Id;

// Looks a parameter up by its registered identifier; a missing one is a processing error rather
// than a crash.
juce::RangedAudioParameter& parameter (TarnLimiterAudioProcessor& processor, Id id)
{
    const char* identifier = tarn::parameters::get (id).identifier;
    auto* found = processor.getValueTreeState().getParameter (identifier);
    if (found == nullptr)
        throw RenderError (RenderError::processingError, std::string ("the processor has no parameter \"") + identifier + "\"");
    return *found;
}

// Takes a plain value such as dB and maps it to 0..1 through the parameter's own range, so skew
// and steps are handled by the range.
void setParameter (TarnLimiterAudioProcessor& processor, Id id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.getNormalisableRange().convertTo0to1 (value));
}

// Inverse of setParameter: reads the stored normalised value back into plain units, which is what
// the report shows.
float getParameter (TarnLimiterAudioProcessor& processor, Id id)
{
    auto& p = parameter (processor, id);
    return p.getNormalisableRange().convertFrom0to1 (p.getValue());
}

// Only options that were given are applied, so anything else keeps its default or the value from a
// loaded state. Booleans become 1 or 0 and the curve index becomes a float. render calls this
// after loading the state, which is why options override it.
void applyParameters (TarnLimiterAudioProcessor& processor, const RenderOptions& options)
{
    if (options.preGain)
        setParameter (processor, Id::preGain, *options.preGain);
    if (options.postGain)
        setParameter (processor, Id::postGain, *options.postGain);
    if (options.releaseTime)
        setParameter (processor, Id::releaseTime, *options.releaseTime);
    if (options.reactivity)
        setParameter (processor, Id::autoReleaseReactivity, *options.reactivity);
    if (options.autoRelease)
        setParameter (processor, Id::autoRelease, *options.autoRelease ? 1.0f : 0.0f);
    if (options.releaseCurve)
        setParameter (processor, Id::releaseCurve, (float) *options.releaseCurve);
    if (options.maxTarget)
        setParameter (processor, Id::maxTarget, *options.maxTarget);
    if (options.maximizer)
        setParameter (processor, Id::maximizer, *options.maximizer ? 1.0f : 0.0f);
}

//==============================================================================
// The processor's error slot (exceptions it caught in prepareToPlay or the
// audio callback, a failed history worker included), checked after every block.
std::optional<std::string> processorError (TarnLimiterAudioProcessor& processor)
{
    // Converts the processor's error flag into an optional message, so callers can test and throw
    // in one statement.
    if (processor.hasErrorOccurred())
        return processor.getErrorMessage().toStdString();
    return std::nullopt;
}

//==============================================================================
// "WAV", "AIFF": the framework's format name without its " file".
std::string formatName (const juce::String& name)
{
    // Keeps the text before the first space, e.g. "WAV file" becomes "WAV"; a name with no space
    // is returned whole.
    return name.upToFirstOccurrenceOf (" ", false, false).toStdString();
}

std::string formatName (juce::AudioFormat& format)
{
    return formatName (format.getFormatName());
}

// Gives e.g. "WAV, 24-bit" or "AIFF, 32-bit float" for the summary.
std::string describeFormat (const juce::AudioFormatReader& reader)
{
    return formatName (reader.getFormatName()) + ", " + std::to_string (reader.bitsPerSample) + "-bit"
           + (reader.usesFloatingPointData ? " float" : "");
}

// Validates the input in order: existence, folder, a readable format, then channel count, length
// and rate, so the first problem found is the one reported.
std::unique_ptr<juce::AudioFormatReader> openInput (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (! file.exists())
        throw RenderError (RenderError::fileError, "cannot open " + quoted (file) + ": no such file");
    if (file.isDirectory())
        throw RenderError (RenderError::fileError, "cannot open " + quoted (file) + ": it is a folder");

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // The format manager gives no reason for a null reader, so the likely causes are told apart
    // here: a missing FLAC codec first, then permissions, then an unsupported format.
    if (reader == nullptr)
    {
        if (isFlac (file) && formats.findFormatForFileExtension ("flac") == nullptr)
            throw RenderError (RenderError::fileError, flacMessage (file, "read"));
        if (! file.hasReadAccess())
            throw RenderError (RenderError::fileError, "cannot open " + quoted (file) + ": permission denied");
        throw RenderError (RenderError::fileError, "cannot read " + quoted (file)
                                                       + ": unsupported format (WAV and AIFF files are supported)");
    }

    // Only mono and stereo are supported, because render builds a layout of exactly one matching
    // bus.
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError (RenderError::fileError, quoted (file) + " has " + std::to_string (reader->numChannels)
                                                       + " channels: only mono and stereo files are supported");
    if (reader->lengthInSamples <= 0)
        throw RenderError (RenderError::fileError, quoted (file) + " holds no audio");
    // The test is written negated so that a NaN rate also fails, since every comparison with NaN
    // is false.
    if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0))
        throw RenderError (RenderError::fileError, quoted (file) + " has an unsupported sample rate of "
                                                       + std::to_string (reader->sampleRate) + " Hz");
    return reader;
}

juce::File defaultOutputFor (const juce::File& input)
{
    // Puts the output beside the input, e.g. "mix.wav" becomes "mix-limited.wav".
    return input.getSiblingFile (input.getFileNameWithoutExtension() + "-limited" + input.getFileExtension());
}

// Bundles the opened writer with its file and a description for the report.
struct Output
{
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::File file;
    std::string description;
};

// Opens the writer before any processing, so a bad output path or format fails before a long
// render.
Output openOutput (juce::AudioFormatManager& formats, const juce::File& file, const juce::File& input,
                   const juce::AudioFormatReader& reader, std::optional<int> bitDepthOption)
{
    // Compares File objects by path, so the input cannot be truncated by the deleteFile below.
    if (file == input)
        throw RenderError (RenderError::usageError, "the output file would overwrite the input file " + quoted (input));

    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr)
    {
        if (isFlac (file))
            throw RenderError (RenderError::fileError, flacMessage (file, "write"));
        throw RenderError (RenderError::fileError, "cannot write " + quoted (file) + ": unsupported format '"
                                                       + file.getFileExtension().toStdString()
                                                       + "' (use .wav, .aif or .aiff)");
    }

    // Uses the requested depth, or else the input's depth. An explicit request that the format
    // lacks is a usage error, while an inherited one falls back to 24 or the format's last offered
    // depth, e.g. an 8-bit input for a format without 8-bit becomes 24-bit.
    const auto depths = format->getPossibleBitDepths();
    int bits = bitDepthOption.value_or ((int) reader.bitsPerSample);
    if (! depths.contains (bits))
    {
        if (bitDepthOption)
            throw RenderError (RenderError::usageError, "--bits: " + std::to_string (bits) + "-bit is not available for "
                                                            + formatName (*format) + " files");
        bits = depths.contains (24) ? 24 : depths.getLast();
    }

    // Checked before deleting anything, so a missing folder leaves the filesystem untouched.
    if (! file.getParentDirectory().isDirectory())
        throw RenderError (RenderError::fileError, "cannot write " + quoted (file) + ": no such folder");

    // FileOutputStream appends to an existing file, so an old output is removed first so that the
    // new audio starts at offset 0.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        throw RenderError (RenderError::fileError, "cannot write " + quoted (file) + ": "
                                                       + stream->getStatus().getErrorMessage().toStdString());

    // Until this succeeds the unique_ptr still owns the stream and frees it on a throw; ownership
    // moves to the writer only on success.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), reader.sampleRate, reader.numChannels, bits, {}, 0));
    if (writer == nullptr)
        throw RenderError (RenderError::fileError, "cannot write " + quoted (file) + ": "
                                                       + format->getFormatName().toStdString() + " cannot hold "
                                                       + std::to_string (reader.numChannels) + " channel(s) of "
                                                       + std::to_string (bits) + "-bit audio at "
                                                       + std::to_string ((long) reader.sampleRate) + " Hz");
    stream.release(); // the writer owns it now

    // A depth of 32 is labelled float in the description.
    return { std::move (writer), file, formatName (*format) + ", " + std::to_string (bits) + "-bit" + (bits == 32 ? " float" : "") };
}

// Returns the raw bytes for setStateInformation, but first checks that they parse as the
// processor's XML with the expected root tag, so an unrelated file is rejected up front.
juce::MemoryBlock loadState (const juce::File& file)
{
    if (! file.existsAsFile())
        throw RenderError (RenderError::fileError, "cannot open state file " + quoted (file) + ": no such file");

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        throw RenderError (RenderError::fileError, "cannot read state file " + quoted (file));

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
    if (xml == nullptr || ! xml->hasTagName ("TarnLimiterState"))
        throw RenderError (RenderError::fileError, quoted (file) + " is not a saved Tarn Limiter 2 state");
    return data;
}

// An empty path means the output was not asked for. Only a folder in the way or a missing parent
// folder is checked, so these errors appear before rendering rather than after it.
void checkWritable (const std::string& path, const char* what)
{
    if (path.empty())
        return;
    const auto file = fileFromArgument (path);
    if (file.isDirectory())
        throw RenderError (RenderError::fileError, std::string ("cannot write ") + what + " " + quoted (file) + ": it is a folder");
    if (! file.getParentDirectory().isDirectory())
        throw RenderError (RenderError::fileError, std::string ("cannot write ") + what + " " + quoted (file) + ": no such folder");
}

// Removes a half-written output when the render fails.
struct OutputGuard
{
    juce::File file;
    bool keep = false;
    ~OutputGuard()
    {
        // A default File means no output was ever assigned, so nothing is deleted.
        if (! keep && file != juce::File())
            file.deleteFile();
    }
};
} // namespace

//==============================================================================
RenderReport render (const RenderOptions& options)
{
    // Starts the wall time, which covers file I/O, metering and history writing as well as
    // processing.
    const auto wallStart = Clock::now();
    RenderReport report;

    // Registers the framework's basic formats; whether FLAC is among them depends on the build, as
    // openInput's messages show.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const auto inputFile = fileFromArgument (options.inputFile);
    auto reader = openInput (formats, inputFile);

    const double sampleRate = reader->sampleRate;
    const int channels = (int) reader->numChannels;
    const std::int64_t numSamples = reader->lengthInSamples;
    const int blockSize = options.blockSize;

    // An empty output option falls back to the "-limited" sibling of the input.
    const auto outputFile = options.outputFile.empty() ? defaultOutputFor (inputFile) : fileFromArgument (options.outputFile);
    checkWritable (options.historyFile, "the history");
    checkWritable (options.saveStateFile, "the state");
    checkWritable (options.snapshotFile, "the snapshot");
    juce::MemoryBlock stateToLoad;
    if (! options.loadStateFile.empty())
        stateToLoad = loadState (fileFromArgument (options.loadStateFile));

    // The guard is created immediately after the output opens so that every later failure removes
    // the partial file.
    auto output = openOutput (formats, outputFile, inputFile, *reader, options.bitDepth);
    OutputGuard outputGuard { outputFile };

    report.inputPath = inputFile.getFullPathName().toStdString();
    report.outputPath = outputFile.getFullPathName().toStdString();
    report.inputFormat = describeFormat (*reader);
    report.outputFormat = output.description;
    report.sampleRate = sampleRate;
    report.channels = channels;
    report.numSamples = numSamples;
    report.blockSize = blockSize;

    // The processor, set up the way a host does it: layout, state, parameters,
    // then prepareToPlay with the file's rate and the host's block size.
    TarnLimiterAudioProcessor processor;

    // We are not one of the hosts the framework knows, but our play head
    // reports true timeline positions: say so, so that the session is recorded
    // by position and kept in the saved state.
    processor.setTimelinePositionsSupplied (true);

    // The processor gets one input and one output bus with the file's channel count.
    const auto channelSet = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    if (! processor.setBusesLayout (layout))
        throw RenderError (RenderError::processingError, "the processor refused the "
                                                             + channelSet.getDescription().toStdString() + " layout");

    // Checked after setTimelinePositionsSupplied; a refusal would mean the session is not recorded
    // by position, so the render stops.
    if (! processor.isHostSupported())
        throw RenderError (RenderError::processingError,
                           "the processor does not follow the renderer's timeline positions");

    // The play head lives on the stack for the whole render and is detached at the end before it
    // goes away.
    RenderPlayHead playHead (sampleRate);
    processor.setPlayHead (&playHead);
    // Marks the processing as offline, as a host does for an export.
    processor.setNonRealtime (true);

    // The state goes in before applyParameters, so explicit options win over saved values.
    if (! stateToLoad.isEmpty())
    {
        processor.setStateInformation (stateToLoad.getData(), (int) stateToLoad.getSize());
        report.stateLoaded = true;
    }

    applyParameters (processor, options);

    // The rate and block size are set on the processor before prepareToPlay, matching a host's
    // call order; errors caught inside prepare surface through the error slot.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    if (auto error = processorError (processor))
        throw RenderError (RenderError::processingError, "the processor failed to prepare: " + *error);
    if (processor.getLimiter() == nullptr)
        throw RenderError (RenderError::processingError, "the processor failed to prepare");

    const int latency = processor.getLatencySamples();
    report.latency = latency;

    // Silence after the file: the latency's worth brings the file's end out
    // of the limiter (those output samples close the output file); as much
    // again and two slots more let every history series measure the last
    // 20 ms slot that holds part of the file, since no stage of the limiter
    // withholds more than the latency. The padding's output is dropped.
    const auto slotSamples = (std::int64_t) std::max<std::uint64_t> (1, processor.getLimiter().getSamplesPerSlot());
    const std::int64_t padding = 2 * (std::int64_t) latency + 2 * slotSamples;
    const std::int64_t fed = numSamples + padding;

    const int passes = options.passCount();
    // Counts one extra block per pass, the same figure used for renderedAudioSeconds. The bar is
    // shown only when all passes add up to at least 10 s of audio.
    const double audioPerPass = (double) (fed + blockSize) / sampleRate;
    ProgressBar progress (options.progress && audioPerPass * passes >= 10.0, passes);

    // The input meter sees the file's own samples on the first pass only; the three output meters
    // see only the trimmed output of the last pass.
    TruePeakMeter inputMeter (channels, sampleRate);
    TruePeakMeter outputMeter (channels, sampleRate);
    ReconstructionPeakMeter outputReconstruction (channels, sampleRate);
    FfmpegPeakMeter outputFfmpeg (channels, sampleRate);
    // Allocated at the full block size, so later setSize calls with avoidReallocating can shrink
    // it for the final short block without allocating.
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    double processingSeconds = 0.0;

    // Holds the callback lock as a host's audio thread does and times only processBlock, so
    // processingSeconds excludes I/O. The error slot is checked after every block, and the failure
    // time is given in seconds of fed audio.
    auto runBlock = [&] (std::int64_t position, bool playing)
    {
        playHead.set (playing, position);
        const auto start = Clock::now();
        {
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (block, midi);
        }
        processingSeconds += secondsSince (start);

        if (auto error = processorError (processor))
            throw RenderError (RenderError::processingError,
                               "the processor reported an error at " + juce::String ((double) position / sampleRate, 3).toStdString()
                                   + " s: " + *error);
    };

    // The picture of the session is drawn during the last pass, when the
    // file's end has come out of the limiter.
    std::unique_ptr<SessionSnapshot> snapshot;
    // Runs once, since it returns when the snapshot is already gone; the size reported is the
    // requested size times the scale, rounded.
    const auto finishSnapshot = [&]
    {
        if (snapshot == nullptr)
            return;
        report.snapshotPath = snapshot->getFile().getFullPathName().toStdString();
        report.snapshotWidth = (int) std::lround (options.snapshotWidth * options.snapshotScale);
        report.snapshotHeight = (int) std::lround (options.snapshotHeight * options.snapshotScale);
        snapshot.reset(); // the processor's view as it was
    };

    // Each pass reprocesses the whole file and the padding; the threshold may change between
    // passes while the history carries over.
    for (int pass = 0; pass < passes; ++pass)
    {
        // A pass without its own threshold keeps the current one. The value recorded is read back
        // from the parameter, so it shows the value after snapping.
        if (const auto threshold = options.thresholdForPass (pass))
            setParameter (processor, Id::threshold, *threshold);
        report.passes.push_back ({ getParameter (processor, Id::threshold) });

        const bool lastPass = pass == passes - 1;
        // Created at the start of the last pass, so it pictures the session as the final pass
        // leaves it.
        if (lastPass && ! options.snapshotFile.empty())
            snapshot = std::make_unique<SessionSnapshot> (processor, options, numSamples, sampleRate);

        // Pre-roll: stopped blocks of silence at 0, as a host sends before
        // an export. Every pass starts from the state of a newly prepared
        // limiter (with the history kept), however many there are.
        for (int b = 0; b < options.preRollBlocks; ++b)
        {
            // processBlock writes into the buffer, so it is resized to a full block and cleared
            // before every stopped block.
            block.setSize (channels, blockSize, false, false, true);
            block.clear();
            runBlock (0, false);
        }

        // Blocks of blockSize samples, plus a shorter last one; e.g. fed 10000 with blockSize 4096
        // gives 4096, 4096 and 1808.
        for (std::int64_t offset = 0; offset < fed; offset += blockSize)
        {
            const int n = (int) std::min<std::int64_t> (blockSize, fed - offset);
            // Samples taken from the file in this block; e.g. numSamples 9000, offset 8192 and n
            // 1808 give 808, and the remaining 1000 become silent padding.
            const int fromFile = (int) std::clamp<std::int64_t> (numSamples - offset, 0, n);

            block.setSize (channels, n, false, false, true);
            // The two true flags fill the buffer's channels from the reader's left and right
            // channels.
            if (fromFile > 0 && ! reader->read (&block, 0, fromFile, offset, true, true))
                throw RenderError (RenderError::fileError, "cannot read " + quoted (inputFile) + " at sample "
                                                               + std::to_string (offset));
            if (fromFile < n)
                block.clear (fromFile, n - fromFile);

            // Only the fromFile part is metered, so padding never counts towards the input peaks.
            if (pass == 0)
                inputMeter.add (block, 0, fromFile);

            // The play head reports the block's start position and playing, so positions run
            // contiguously from 0.
            runBlock (offset, true);

            // Output sample i of this block lines up with input sample
            // offset + i - latency: keep those that fall inside the file.
            if (lastPass)
            {
                // Trims the latency: e.g. latency 64 at offset 0 keeps samples 64 to n-1. With
                // numSamples 9000 and offset 8192, to = 9064 - 8192 = 872. Across all blocks
                // exactly numSamples samples are written.
                const auto from = (int) std::clamp<std::int64_t> ((std::int64_t) latency - offset, 0, n);
                const auto to = (int) std::clamp<std::int64_t> (numSamples + latency - offset, 0, n);
                if (to > from)
                {
                    if (! output.writer->writeFromAudioSampleBuffer (block, from, to - from))
                        throw RenderError (RenderError::fileError, "cannot write " + quoted (output.file) + ": disk full?");
                    outputMeter.add (block, from, to - from);
                    outputReconstruction.add (block, from, to - from);
                    outputFfmpeg.add (block, from, to - from);
                }
            }

            if (snapshot != nullptr)
            {
                // Tells the snapshot how many samples have been fed so far; it decides for itself
                // when it has enough to draw.
                snapshot->blockProcessed (offset + n);
                if (snapshot->isWritten())
                    finishSnapshot();
            }

            // Progress within the pass, as a fraction of fed samples.
            progress.update (pass, (double) (offset + n) / (double) fed);
        }

        // The worker stores what the pass measured before the next pass
        // (whose start drops whatever is still queued), the history is
        // written or the state saved.
        if (! processor.waitUntilHistoryStored (std::chrono::seconds (10)))
            report.historyComplete = false;
        if (auto error = processorError (processor))
            throw RenderError (RenderError::processingError, "the processor reported an error: " + *error);
    }
    progress.finish();
    // A fallback: passing the largest position forces any snapshot still pending to be drawn.
    if (snapshot != nullptr)
    {
        // Drawn in the last pass as a rule; a render that ended before the
        // file's end came out (it cannot, the padding sees to that) draws now.
        snapshot->blockProcessed (std::numeric_limits<std::int64_t>::max());
        finishSnapshot();
    }

    // Closed before keep is set, so a file the guard keeps has been fully flushed.
    output.writer.reset(); // flushes and closes the file
    outputGuard.keep = true;

    report.processingSeconds = processingSeconds;
    // Counts every pass, padding and the extra block included, to match audioPerPass.
    report.renderedAudioSeconds = (double) passes * (double) (fed + blockSize) / sampleRate;
    report.inputTruePeakDb = inputMeter.truePeakDb();
    report.inputSamplePeakDb = inputMeter.samplePeakDb();
    report.outputTruePeakDb = outputMeter.truePeakDb();
    report.outputSamplePeakDb = outputMeter.samplePeakDb();
    report.outputReconstructedPeakDb = outputReconstruction.finishDb();
    report.outputFfmpegPeakDb = outputFfmpeg.finishDb (report.ffmpegFailure);

    // Read back from the parameters, so the report shows what the processor actually used in the
    // last pass.
    report.thresholdDb = getParameter (processor, Id::threshold);
    report.preGainDb = getParameter (processor, Id::preGain);
    report.postGainDb = getParameter (processor, Id::postGain);
    report.autoRelease = getParameter (processor, Id::autoRelease) > 0.5f;
    report.releaseTimeMs = getParameter (processor, Id::releaseTime);
    report.reactivity = getParameter (processor, Id::autoReleaseReactivity);
    report.maximizer = getParameter (processor, Id::maximizer) > 0.5f;
    report.maxTargetDb = getParameter (processor, Id::maxTarget);
    const auto& curveNames = tarn::parameters::releaseCurveNames;
    // The stored curve index is rounded and clamped to the name table, e.g. 2.6 becomes 3 and an
    // out-of-range value becomes the last name.
    report.releaseCurve = curveNames[(size_t) std::clamp ((int) std::lround (getParameter (processor, Id::releaseCurve)), 0, (int) curveNames.size() - 1)];

    // What the limiter recorded about this render: the slots that hold part
    // of the file (positions run ahead of the audio by the latency).
    const auto limiter = processor.getLimiter();
    // Translates slot positions, which run ahead of the audio by the latency, into seconds of
    // input.
    const HistoryTimeBase timeBase { sampleRate, latency, (std::uint64_t) slotSamples };
    {
        // Rounds up the number of slots that hold part of the file; e.g. 9000 samples with latency
        // 64 and 960-sample slots give ceil(9064 / 960) = 10.
        const auto fileSlots = (std::uint64_t) ((numSamples + latency + slotSamples - 1) / slotSamples);
        std::vector<float> gainReduction (fileSlots);
        // Fills the whole vector with values starting at slot 0.
        limiter.getSeries (tarn::HistorySeries::gainReduction).readValues (0, gainReduction);
        double largest = 0.0;
        // Non-finite values are skipped, and the maximum starts at 0, so an empty or all-negative
        // series reports 0 dB.
        for (const float value : gainReduction)
            if (std::isfinite (value))
                largest = std::max (largest, (double) value);
        report.maxGainReductionDb = largest;

        // Each region is moved back by one slot to its first slot's start, then clipped to the
        // file; a region starting after the file's end is dropped and a negative start becomes 0.
        for (const auto& region : limiter.copyOverRegions())
        {
            // A region runs from the start of its first slot to the end of its last.
            const double start = timeBase.audioSecondsAt (region.start) - (double) slotSamples / sampleRate;
            const double end = timeBase.audioSecondsAt (region.end);
            if (start < (double) numSamples / sampleRate)
                report.overRegions.push_back ({ std::max (0.0, start), std::min (end, (double) numSamples / sampleRate) });
        }
    }

    if (! options.historyFile.empty())
    {
        const auto file = fileFromArgument (options.historyFile);
        // Written from the limiter's recorded history using the same time base as the report.
        report.historyRows = writeHistoryCsv (limiter, timeBase, file);
        report.historyPath = file.getFullPathName().toStdString();
    }

    // Written after the output is already kept, so a failure here throws but leaves the rendered
    // audio in place.
    if (! options.saveStateFile.empty())
    {
        const auto file = fileFromArgument (options.saveStateFile);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        if (! file.replaceWithData (state.getData(), state.getSize()))
            throw RenderError (RenderError::fileError, "cannot write state file " + quoted (file));
        // An empty state is still written, and printReport flags it.
        report.stateBytes = state.getSize();
        report.statePath = file.getFullPathName().toStdString();
    }

    // Releases the processor's resources and detaches the play head before the stack-allocated
    // play head goes out of scope.
    processor.releaseResources();
    processor.setPlayHead (nullptr);

    // Measured last, so it includes the history and state files.
    report.wallSeconds = secondsSince (wallStart);
    return report;
}

//==============================================================================
void printReport (const RenderReport& r)
{
    // Formats dB with a sign and two decimals, e.g. 3 becomes "+3.00" and -0.126 becomes "-0.13";
    // silence gives -inf from the meters, which prints as "-inf".
    auto db = [] (double value) -> std::string
    {
        if (! std::isfinite (value))
            return value < 0 ? "-inf" : "+inf";
        char text[32];
        std::snprintf (text, sizeof (text), "%+.2f", value);
        return text;
    };

    // The input's duration, e.g. 441000 samples at 44100 Hz gives 10.000 s.
    const double seconds = (double) r.numSamples / r.sampleRate;
    std::printf ("Tarn Limiter 2 offline render\n");
    std::printf ("  input               %s\n", r.inputPath.c_str());
    std::printf ("                      %s, %.0f Hz, %s, %.3f s\n", r.inputFormat.c_str(), r.sampleRate,
                 r.channels == 1 ? "mono" : "stereo", seconds);
    std::printf ("  output              %s (%s)\n", r.outputPath.c_str(), r.outputFormat.c_str());

    // With auto release the reactivity multiplier is shown; otherwise the fixed release time in
    // whole ms.
    std::string release = r.autoRelease ? "auto, reactivity x" + juce::String (r.reactivity, 2).toStdString()
                                        : juce::String (r.releaseTimeMs, 0).toStdString() + " ms";
    std::printf ("  settings            threshold %.1f dB, pre gain %.1f dB, ", r.thresholdDb, r.preGainDb);
    // With the maximizer on, its target is shown in place of the post gain.
    if (r.maximizer)
        std::printf ("maximizer on (target %.1f dB), ", r.maxTargetDb);
    else
        std::printf ("post gain %.1f dB, ", r.postGainDb);
    std::printf ("release %s, curve %s\n", release.c_str(), r.releaseCurve.c_str());
    if (r.stateLoaded)
        std::printf ("                      (state loaded before rendering; options override it)\n");

    // The per-pass list appears only for more than one pass, since otherwise the settings line
    // already shows the threshold.
    if (r.passes.size() > 1)
    {
        std::string thresholds;
        for (const auto& pass : r.passes)
            thresholds += (thresholds.empty() ? "" : ", ") + juce::String (pass.thresholdDb, 1).toStdString();
        std::printf ("  passes              %zu (thresholds %s dB); the output is the last pass\n", r.passes.size(),
                     thresholds.c_str());
    }

    std::printf ("  block size          %d samples\n", r.blockSize);
    std::printf ("  latency             %d samples (%.2f ms), removed from the output\n", r.latency,
                 1000.0 * r.latency / r.sampleRate);
    std::printf ("  input true peak     %s dBTP (sample peak %s dBFS)\n", db (r.inputTruePeakDb).c_str(),
                 db (r.inputSamplePeakDb).c_str());
    std::printf ("  output true peak    %s dBTP (sample peak %s dBFS), libebur128\n", db (r.outputTruePeakDb).c_str(),
                 db (r.outputSamplePeakDb).c_str());
    // NaN means ffmpeg gave no reading; the stored reason is printed instead of a value.
    if (std::isnan (r.outputFfmpegPeakDb))
        std::printf ("  ffmpeg true peak    no reading (%s)\n", r.ffmpegFailure.c_str());
    else
        std::printf ("  ffmpeg true peak    %s dBTP (output, ffmpeg's ebur128 filter, peak=true)\n", db (r.outputFfmpegPeakDb).c_str());
    std::printf ("  reconstructed peak  %s dBTP (output, near-ideal 32x reconstruction, libsoxr)\n",
                 db (r.outputReconstructedPeakDb).c_str());
    std::printf ("  max gain reduction  %.2f dB\n", r.maxGainReductionDb);

    if (r.overRegions.empty())
        std::printf ("  over regions        none\n");
    else
    {
        std::printf ("  over regions        %zu above 0 dBFS:", r.overRegions.size());
        // At most five regions are listed, followed by ", ..." when there are more.
        const size_t shown = std::min<size_t> (r.overRegions.size(), 5);
        for (size_t i = 0; i < shown; ++i)
            std::printf ("%s %.3f-%.3f s", i == 0 ? "" : ",", r.overRegions[i].startSeconds, r.overRegions[i].endSeconds);
        std::printf ("%s\n", r.overRegions.size() > shown ? ", ..." : "");
    }

    // Both factors divide rendered audio by elapsed time, e.g. 60 s of audio in 2 s is 30.0x; the
    // 1e-9 floor avoids dividing by zero.
    std::printf ("  realtime factor     %.1fx in the processor, %.1fx overall (%.2f s of audio in %.3f s)\n",
                 r.renderedAudioSeconds / std::max (r.processingSeconds, 1e-9),
                 r.renderedAudioSeconds / std::max (r.wallSeconds, 1e-9), r.renderedAudioSeconds, r.wallSeconds);

    if (! r.historyPath.empty())
        std::printf ("  history             %s (%zu rows of 20 ms)\n", r.historyPath.c_str(), r.historyRows);
    // Shown when a pass timed out in waitUntilHistoryStored, so the history and the gain-reduction
    // figure may be short.
    if (! r.historyComplete)
        std::printf ("  warning             the history worker did not store every pass in time: the history may miss points\n");
    if (! r.snapshotPath.empty())
        std::printf ("  snapshot            %s (%d x %d pixels)\n", r.snapshotPath.c_str(), r.snapshotWidth, r.snapshotHeight);
    if (! r.statePath.empty())
        std::printf ("  state               %s (%zu bytes)%s\n", r.statePath.c_str(), r.stateBytes,
                     r.stateBytes == 0 ? ": the processor saved an empty state" : "");
}

} // namespace tarn::render
