/*
 * Measures the true peak of a multi-channel float signal in three independent ways: libebur128 in
 * true-peak mode, libsoxr upsampling each channel 32 times and scanning every output sample, and
 * an external ffmpeg process running its ebur128 filter on a temporary raw file. Each function
 * returns the largest linear peak over all channels. They share no state, so they can be called in
 * any order. Every channel is read for as many samples as channel 0 holds, so all channels must be
 * at least that long.
 */
#include "support/IndependentTruePeakMeter.h"

#include <ebur128.h>
#include <soxr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace tarn::test
{

// skipSamples drops that many leading frames from every channel before metering. If channel 0
// holds no more than that, nothing is left to meter and the result is 0.
double independentTruePeak (const Channels& channels, double sampleRate, int skipSamples)
{
    if (channels.empty() || channels[0].size() <= (size_t) skipSamples)
        return 0.0;

    const auto numChannels = (unsigned) channels.size();
    const auto numFrames = channels[0].size() - (size_t) skipSamples;

    // ebur128_destroy takes a pointer to the pointer, so the lambda adapts it to unique_ptr's
    // deleter. The rate is rounded to whole hertz, so 44100.4 becomes 44100.
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> state (
        ebur128_init (numChannels, (unsigned long) (sampleRate + 0.5), EBUR128_MODE_TRUE_PEAK),
        [] (ebur128_state* s) { ebur128_destroy (&s); });

    if (state == nullptr)
        throw std::runtime_error ("libebur128 could not be initialised");

    // libebur128 takes interleaved frames, so frame i of channel c lands at i * numChannels + c.
    // With 2 channels and skipSamples 10, interleaved[7] is channel 1, sample 13.
    std::vector<float> interleaved (numFrames * numChannels);
    for (size_t i = 0; i < numFrames; ++i)
        for (unsigned c = 0; c < numChannels; ++c)
            interleaved[i * numChannels + c] = channels[c][i + (size_t) skipSamples];

    if (ebur128_add_frames_float (state.get(), interleaved.data(), numFrames) != EBUR128_SUCCESS)
        throw std::runtime_error ("libebur128 rejected the frames");

    double peak = 0.0;
    // The per-channel true peaks are combined by maximum, not summed.
    for (unsigned c = 0; c < numChannels; ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (state.get(), c, &channelPeak);
        peak = std::max (peak, channelPeak);
    }

    return peak;
}

double referenceTruePeak (const Channels& channels, double rate)
{
    constexpr int oversampling = 32;
    constexpr size_t chunk = 4096;
    double peak = 0.0;

    // Each channel gets a fresh mono resampler, so no filter history carries over between
    // channels, while peak keeps growing across all of them.
    for (const auto& samples : channels)
    {
        auto quality = soxr_quality_spec (SOXR_VHQ, SOXR_LINEAR_PHASE);
        quality.passband_end = 0.995;
        quality.stopband_begin = 1.0;
        const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_error_t error = nullptr;
        std::unique_ptr<soxr, void (*) (soxr_t)> resampler (
            soxr_create (rate, rate * oversampling, 1, &error, &io, &quality, nullptr), soxr_delete);
        if (error != nullptr)
            throw std::runtime_error (error);

        // Room for twice what a full chunk yields at 32x (4096 * 32 * 2 = 262144 floats), so one
        // call can also return samples held back from earlier input.
        std::vector<float> out (chunk * oversampling * 2);
        auto scan = [&] (size_t produced)
        {
            for (size_t i = 0; i < produced; ++i)
                peak = std::max (peak, (double) std::abs (out[i]));
        };

        // The inner loop repeats soxr_process until the whole chunk is consumed, scanning whatever
        // each call produced, because output lags input by the filter delay.
        for (size_t offset = 0; offset <= samples.size(); offset += chunk)
        {
            const size_t n = std::min (chunk, samples.size() - offset);
            size_t done = 0;
            while (done < n)
            {
                size_t consumed = 0, produced = 0;
                soxr_process (resampler.get(), samples.data() + offset + done, n - done, &consumed,
                              out.data(), out.size(), &produced);
                done += consumed;
                scan (produced);
            }
        }

        // End of input: drain the filter.
        for (;;)
        {
            size_t produced = 0;
            // A null input tells soxr the input has ended. Repeating until nothing comes out makes
            // sure the last reconstructed samples, where an overshoot can sit, are scanned too.
            soxr_process (resampler.get(), nullptr, 0, nullptr, out.data(), out.size(), &produced);
            if (produced == 0)
                break;
            scan (produced);
        }
    }

    return peak;
}

double ffmpegTruePeak (const Channels& channels, double rate)
{
    if (channels.empty() || channels[0].empty())
        return 0.0;

    constexpr float scale = 128.0f;
    const auto folder = std::filesystem::temp_directory_path();
    // The process id plus the address of channels keeps file names apart between concurrent test
    // processes and between calls.
    const auto stem = (folder / ("tarn-ffmpeg-" + std::to_string (::getpid()) + "-"
                                 + std::to_string ((unsigned long) (uintptr_t) &channels))).string();
    const auto rawPath = stem + ".f32", readingsPath = stem + ".txt";

    // The destructor removes both files on every exit, including each throw below, because it runs
    // during stack unwinding.
    struct Cleanup
    {
        std::string a, b;
        ~Cleanup() { std::remove (a.c_str()); std::remove (b.c_str()); }
    } cleanup { rawPath, readingsPath };

    {
        // The inner scope closes the stream, so the file is complete on disk before ffmpeg starts.
        std::ofstream raw (rawPath, std::ios::binary);
        std::vector<float> frame (channels.size());
        for (size_t i = 0; i < channels[0].size(); ++i)
        {
            for (size_t c = 0; c < channels.size(); ++c)
                frame[c] = channels[c][i] * scale;
            raw.write (reinterpret_cast<const char*> (frame.data()), (std::streamsize) (frame.size() * sizeof (float)));
        }
        if (! raw)
            throw std::runtime_error ("cannot write " + rawPath);
    }

    // 2>&1 routes ffmpeg's errors into the pipe, so they end up in messages and in the exception
    // text.
    const auto command = "ffmpeg -nostdin -hide_banner -loglevel error -f f32le -ar " + std::to_string ((long) (rate + 0.5))
                         + " -ac " + std::to_string (channels.size()) + " -i '" + rawPath
                         + "' -af ebur128=peak=true:metadata=1,ametadata=mode=print:key=lavfi.r128.true_peak:file='"
                         + readingsPath + "' -f null - 2>&1";
    std::unique_ptr<FILE, int (*) (FILE*)> pipe (popen (command.c_str(), "r"), pclose);
    if (pipe == nullptr)
        throw std::runtime_error ("cannot run ffmpeg");
    std::string messages;
    char buffer[256];
    while (std::fgets (buffer, sizeof (buffer), pipe.get()) != nullptr)
        messages += buffer;
    // release() hands the FILE to this explicit pclose so its exit status can be checked. The
    // unique_ptr then no longer closes it.
    const int status = pclose (pipe.release());
    if (status != 0)
        throw std::runtime_error ("ffmpeg failed (is it installed? scripts/setup.sh installs it): " + messages);

    // The last reading is the largest over the whole stream.
    std::ifstream readings (readingsPath);
    std::string line, last;
    while (std::getline (readings, line))
        if (line.rfind ("lavfi.r128.true_peak=", 0) == 0)
            last = line.substr (line.find ('=') + 1);
    if (last.empty())
        throw std::runtime_error ("ffmpeg printed no true-peak reading: " + messages);

    // Dividing undoes the input scaling: a reading of 115.200 gives 0.9.
    return std::stod (last) / scale;
}

} // namespace tarn::test
