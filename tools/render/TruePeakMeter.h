#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <memory>
#include <string>
#include <vector>

namespace tarn::render
{

// Sample peak and true peak of a stream, measured by libebur128 (the ITU-R
// BS.1770 meter: 4x oversampling below 96 kHz, 2x below 192 kHz), which
// shares no code with the limiter's own oversampling.
class TruePeakMeter
{
public:
    TruePeakMeter (int numChannels, double sampleRate);
    ~TruePeakMeter();

    TruePeakMeter (const TruePeakMeter&) = delete;
    TruePeakMeter& operator= (const TruePeakMeter&) = delete;

    // Adds numSamples samples of every channel of buffer from startSample on.
    void add (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    // The largest value over all channels, in dBFS (-inf for silence).
    double truePeakDb() const;
    double samplePeakDb() const;

private:
    ebur128_state* state = nullptr;
    const int channels;
    std::vector<float> interleaved;
};

// Peak of the reconstructed signal: each channel resampled 32 times by
// libsoxr at its very-high-quality setting (flat to 0.995 of Nyquist,
// stopping at Nyquist), as close to the continuous waveform as a meter gets.
// libebur128's short interpolator reads a few tenths of a dB high on limited
// dense material; this one does not.
class ReconstructionPeakMeter
{
public:
    ReconstructionPeakMeter (int numChannels, double sampleRate);
    ~ReconstructionPeakMeter();

    ReconstructionPeakMeter (const ReconstructionPeakMeter&) = delete;
    ReconstructionPeakMeter& operator= (const ReconstructionPeakMeter&) = delete;

    void add (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    // Drains the filters and returns the largest value over all channels, in dBFS.
    double finishDb();

private:
    void scan (std::size_t produced);

    std::vector<void*> resamplers; // soxr_t, one per channel
    std::vector<float> out;
    double peak = 0.0;
};

// True peak as ffmpeg's ebur128 filter reads it (peak=true: the signal
// resampled to 192 kHz with a 32-tap Kaiser-windowed sinc). The stream goes to
// a temporary raw float file, scaled by 128 so that the filter's
// three-decimal readout gives five significant digits, and ffmpeg runs on it
// at the end. Without ffmpeg on the PATH there is no reading, and a reason.
class FfmpegPeakMeter
{
public:
    FfmpegPeakMeter (int numChannels, double sampleRate);
    ~FfmpegPeakMeter();

    FfmpegPeakMeter (const FfmpegPeakMeter&) = delete;
    FfmpegPeakMeter& operator= (const FfmpegPeakMeter&) = delete;

    void add (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    // Runs ffmpeg and returns the largest value over all channels in dBFS;
    // NaN when there is no reading, with the reason in failure.
    double finishDb (std::string& failure);

private:
    struct Stream;
    std::unique_ptr<Stream> stream;
    const int channels;
    const double rate;
    std::vector<float> interleaved;
};

} // namespace tarn::render
