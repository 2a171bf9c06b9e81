// The window's usage events as the collection server receives them (a real
// HTTP server on loopback): one per button click, without parameters, and
// the release curve in use when the window closes.
#include "editor/EditorTestHelpers.h"

#include "analytics/AnalyticsSetup.h"
#include "support/LoopbackHttpServer.h"
#include "support/gui/HeadlessWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace tarn::test;

// The pairs of an event line between the client id and the user properties.
std::string eventPairs (const std::string& line)
{
    const auto ec = line.find ("&ec=");
    const auto dimensions = line.find ("&dimension1=");
    if (ec == std::string::npos || dimensions == std::string::npos)
        return {};
    return line.substr (ec, dimensions - ec);
}

std::string escaped (const char* text) { return juce::URL::addEscapeChars (text, true).toStdString(); }

juce::Point<float> centreOf (juce::Component& c, juce::Component& in)
{
    return in.getLocalArea (c.getParentComponent(), c.getBounds()).getCentre().toFloat();
}

TEST (EditorAnalytics, EveryClickLogsOneEventAndClosingLogsTheCurve)
{
    LoopbackHttpServer server;
    ::setenv (tarn::analyticsUrlEnvironmentVariable, server.baseUrl().c_str(), 1);
    std::vector<std::string> expected;
    {
        EditorSession s;
        ::unsetenv (tarn::analyticsUrlEnvironmentVariable);
        s.session.setParameter ("ReleaseCurve", 3.0f); // "Smooth"
        s.setWindow (1200, 700);
        auto& e = s.open();
        HeadlessWindow window (e);

        window.click (centreOf (e.getResetButton(), e));
        window.click (centreOf (e.getBypassButton(), e));
        window.click (centreOf (e.getBypassOverlay().getResumeButton(), e)); // the overlay's own button: no event
        window.click (centreOf (e.getInformationButton(), e));
        e.getInformationWindow().hide();
        window.click (centreOf (e.getEmphasisSwitch(), e));
        window.click (centreOf (e.getExpandButton(), e));
        window.click (centreOf (e.getExpandButton(), e));
        s.close();

        expected = { "&ec=User&ea=" + escaped ("Reset Clicked"), "&ec=User&ea=" + escaped ("Bypass Clicked"),
                     "&ec=User&ea=" + escaped ("Info Clicked"), "&ec=User&ea=",
                     "&ec=User&ea=" + escaped ("Expand / Collapse Clicked"),
                     "&ec=User&ea=" + escaped ("Expand / Collapse Clicked"), "&ec=User&ea=" + escaped ("Curve Used") + "&el=Smooth" };
    }

    // The events of the window, in order (the processor's own are left out).
    const auto windowEvents = [&]
    {
        std::vector<std::string> events;
        for (const auto& line : server.bodyLines())
        {
            const auto pairs = eventPairs (line);
            if (std::find (expected.begin(), expected.end(), pairs) != expected.end())
                events.push_back (pairs);
        }
        return events;
    };
    // Batches leave once a second: wait for each new request until all arrived.
    for (std::size_t requests = 1; windowEvents().size() < expected.size() && requests < 20; ++requests)
        if (! server.waitForRequests (requests, std::chrono::seconds (10)))
            break;
    EXPECT_EQ (windowEvents(), expected);

    // Button events carry no parameters at all: no "el" pair.
    for (const auto& line : server.bodyLines())
    {
        if (line.find ("&ea=" + escaped ("Reset Clicked")) != std::string::npos)
        {
            EXPECT_EQ (line.find ("&el="), std::string::npos) << line;
        }
    }

    // The destinations live in the framework's singleton; this stops them.
    juce::Analytics::deleteInstance();
}
} // namespace
