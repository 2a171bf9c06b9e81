#pragma once

#include "processor/ParameterTable.h"

#include <array>
#include <atomic>

namespace tarn
{

// The parameter mirror: the plain value of every user parameter, written by
// the processor's parameterChanged on whichever thread changes a parameter
// (often the host's audio thread for automation) and read by the audio
// callback once per block. One atomic word per parameter, no lock.
//
// store() is the boundary between what a host sends and what the limiter
// works with. JUCE 7.0.5's ranges let NaN through and its LV2 wrapper passes
// control-port values on as they come; a NaN threshold would make the gain
// min (1, NaN) = 1 and leave the block unlimited, and (int) NaN for the curve
// or the release time is undefined. So NaN is refused (the last good value
// stays) and every other value, infinities included, is clamped to the
// parameter's range.
class ParameterMirror
{
public:
    ParameterMirror() noexcept;

    // Any thread. Returns false when the value was refused (NaN).
    bool store (parameters::Id id, float value) noexcept;

    // Any thread.
    float get (parameters::Id id) const noexcept { return values[static_cast<std::size_t> (id)].load (std::memory_order_relaxed); }

    bool autoRelease() const noexcept { return get (parameters::Id::autoRelease) != 0.0f; }
    bool maximizer() const noexcept { return get (parameters::Id::maximizer) != 0.0f; }
    float threshold() const noexcept { return get (parameters::Id::threshold); }
    float preGain() const noexcept { return get (parameters::Id::preGain); }
    float postGain() const noexcept { return get (parameters::Id::postGain); }
    float maxTarget() const noexcept { return get (parameters::Id::maxTarget); }
    float releaseTime() const noexcept { return get (parameters::Id::releaseTime); }
    float autoReleaseReactivity() const noexcept { return get (parameters::Id::autoReleaseReactivity); }
    int releaseCurve() const noexcept { return static_cast<int> (get (parameters::Id::releaseCurve)); } // truncated

private:
    std::array<std::atomic<float>, parameters::count> values;
};

} // namespace tarn
