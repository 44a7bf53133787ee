// What the tests of every control of the default front end share: the controls of its pages
// that host parameters drive, as a table, and the steps and captures the tests take.
#pragma once

#include "EditorInputSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace V3Test::EditorControls
{
using namespace V3Test::EditorInput;

// Browser rows of the presets whose pages hold the host's controls.
constexpr int sawLead = 11, pluckEnvelope = 9, sawOtaf = 12, padChorusPhaser = 6;
constexpr int parkX = 2090, parkY = 1390; // off the editor at scale 1 and 2

/** A control a host parameter drives: the preset and tab that show it, its knob's (or
    switch's) centre, and the parameter's name. */
struct HostControl
{
    int row, tab, x, y;
    const char* parameter;
    bool stepped; ///< a stepped parameter (a fine drag may move it less than a step)
    bool isSwitch;
};

// Cells are 88 pixels apart from x = 282; a card's first row of knobs is 134 pixels below the
// one before it when that one has one row.
inline constexpr HostControl hostControls[] = {
    {sawLead, 0, 282, 156, "Master Level", false, false},
    {sawLead, 0, 370, 156, "Master Pan", false, false},
    {sawLead, 0, 458, 156, "Master Transpose", true, false},
    {sawLead, 0, 282, 290, "Layer 1 Level", false, false},
    {sawLead, 0, 370, 290, "Layer 1 Pan", false, false},
    {sawLead, 0, 458, 290, "Layer 1 Transpose", true, false},
    {sawLead, 0, 546, 290, "Layer 1 Fine Tune", false, false},
    {sawLead, 0, 634, 290, "Layer 1 Glide", false, false},
    {sawLead, 0, 941, 240, "Layer 1 On", true, true},
    {sawLead, 3, 282, 156, "Macro 1", false, false},
    {sawLead, 3, 546, 156, "Macro 4", false, false},
    {pluckEnvelope, 3, 370, 156, "Amp Attack", false, false},
    {pluckEnvelope, 3, 282, 246, "Amp Release", false, false},
    {sawOtaf, 2, 282, 156, "Filter Cutoff", false, false},
    {sawOtaf, 2, 370, 156, "Filter Resonance", false, false},
    {padChorusPhaser, 2, 898, 156, "Effect Mix", false, false},
};

/** The editor window with the steps the control tests take. */
class ControlsWindow : public EditorWindow
{
protected:
    /** The front end as it shows, the pointer off the editor. */
    static std::vector<juce::uint32> front()
    {
        park();
        return capture(0, 0, frontWidth, frontHeight);
    }
    /** The cell of a knob's centre cut from a capture of the front end. */
    static std::vector<juce::uint32> cellIn(const std::vector<juce::uint32>& front, int x, int y)
    {
        std::vector<juce::uint32> out;
        if (front.size() != static_cast<std::size_t>(frontWidth * frontHeight))
            return out;
        for (int j = y - 40; j < y + 46; ++j)
            for (int i = x - 43; i < x + 43; ++i)
                out.push_back(front[static_cast<std::size_t>(std::clamp(j, 0, frontHeight - 1) * frontWidth + std::clamp(i, 0, frontWidth - 1))]);
        return out;
    }
    static void park()
    {
        xdotool("mousemove " + std::to_string(parkX) + " " + std::to_string(parkY));
        settle(80);
    }
    /** Loads a preset of the browser and shows one of its tabs. */
    static void show(int row, int tab)
    {
        press(rowX, rowY(row));
        press(tabX(tab), tabY);
    }
    /** One xdotool run of several steps (the events queue up for the plug-in), then the loop. */
    static void act(const std::string& steps, int settleMs = 200)
    {
        xdotool(steps);
        settle(settleMs);
    }
    static std::string at(int x, int y) { return "mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.02 "; }
    /** The xdotool steps of clicks of a button at a point, and of a left-button drag from a
        point by dy pixels in steps of 4. */
    static std::string pressSteps(int x, int y, int clicks = 1, int button = 1)
    {
        return at(x, y) + "click --repeat " + std::to_string(clicks) + " --delay 60 " + std::to_string(button) + " sleep 0.02 ";
    }
    static std::string dragSteps(int x, int y, int dy)
    {
        std::string steps = at(x, y) + "mousedown 1 sleep 0.03 ";
        const int step = dy < 0 ? -4 : 4;
        for (int moved = step; std::abs(moved) <= std::abs(dy); moved += step)
            steps += "mousemove " + std::to_string(x) + " " + std::to_string(y + moved) + " sleep 0.01 ";
        return steps + "mouseup 1 sleep 0.02 ";
    }
    static void press(int x, int y, int clicks = 1, int button = 1) { act(pressSteps(x, y, clicks, button), 90); }
    static void drag(int x, int y, int dy) { act(dragSteps(x, y, dy), 90); }
    [[nodiscard]] float value(int index) const { return plugin->getParameters()[index]->getValue(); }
    /** Open file descriptors of the process. */
    static int descriptors()
    {
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
            ++n;
        return n;
    }
};
} // namespace V3Test::EditorControls
