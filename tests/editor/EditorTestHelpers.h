#pragma once

// The whole editor over a real processor: a host session that plays real
// audio through it (tests/visualisation/HistorySessions.h), the editor the
// processor creates for the host, and the ticks of its timers driven by the
// test.
#include "editor/TarnLimiterAudioProcessorEditor.h"
#include "visualisation/HistorySessions.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarn::test
{
class EditorSession
{
public:
    EditorSession()
    {
        // Every test starts from the default view, whatever an earlier one
        // left in the settings file.
        session.processor.setViewState (tarn::ViewState());
    }

    ~EditorSession() { close(); }

    void setWindow (int width, int height, bool expanded = true)
    {
        auto view = session.processor.getViewState();
        view.windowWidth = width;
        view.windowHeight = height;
        view.isViewExpanded = expanded;
        session.processor.setViewState (view);
    }

    void setEmphasisOnOutput (bool onOutput)
    {
        auto view = session.processor.getViewState();
        view.isEmphasisOnTruePeakOutput = onOutput;
        session.processor.setViewState (view);
    }

    // The editor as a host gets it.
    TarnLimiterAudioProcessorEditor& open()
    {
        close();
        editor.reset (dynamic_cast<TarnLimiterAudioProcessorEditor*> (session.processor.createEditorIfNeeded()));
        if (editor == nullptr)
            throw std::runtime_error ("the processor made no TarnLimiterAudioProcessorEditor");
        return *editor;
    }

    void close() { editor.reset(); }

    // n ticks of every timer of the window: the editor's (the graph, the
    // meters and readouts), then the strip's.
    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
        {
            editor->timerCallback();
            editor->getVisualization().getPreviewSection().timerCallback();
        }
    }

    // Plays (seconds of dense material at gainDb), lets the worker store it, ticks.
    void playAndShow (double seconds, float gainDb = 0.0f, int ticks = 3)
    {
        session.play (seconds, gainDb);
        session.waitForHistory();
        tick (ticks);
    }

    TarnLimiterAudioProcessor& processor() noexcept { return session.processor; }
    tarn::ViewState view() const { return session.processor.getViewState(); }

    HostSession session;
    std::unique_ptr<TarnLimiterAudioProcessorEditor> editor;
};

inline juce::Rectangle<int> boundsOf (const juce::Component& c) { return c.getBounds(); }
} // namespace tarn::test
