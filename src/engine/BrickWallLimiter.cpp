#include "engine/BrickWallLimiter.h"

#include "engine/Denormals.h"
#include "engine/LimiterKernels.h"
#include "engine/SimdLevel.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace tarn
{

namespace
{
    constexpr double twoPi = 2.0 * std::numbers::pi;

    // Non-finite samples (NaN, infinities, or overflow after the input gain)
    // carry no signal: they become silence before anything measures them.
    inline float finiteOrZero (float x) noexcept
    {
        return std::abs (x) <= FLT_MAX ? x : 0.0f;
    }

    inline double dbToGain (double dB) noexcept
    {
        return std::pow (10.0, dB / 20.0);
    }

    inline double aimedAmplitude (double thresholdDbValue, double marginDb) noexcept
    {
        return dbToGain (thresholdDbValue - marginDb);
    }
}

static_assert (BrickWallLimiter::estimatorTaps == 8, "the between-sample estimate is written for 8 taps");

int BrickWallLimiter::oversamplingFactorFor (float sampleRate) noexcept
{
    for (int d = 2; d <= 6; ++d)
        if ((double) d * (double) sampleRate >= 192000.0)
            return d;

    return 8;
}

double BrickWallLimiter::curveEnd (int curve) noexcept
{
    return curve == (int) ReleaseCurve::transparent ? transparentEnd : 1.0;
}

template <int Curve>
inline double BrickWallLimiter::shapeAt (double t) noexcept
{
    if constexpr (Curve == (int) ReleaseCurve::linear)
        return 1.0 - t;
    else if constexpr (Curve == (int) ReleaseCurve::natural)
        return t <= 1.0 ? (1.0 - t) * (1.0 - t) : 0.0;
    else if constexpr (Curve == (int) ReleaseCurve::transparent)
        return t <= transparentEnd ? 2.0 * std::exp (-(t + 0.2076) / 0.3) - 0.00115 : 0.0;
    else if constexpr (Curve == (int) ReleaseCurve::smooth)
        return t <= 1.0 ? std::tan ((0.58756 - t) / 0.418) / 7.5 + 0.2 : 0.0;
    else
        return 1.0 - t * t;
}

template <int Curve>
inline double BrickWallLimiter::loopShape (double t) const noexcept
{
    if constexpr (Curve == (int) ReleaseCurve::transparent)
        return transparentShape (t);
    else if constexpr (Curve == (int) ReleaseCurve::smooth)
        return smoothShape (t);
    else
        return shapeAt<Curve> (t);
}

double BrickWallLimiter::curveShape (int curve, double t) noexcept
{
    switch (curve)
    {
        case (int) ReleaseCurve::linear:      return shapeAt<(int) ReleaseCurve::linear> (t);
        case (int) ReleaseCurve::natural:     return shapeAt<(int) ReleaseCurve::natural> (t);
        case (int) ReleaseCurve::transparent: return shapeAt<(int) ReleaseCurve::transparent> (t);
        case (int) ReleaseCurve::smooth:      return shapeAt<(int) ReleaseCurve::smooth> (t);
        case (int) ReleaseCurve::pumping:     return shapeAt<(int) ReleaseCurve::pumping> (t);
        default:                              return 0.0;
    }
}

BrickWallLimiter::BrickWallLimiter (int maxBlockSize, int numChannelsToUse, float sampleRate,
                                    float lookaheadMs, float averagingMs)
    : factor (oversamplingFactorFor (sampleRate)),
      oversampledRate ((float) factor * sampleRate),
      maxOversampledBlock (factor * std::max (1, maxBlockSize)),
      numChannels (std::max (1, numChannelsToUse)),
      dcCoefficient ((float) std::exp (-twoPi * 20.0 / (double) oversampledRate)),
      periodSmoothing ((float) std::exp (-1.0 / (0.005 * (double) oversampledRate))),
      sidechain ((size_t) maxOversampledBlock),
      meterReadings ((double) sampleRate, std::max (1, numChannelsToUse), std::max (1, maxBlockSize) + 2),
      envelope (oversampledRate, lookaheadMs, averagingMs),
      transparentShape ([] (double t) { return shapeAt<(int) ReleaseCurve::transparent> (t); }, transparentEnd),
      smoothShape ([] (double t) { return shapeAt<(int) ReleaseCurve::smooth> (t); }, 1.0),
      loudnessCollector ((int) std::ceil (0.6 * (double) oversampledRate), 1)
{
    release.level = -std::numeric_limits<float>::infinity();

    delayLines.assign ((size_t) numChannels, AlignedVector<float> ((size_t) lookaheadDelay() + (size_t) maxOversampledBlock));
    envelopeValues.resize ((size_t) maxOversampledBlock);
    blockGains.resize ((size_t) maxOversampledBlock);
    blockPeriods.resize ((size_t) maxOversampledBlock);
    blockCoefficients.resize ((size_t) maxOversampledBlock);
    blockFactors.resize ((size_t) maxOversampledBlock);
    blockLengths.resize ((size_t) maxOversampledBlock);
    blockLimits.resize ((size_t) maxOversampledBlock);
    blockReciprocals.resize ((size_t) maxOversampledBlock);
    blockThresholds.resize ((size_t) maxOversampledBlock);

    for (int k = 0; k < 256; ++k)
        lowPeriodPowers[k] = (float) std::pow ((double) periodSmoothing, (double) k);
    for (int m = 0; m < 128; ++m)
        highPeriodPowers[m] = (float) std::pow ((double) periodSmoothing, 256.0 * (double) m);
    highPeriodPowers[128] = 0.0f;

    // Seven points between samples: with three, dense material at 48 kHz
    // still came out about 0.06 dB above the aim after downsampling.
    numEstimatorPhases = 7;
    estimatorCoefficients.resize ((size_t) (numEstimatorPhases * estimatorTaps));

    for (int phase = 0; phase < numEstimatorPhases; ++phase)
    {
        const double mu = (double) (phase + 1) / (double) (numEstimatorPhases + 1);
        double sum = 0.0;
        double taps[estimatorTaps];

        for (int k = 0; k < estimatorTaps; ++k)
        {
            // Tap k weighs the sample k - (lag - 1) places from the interval's
            // first sample; the estimated point lies mu past that sample.
            const double t = (double) (k - (estimatorLag - 1)) - mu;
            const double sinc = std::sin (std::numbers::pi * t) / (std::numbers::pi * t);
            const double x = t / (double) estimatorLag;
            const double window = std::cos (0.5 * std::numbers::pi * x);   // cosine window over +-lag
            taps[k] = sinc * window * window;
            sum += taps[k];
        }

        for (int k = 0; k < estimatorTaps; ++k)
            estimatorCoefficients[(size_t) (phase * estimatorTaps + k)] = (float) (taps[k] / sum);
    }

    estimatorInput.assign ((size_t) numChannels, AlignedVector<float> ((size_t) (maxOversampledBlock + estimatorTaps)));
    interSamplePeak.resize ((size_t) maxOversampledBlock);
    delayedSidechain.resize ((size_t) (maxOversampledBlock + estimatorLag));

    {
        const int maxHost = std::max (1, maxBlockSize) + 2;
        hostSamples.assign ((size_t) numChannels, AlignedVector<float> ((size_t) maxHost, 0.0f));
        for (auto& channel : hostSamples)
            hostPointers.push_back (channel.data());
        hostReadings.assign ((size_t) maxHost, 0.0f);
        uint32_t capacity = 1;
        while (capacity < (uint32_t) maxHost + 64u)
            capacity <<= 1;
        readingRing.assign (capacity, 0.0f);
        hostSpread.assign ((size_t) maxOversampledBlock, 0.0f);
        readingRingMask = capacity - 1;
        meterReadingScale = (float) dbToGain (-(marginDb - meterReadingMarginDb));
    }

    loudnessCollector.addCallback ([this] (int n, float** channels) { measureLoudness (n, channels); });
}

BrickWallLimiter::~BrickWallLimiter() = default;

void BrickWallLimiter::setReleaseTimeMs (int ms) noexcept
{
    release.releaseSamples.store ((int64_t) ((float) ms * oversampledRate / 1000.0f));
}

void BrickWallLimiter::setMaxTargetDb (float dB) noexcept
{
    maxTargetLinear.store ((float) aimedAmplitude ((double) dB, marginDb));
}

void BrickWallLimiter::setReleaseCurve (int curve) noexcept
{
    if (curve != release.curve.load())
        release.curve.store (curve);
}

void BrickWallLimiter::setPreGainDb (float dB) noexcept
{
    if ((double) dB != preGainDb.load())
    {
        targetPreGainDb = dB;
        preGainPending.store (true);
    }
}

void BrickWallLimiter::setThresholdDb (float dB) noexcept
{
    if ((double) dB != thresholdDb.load())
    {
        targetThresholdDb = dB;
        thresholdPending.store (true);
    }
}

void BrickWallLimiter::setPostGainDb (float dB) noexcept
{
    if ((double) dB != postGainDb.load())
    {
        targetPostGainDb = dB;
        postGainPending.store (true);
    }
}

void BrickWallLimiter::setThresholdImmediately (double dB) noexcept
{
    thresholdDb.store (dB);
    thresholdPending.store (false);
}

void BrickWallLimiter::setPreGainImmediately (double dB) noexcept
{
    preGainDb.store (dB);
    preGainPending.store (false);
}

void BrickWallLimiter::setPostGainImmediately (double dB) noexcept
{
    postGainDb.store (dB);
    postGainPending.store (false);
}

void BrickWallLimiter::measureLoudness (int numSamples, float** channels) noexcept
{
    // Summed in double: a float sum overflows on extreme samples and would
    // leave the loudness infinite for a whole block.
    double sum = 0.0;
    for (int k = 0; k < numSamples; ++k)
        sum += (double) channels[0][k] * (double) channels[0][k];

    loudnessDb = (float) (20.0 * std::log10 (std::sqrt (sum / (double) numSamples)));
    loudnessUnknown = false;

    levelStepsValid = loudnessDb < 0.0f && std::isfinite (loudnessDb);
    if (levelStepsValid)
    {
        for (int k = 1; k <= 50; ++k)
            levelSteps[k - 1] = std::pow (10.0f, (float) k * loudnessDb / 1000.0f);
        std::copy_n (levelSteps, 50, levelStepTable);
        std::fill (levelStepTable + 50, levelStepTable + 64, -std::numeric_limits<float>::infinity());
    }
}

// Meter readings of this block's host samples go into the ring by interval;
// each slot of the (delayed) sidechain then takes the reading that belongs to
// its sample: slot i carries audio sample a = streamPosition + i - lag, which
// takes the reading of interval floor (a / d) - after - 1.
void BrickWallLimiter::addMeterReadings (int n, float** io) noexcept
{
    const int64_t d = factor;
    const int64_t start = streamPosition;
    const int firstHost = (int) ((d - start % d) % d);
    int count = 0;

    for (int i = firstHost; i < n; i += (int) d)
    {
        for (int c = 0; c < numChannels; ++c)
            hostSamples[(size_t) c][(size_t) count] = io[c][i];
        ++count;
    }

    if (count > 0)
    {
        meterReadings.process (hostPointers.data(), count, hostReadings.data());

        // Host sample index of the first one in this block, and its interval.
        const int64_t firstIndex = (start + firstHost) / d;
        for (int k = 0; k < count; ++k)
        {
            const int64_t interval = firstIndex + k - MeterReadingDetector::after;
            readingRing[(size_t) ((uint64_t) interval & readingRingMask)] = interval >= 0 ? hostReadings[(size_t) k] * meterReadingScale : 0.0f;
        }
    }

    // Slot by slot in runs of one host sample each: the readings spread over
    // their runs, then raised into the peaks in one pass.
    float* const peaks = interSamplePeak.data();
    float* const spread = hostSpread.data();
    constexpr int64_t shift = MeterReadingDetector::after + 1;
    const int first = (int) std::max<int64_t> (0, estimatorLag - start);

    if (first < n)
    {
        const int64_t a = start + first - estimatorLag;
        int64_t interval = a / d - shift;
        int i = first;
        int run = std::min (n - i, (int) (d * (a / d + 1) - a));

        while (i < n)
        {
            const float reading = interval >= 0 ? readingRing[(size_t) ((uint64_t) interval & readingRingMask)] : 0.0f;
            std::fill_n (spread + i, run, reading);
            i += run;
            ++interval;
            run = std::min (n - i, (int) d);
        }

        for (int k = first; k < n; ++k)
            peaks[k] = std::max (peaks[k], spread[k]);
    }
}

namespace
{
    // The detector's two one-pole filters and its zero-crossing test over
    // count samples, with coefficients[l] the low-pass coefficient of sample
    // l: stops at the first upward crossing and returns its index (count if
    // there is none). Each filter is c y + (1 - c) x, one multiply-add on the
    // chain from sample to sample: fused where the processor can.
    struct DetectorFilters
    {
        float lowPass, dcTrack;
        bool negative;
        int64_t sinceCrossing;
    };

    template <bool Fused>
    inline int runDetectorFilters (DetectorFilters& f, const float* x, const float* coefficients,
                                   float dcCoefficient, int count) noexcept
    {
        float lp = f.lowPass, dc = f.dcTrack;
        bool negative = f.negative;
        int64_t since = f.sinceCrossing;
        const float dcWeight = 1.0f - dcCoefficient;
        int l = 0;

        for (; l < count; ++l)
        {
            const float c = coefficients[l];
            const float s = x[l];
            if constexpr (Fused)
            {
                lp = __builtin_fmaf (c, lp, (1.0f - c) * s);
                dc = __builtin_fmaf (dcCoefficient, dc, dcWeight * lp);
            }
            else
            {
                lp = c * lp + (1.0f - c) * s;
                dc = dcCoefficient * dc + dcWeight * lp;
            }
            const float r = lp - dc;

            if (negative && ! (r < 0.0f))
                break;

            ++since;
            negative = r < 0.0f;
        }

        f.lowPass = lp;
        f.dcTrack = dc;
        f.negative = negative;
        f.sinceCrossing = since;
        return l;
    }

   #if TARN_X86_KERNELS
    TARN_TARGET_AVX2 __attribute__ ((flatten))
    int runDetectorFiltersFused (DetectorFilters& f, const float* x, const float* coefficients, float dcCoefficient, int count) noexcept
    {
        return runDetectorFilters<true> (f, x, coefficients, dcCoefficient, count);
    }
   #endif

    int runDetectorFiltersPlain (DetectorFilters& f, const float* x, const float* coefficients, float dcCoefficient, int count) noexcept
    {
        return runDetectorFilters<false> (f, x, coefficients, dcCoefficient, count);
    }
}

// The period detector over a block of the delayed sidechain: writes the
// smoothed period after each sample to blockPeriods. The filters run sample
// by sample; the smoothed period and the low-pass coefficient that follows
// from it depend, between two zero crossings, only on the distance from the
// last crossing, and are worked out ahead in vectors for a stretch of samples
// (again from a crossing that falls inside it).
void BrickWallLimiter::runDetector (int n) noexcept
{
    const float V = oversampledRate;
    const double cutoffToExponent = -twoPi / (double) V;
    const float dcCoef = dcCoefficient;
    DetectorFilters state { lowPass, dcTrack, wasNegative, samplesSinceCrossing };
    int64_t period = lastPeriod;
    float coefficient = cutoffChanged ? kernels::detectorCoefficient (detectorCutoff, V, cutoffToExponent)
                                      : detectorCoefficient;
    const float* const delayed = delayedSidechain.data();
    float* const periods = blockPeriods.data();
    float* const coefficients = blockCoefficients.data();
    float coefficientsIn[128];
   #if TARN_X86_KERNELS
    auto* const filters = activeSimdLevel() != SimdLevel::generic ? &runDetectorFiltersFused : &runDetectorFiltersPlain;
   #else
    auto* const filters = &runDetectorFiltersPlain;
   #endif

    kernels::DetectorRun run { (float) period, periodAnchorDifference, 0, lowPeriodPowers, highPeriodPowers, V, cutoffToExponent };
    int64_t distance = periodAnchorDistance;
    float previousPeriod = smoothedPeriod;

    int i = 0;
    while (i < n)
    {
        // Look ahead about one period, at least 16 and at most 128 samples.
        const int ahead = std::min (n - i, (int) std::clamp<int64_t> (period, 16, 128));
        run.firstPower = distance + 1;
        kernels::detectorRun (run, periods + i, coefficients + i, ahead);

        // The coefficient of each sample comes from the period after the
        // sample before it.
        coefficientsIn[0] = coefficient;
        std::copy_n (coefficients + i, ahead - 1, coefficientsIn + 1);
        const int l = filters (state, delayed + i, coefficientsIn, dcCoef, ahead);
        const bool crossed = l < ahead;

        if (! crossed)
        {
            distance += ahead;
            coefficient = coefficients[i + ahead - 1];
            previousPeriod = periods[i + ahead - 1];
            i += ahead;
            continue;
        }

        // An upward zero crossing at sample i + l: a new period, and the
        // smoothed period starts out from its value one sample before.
        period = state.sinceCrossing;
        state.sinceCrossing = 1;
        state.negative = false;
        const float before = l == 0 ? previousPeriod : periods[i + l - 1];
        run.lastPeriod = (float) period;
        run.anchorDifference = before - run.lastPeriod;
        run.firstPower = 1;
        kernels::detectorRun (run, periods + i + l, coefficients + i + l, 1);
        distance = 1;
        coefficient = coefficients[i + l];
        previousPeriod = periods[i + l];
        i += l + 1;
    }

    lowPass = state.lowPass;
    dcTrack = state.dcTrack;
    wasNegative = state.negative;
    lastPeriod = period;
    samplesSinceCrossing = state.sinceCrossing;
    smoothedPeriod = previousPeriod;
    periodAnchorDifference = run.anchorDifference;
    periodAnchorDistance = distance;
    detectorCoefficient = coefficient;
    detectorCutoff = std::max (20.0f, V / previousPeriod);
    cutoffChanged = false;
}

// The audio leaves the delay lines, limited by the envelope of each sample.
// Each line holds the last lookaheadDelay() samples followed by the block, so
// the sample leaving at block sample i sits at line index i.
template <int Channels>
int BrickWallLimiter::writeOutput (BlockValues& values, double firstThr) noexcept
{
    constexpr int maxKernelChannels = 8;
    const int n = values.n;
    const int channelCount = Channels > 0 ? Channels : numChannels;
    const uint32_t delayLength = lookaheadDelay();
    const float* const envelopeIn = envelopeValues.data();
    double* const gains = blockGains.data();

    for (int c = 0; c < channelCount; ++c)
        std::copy_n (values.io[c], n, delayLines[(size_t) c].data() + delayLength);

    const int missing = (int) std::min ((uint32_t) n, delayLength - lookaheadFilled);
    lookaheadFilled += (uint32_t) missing;

    if (values.thrStep == 0.0 && values.pStep == 0.0)
    {
        // Steady threshold and output gain: plain loops that vectorise. The
        // envelope reaches every peak to within a few float steps; the
        // sample leaving the delay bounds it from below so that the ceiling
        // holds exactly.
        const double thr = firstThr;
        const double P = values.maximize ? values.ceiling / thr : values.p;
        const float* lines[maxKernelChannels];
        const int kernelChannels = std::min (channelCount, maxKernelChannels);
        for (int c = 0; c < kernelChannels; ++c)
            lines[c] = delayLines[(size_t) c].data();

        if (channelCount <= maxKernelChannels)
        {
            const kernels::LimitedOutput block { envelopeIn, lines, channelCount, thr, P, values.io, values.gain, values.out, missing };
            kernels::writeLimited (block, missing, n);
        }
        else
        {
            for (int i = missing; i < n; ++i)
                gains[i] = (double) envelopeIn[i];

            for (int c = 0; c < channelCount; ++c)
            {
                const float* const line = delayLines[(size_t) c].data();
                for (int i = missing; i < n; ++i)
                    gains[i] = std::max (gains[i], (double) std::abs (line[i]));
            }

            for (int i = missing; i < n; ++i)
                gains[i] = std::min (1.0, thr / gains[i]);

            for (int c = 0; c < channelCount; ++c)
            {
                const float* const line = delayLines[(size_t) c].data();
                float* const io = values.io[c] - missing;
                float* const gain = values.gain[c] - missing;
                float* const out = values.out[c] - missing;

                for (int i = missing; i < n; ++i)
                {
                    const double G = gains[i];
                    const double limited = (double) line[i] * G;
                    io[i] = (float) limited;
                    gain[i] = (float) G;
                    out[i] = (float) (limited * P);
                }
            }
        }

        if (missing < n)
            values.lastP = P;
    }
    else
    {
        double thr = firstThr;
        double p = values.p;

        for (int i = 0; i < n; ++i)
        {
            if (i >= missing)
            {
                double leaving = (double) envelopeIn[i];
                for (int c = 0; c < channelCount; ++c)
                    leaving = std::max (leaving, (double) std::abs (delayLines[(size_t) c][(size_t) i]));

                const double G = std::min (1.0, thr / leaving);
                const double P = values.maximize ? values.ceiling / thr : p;
                values.lastP = P;
                const int o = i - missing;

                for (int c = 0; c < channelCount; ++c)
                {
                    const double limited = (double) delayLines[(size_t) c][(size_t) i] * G;
                    values.io[c][o] = (float) limited;
                    values.gain[c][o] = (float) G;
                    values.out[c][o] = (float) (limited * P);
                }
            }

            p += values.pStep;
            thr += values.thrStep;
        }
    }

    // The last lookaheadDelay() samples move to the front for the next block.
    for (int c = 0; c < channelCount; ++c)
    {
        float* const line = delayLines[(size_t) c].data();
        std::copy (line + n, line + n + delayLength, line);
    }

    return missing;
}

template <int Channels, bool AutoRelease, int Curve>
int BrickWallLimiter::runSamples (BlockValues& values) noexcept
{
    const int n = values.n;
    double thr = values.thr;
    const double thrStep = values.thrStep;
    const double firstThr = thr;
    constexpr double curveEndValue = Curve == (int) ReleaseCurve::transparent ? transparentEnd : 1.0;
    // A release that has ended at length R sits at elapsed (int64) (R E + 1):
    // the limit itself for the extended curve, one past it for the others.
    constexpr int64_t endedPastLimit = Curve == (int) ReleaseCurve::transparent ? 0 : 1;

    // The period detector runs first over the whole block.
    runDetector (n);

    const float* const delayed = delayedSidechain.data();
    const float* const betweenPeaks = interSamplePeak.data();
    float* const side = sidechain.data();
    float* const levels = envelopeValues.data();

    for (int i = 0; i < n; ++i)
        side[i] = std::max (std::abs (delayed[i]), betweenPeaks[i]);

    // The auto release's level factor and length, with the elapsed count at
    // which a release of that length has ended and its reciprocal, depend on
    // the sample alone: worked out for the block ahead of the loop, which
    // then only carries what one sample hands to the next.
    const int* const factors = blockFactors.data();
    const int64_t* const lengths = blockLengths.data();
    const int64_t* const limits = blockLimits.data();
    const double* const reciprocals = blockReciprocals.data();

    if constexpr (AutoRelease)
    {
        const kernels::AutoLengths in { side, blockPeriods.data(), release.reactivity.load(), ! loudnessUnknown,
                                        levelStepsValid, levelStepTable, loudnessDb, curveEndValue };
        kernels::autoReleaseLengths (in, blockFactors.data(), blockLengths.data(), blockLimits.data(), blockReciprocals.data(), n);
    }

    // Release state in locals. A is the applied length, with the elapsed
    // count at which a release of that length has ended and 1 / A.
    int64_t releaseSamples = release.releaseSamples.load();
    int64_t A = release.appliedReleaseSamples;
    int64_t limitA = kernels::releaseLimit (A, curveEndValue);
    double reciprocalA = A != 0 ? 1.0 / (double) A : 0.0;
    float level = release.level;
    int64_t elapsed = release.elapsed;
    bool newPeak = release.newPeak;
    double excess = release.excess;
    float releaseFloor = release.floor;
    int lastReleaseSample = -1;

    // The threshold at each sample while it ramps (added up sample by sample).
    double* const thresholds = blockThresholds.data();
    if (thrStep != 0.0)
    {
        double t = thr;
        for (int i = 0; i < n; ++i)
        {
            thresholds[i] = t;
            t += thrStep;
        }
    }
    auto thresholdAt = [&] (int i) { return thrStep != 0.0 ? thresholds[i] : firstThr; };

    const double* polynomial = nullptr;
    double polynomialScale = 0.0;
    if constexpr (Curve == (int) ReleaseCurve::transparent)
    {
        polynomial = transparentShape.getCoefficients();
        polynomialScale = transparentShape.getScale();
    }
    else if constexpr (Curve == (int) ReleaseCurve::smooth)
    {
        polynomial = smoothShape.getCoefficients();
        polynomialScale = smoothShape.getScale();
    }

    // The release stage in stretches of up to 16 samples: the elapsed counts
    // first, one sample after the other, as if no sample of the stretch were
    // an attack; then the levels in vectors, and the first sample that does
    // reach the level before it. Everything before that sample stands; the
    // attack is taken one sample at a time and the next stretch starts after
    // it. A release start after an attack also opens a stretch of its own.
    constexpr int stretch = 16;
    alignas (64) int64_t used[stretch];
    alignas (64) int64_t after[stretch];

    int i = 0;
    while (i < n)
    {
        while (i < n && side[i] >= level)
        {
            level = side[i];
            newPeak = true;
            levels[i] = level;
            ++i;
        }

        if (i == n)
            break;

        // Sample i is certainly no attack: a release that starts there starts.
        bool startedNow = false;
        {
            const double thrHere = thresholdAt (i);
            if (newPeak && (double) side[i] > thrHere)
            {
                elapsed = 1;
                releaseFloor = (float) thrHere;
                excess = (double) level / (double) releaseFloor - 1.0;
                newPeak = false;
                startedNow = true;
            }
        }

        int count = std::min (stretch, n - i);

        // After an attack a release can start at any sample above the
        // threshold: that sample opens a stretch of its own.
        if (newPeak)
            for (int j = 1; j < count; ++j)
                if ((double) side[i + j] > thresholdAt (i + j))
                {
                    count = j;
                    break;
                }

        uint32_t running = 0;
        int64_t e = elapsed;
        int64_t applied = A;
        int64_t appliedLimit = limitA;
        double appliedReciprocal = reciprocalA;
        int from = 0;

        if constexpr (AutoRelease)
        {
            if (applied == 0) [[unlikely]]
            {
                // Before any length was applied, only a release that starts
                // on this very sample is running; anything older has ended.
                applied = lengths[i];
                appliedLimit = limits[i];
                appliedReciprocal = reciprocals[i];
                e = startedNow ? 1 : appliedLimit + endedPastLimit;
                const bool run = e < appliedLimit;
                used[0] = e;
                running = run ? 1u : 0u;
                e += run;
                after[0] = e;
                from = 1;
            }

            kernels::ElapsedState state { e, applied, appliedLimit, appliedReciprocal };
            running |= kernels::autoReleaseElapsed (state, lengths + i + from, limits + i + from, reciprocals + i + from,
                                                    endedPastLimit, count - from, used + from, after + from) << from;
            e = state.elapsed;
            applied = state.applied;
            appliedLimit = state.appliedLimit;
            appliedReciprocal = state.appliedReciprocal;
        }
        else
        {
            if (releaseSamples != applied) [[unlikely]]
            {
                const int64_t R = releaseSamples;
                const int64_t limitR = kernels::releaseLimit (R, curveEndValue);
                const int64_t endedR = limitR + endedPastLimit;

                if (applied == 0)
                    e = startedNow ? 1 : endedR;
                else if (e >= appliedLimit)
                    e = endedR;
                else
                    e = (int64_t) (((double) R * appliedReciprocal) * (double) e);

                applied = R;
                appliedLimit = limitR;
                appliedReciprocal = R != 0 ? 1.0 / (double) R : 0.0;
            }

            // A steady length: the count runs up to the limit and stays.
            for (int j = 0; j < count; ++j)
            {
                const bool run = e < appliedLimit;
                used[j] = e;
                running |= (uint32_t) run << j;
                e += run;
                after[j] = e;
            }
        }

        const kernels::ReleaseLanes lanes {
            used, AutoRelease ? reciprocals + i : nullptr, appliedReciprocal, running,
            (double) releaseFloor, excess, side + i, level, count, Curve, polynomial, polynomialScale, curveEndValue
        };
        const int valid = kernels::releaseLevels (lanes, levels + i);

        // valid >= 1: sample i is no attack.
        const int last = i + valid - 1;
        elapsed = after[valid - 1];
        if constexpr (AutoRelease)
        {
            A = lengths[last];
            limitA = limits[last];
            reciprocalA = reciprocals[last];
            releaseSamples = A;
            lastReleaseSample = last;
        }
        else
        {
            A = applied;
            limitA = appliedLimit;
            reciprocalA = appliedReciprocal;
        }
        level = levels[last];
        i += valid;
    }

    // The envelope over the release stage's levels, in place.
    envelope.processBlock (levels, levels, n);
    const int missing = writeOutput<Channels> (values, firstThr);

    // Write the loop state back.
    if constexpr (AutoRelease)
        if (lastReleaseSample >= 0)
            levelFactor = factors[lastReleaseSample];

    release.level = level;
    release.elapsed = elapsed;
    release.newPeak = newPeak;
    release.excess = excess;
    release.floor = releaseFloor;
    release.appliedReleaseSamples = A;
    release.releaseSamples.store (releaseSamples);

    return missing;
}

namespace
{
    template <int Channels, bool AutoRelease, int... Curves>
    constexpr auto loopsFor (std::integer_sequence<int, Curves...>) noexcept
    {
        return std::array<BrickWallLimiter::Loop, sizeof... (Curves)> { &BrickWallLimiter::runSamples<Channels, AutoRelease, Curves>... };
    }

    template <int Channels, bool AutoRelease>
    constexpr auto loopsFor() noexcept
    {
        return loopsFor<Channels, AutoRelease> (std::make_integer_sequence<int, 5>());
    }
}

BrickWallLimiter::Loop BrickWallLimiter::loopFor (int channelKind, bool autoRelease, int curve) noexcept
{
    // Mono, stereo and any other channel count; manual and auto release.
    static constexpr std::array<std::array<Loop, 5>, 6> loops {
        loopsFor<1, false>(), loopsFor<1, true>(),
        loopsFor<2, false>(), loopsFor<2, true>(),
        loopsFor<0, false>(), loopsFor<0, true>()
    };
    return loops[(size_t) (2 * channelKind + (autoRelease ? 1 : 0))][(size_t) curve];
}

int BrickWallLimiter::processSamples (int numSamples, float** io, float** gain, float** out)
{
    return process (numSamples, io, gain, out);
}

int BrickWallLimiter::process (int n, float** io, float** gain, float** out)
{
    if (n <= 0)
        return 0;

    if (n > maxOversampledBlock)
        throw std::runtime_error ("Block larger than the limiter was prepared for");

    const int curve = release.curve.load();
    if (curve < 0 || curve > 4)
        throw std::invalid_argument ("curve type could not be found");

    ScopedNoDenormals noDenormals;

    // 1 and 2: input gain, ramped, and the channel peak as sidechain.
    double g = (double) (float) dbToGain ((double) (float) preGainDb.load());
    const bool preGainRamp = preGainPending.load();
    const double gStep = preGainRamp ? (dbToGain (targetPreGainDb) - g) / n : 0.0;

    float* const side = sidechain.data();

    if (preGainRamp)
    {
        for (int i = 0; i < n; ++i)
        {
            float peak = 0.0f;

            for (int c = 0; c < numChannels; ++c)
            {
                const float x = finiteOrZero ((float) ((double) io[c][i] * g));
                io[c][i] = x;
                if (std::abs (x) > std::abs (peak))
                    peak = x;
            }

            side[i] = peak;
            g += gStep;
        }
    }
    else
    {
        // A steady gain: channel by channel, which vectorises, then the peaks.
        for (int c = 0; c < numChannels; ++c)
        {
            float* const channel = io[c];
            for (int i = 0; i < n; ++i)
                channel[i] = finiteOrZero ((float) ((double) channel[i] * g));
        }

        std::fill_n (side, n, 0.0f);

        for (int c = 0; c < numChannels; ++c)
        {
            const float* const channel = io[c];
            for (int i = 0; i < n; ++i)
            {
                const float x = channel[i];
                side[i] = std::abs (x) > std::abs (side[i]) ? x : side[i];
            }
        }
    }

    // 3. Loudness blocks for the auto release.
    float* sidechainChannels[1] = { side };
    loudnessCollector.push (n, sidechainChannels);

    // Between-sample peaks. The detector works estimatorLag samples behind
    // the input (the audio waits as long) and takes, with sample i - lag,
    // the peak of the interval that ends there: an interval's estimate then
    // stays in the envelope's window until both samples around it have left
    // the delay. Its taps reach from sample i - 2 * lag to i - 1.
    {
        constexpr int history = estimatorTaps;
        float* const peaks = interSamplePeak.data();

        for (int c = 0; c < numChannels; ++c)
        {
            float* const input = estimatorInput[(size_t) c].data();
            std::copy_n (io[c], n, input + history);
            kernels::betweenSamplePeaks (input, estimatorCoefficients.data(), numEstimatorPhases, peaks, n, c > 0);
            std::copy_n (input + n, history, input);
        }

        float* const delayed = delayedSidechain.data();
        std::copy_n (side, n, delayed + estimatorLag);
    }

    if (meterReadings.isActive())
        addMeterReadings (n, io);
    streamPosition += n;

    // 4 to 6: threshold, maximizer ceiling and output gain, per block.
    double thr = std::max (1e-7, aimedAmplitude (thresholdDb.load(), marginDb));
    const bool thresholdRamp = thresholdPending.load();
    const double thrStep = thresholdRamp ? (aimedAmplitude (targetThresholdDb, marginDb) - thr) / n : 0.0;

    const bool maximize = maximizer.load();
    const double ceiling = std::min (0.999, (double) maxTargetLinear.load());

    double p = dbToGain (postGainDb.load());
    const bool postGainRamp = postGainPending.load();
    const double pStep = postGainRamp ? (dbToGain (targetPostGainDb) - p) / n : 0.0;
    double lastP = maximize ? ceiling / thr : p;

    BlockValues values { n, io, gain, out, thr, thrStep, p, pStep, ceiling, lastP, maximize };
    const int channelKind = numChannels == 1 ? 0 : (numChannels == 2 ? 1 : 2);
    const int missing = (this->*(loopFor (channelKind, release.autoRelease.load(), curve))) (values);
    lastP = values.lastP;

    std::copy_n (delayedSidechain.data() + n, estimatorLag, delayedSidechain.data());

    // 8. Ramps end on their targets; the next block starts from there.
    if (preGainPending.exchange (false))
        preGainDb.store (targetPreGainDb);

    if (thresholdPending.exchange (false))
        thresholdDb.store (targetThresholdDb);

    const bool postRamped = postGainPending.exchange (false);
    if (maximize)
        postGainDb.store (20.0 * std::log10 (lastP));
    else if (postRamped)
        postGainDb.store (targetPostGainDb);

    return n - missing;
}

void BrickWallLimiter::reset()
{
    detectorCutoff = 1000.0f;
    cutoffChanged = true;
    lowPass = dcTrack = 0.0f;
    lastPeriod = samplesSinceCrossing = 0;
    smoothedPeriod = 0.0f;
    periodAnchorDifference = 0.0f;
    periodAnchorDistance = 0;
    levelFactor = 1;

    release.elapsed = (int64_t) ((double) release.releaseSamples.load() * curveEnd (release.curve.load()) + 1.0);
    release.newPeak = true;
    // What was limited before must not hold the gain down afterwards.
    release.level = -std::numeric_limits<float>::infinity();
    envelope.reset();

    loudnessCollector.setSkip (0);
    loudnessCollector.restartBlock();
    loudnessDb = 0.0f;
    loudnessUnknown = true;

    lookaheadFilled = 0;

    streamPosition = 0;
    meterReadings.reset();
    std::fill (readingRing.begin(), readingRing.end(), 0.0f);

    for (auto& input : estimatorInput)
        std::fill_n (input.begin(), estimatorTaps, 0.0f);
    std::fill_n (delayedSidechain.begin(), estimatorLag, 0.0f);
}

} // namespace tarn
