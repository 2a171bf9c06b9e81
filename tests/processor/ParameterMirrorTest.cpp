/*
 * Checks the parameter mirror's defaults and how store treats each non-meter parameter in the
 * table. NaN of either sign is refused and the last good value stays. Any other value, infinities
 * included, is clamped into the parameter's range. The integer and float readers stay defined
 * after extreme stores.
 */
#include "processor/ParameterMirror.h"

#include <gtest/gtest.h>

#include <limits>

using tarn::ParameterMirror;
using tarn::parameters::Id;

TEST (ParameterMirror, StartsAtTheDefaults)
{
    const ParameterMirror mirror;
    EXPECT_TRUE (mirror.autoRelease());
    EXPECT_FALSE (mirror.maximizer());
    EXPECT_EQ (mirror.threshold(), 0.0f);
    EXPECT_EQ (mirror.releaseTime(), 1.0f);
    EXPECT_EQ (mirror.autoReleaseReactivity(), 1.0f);
    EXPECT_EQ (mirror.releaseCurve(), 2);
    EXPECT_EQ (mirror.preGain(), 0.0f);
    EXPECT_EQ (mirror.postGain(), 0.0f);
    EXPECT_EQ (mirror.maxTarget(), 0.0f);
}

// Every parameter against the values hosts have been seen to send: NaN
// keeps the last good value, everything else ends up within the range.
TEST (ParameterMirror, RefusesNaNAndClampsEverythingElseToTheRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (const auto& definition : tarn::parameters::table)
    {
        if (definition.meter)
            continue;
        SCOPED_TRACE (definition.identifier);
        // A valid value a quarter of the way into the range: for a range of 0 to 4 it is 1.
        const float good = definition.start + 0.25f * (definition.end - definition.start);

        struct Case { float value; bool taken; float expected; };
        const Case cases[] {
            { nan, false, good },
            { -nan, false, good },
            { inf, true, definition.end },
            { -inf, true, definition.start },
            { definition.start - 1000.0f, true, definition.start },
            { definition.end + 0.5f, true, definition.end },
            { std::numeric_limits<float>::max(), true, definition.end },
            { definition.end, true, definition.end },
        };

        for (const auto& c : cases)
        {
            ParameterMirror mirror;
            // Store returns true when it takes a value, clamped or not.
            ASSERT_TRUE (mirror.store (definition.id, good));
            EXPECT_EQ (mirror.store (definition.id, c.value), c.taken) << c.value;
            EXPECT_EQ (mirror.get (definition.id), c.expected) << c.value;
        }
    }

    // The conversions the limiter uses stay defined.
    ParameterMirror mirror;
    // 99 is clamped to the top of the release curve range, which reads as 4; the NaN after it
    // leaves that 4 in place.
    mirror.store (Id::releaseCurve, 99.0f);
    EXPECT_EQ (mirror.releaseCurve(), 4);
    mirror.store (Id::releaseCurve, nan);
    EXPECT_EQ (mirror.releaseCurve(), 4);
    // Negative infinity clamps to the range start, which truncates to 1.
    mirror.store (Id::releaseTime, -inf);
    EXPECT_EQ ((int) mirror.releaseTime(), 1);
}
