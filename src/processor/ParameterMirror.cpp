/*
 * Fills the lock-free parameter mirror with table defaults, then takes host values, refusing NaN
 * and clamping the rest.
 */
#include "processor/ParameterMirror.h"

#include <algorithm>
#include <cmath>

namespace tarn
{

ParameterMirror::ParameterMirror() noexcept
{
    // Every parameter starts at its table default until a host value arrives.
    for (const auto& definition : parameters::table)
        values[static_cast<std::size_t> (definition.id)].store (definition.defaultValue);
}

bool ParameterMirror::store (parameters::Id id, float value) noexcept
{
    if (std::isnan (value))
        return false;

    const auto& definition = parameters::get (id);
    // An out-of-range value lands on the nearer end, and an infinite one on its end.
    value = std::clamp (value, definition.start, definition.end);
    values[static_cast<std::size_t> (id)].store (value, std::memory_order_relaxed);
    return true;
}

} // namespace tarn
