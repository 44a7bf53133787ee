// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"), given text as a musician types it: a time typed with its unit ("2 s", "500 ms")
// or without one (milliseconds) sets the time it names, on a control whose texts pass from
// milliseconds to seconds.
#include "EditorInputSupport.h"

using V3Test::EditorWindow;
using namespace V3Test::EditorInput;

namespace
{
// Pluck Envelope (browser row 9) has the amplitude envelope "AmpEnv", whose attack and release
// are the host's "Amp Attack" and "Amp Release"; its Modulation tab is the fourth, and the
// envelope's card shows Attack's text in its first row and Release's in its second.
constexpr int pluckEnvelopeRow = 9;
constexpr int modulationTabX = 660, modulationTabY = 72;
constexpr int attackTextX = 370, attackTextY = 190;
constexpr int releaseTextX = 282, releaseTextY = 280;
} // namespace

TEST_F(EditorWindow, ATimeTypedWithOrWithoutItsUnitSetsThatTime)
{
    const int attack = parameterIndex("Amp Attack");
    const int release = parameterIndex("Amp Release");
    ASSERT_GE(attack, 0);
    ASSERT_GE(release, 0);
    click(rowX, rowY(pluckEnvelopeRow));
    ASSERT_TRUE(settleUntil([&] { return parameterText(attack) == "5.0 ms"; })) << "Pluck Envelope did not load";
    click(modulationTabX, modulationTabY);

    struct Case
    {
        int x, y, parameter;
        const char* typed;
        const char* shown;
        const char* what;
    };
    const Case cases[] = {
        {releaseTextX, releaseTextY, release, "2 s", "2.00 s", "seconds on a time shown in milliseconds"},
        {attackTextX, attackTextY, attack, "500 ms", "500 ms", "milliseconds on a time shown in them"},
        {attackTextX, attackTextY, attack, "1.5 s", "1.50 s", "seconds with a fraction"},
        {releaseTextX, releaseTextY, release, "120", "120 ms", "a number alone is milliseconds"},
        {attackTextX, attackTextY, attack, "0.25 s", "250 ms", "seconds below one, shown in milliseconds"},
    };
    for (const auto& c : cases)
    {
        click(c.x, c.y);
        type(c.typed);
        key("Return");
        EXPECT_EQ(parameterText(c.parameter), juce::String(c.shown)) << c.what << " (typed \"" << c.typed << "\")";
    }
}
