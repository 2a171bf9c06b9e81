#pragma once

#include "processor/ErrorSlot.h"
#include "processor/ParameterMirror.h"

#include <atomic>

namespace tarn
{

// What the processor shares with the views of its limiter: the parameter
// mirror, the path the host hears (limiter or bypass delay) and the error
// slot. Owned by the processor through a shared pointer, so that a view
// kept a little too long never reads freed memory.
struct ProcessorStatus
{
    ParameterMirror mirror;
    std::atomic<bool> limiterEngaged { true }; // written by the audio thread at the end of a crossfade
    ErrorSlot errors;
};

} // namespace tarn
