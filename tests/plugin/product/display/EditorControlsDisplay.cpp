// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"), every kind of control of the default front end used as a musician uses it: on each
// control a host parameter drives (a table over the pages of four presets) a drag moves the
// parameter and a double click returns it to the preset's value, a drag with Shift moves it less,
// the wheel steps it, each as gestures the host hears begin and end, a right click changes
// nothing and a double click at the preset's value leaves it there (a switch's too); and after
// all of it the process holds no more X windows or descriptors.
#include "EditorControlsSupport.h"

using namespace V3Test::EditorControls;


using EditorControls = ControlsWindow;

TEST_F(EditorControls, EveryHostControlMovesItsParameterAndReturnsToThePresetsValue)
{
    const int windowsBefore = xWindows();
    const int descriptorsBefore = descriptors();
    // The controls of one page at a time, each step taken on all of them in turn (a press on
    // another control between two on one keeps them from being one double click).
    for (std::size_t first = 0; first < std::size(hostControls);)
    {
        std::size_t end = first;
        while (end < std::size(hostControls) && hostControls[end].row == hostControls[first].row && hostControls[end].tab == hostControls[first].tab)
            ++end;
        show(hostControls[first].row, hostControls[first].tab);
        const auto apart = [&] { settle(end - first < 2 ? 450 : 0); };
        std::vector<int> indices;
        std::vector<float> presets;
        for (std::size_t i = first; i < end; ++i)
        {
            indices.push_back(parameterIndex(hostControls[i].parameter));
            ASSERT_GE(indices.back(), 0) << hostControls[i].parameter;
            presets.push_back(value(indices.back()));
        }
        const auto each = [&](const std::function<void(const HostControl&, int, float)>& step) {
            for (std::size_t i = first; i < end; ++i)
            {
                SCOPED_TRACE(hostControls[i].parameter);
                step(hostControls[i], indices[i - first], presets[i - first]);
            }
            apart();
        };
        log.clear();
        // A right click edits nothing, and a double click on the preset's value leaves it.
        each([&](const HostControl& c, int index, float preset) {
            press(c.x, c.y, 1, 3);
            EXPECT_EQ(value(index), preset) << "a right click changed the value";
        });
        each([&](const HostControl& c, int index, float preset) {
            press(c.x, c.y, 2);
            EXPECT_NEAR(value(index), preset, 1e-6) << "a double click at the preset's value changed it: "
                                                    << snapshot("double", 0, 0, frontWidth, frontHeight);
            // A switch's first press turns it over, its second back; a knob's are no edit.
            if (!c.isSwitch)
                EXPECT_EQ(gestureWords(log.events(), index), "");
        });
        // A switch turns over on a click; a knob, towards the middle of its range (so no end stops
        // the move), takes a drag, a drag with Shift (finer) and the wheel, each one gesture.
        std::vector<float> dragged(end - first);
        each([&](const HostControl& c, int index, float preset) {
            if (c.isSwitch)
            {
                press(c.x, c.y);
                EXPECT_NEAR(value(index), 1.0f - preset, 1e-6) << "a click did not turn the switch over";
                return;
            }
            drag(c.x, c.y, preset < 0.5f ? -24 : 24);
            dragged[static_cast<std::size_t>(&c - &hostControls[first])] = value(index);
            EXPECT_GT(std::abs(value(index) - preset), 0.01f) << "a drag did not move the parameter: "
                                                              << snapshot("drag", 0, 0, frontWidth, frontHeight);
        });
        act("keydown shift", 60);
        each([&](const HostControl& c, int index, float preset) {
            if (c.isSwitch)
                return;
            const float from = dragged[static_cast<std::size_t>(&c - &hostControls[first])];
            drag(c.x, c.y, preset < 0.5f ? -24 : 24);
            const float fine = std::abs(value(index) - from);
            EXPECT_LT(fine, std::abs(from - preset) * 0.5f) << "a drag with Shift is not finer";
            if (!c.stepped)
                EXPECT_GT(fine, 0.0f) << "a drag with Shift did not move the parameter";
        });
        act("keyup shift", 60);
        each([&](const HostControl& c, int index, float preset) {
            if (c.isSwitch)
                return;
            const float from = value(index);
            press(c.x, c.y, 3, preset < 0.5f ? 4 : 5);
            EXPECT_GT(std::abs(value(index) - from), 0.0f) << "the wheel did not step the parameter";
        });
        settle(450); // the wheel's runs end
        each([&](const HostControl& c, int index, float preset) {
            press(c.x, c.y, 2);
            EXPECT_NEAR(value(index), preset, 1e-6) << "a double click did not return to the preset's value: "
                                                    << snapshot("reset", 0, 0, frontWidth, frontHeight);
            EXPECT_EQ(changesOutsideGestures(log.events(), index), 0);
            const std::string words = gestureWords(log.events(), index);
            EXPECT_EQ(std::count(words.begin(), words.end(), 'b'), std::count(words.begin(), words.end(), 'd')) << words;
        });
        first = end;
    }
    // Every window and descriptor the editor made goes with it.
    closeEditor(editor);
    editor = openEditor(*plugin, 0, 0);
    ASSERT_NE(editor, nullptr);
    closeEditor(editor);
    EXPECT_LE(xWindows(), windowsBefore) << "X windows left behind";
    EXPECT_LE(descriptors(), descriptorsBefore) << "descriptors left behind";
}

