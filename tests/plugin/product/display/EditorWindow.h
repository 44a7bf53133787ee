#pragma once

// The bundle's editor in a real window of a JUCE host, driven as a user drives it: mouse and
// keys go to the X server through xdotool, so they reach the plug-in's own window the way a
// DAW's do, and the host side sees only what the plug-in tells it.
#include "BundleHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace V3Test
{
/** What the host heard of one parameter: a value change, or the begin or end of a gesture. */
struct HostParameterEvent
{
    enum Kind
    {
        value,
        begin,
        end
    };
    Kind kind;
    int index;
    float newValue;
};

/** Records every value change and gesture the plug-in reports to the host, any thread. */
class HostParameterLog final : public juce::AudioProcessorParameter::Listener
{
public:
    void parameterValueChanged(int index, float v) override { add({HostParameterEvent::value, index, v}); }
    void parameterGestureChanged(int index, bool starting) override
    {
        add({starting ? HostParameterEvent::begin : HostParameterEvent::end, index, 0.0f});
    }
    [[nodiscard]] std::vector<HostParameterEvent> events() const;
    void clear();

private:
    void add(const HostParameterEvent& e);
    mutable std::mutex mutex;
    std::vector<HostParameterEvent> recorded;
};

/** The plug-in loaded from the bundle, its editor open in a window at the screen's top left,
    and the host's parameter log attached. One per test (a test process runs under its own
    xvfb-run). The user data folder is a fresh folder of the test's own. */
class EditorWindow : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Runs the host's message loop (the plug-in idles, paints and handles input there). */
    static void settle(int ms) { Vst3Host::settle(ms); }
    /** Runs the message loop until done() holds or limitMs passed; returns done(). */
    static bool settleUntil(const std::function<bool()>& done, int limitMs = 5000);
    /** Runs the message loop until the messages posted so far have run (twice, with a timer
        period between, for the work they post), then paints what they left to paint: on a
        loaded machine a fixed settle can end before a load's last repaint. */
    static void settleUntilIdle(int limitMs = 10000);

    /** Runs xdotool with the arguments (a shell word list); false when it failed. */
    static bool xdotool(const std::string& arguments);
    /** A left click at a point of the editor (the editor's pixels are the screen's). */
    static void click(int x, int y, int clicks = 1);
    /** A left-button drag from (x, y) by dy pixels in steps of 4, with the loop run between. */
    static void dragVertically(int x, int y, int dy);
    /** Wheel notches at a point: positive up, negative down. */
    static void wheel(int x, int y, int notches);
    /** Types text into the window with the keyboard focus, then runs the loop. */
    static void type(const std::string& text);
    /** Presses one key by its X name ("Return", "Escape"), then runs the loop. */
    static void key(const std::string& name);

    /** The host parameter with this name, or -1. */
    [[nodiscard]] int parameterIndex(const juce::String& name) const;
    [[nodiscard]] juce::String parameterText(int index) const;

    /** The pixels of a screen area as the X server shows them, row by row (empty on failure). */
    static std::vector<juce::uint32> capture(int x, int y, int w, int h);
    /** Pixels of two captures of one area whose colours differ by more than tolerance in a
        channel; -1 when either is empty. */
    static int differing(const std::vector<juce::uint32>& a, const std::vector<juce::uint32>& b, int tolerance = 0);
    /** Opens the plug-in's editor as SetUp does, with its top left at (x, y) of the screen. */
    static std::unique_ptr<juce::AudioProcessorEditor> openEditor(juce::AudioPluginInstance& instance, int x, int y);
    /** Takes an editor off the screen and deletes it, as a host closing its window does. */
    static void closeEditor(std::unique_ptr<juce::AudioProcessorEditor>& window);

    /** A PNG of the screen area, written to the test folder for a failure's message. */
    std::string snapshot(const std::string& name, int x, int y, int w, int h) const;

    std::string userFolder; ///< $XDG_DATA_HOME of the plug-in
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceGui;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    HostParameterLog log;
};

/** Output of a shell command, or empty. */
inline std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r"))
    {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        pclose(p);
    }
    return out;
}

/** A user who answers the question box titled title, from another thread: while the box is
    open the host's thread waits inside the plug-in for the answer. Finds the box within 10 s,
    notes where it opened and presses key (Escape: Cancel, Return: OK). */
class QuestionAnswerer
{
public:
    QuestionAnswerer(std::string title, std::string key)
        : worker([this, t = std::move(title), k = std::move(key)] { answer(t, k); })
    {
    }
    ~QuestionAnswerer() { worker.join(); }

    std::atomic<bool> answered{false};
    std::atomic<int> centreX{-1}, centreY{-1};


private:
    void answer(const std::string& title, const std::string& key)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string window;
        while (window.empty() && std::chrono::steady_clock::now() < end)
        {
            window = run("xdotool search --name '^" + title + "$' 2>/dev/null | head -1");
            if (window.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        while (!window.empty() && window.back() == '\n')
            window.pop_back();
        if (window.empty())
            return; // no box: the test's checks say what went wrong
        int x = 0, y = 0, w = 0, h = 0;
        const std::string geometry = run("xdotool getwindowgeometry " + window);
        if (std::sscanf(geometry.c_str(), "Window %*s Position: %d,%d (screen: %*d) Geometry: %dx%d", &x, &y, &w, &h) == 4)
        {
            centreX = x + w / 2;
            centreY = y + h / 2;
        }
        // A click on the box's body gives it the keyboard, then the key answers.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        (void)run("xdotool mousemove --window " + window + " 30 20 click 1 sleep 0.2 key " + key);
        answered = true;
        // A box still open after the answer would keep the host waiting: fail with a message.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (!run("xdotool search --name '^" + title + "$' 2>/dev/null").empty())
        {
            std::fprintf(stderr, "the question box \"%s\" stayed open after the answer\n", title.c_str());
            std::_Exit(2);
        }
    }

    std::thread worker;
};
} // namespace V3Test
