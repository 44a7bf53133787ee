// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"): every control a host parameter drives (the table of EditorControlsSupport.h)
// follows the host's automation while the editor shows, and in an editor opened again after it
// moved with the editor closed, and the editors opened leave no X window or descriptor behind;
// a typed value out of the range clamps to its end, and one that names no value (NaN, "inf",
// nothing, words) leaves the value as it was; a module's knob, switch, buttons and on/off
// switch, and the layer's voice count and mode, show each change, and a double click shows the
// preset's setting again (on one at that setting, it stays).
#include "EditorControlsSupport.h"

using namespace V3Test::EditorControls;
using EditorControls = ControlsWindow;

TEST_F(EditorControls, EveryHostControlFollowsTheHostsAutomationOpenAndOpenedAgain)
{
    const int windowsBefore = xWindows();
    const int descriptorsBefore = descriptors();
    for (std::size_t first = 0; first < std::size(hostControls);)
    {
        std::size_t end = first;
        while (end < std::size(hostControls) && hostControls[end].row == hostControls[first].row && hostControls[end].tab == hostControls[first].tab)
            ++end;
        show(hostControls[first].row, hostControls[first].tab);
        std::vector<juce::AudioProcessorParameter*> parameters;
        std::vector<float> presets;
        std::vector<std::vector<juce::uint32>> before, moved;
        for (std::size_t i = first; i < end; ++i)
        {
            const int index = parameterIndex(hostControls[i].parameter);
            ASSERT_GE(index, 0) << hostControls[i].parameter;
            parameters.push_back(plugin->getParameters()[index]);
            presets.push_back(parameters.back()->getValue());
        }
        const auto cells = [&] {
            const auto shown = front();
            std::vector<std::vector<juce::uint32>> out;
            for (std::size_t i = first; i < end; ++i)
                out.push_back(cellIn(shown, hostControls[i].x, hostControls[i].y));
            return out;
        };
        before = cells();
        // Far from the preset's value, and for a switch the other setting.
        const auto automate = [&](bool away) {
            for (std::size_t k = 0; k < parameters.size(); ++k)
                parameters[k]->setValueNotifyingHost(!away ? presets[k] : hostControls[first + k].isSwitch ? 1.0f - presets[k] : presets[k] < 0.5f ? 0.8f : 0.2f);
            settle(200);
        };
        const auto compare = [&](const std::vector<std::vector<juce::uint32>>& expected, const char* what) {
            const auto now = cells();
            for (std::size_t k = 0; k < parameters.size(); ++k)
            {
                const auto& c = hostControls[first + k];
                EXPECT_LT(differing(expected[k], now[k], 8), 10)
                    << c.parameter << " does not show " << what << ": " << snapshot("automated", 0, 0, frontWidth, frontHeight);
            }
        };
        automate(true);
        moved = cells();
        for (std::size_t k = 0; k < parameters.size(); ++k)
        {
            const auto& c = hostControls[first + k];
            EXPECT_GT(differing(before[k], moved[k], 8), 20) << c.parameter << " did not follow the automation: "
                                                             << snapshot("automated", 0, 0, frontWidth, frontHeight);
        }
        automate(false);
        compare(before, "the preset's value again");
        // Moved with the editor closed, then back while it shows again.
        closeEditor(editor);
        automate(true);
        editor = openEditor(*plugin, 0, 0);
        ASSERT_NE(editor, nullptr);
        press(tabX(hostControls[first].tab), tabY);
        compare(moved, "the value the host set while it was closed");
        automate(false);
        compare(before, "the preset's value after it was opened again");
        first = end;
    }
    // Every window and descriptor an editor made goes with it.
    closeEditor(editor);
    EXPECT_LE(xWindows(), windowsBefore) << "X windows left behind";
    EXPECT_LE(descriptors(), descriptorsBefore) << "descriptors left behind";
}

