// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"), every kind of control of the default front end used as a musician uses it: on each
// control a host parameter drives (a table over the pages of four presets) a drag moves the
// parameter and a double click returns it to the preset's value, a drag with Shift moves it less,
// the wheel steps it, each as gestures the host hears begin and end, a right click changes
// nothing and a double click at the preset's value leaves it there (a switch's too); and at
// twice the size no control or text stands outside its card.
#include "EditorControlsSupport.h"

using namespace V3Test::EditorControls;


using EditorControls = ControlsWindow;

TEST_F(EditorControls, EveryHostControlMovesItsParameterAndReturnsToThePresetsValue)
{
    // The controls of one page at a time, each step taken on all of them in turn (a press on
    // another control between two on one keeps them from being one double click).
    for (std::size_t first = 0; first < std::size(hostControls);)
    {
        std::size_t end = first;
        while (end < std::size(hostControls) && hostControls[end].row == hostControls[first].row && hostControls[end].tab == hostControls[first].tab)
            ++end;
        show(hostControls[first].row, hostControls[first].tab);
        std::vector<int> indices;
        std::vector<float> presets;
        for (std::size_t i = first; i < end; ++i)
        {
            indices.push_back(parameterIndex(hostControls[i].parameter));
            ASSERT_GE(indices.back(), 0) << hostControls[i].parameter;
            presets.push_back(value(indices.back()));
        }
        // One step on every control of the page in one run of xdotool, then the checks of each.
        // A lone control's presses of two steps are kept apart by one on the empty page below.
        using Check = std::function<void(const HostControl&, int, float)>;
        const auto each = [&](const std::function<std::string(const HostControl&, float)>& steps, const Check& check) {
            std::string all;
            for (std::size_t i = first; i < end; ++i)
                all += steps(hostControls[i], presets[i - first]);
            act(all + (end - first < 2 ? pressSteps(600, 500) : ""), 150);
            for (std::size_t i = first; i < end; ++i)
            {
                SCOPED_TRACE(hostControls[i].parameter);
                check(hostControls[i], indices[i - first], presets[i - first]);
            }
        };
        const auto knobsOnly = [](const std::function<std::string(const HostControl&, float)>& steps) {
            return [steps](const HostControl& c, float preset) { return c.isSwitch ? std::string() : steps(c, preset); };
        };
        // Towards the middle of the range, so no end stops the move.
        const auto towardsMiddle = [](float preset) { return preset < 0.5f ? -24 : 24; };
        log.clear();
        // A right click edits nothing, and a double click on the preset's value leaves it.
        each([](const HostControl& c, float) { return pressSteps(c.x, c.y, 1, 3); },
             [&](const HostControl&, int index, float preset) { EXPECT_EQ(value(index), preset) << "a right click changed the value"; });
        each([](const HostControl& c, float) { return pressSteps(c.x, c.y, 2); },
             [&](const HostControl& c, int index, float preset) {
                 EXPECT_NEAR(value(index), preset, 1e-6) << "a double click at the preset's value changed it: "
                                                         << snapshot("double", 0, 0, frontWidth, frontHeight);
                 // A switch's first press turns it over, its second back; a knob's are no edit.
                 if (!c.isSwitch)
                     EXPECT_EQ(gestureWords(log.events(), index), "");
             });
        // A switch turns over on a click; a knob takes a drag, a drag with Shift (finer) and the
        // wheel, each a gesture the host hears begin and end.
        std::vector<float> dragged(end - first);
        each([&](const HostControl& c, float preset) { return c.isSwitch ? pressSteps(c.x, c.y) : dragSteps(c.x, c.y, towardsMiddle(preset)); },
             [&](const HostControl& c, int index, float preset) {
                 dragged[static_cast<std::size_t>(&c - &hostControls[first])] = value(index);
                 if (c.isSwitch)
                     EXPECT_NEAR(value(index), 1.0f - preset, 1e-6) << "a click did not turn the switch over";
                 else
                     EXPECT_GT(std::abs(value(index) - preset), 0.01f) << "a drag did not move the parameter: "
                                                                       << snapshot("drag", 0, 0, frontWidth, frontHeight);
             });
        act("keydown shift", 60);
        each(knobsOnly([&](const HostControl& c, float preset) { return dragSteps(c.x, c.y, towardsMiddle(preset)); }),
             [&](const HostControl& c, int index, float preset) {
                 if (c.isSwitch)
                     return;
                 const float from = dragged[static_cast<std::size_t>(&c - &hostControls[first])];
                 const float fine = std::abs(value(index) - from);
                 EXPECT_LT(fine, std::abs(from - preset) * 0.5f) << "a drag with Shift is not finer";
                 if (!c.stepped)
                     EXPECT_GT(fine, 0.0f) << "a drag with Shift did not move the parameter";
                 dragged[static_cast<std::size_t>(&c - &hostControls[first])] = value(index);
             });
        act("keyup shift", 60);
        each(knobsOnly([](const HostControl& c, float preset) { return pressSteps(c.x, c.y, 3, preset < 0.5f ? 4 : 5); }),
             [&](const HostControl& c, int index, float) {
                 if (!c.isSwitch)
                     EXPECT_NE(value(index), dragged[static_cast<std::size_t>(&c - &hostControls[first])]) << "the wheel did not step the parameter";
             });
        settle(450); // the wheel's runs end
        each([](const HostControl& c, float) { return pressSteps(c.x, c.y, 2); },
             [&](const HostControl&, int index, float preset) {
                 EXPECT_NEAR(value(index), preset, 1e-6) << "a double click did not return to the preset's value: "
                                                         << snapshot("reset", 0, 0, frontWidth, frontHeight);
                 EXPECT_EQ(changesOutsideGestures(log.events(), index), 0);
                 const std::string words = gestureWords(log.events(), index);
                 EXPECT_EQ(std::count(words.begin(), words.end(), 'b'), std::count(words.begin(), words.end(), 'd')) << words;
             });
        first = end;
    }
}


