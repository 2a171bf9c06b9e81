#pragma once

#include "support/TestSignals.h"

namespace tarn::test
{

// True peak measured by libebur128 (ITU-R BS.1770 oversampling meter), an
// implementation independent of the engine's own resamplers. Returns the
// largest true peak over all channels as a linear amplitude. libebur128
// oversamples 4x below 96 kHz, 2x below 192 kHz and not at all above.
double independentTruePeak (const Channels& channels, double sampleRate, int skipSamples = 0);

// Near-ideal reconstruction: libsoxr at its very-high-quality setting, flat to
// 0.995 of Nyquist and stopping at Nyquist, 32 times oversampled (the grid
// itself reads at most 0.01 dB low at Nyquist, less below). Shares only the
// library with the engine, none of its settings. Returns the largest
// magnitude over all channels, linear. A +-2000-tap Kaiser-windowed sinc
// agrees with it to 0.02 dB on the limiter's output.
double referenceTruePeak (const Channels& channels, double sampleRate);

// True peak as ffmpeg's ebur128 filter reads it (peak=true: the signal
// resampled to 192 kHz), run as a process on a raw float file in the system's
// temporary folder. The signal is scaled by 128 on the way in so that the
// filter's three-decimal readout gives five significant digits. Linear, the
// largest over all channels. Throws std::runtime_error when ffmpeg cannot be
// run or prints no reading.
double ffmpegTruePeak (const Channels& channels, double sampleRate);

} // namespace tarn::test
