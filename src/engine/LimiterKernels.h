#pragma once

#include <cstdint>

namespace tarn
{

// Per-block work of the limiter that does not carry anything from one sample
// to the next, in vectors where the processor has them (SimdLevel). Every
// version does the same float and double operations in the same order, so
// all of them give the same results to the bit on every machine.
namespace kernels
{

// exp (x) in float, for the detector's coefficients, within about one unit in
// the last place for -87 < x < 0.
float detectorExp (float x) noexcept;

// The period detector between two zero crossings. With P the last period,
// Q the smoothed period at the crossing less P, and s the smoothing
// coefficient, the smoothed period j samples after the crossing is
// max (1, P + Q s^j); the low-pass coefficient for the sample after that is
// exp (k max (20, V / period)), with k = -2 pi / V.
struct DetectorRun
{
    float lastPeriod;           // P
    float anchorDifference;     // Q
    int64_t firstPower;         // j of the first sample
    const float* lowPowers;     // s^0 .. s^255
    const float* highPowers;    // s^(256 m), m = 0 .. 127, then 0
    float oversampledRate;      // V
    double cutoffToExponent;    // k
};

static constexpr int64_t detectorPowerSpan = 128 * 256;

// periods[l] and coefficients[l] for the samples j = firstPower + l.
void detectorRun (const DetectorRun& run, float* periods, float* coefficients, int count) noexcept;

// The low-pass coefficient for a cutoff frequency, as detectorRun gives it.
float detectorCoefficient (float cutoff, float oversampledRate, double cutoffToExponent) noexcept;

// The auto release's level factor and length per sample:
//  factor = 20 while the loudness is unknown; otherwise the largest k in
//           1 .. 50 with amplitude <= steps[k - 1], and 1 where there is none
//           (steps are the level factor's steps, steps[50 .. 63] = -inf); where
//           no steps exist (a loudness of 0 dB or more), the formula
//           q = min (1, 20 log10 (a) / L), max (1, 50 q) when q > 0, else 1;
//  length = (int64) min (4e18, max (1, factor * (period * reactivity))), in
//           float as the release stage computes it;
//  limit  = the first elapsed count at which a release of that length has
//           ended: ceil (end * length);
//  reciprocal = 1 / length.
struct AutoLengths
{
    const float* amplitudes;
    const float* periods;
    float reactivity;
    bool loudnessKnown;
    bool stepsValid;
    const float* steps;         // 64 values
    float loudnessDb;
    double curveEnd;
};

void autoReleaseLengths (const AutoLengths& in, int* factors, int64_t* lengths, int64_t* limits,
                         double* reciprocals, int count) noexcept;

// The between-sample peak estimate: for every i in 0 .. n - 1 the largest
// magnitude of the phases' 8-tap estimates from input[i .. i + 7]
// (coefficients: 8 per phase), or that and peaks[i] when raise is set. The
// vector versions fuse multiply-adds and agree with each other to the bit.
void betweenSamplePeaks (const float* input, const float* coefficients, int phases, float* peaks, int n, bool raise) noexcept;

// The limiter's output for samples from .. to - 1 of a block with a steady
// threshold and output gain: per sample the gain
// G = min (1, threshold / max (envelope, |line of every channel|)) in double,
// and per channel io = line G, gain = G, out = io P, written at index
// i - shift. The same operations in every version: the same results.
struct LimitedOutput
{
    const float* envelope;
    const float* const* lines;
    int channels;
    double threshold;
    double postGain;
    float* const* io;
    float* const* gain;
    float* const* out;
    int shift;
};

void writeLimited (const LimitedOutput& block, int from, int to) noexcept;

// The release stage's levels for up to 16 samples in which no attack is
// assumed: lane j runs the release curve at t = elapsed[j] * reciprocal (when
// running bit j is set) or follows the amplitude; and the first lane whose
// amplitude reaches the level before it (the previous level before lane 0),
// which is where the assumption breaks: levels before it are valid.
struct ReleaseLanes
{
    const int64_t* elapsed;
    const double* reciprocals;   // per lane, or nullptr for reciprocal
    double reciprocal;
    uint32_t running;
    double floor;
    double excess;
    const float* amplitudes;
    float previousLevel;
    int count;                   // 1 .. 16
    int curve;                   // 0 .. 4
    const double* polynomial;    // the curve's pieces (Transparent, Smooth)
    double polynomialScale;
    double end;
};

int releaseLevels (const ReleaseLanes& lanes, float* levels) noexcept;

// The auto release's elapsed counts over count samples with no attack among
// them: per sample j the length R = lengths[j]; where it differs from the
// applied length A, elapsed is rescaled, to the ended position when the
// release had ended at A (elapsed >= limit of A), else to
// (int64) (elapsed R / A) in 32.32 fixed point with the ratio rounded up (in
// double where R / A is 2^31 or more); then the release runs while elapsed < limits[j] and elapsed
// counts up. used[j] is the elapsed count the sample's level is taken at,
// after[j] the count after it; returns the running samples as a bit mask.
// The state holds the elapsed count and the applied length with its limit
// and reciprocal, and is left as after the last sample; A must not be 0.
struct ElapsedState
{
    int64_t elapsed;
    int64_t applied;
    int64_t appliedLimit;
    double appliedReciprocal;
};

uint32_t autoReleaseElapsed (ElapsedState& state, const int64_t* lengths, const int64_t* limits, const double* reciprocals,
                             int64_t endedPastLimit, int count, int64_t* used, int64_t* after) noexcept;

// The first elapsed count at which a release of the given length has ended:
// the smallest whole number e with e / length >= end.
inline int64_t releaseLimit (int64_t length, double end) noexcept
{
    return end == 1.0 ? length : (int64_t) __builtin_ceil (end * (double) length);
}

} // namespace kernels
} // namespace tarn
