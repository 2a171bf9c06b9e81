#pragma once

#include "engine/AlignedVector.h"

#include <cstdint>
#include <vector>

namespace tarn
{

// What the true-peak meters people check a master with read between two host
// samples, computed from the host-rate samples of the signal. Each of these
// meters interpolates a short stretch of samples, and a short interpolator
// reads content near the Nyquist frequency wrongly: on dense material up to
// two tenths of a dB above the waveform's real peak. The limiter holds these
// readings at its aim as well as the waveform itself.
//
//  - libebur128, the BS.1770 meter inside many loudness tools: a 49-tap
//    Hann-windowed sinc, 4 points per sample below 96 kHz, 2 below 192 kHz,
//    none from there on (it reads the samples).
//  - ffmpeg's ebur128 filter: the signal resampled to 192 kHz by a 32-tap
//    Kaiser-windowed sinc (beta 9, cut off at the Nyquist frequency). At 48
//    and 96 kHz its points are the quarters and halves between samples. At
//    other rates the points fall at every phase in turn, so the largest value
//    of its interpolation anywhere between the samples counts: found on a
//    grid of eighths and refined by the parabola through the largest point
//    and its neighbours (within a few thousandths of a dB). At 192 kHz it does
//    not resample.
//
// Both models reproduce the meters' readings to float precision.
//
// Interval m lies between host samples m and m + 1; its readings use samples
// m - before to m + after. process() takes host samples in order and, for each
// one (sample k), gives the reading of interval k - after, the last one whose
// samples are all in. Allocates at construction only.
class MeterReadingDetector
{
public:
    static constexpr int before = 15;
    static constexpr int after = 16;
    static constexpr int span = before + after + 1;   // samples one reading uses

    MeterReadingDetector (double hostRate, int numChannels, int maxHostSamples);

    // False where every modelled meter reads the samples themselves (192 kHz
    // and above).
    bool isActive() const noexcept { return ! kernels.empty(); }

    // hostSamples[c][0 .. numHostSamples - 1] are the next host samples of each
    // channel; readings[k] receives the largest reading over all channels of
    // interval (index of sample k) - after, as an amplitude. At most
    // maxHostSamples at a time.
    void process (const float* const* hostSamples, int numHostSamples, float* readings) noexcept;

    // Back to the state after construction: all history zero.
    void reset() noexcept;

    int getNumKernels() const noexcept { return (int) kernels.size(); }

private:
    struct Kernel
    {
        int first = 0;                 // first tap, as an index into the span
        AlignedVector<float> taps;     // weights of samples first, first + 1, ...
        bool onGrid = false;           // one of the eighths grid, refined
    };

    void addKernel (int first, const std::vector<double>& taps);

    int numChannels;
    int maxHostSamples;
    std::vector<Kernel> kernels;
    // For the eighths grid: indices of its seven kernels in order, -1 unused.
    bool refineGrid = false;
    int gridKernels[7] { -1, -1, -1, -1, -1, -1, -1 };

    // Every kernel's taps over the whole span (zeros outside its own), 32
    // per kernel, for the vector versions, which run all kernels over one
    // load of each sample; the grid's kernels last, in order.
    AlignedVector<float> spanTaps;
    int numPlainKernels = 0;

    // Per channel: the last span - 1 samples followed by the block.
    std::vector<AlignedVector<float>> input;
    // Per channel: the value at the grid's last eighth of the previous interval.
    std::vector<float> lastEighth;
    // Scratch: one row per kernel, and the grid's values per interval.
    std::vector<AlignedVector<float>> kernelOut;
};

} // namespace tarn
