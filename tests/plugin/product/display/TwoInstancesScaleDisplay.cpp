// Two instances of the bundle in one host process (TwoInstances.h), their editors at different
// content scales and presets: each window takes its own scale, draws its own preset and takes
// the mouse at its own scale.
#include "TwoInstances.h"

#include <cmath>

using V3Test::HostParameterEvent;
using namespace V3Test::TwoEditors;

namespace
{
constexpr int frontWidth = 1000, frontHeight = 640;
int scaled(int v, float s) { return static_cast<int>(std::lround(static_cast<float>(v) * s)); }
} // namespace

TEST_F(TwoInstances, EditorsAtDifferentScalesAndPresetsEachKeepTheirOwn)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    // The second shows String Split, the first keeps its preset.
    click(secondX + rowX, rowY(15));
    ASSERT_TRUE(settleUntil([&] { return second->getParameters()[level]->getCurrentValueAsText() == "-15.6 dB"; }));
    xdotool("mousemove 2590 990");
    settle(300);
    const auto secondPicture = capture(secondX, 0, frontWidth, frontHeight);
    const auto firstPicture = capture(0, 0, frontWidth, frontHeight);
    const float s = 1.5f;
    const int secondAt = scaled(frontWidth, s);
    secondEditor->setTopLeftPosition(secondAt, 0);
    settle(300);
    editor->setScaleFactor(s);
    settle(800);
    EXPECT_EQ(editor->getWidth(), scaled(frontWidth, s));
    EXPECT_EQ(editor->getHeight(), scaled(frontHeight, s));
    EXPECT_EQ(secondEditor->getWidth(), frontWidth) << "the other editor took the scale";
    EXPECT_EQ(secondEditor->getHeight(), frontHeight);
    xdotool("mousemove 2590 990");
    settle(300);
    EXPECT_LT(differing(secondPicture, capture(secondAt, 0, frontWidth, frontHeight)), 50)
        << "the unscaled editor changed: " << snapshot("two", 0, 0, secondAt + frontWidth, scaled(frontHeight, s));
    // A drag at each editor's own scale moves that editor's instance only.
    log.clear();
    secondLog.clear();
    dragVertically(secondAt + levelKnobX, levelKnobY, 40);
    EXPECT_EQ(countOf(secondLog.events(), level, HostParameterEvent::end), 1) << snapshot("second-drag", 0, 0, secondAt + frontWidth, scaled(frontHeight, s));
    EXPECT_TRUE(log.events().empty());
    secondLog.clear();
    dragVertically(scaled(levelKnobX, s), scaled(levelKnobY, s), scaled(40, s));
    EXPECT_EQ(countOf(log.events(), level, HostParameterEvent::end), 1) << snapshot("first-drag", 0, 0, secondAt + frontWidth, scaled(frontHeight, s));
    EXPECT_TRUE(secondLog.events().empty());
    // The second, closed and opened again beside the scaled first, opens at its host's scale.
    closeEditor(secondEditor);
    secondEditor = openEditor(*second, secondAt, 0);
    ASSERT_NE(secondEditor, nullptr);
    EXPECT_EQ(secondEditor->getWidth(), frontWidth);
    EXPECT_EQ(editor->getWidth(), scaled(frontWidth, s));
    editor->setScaleFactor(1.0f);
    settle(800);
    secondEditor->setTopLeftPosition(secondX, 0);
    xdotool("mousemove 2590 990");
    settle(400);
    EXPECT_EQ(editor->getWidth(), frontWidth);
    EXPECT_LT(differing(firstPicture, capture(0, 0, frontWidth, frontHeight)), 2000)
        << "the first is not back as it was: " << snapshot("back", 0, 0, 2 * frontWidth, frontHeight);
}
