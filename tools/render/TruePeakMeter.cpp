/*
 * Three peak meters that are fed the same way but measure differently. Each add takes a span of a
 * JUCE buffer for every channel, and each meter reports the largest value over all channels in
 * dBFS. TruePeakMeter interleaves the samples into one libebur128 state that can be read at any
 * time. ReconstructionPeakMeter runs one 32x soxr resampler per channel and keeps a running peak;
 * finishDb drains the filters, so it belongs after the last add. FfmpegPeakMeter only stores the
 * samples in a temporary raw file, and finishDb then runs ffmpeg on that file and parses its last
 * printed reading.
 */
#include "TruePeakMeter.h"

#include "RenderOptions.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarn::render
{
namespace
{
// Peaks start at 0 and only grow, so a silent stream arrives here as 0 and becomes -inf. For
// example, a gain of 0.5 gives about -6.02 dB.
double toDb (double gain)
{
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity();
}
} // namespace

// The sample rate is truncated to a whole number (44100.0 becomes 44100). A null state, from a
// channel count or rate libebur128 rejects, ends in the throw below, so a constructed meter always
// holds a state.
TruePeakMeter::TruePeakMeter (int numChannels, double sampleRate)
    : state (ebur128_init ((unsigned) numChannels, (unsigned long) sampleRate, EBUR128_MODE_TRUE_PEAK)),
      channels (numChannels)
{
    if (state == nullptr)
        throw RenderError (RenderError::processingError, "libebur128 cannot meter " + std::to_string (numChannels)
                                                             + " channel(s) at " + std::to_string ((long) sampleRate) + " Hz");
}

TruePeakMeter::~TruePeakMeter()
{
    // libebur128 takes the address of the pointer here and frees the state.
    ebur128_destroy (&state);
}

void TruePeakMeter::add (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (numSamples <= 0)
        return;

    // The buffer is reused from call to call. It is frame-major: sample i of channel c goes to i *
    // channels + c, so in stereo i = 3, c = 1 lands at index 7.
    interleaved.resize ((size_t) numSamples * (size_t) channels);
    for (int c = 0; c < channels; ++c)
    {
        const float* source = buffer.getReadPointer (c, startSample);
        for (int i = 0; i < numSamples; ++i)
            interleaved[(size_t) i * (size_t) channels + (size_t) c] = source[i];
    }
    // The count is in frames (samples per channel), not in floats.
    ebur128_add_frames_float (state, interleaved.data(), (size_t) numSamples);
}

double TruePeakMeter::truePeakDb() const
{
    // The query failing for every channel leaves 0 here, which reads as -inf.
    double largest = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double peak = 0.0;
        if (ebur128_true_peak (state, (unsigned) c, &peak) == EBUR128_SUCCESS)
            largest = std::max (largest, peak);
    }
    return toDb (largest);
}

double TruePeakMeter::samplePeakDb() const
{
    double largest = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double peak = 0.0;
        if (ebur128_sample_peak (state, (unsigned) c, &peak) == EBUR128_SUCCESS)
            largest = std::max (largest, peak);
    }
    return toDb (largest);
}

ReconstructionPeakMeter::ReconstructionPeakMeter (int numChannels, double sampleRate)
    : out (4096 * 32)
{
    // Resampling to 32 times the rate (48 kHz becomes 1.536 MHz) gives the filter's output samples
    // closely enough to find the peak between the input samples.
    auto quality = soxr_quality_spec (SOXR_VHQ, SOXR_LINEAR_PHASE);
    quality.passband_end = 0.995;
    quality.stopband_begin = 1.0;
    const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    for (int c = 0; c < numChannels; ++c)
    {
        soxr_error_t error = nullptr;
        // Each resampler is created with one channel, so every channel's samples are passed as a
        // plain contiguous run with no interleaving.
        auto* resampler = soxr_create (sampleRate, sampleRate * 32.0, 1, &error, &io, &quality, nullptr);
        // A constructor that throws runs no destructor, so the resamplers made so far are deleted
        // here first.
        if (error != nullptr)
        {
            for (auto* r : resamplers)
                soxr_delete ((soxr_t) r);
            throw RenderError (RenderError::processingError, std::string ("the reconstruction meter failed: ") + error);
        }
        resamplers.push_back (resampler);
    }
}

ReconstructionPeakMeter::~ReconstructionPeakMeter()
{
    for (auto* r : resamplers)
        soxr_delete ((soxr_t) r);
}

// Only the first produced values in out are new; the rest of the buffer is left from earlier
// calls.
void ReconstructionPeakMeter::scan (std::size_t produced)
{
    for (std::size_t i = 0; i < produced; ++i)
        peak = std::max (peak, (double) std::abs (out[i]));
}

