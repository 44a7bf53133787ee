// "Modwheel" and "Pitchwheel": knob items that send controller 1 and pitch bends as they move.
#include "ui/panels/Wheel.h"

#include "tests/ui/panels/EngineItemRig.h"
#include "ui/panels/EngineItemTypes.h"

namespace PanelTest
{
namespace
{
using Midi = std::vector<std::array<std::uint8_t, 3>>;

/** A mod wheel "mw" and a pitch wheel "pw", 20 x 100 each, at (10, 10) and (50, 10). */
class WheelTest : public EngineRig
{
protected:
    void make()
    {
        skin("mw.position=[10, 10]\nmw.size=20x100\npw.position=[50, 10]\npw.size=20x100\n");
        run("var mw = new Modwheel('mw'); var pw = new Pitchwheel('pw'); window.addView(mw); window.addView(pw);");
    }
};

TEST_F(WheelTest, TheModWheelSendsControllerOneScaledTo127)
{
    make();
    EXPECT_EQ(run("mw.value"), "0");
    run("mw.value = 0.5");
    run("mw.value = 0.5");
    run("mw.value = NaN");
    EXPECT_EQ(engine.midi, (Midi{{0xB0, 1, 63}})) << "0.5 sends 63 on the plug-in's channel; the same value or NaN nothing";
    EXPECT_EQ(run("mw.value"), "0.5");

    engine.midi.clear();
    frame->platformOnMouseDown({20, 60}, Vgui::kLButton);
    frame->platformOnMouseMoved({20, -200}, Vgui::kLButton); // far above the top
    frame->platformOnMouseUp({20, -200}, Vgui::kLButton);
    ASSERT_FALSE(engine.midi.empty());
    EXPECT_EQ(engine.midi.back(), (std::array<std::uint8_t, 3>{0xB0, 1, 127})) << "dragged to the top";
    EXPECT_EQ(run("mw.value"), "1") << "the mod wheel stays where it is left";
}

TEST_F(WheelTest, ThePitchWheelBendsAndReturnsToTheCentre)
{
    make();
    EXPECT_EQ(run("pw.value"), "0.5");
    const struct
    {
        const char* value;
        std::array<std::uint8_t, 3> bytes;
    } cases[] = {{"1", {0xE0, 0x7F, 0x7F}}, {"0", {0xE0, 0, 0}}, {"0.5", {0xE0, 0, 0x40}}};
    for (const auto& c : cases)
    {
        engine.midi.clear();
        run(std::string("pw.value = ") + c.value);
        ASSERT_EQ(engine.midi.size(), 1u) << c.value;
        EXPECT_EQ(engine.midi[0], c.bytes) << c.value;
    }

    engine.midi.clear();
    engine.bends.clear();
    run("var ends = 0; pw.whenChanged = function(v) { ends = v; };");
    frame->platformOnMouseDown({60, 60}, Vgui::kLButton);
    frame->platformOnMouseMoved({60, 40}, Vgui::kLButton);
    frame->platformOnMouseMoved({60, 20}, Vgui::kLButton);
    frame->platformOnMouseUp({60, 20}, Vgui::kLButton);
    EXPECT_EQ(engine.bends, (std::vector<float>{0.6f, 0.7f, 0.5f})) << "bends above the centre, then the centre";
    EXPECT_EQ(run("pw.value + ' ' + ends"), "0.5 0.5");
}

TEST_F(WheelTest, WithoutAnEngineTheWheelsMoveAndSendNothing)
{
    run("var mw = new Modwheel('mw'); mw.value = 0.7;");
    EXPECT_EQ(run("Math.round(mw.value * 10)"), "7");
    EXPECT_TRUE(engine.midi.empty());
    EXPECT_NE(run("new Pitchwheel(1)").find("Argument 0: expected string, got number"), std::string::npos);
    EXPECT_NE(run("Modwheel('x')").find("Constructor must be called with new T()."), std::string::npos);
}
} // namespace
} // namespace PanelTest