TEST_F(EditorControls, AtTwiceTheSizeNoControlOrTextStandsOutsideItsCard)
{
    // Between the cards of a page and below the last, every pixel is the page's own: a control
    // or a text drawn past its card's edge shows there. Every page of the preset with the most
    // (Bell Eq Compressor), and Pluck Envelope's modulator and macro pages with the longest
    // kind texts, at scale 2.
    constexpr int s = 2;
    constexpr juce::uint32 pageColour = 0x23262C; // frontPage.backgroundColor
    editor->setScaleFactor(static_cast<float>(s));
    settle(800);
    const std::pair<int, std::vector<int>> pages[] = {{0, {0, 1, 2, 3, 4}}, {pluckEnvelope, {3, 4}}};
    for (const auto& [row, tabs] : pages)
    {
        act(pressSteps(rowX * s, rowY(row) * s), 250);
        for (const int tab : tabs)
        {
            SCOPED_TRACE(testing::Message() << "row " << row << ", tab " << tab);
            act(pressSteps(tabX(tab) * s, tabY * s), 150);
            park();
            constexpr int w = 748 * s, h = 440 * s; // the cards' column of the page
            const auto page = capture(228 * s, 92 * s, w, h);
            ASSERT_EQ(page.size(), static_cast<std::size_t>(w * h));
            int outside = 0, between = 0;
            for (int y = 0; y < h; ++y)
            {
                const auto* line = &page[static_cast<std::size_t>(y * w)];
                if ((line[0] & 0xFFFFFF) != pageColour)
                    continue; // a card's row
                ++between;
                for (int x = 0; x < w; ++x)
                    outside += (line[x] & 0xFFFFFF) != pageColour ? 1 : 0;
            }
            EXPECT_GT(between, 0) << "no row of the page between or below its cards";
            EXPECT_EQ(outside, 0) << "drawn outside the cards: " << snapshot("outside", 0, 0, frontWidth * s, frontHeight * s);
        }
    }
}