TEST_F(EditorControls, ATypedValueOutOfTheRangeClampsAndOneThatNamesNoneIsRefused)
{
    const int level = parameterIndex("Master Level");
    const int glide = parameterIndex("Layer 1 Glide");
    ASSERT_GE(level, 0);
    ASSERT_GE(glide, 0);
    struct Case
    {
        int x, y, index;
        const char* typed;
        float expected; ///< the normalised value after, or -1 for the one before (the level's lowest
                        ///< number, -60 dB, is 0.001 above its silence)
    };
    const Case cases[] = {
        {levelValueX, levelValueY, level, "nan", -1},    {levelValueX, levelValueY, level, "inf", -1},
        {levelValueX, levelValueY, level, "", -1},       {levelValueX, levelValueY, level, "NaN dB", -1},
        {levelValueX, levelValueY, level, "-99999", 0.001f}, {levelValueX, levelValueY, level, "99 dB", 1},
        {levelValueX, levelValueY, level, "-inf", 0},    {634, 324, glide, "99 s", 1},
        {634, 324, glide, "-5 ms", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // Away from the ends first, so a clamp shows; then a click on the value's text, the keys
        // and Return in one run (the frame hands keys that reach it to the open field).
        plugin->getParameters()[c.index]->setValueNotifyingHost(0.5f);
        settle(100);
        const juce::String shown = parameterText(c.index);
        std::string keys;
        for (const char* k = c.typed; *k != 0; ++k)
            keys += *k == '-' ? " minus" : *k == ' ' ? " space" : std::string(" ") + *k;
        act(pressSteps(c.x, c.y) + "sleep 0.1 key --delay 20" + keys + " Return", 250);
        if (c.expected < 0)
            EXPECT_EQ(parameterText(c.index), shown) << "the value before was not kept";
        else
            EXPECT_NEAR(plugin->getParameters()[c.index]->getValue(), c.expected, 1e-3) << "not clamped to the end: " << parameterText(c.index);
    }
}

TEST_F(EditorControls, EveryKindOfModuleControlShowsTheChangeAndThePresetsSettingAgain)
{
    struct Case
    {
        const char* what;
        int row, tab, x, y; ///< where the control is pressed
        int cellX, cellY;   ///< the centre of its cell
        int dragBy;         ///< a drag instead of a click (pixels), or 0
    };
    // Pluck Envelope's envelope (Modulation): the Delay knob, the Mode buttons ("Loop"), the
    // Retrigger switch and the module's on/off switch; Saw Lead's layer: polyphony and voice
    // mode. Each step is taken on every control of a page in turn (a press on another control
    // between two on one keeps them from being one double click).
    const Case cases[] = {
        {"a module's knob", pluckEnvelope, 3, 282, 156, 282, 156, -40},
        {"a choice's button", pluckEnvelope, 3, 458, 254, 458, 246, 0},
        {"a module's switch", pluckEnvelope, 3, 634, 246, 634, 246, 0},
        {"a module's on/off switch", pluckEnvelope, 3, 941, 106, 900, 120, 0},
        {"the layer's polyphony", sawLead, 0, 722, 290, 722, 290, -40},
        {"the layer's voice mode", sawLead, 0, 810, 298, 810, 290, 0},
    };
    for (std::size_t first = 0; first < std::size(cases);)
    {
        std::size_t end = first;
        while (end < std::size(cases) && cases[end].row == cases[first].row)
            ++end;
        show(cases[first].row, cases[first].tab);
        const auto before = front();
        const auto each = [&](const std::function<void(const Case&)>& step) {
            for (std::size_t i = first; i < end; ++i)
                step(cases[i]);
        };
        const auto check = [&](bool changed, const char* what) {
            const auto now = front();
            for (std::size_t i = first; i < end; ++i)
            {
                const auto& c = cases[i];
                const int off = differing(cellIn(before, c.cellX, c.cellY), cellIn(now, c.cellX, c.cellY), 8);
                if (changed)
                    EXPECT_GT(off, 20) << c.what << ": " << what << ": " << snapshot("changed", 0, 0, frontWidth, frontHeight);
                else
                    EXPECT_LT(off, 10) << c.what << ": " << what << ": " << snapshot("kept", 0, 0, frontWidth, frontHeight);
            }
        };
        each([&](const Case& c) { press(c.x, c.y, 1, 3); });
        check(false, "a right click changed it");
        each([&](const Case& c) { press(c.x, c.y, 2); });
        check(false, "a double click at the preset's setting changed it");
        each([&](const Case& c) {
            if (c.dragBy != 0)
                drag(c.x, c.y, c.dragBy);
            else
                press(c.x, c.y);
        });
        check(true, "it shows no change");
        each([&](const Case& c) { press(c.x, c.y, 2); });
        check(false, "a double click did not show the preset's setting");
        first = end;
    }
}
