// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display") given content scales no screen gives: the editor's own bounds, 0.25..4, hold for
// the host's scale too, and a scale that is no positive number leaves the one before.
#include "EditorInputSupport.h"

#include <cmath>
#include <limits>

using V3Test::EditorWindow;
using namespace V3Test::EditorInput;

namespace
{
int scaled(int v, float s) { return static_cast<int>(std::lround(static_cast<float>(v) * s)); }
} // namespace

TEST_F(EditorWindow, AHostScaleNoScreenGivesIsBoundedOrIgnored)
{
    // At 1e9 the window's size in pixels passed the int range and the host crashed in the
    // editor's first paint.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float asked, before, taken;
    } cases[] = {{1e9f, 1.5f, 4.0f}, {64.0f, 1.0f, 4.0f}, {1e-9f, 1.0f, 0.25f},
                 {nan, 1.5f, 1.5f},  {0.0f, 2.0f, 2.0f},  {-2.0f, 1.5f, 1.5f}, {inf, 1.0f, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.asked);
        editor->setScaleFactor(c.before);
        settle(300);
        editor->setScaleFactor(c.asked);
        settle(600);
        EXPECT_EQ(editor->getWidth(), scaled(frontWidth, c.taken));
        EXPECT_EQ(editor->getHeight(), scaled(frontHeight, c.taken));
    }
    // The editor still answers the user afterwards.
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    editor->setScaleFactor(1.0f);
    settle(800);
    ASSERT_EQ(editor->getWidth(), frontWidth);
    log.clear();
    dragVertically(levelKnobX, levelKnobY, 40);
    EXPECT_EQ(gestureWords(log.events(), level), "begin value end");
}
