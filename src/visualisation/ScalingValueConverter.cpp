/*
 * Implements the shared scale factors' level and time mappings and the registry of vertical-scale
 * listeners. The converter owns the registry through a shared_ptr, while each Listener holds only
 * a weak_ptr and an id. A Listener that is reset or destroyed therefore removes its own entry, and
 * one that outlives the converter finds the registry gone and does nothing. setVerticalScaling
 * checks, stores and then notifies by id; setHorizontalScaling stores without notifying.
 */
#include "visualisation/ScalingValueConverter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

struct ScalingValueConverter::Listener::Registry
{
    struct Entry
    {
        std::uint64_t id;
        std::function<void()> callback;
    };

    std::vector<Entry> entries;
    // Ids are handed out from 1 upward, so the id 0 of a default, moved-from or reset Listener
    // matches no entry.
    std::uint64_t nextId = 1;

    void remove (std::uint64_t id)
    {
        entries.erase (std::remove_if (entries.begin(), entries.end(), [id] (const Entry& e) { return e.id == id; }),
                       entries.end());
    }

    bool contains (std::uint64_t id) const
    {
        return std::any_of (entries.begin(), entries.end(), [id] (const Entry& e) { return e.id == id; });
    }
};

namespace
{
// NaN fails the comparison, so NaN, infinities, zero and negative values are all rejected.
bool isUsableFactor (float value) { return std::isfinite (value) && value > 0.0f; }
} // namespace

ScalingValueConverter::ScalingValueConverter (float vertical, float horizontal)
    : verticalScaling (isUsableFactor (vertical) ? vertical : defaultVerticalScaling),
      horizontalScaling (isUsableFactor (horizontal) ? horizontal : defaultHorizontalScaling),
      registry (std::make_shared<Listener::Registry>())
{
}

void ScalingValueConverter::setVerticalScaling (float newVerticalScaling)
{
    // NaN fails this comparison and takes the first throw; infinity passes it and takes the
    // second. The stored factor is untouched in both cases.
    if (! (newVerticalScaling > 0.0f))
        throw std::runtime_error ("Vertical Scaling Value cannot be lower or equal to zero");
    if (! std::isfinite (newVerticalScaling))
        throw std::runtime_error ("Vertical Scaling Value must be finite");

    // An unchanged value returns here, so setting the current factor calls no listener.
    if (newVerticalScaling == verticalScaling)
        return;

    verticalScaling = newVerticalScaling;

    // A listener may add or remove listeners (a component created or deleted
    // in response): walk a copy of the identities and call only those still
    // registered, each through a copy of its function.
    std::vector<std::uint64_t> ids;
    ids.reserve (registry->entries.size());
    for (const auto& entry : registry->entries)
        ids.push_back (entry.id);

    for (auto id : ids)
    {
        auto found = std::find_if (registry->entries.begin(), registry->entries.end(),
                                   [id] (const Listener::Registry::Entry& e) { return e.id == id; });
        if (found == registry->entries.end())
            continue;
        // A callback that removes itself would destroy the entry's function while that function
        // runs; one that adds a listener may reallocate the vector. The local copy survives both.
        auto callback = found->callback;
        if (callback)
            callback();
    }
}

void ScalingValueConverter::setHorizontalScaling (float newHorizontalScaling)
{
    if (! isUsableFactor (newHorizontalScaling))
        throw std::runtime_error ("Horizontal Scaling Value cannot be lower or equal to zero");
    horizontalScaling = newHorizontalScaling;
}

ScalingValueConverter::Listener ScalingValueConverter::addListener (std::function<void()> onVerticalScalingChanged)
{
    const auto id = registry->nextId++;
    registry->entries.push_back ({ id, std::move (onVerticalScalingChanged) });
    return Listener (registry, id);
}

int ScalingValueConverter::getNumListeners() const noexcept { return (int) registry->entries.size(); }

float ScalingValueConverter::levelToProportion (float levelDb) const noexcept
{
    // For example, with V = 16 a level of -16 dB gives 0.1 and +6 dB gives about 2.37, which is
    // clamped to 1. A level of -inf gives 0.
    const auto proportion = std::pow (10.0f, levelDb / verticalScaling);
    if (std::isnan (proportion))
        return 0.0f;
    return std::clamp (proportion, 0.0f, 1.0f);
}

float ScalingValueConverter::levelToY (float levelDb, float height) const noexcept
{
    return height * (1.0f - levelToProportion (levelDb));
}

float ScalingValueConverter::yToLevel (float y, float height) const noexcept
{
    // For example, with V = 20, h = 100 and y = 90 the proportion is 0.1, which picks -20 dB. When
    // y is 100 or more the proportion drops to 2^-23; a y above the top is capped to 0 dB. A
    // height of 0 gives -inf or NaN, which also becomes 2^-23.
    auto proportion = 1.0f - y / height;
    if (! (proportion >= smallestProportion)) // NaN (no height) included
        proportion = smallestProportion;
    proportion = std::min (proportion, 1.0f);
    return verticalScaling * std::log10 (proportion);
}

float ScalingValueConverter::getLowestLevel() const noexcept
{
    return verticalScaling * std::log10 (smallestProportion);
}

float ScalingValueConverter::ageToX (double ageMs, float width) const noexcept
{
    // For example, with H = 50 and width 800, data 1000 ms old lands at x = 780. Ages beyond width
    // * H give negative x.
    return (float) (width - ageMs / horizontalScaling);
}

// Listener registrations -----------------------------------------------------

ScalingValueConverter::Listener::Listener (std::weak_ptr<Registry> r, std::uint64_t i)
    : registry (std::move (r)), id (i)
{
}

// The source is left with id 0 and no registry, so its destructor removes nothing.
ScalingValueConverter::Listener::Listener (Listener&& other) noexcept
    : registry (std::move (other.registry)), id (std::exchange (other.id, 0))
{
}

ScalingValueConverter::Listener& ScalingValueConverter::Listener::operator= (Listener&& other) noexcept
{
    if (this != &other)
    {
        // This object's own registration is dropped before it takes over the other's.
        reset();
        registry = std::move (other.registry);
        id = std::exchange (other.id, 0);
    }
    return *this;
}

void ScalingValueConverter::Listener::reset()
{
    // The lock fails once the converter is gone; there is then no entry to remove.
    if (auto r = registry.lock())
        r->remove (id);
    registry.reset();
    id = 0;
}

bool ScalingValueConverter::Listener::isRegistered() const
{
    auto r = registry.lock();
    return r != nullptr && r->contains (id);
}
