#pragma once

#include <cstdint>
#include <limits>

// One decimated point of a history curve: the largest value of a group of
// history entries, placed at the end of the 20 ms interval of the entry it
// was taken from.
struct GraphPoint
{
    static constexpr float noValue = std::numeric_limits<float>::infinity();

    std::int64_t timeMs = 0;    // the end of the chosen entry's interval, in ms of host time
    float proportion = noValue; // 0 = top of the drawing area, 1 = bottom; noValue = nothing recorded (a gap)
    std::int64_t entryIndex = -1; // the history entry the point was taken from; -1 = not computed

    bool hasValue() const noexcept { return proportion != noValue; }

    friend bool operator== (const GraphPoint&, const GraphPoint&) = default;
};
