#pragma once

#include "processor/TarnLimiterAudioProcessor.h"

#include <memory>

namespace tarn
{

// The limiter engine behind the processor's view, with its setters and its
// whole state: for programs that embed the processor and own all of it (the
// tests, the benchmarks, the fuzzer), which fill, inspect or watch the engine
// itself. The editor and everything it owns read the limiter only through
// TarnLimiterAudioProcessor::getLimiter(); nothing under src/ includes this.
struct ProcessorEngineAccess
{
    // The limiter in use; null before the first prepareToPlay.
    static std::shared_ptr<HistoryTruePeakBrickWallLimiter> current (const TarnLimiterAudioProcessor& processor)
    {
        return processor.limiters.current();
    }

    // The fresh limiter of a history reset while it fades in, else null.
    static std::shared_ptr<HistoryTruePeakBrickWallLimiter> pending (const TarnLimiterAudioProcessor& processor)
    {
        return processor.limiters.pending();
    }

    // Holds back the limiters' workers from building spares, as workers and
    // a message thread that are busy would; prepareSpares and the timer still
    // build them. Release it before the processor is destroyed.
    static std::unique_lock<std::mutex> holdBackSpareBuilding (TarnLimiterAudioProcessor& processor)
    {
        return std::unique_lock<std::mutex> (processor.spareKeeper->mutex);
    }
};

} // namespace tarn