void ReconstructionPeakMeter::add (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    for (std::size_t c = 0; c < resamplers.size(); ++c)
    {
        const float* source = buffer.getReadPointer ((int) c, startSample);
        std::size_t done = 0;
        // soxr may take less input than it is offered once out is full, so the loop offers the
        // remainder again. It stops when a call neither consumes nor produces anything, which
        // keeps it from spinning.
        while (done < (std::size_t) numSamples)
        {
            std::size_t consumed = 0, produced = 0;
            soxr_process ((soxr_t) resamplers[c], source + done, (std::size_t) numSamples - done, &consumed,
                          out.data(), out.size(), &produced);
            done += consumed;
            scan (produced);
            if (consumed == 0 && produced == 0)
                break;
        }
    }
}

double ReconstructionPeakMeter::finishDb()
{
    for (auto* r : resamplers)
        for (;;)
        {
            std::size_t produced = 0;
            // Null input with zero length tells soxr that the input has ended, and it releases the
            // tail held in its filter. Each channel is drained until nothing more comes, and one
            // shared peak covers every channel.
            soxr_process ((soxr_t) r, nullptr, 0, nullptr, out.data(), out.size(), &produced);
            scan (produced);
            if (produced == 0)
                break;
        }
    return toDb (peak);
}

struct FfmpegPeakMeter::Stream
{
    juce::TemporaryFile raw { ".f32" };
    std::unique_ptr<juce::FileOutputStream> out;
};

FfmpegPeakMeter::FfmpegPeakMeter (int numChannels, double sampleRate)
    : stream (std::make_unique<Stream>()), channels (numChannels), rate (sampleRate)
{
    // Opening the file can fail here without throwing; add then skips every block, and finishDb
    // reports the failure.
    stream->out = std::make_unique<juce::FileOutputStream> (stream->raw.getFile());
}

FfmpegPeakMeter::~FfmpegPeakMeter() = default;

void FfmpegPeakMeter::add (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (numSamples <= 0 || stream->out == nullptr || stream->out->failedToOpen())
        return;

    interleaved.resize ((size_t) numSamples * (size_t) channels);
    for (int c = 0; c < channels; ++c)
    {
        const float* source = buffer.getReadPointer (c, startSample);
        for (int i = 0; i < numSamples; ++i)
            interleaved[(size_t) i * (size_t) channels + (size_t) c] = source[i] * 128.0f;
    }
    stream->out->write (interleaved.data(), interleaved.size() * sizeof (float));
}

double FfmpegPeakMeter::finishDb (std::string& failure)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (stream->out == nullptr || stream->out->failedToOpen())
    {
        failure = "cannot write a temporary file";
        return none;
    }
    // Closing the file gives ffmpeg complete data. Any add after this does nothing, and a second
    // finishDb reports the temporary file as unwritable.
    stream->out->flush();
    stream->out.reset();

    juce::TemporaryFile readings (".txt");
    const auto readingsPath = readings.getFile().getFullPathName();
    // Raw little-endian floats at the rounded rate and the channel count go in. The ametadata
    // filter prints each true_peak value into the readings file, and the audio itself goes to the
    // null muxer. Colons in the path are escaped because a colon separates filter options.
    juce::StringArray command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                "-f", "f32le", "-ar", juce::String ((juce::int64) std::llround (rate)),
                                "-ac", juce::String (channels), "-i", stream->raw.getFile().getFullPathName(),
                                "-af", "ebur128=peak=true:metadata=1,ametadata=mode=print:key=lavfi.r128.true_peak:file="
                                           + readingsPath.replace (":", "\\:"),
                                "-f", "null", "-" };
    juce::ChildProcess ffmpeg;
    if (! ffmpeg.start (command, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
    {
        failure = "ffmpeg not found";
        return none;
    }
    // The output is read until the process closes it, and the wait below is then bounded to 60 s.
    // A non-zero exit code turns that output into the reason.
    const auto messages = ffmpeg.readAllProcessOutput();
    ffmpeg.waitForProcessToFinish (60000);
    if (ffmpeg.getExitCode() != 0)
    {
        failure = "ffmpeg failed: " + messages.trim().toStdString();
        return none;
    }

    juce::StringArray lines;
    readings.getFile().readLines (lines);
    // The file is read from the end, so the last printed reading is the one taken. For example,
    // 115.2 / 128 = 0.9, which is about -0.92 dBFS.
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].startsWith ("lavfi.r128.true_peak="))
            return toDb (lines[i].fromFirstOccurrenceOf ("=", false, false).getDoubleValue() / 128.0);

    failure = "ffmpeg printed no reading";
    return none;
}

} // namespace tarn::render
