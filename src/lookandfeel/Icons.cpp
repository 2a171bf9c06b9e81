#include "lookandfeel/Icons.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The icons are designed on a 24 x 24 grid and scaled to the unit square.
constexpr float grid = 24.0f;
constexpr float lineWidth = 2.6f;

// Curves are flattened finely enough for an icon 100 pixels wide.
constexpr float strokeAccuracy = 8.0f;

juce::Path stroke (const juce::Path& centreLine, float width,
                   juce::PathStrokeType::EndCapStyle cap = juce::PathStrokeType::rounded,
                   juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved)
{
    juce::Path outline;
    juce::PathStrokeType (width, joint, cap).createStrokedPath (outline, centreLine, {}, strokeAccuracy);
    return outline;
}

// One path whose filled area is the union of the parts' areas. Each part is
// a set of solid outlines (no holes); the outlines are flattened and all
// turned the same way round, so that where parts overlap the non-zero
// winding rule still fills.
juce::Path solidUnion (std::initializer_list<juce::Path> parts)
{
    juce::Path result;
    for (const auto& part : parts)
    {
        juce::PathFlatteningIterator it (part, {}, 0.02f);
        std::vector<juce::Point<float>> outline;
        const auto flush = [&result, &outline]
        {
            if (outline.size() >= 3)
            {
                double twiceArea = 0.0;
                for (size_t i = 0; i < outline.size(); ++i)
                {
                    const auto& a = outline[i];
                    const auto& b = outline[(i + 1) % outline.size()];
                    twiceArea += (double) a.x * b.y - (double) b.x * a.y;
                }
                if (twiceArea < 0.0)
                    std::reverse (outline.begin(), outline.end());
                result.startNewSubPath (outline.front());
                for (size_t i = 1; i < outline.size(); ++i)
                    result.lineTo (outline[i]);
                result.closeSubPath();
            }
            outline.clear();
        };
        while (it.next())
        {
            if (outline.empty())
                outline.push_back ({ it.x1, it.y1 });
            outline.push_back ({ it.x2, it.y2 });
            if (it.closesSubPath || it.isLastInSubpath())
                flush();
        }
        flush();
    }
    return result;
}

juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

// Scales a drawing on the grid to the unit square and marks the square's
// corners, so that the bounds are the square whatever the drawing covers.
juce::Path toUnitSquare (juce::Path drawing)
{
    drawing.applyTransform (juce::AffineTransform::scale (1.0f / grid));
    drawing.startNewSubPath (0.0f, 0.0f);
    drawing.startNewSubPath (1.0f, 1.0f);
    return drawing;
}

juce::Path createPowerSymbol (float width)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    const juce::Point<float> centre { 12.0f, 13.0f };
    const float radius = 8.5f;

    juce::Path ring;
    ring.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, pi * 0.22f, pi * 1.78f, true);
    juce::Path bar;
    bar.startNewSubPath (12.0f, 1.2f + width * 0.5f);
    bar.lineTo (12.0f, 11.0f);

    return solidUnion ({ stroke (ring, width), stroke (bar, width) });
}

// Two arrows on the diagonal from the bottom-left to the top-right corner;
// each is a corner bracket (the head) and a short shaft, kept apart so the
// strokes never overlap.
juce::Path createDiagonalArrows (bool pointingOut)
{
    const float w = 2.4f;
    juce::Path lines;
    const auto add = [&lines] (std::initializer_list<juce::Point<float>> points)
    {
        auto p = points.begin();
        lines.startNewSubPath (*p);
        for (++p; p != points.end(); ++p)
            lines.lineTo (*p);
    };

    if (pointingOut)
    {
        add ({ { 14.0f, 4.0f }, { 20.0f, 4.0f }, { 20.0f, 10.0f } });
        add ({ { 17.0f, 7.0f }, { 12.5f, 11.5f } });
        add ({ { 4.0f, 14.0f }, { 4.0f, 20.0f }, { 10.0f, 20.0f } });
        add ({ { 7.0f, 17.0f }, { 11.5f, 12.5f } });
    }
    else
    {
        add ({ { 14.0f, 4.5f }, { 14.0f, 10.0f }, { 19.5f, 10.0f } });
        add ({ { 20.5f, 3.5f }, { 17.0f, 7.0f } });
        add ({ { 10.0f, 19.5f }, { 10.0f, 14.0f }, { 4.5f, 14.0f } });
        add ({ { 3.5f, 20.5f }, { 7.0f, 17.0f } });
    }
    return solidUnion ({ stroke (lines, w, juce::PathStrokeType::rounded, juce::PathStrokeType::mitered) });
}
} // namespace

namespace Icons
{
juce::Path createBypassPath() { return toUnitSquare (createPowerSymbol (lineWidth)); }

juce::Path createResumePath() { return toUnitSquare (createPowerSymbol (3.3f)); }

juce::Path createResetPath()
{
    constexpr float pi = juce::MathConstants<float>::pi;
    const juce::Point<float> centre { 12.0f, 12.8f };
    const float radius = 8.0f;
    const float headAngle = pi * 0.25f;

    // The shaft runs anticlockwise from the top-left round the bottom to the
    // top-right, where the head continues it towards twelve o'clock. The
    // shaft's flat end meets the head's base.
    juce::Path shaft;
    shaft.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, headAngle, headAngle + pi * 1.5f, true);
    const auto base = onCircle (centre, radius, headAngle);
    const juce::Point<float> direction { -std::cos (headAngle), -std::sin (headAngle) };
    const juce::Point<float> across { -direction.y, direction.x };
    const float length = 5.2f, halfWidth = 4.4f;
    juce::Path head;
    head.addTriangle (base + direction * length, base + across * halfWidth, base - across * halfWidth);

    // The round end of the shaft.
    const auto tail = onCircle (centre, radius, headAngle + pi * 1.5f);
    juce::Path end;
    end.addEllipse (tail.x - lineWidth * 0.5f, tail.y - lineWidth * 0.5f, lineWidth, lineWidth);

    return toUnitSquare (solidUnion ({ stroke (shaft, lineWidth, juce::PathStrokeType::butt), head, end }));
}

juce::Path createInformationPath()
{
    juce::Path ring;
    ring.addEllipse (2.3f, 2.3f, 19.4f, 19.4f);
    auto icon = stroke (ring, 2.2f);

    icon.addEllipse (12.0f - 1.6f, 7.6f - 1.6f, 3.2f, 3.2f);
    icon.addRoundedRectangle (10.8f, 10.6f, 2.4f, 7.0f, 0.6f);
    return toUnitSquare (icon);
}

juce::Path createExpandedStatePath() { return toUnitSquare (createDiagonalArrows (false)); }

juce::Path createCollapsedStatePath() { return toUnitSquare (createDiagonalArrows (true)); }

juce::Path createExpandPath (bool isViewExpanded)
{
    return isViewExpanded ? createExpandedStatePath() : createCollapsedStatePath();
}

juce::Path createFormatNotificationPath()
{
    juce::Path triangle;
    triangle.addTriangle (12.0f, 2.0f, 22.8f, 21.0f, 1.2f, 21.0f);
    auto icon = triangle.createPathWithRoundedCorners (2.0f);

    // The exclamation mark is cut out of the triangle.
    icon.setUsingNonZeroWinding (false);
    icon.addRoundedRectangle (10.8f, 8.2f, 2.4f, 6.8f, 0.8f);
    icon.addEllipse (12.0f - 1.4f, 17.6f - 1.4f, 2.8f, 2.8f);
    return toUnitSquare (icon);
}
} // namespace Icons
