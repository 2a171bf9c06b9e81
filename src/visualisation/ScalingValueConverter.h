#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The two scale factors every view of one editor draws with, shared by
// std::shared_ptr between the views (message thread only, no lock).
//
// Vertical factor V: a level of L dB is drawn at the amplitude proportion
// clamp (10^(L / V), 0, 1) of a view's height, measured from the bottom: 0 dB
// at the top, -inf at the bottom. With V = 20 the scale is linear in
// amplitude; a larger V spreads the low levels further up.
//
// Horizontal factor: milliseconds of history per pixel of the scrolling graph.
class ScalingValueConverter
{
public:
    static constexpr float defaultVerticalScaling = 16.0f;
    static constexpr float defaultHorizontalScaling = 50.0f;
    // The smallest proportion a picked level maps to (the smallest float step
    // at 1, 2^-23): it keeps the logarithm finite, so the lowest level that
    // can be drawn or picked is V * log10 (2^-23) = -6.92369 * V dB.
    static constexpr float smallestProportion = 1.0f / 8388608.0f;

    // The factors usually come from the saved state. A value that is not a
    // finite number above zero would make every mapping meaningless and is
    // replaced by the default.
    explicit ScalingValueConverter (float verticalScaling = defaultVerticalScaling,
                                    float horizontalScaling = defaultHorizontalScaling);

    ScalingValueConverter (const ScalingValueConverter&) = delete;
    ScalingValueConverter& operator= (const ScalingValueConverter&) = delete;

    float getVerticalScaling() const noexcept { return verticalScaling; }
    // Stores V and, when it changed, calls the listeners in the order they
    // were added. Throws std::runtime_error for a value that is not above
    // zero (NaN included) or infinite; nothing is stored then.
    void setVerticalScaling (float newVerticalScaling);

    float getHorizontalScaling() const noexcept { return horizontalScaling; }
    // Milliseconds per pixel; throws std::runtime_error for a value that is
    // not above zero or not finite. No listeners are called.
    void setHorizontalScaling (float newHorizontalScaling);

    // A registration of a listener: the listener is called until this object
    // is destroyed (or reset), so a component that registers one keeps it as
    // a member and can never be called after it is gone. It may outlive the
    // converter.
    class Listener
    {
    public:
        Listener() = default;
        ~Listener() { reset(); }
        Listener (Listener&& other) noexcept;
        Listener& operator= (Listener&& other) noexcept;
        Listener (const Listener&) = delete;
        Listener& operator= (const Listener&) = delete;

        void reset();
        bool isRegistered() const;

    private:
        friend class ScalingValueConverter;
        struct Registry;
        Listener (std::weak_ptr<Registry>, std::uint64_t id);

        std::weak_ptr<Registry> registry;
        std::uint64_t id = 0;
    };

    // Registers a function called after every change of the vertical factor.
    [[nodiscard]] Listener addListener (std::function<void()> onVerticalScalingChanged);
    int getNumListeners() const noexcept;

    // Level mapping.
    // clamp (10^(L / V), 0, 1); a NaN result counts as 0 (a NaN level is silence).
    float levelToProportion (float levelDb) const noexcept;
    // Pixels from the top of a drawing area of the given height: h * (1 - proportion).
    float levelToY (float levelDb, float height) const noexcept;
    // The inverse, used when the pointer picks a level:
    // V * log10 (clamp (1 - y / h, 2^-23, 1)). An empty height picks the lowest level.
    float yToLevel (float y, float height) const noexcept;
    // V * log10 (2^-23): the lowest level that can be drawn or picked.
    float getLowestLevel() const noexcept;

    // Time mapping of the history graph: a moment ageMs old is drawn at
    // x = width - ageMs / H; the newest data sits at the right edge.
    float ageToX (double ageMs, float width) const noexcept;

private:
    float verticalScaling, horizontalScaling;
    std::shared_ptr<Listener::Registry> registry;
};
