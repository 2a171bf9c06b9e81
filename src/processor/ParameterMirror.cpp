#include "processor/ParameterMirror.h"

namespace tarn
{

ParameterMirror::ParameterMirror() noexcept
{
    for (const auto& definition : parameters::table)
        values[static_cast<std::size_t> (definition.id)].store (definition.defaultValue);
}

bool ParameterMirror::store (parameters::Id id, float value) noexcept
{
    values[static_cast<std::size_t> (id)].store (value, std::memory_order_relaxed);
    return true;
}

} // namespace tarn
