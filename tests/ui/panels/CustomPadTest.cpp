// "Pad": a panel that lights while held, takes all mouse events and hears learned pads.
#include "ui/panels/CustomPad.h"

#include "platform/gui/RecordingDrawContext.h"
#include "tests/ui/panels/EngineItemRig.h"

namespace PanelTest
{
namespace
{
/** A pad "p" at (10, 10), 50 x 50, with a knob child covering it. */
class PadTest : public EngineRig
{
protected:
    Znt::CustomPad* make()
    {
        skin("pad.position=[10, 10]\npad.size=50x50\npad.lit=" + image("lit.png", 50, 50)
             + "\nchild.position=[0, 0]\nchild.size=50x50\n");
        run("var log = []; var p = new Pad('pad'); window.addView(p); var c = new Knob('child', -1); p.addView(c);"
            "c.whenClick = function() { log.push('child click'); };"
            "p.whenSet = function() { log.push('set'); }; p.whenUnset = function() { log.push('unset'); };"
            "p.whenClick = function() { log.push('pad click'); };"
            "p.whenPadLearned = function() { log.push('learned'); };");
        return native<Znt::CustomPad>("p");
    }
};

TEST_F(PadTest, StartsWithItsDefaultsAndStoresTheNoteAsASignedByte)
{
    make();
    EXPECT_EQ(run("[p.note, p.useAlphaVelocity, '[' + p.internalPad + ']', '[' + p.activeBackground + ']'].join()"),
              "-1,true,[],[]");
    const struct
    {
        const char* set;
        const char* reads;
    } cases[] = {{"60", "60"}, {"300", "44"}, {"200", "-56"}, {"-1", "-1"}, {"256", "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(run(std::string("p.note = ") + c.set + "; p.note"), c.reads) << "note " << c.set;
    EXPECT_NE(run("p.note = 'x'").find("Argument 0: expected int32_t, got string"), std::string::npos);
}

TEST_F(PadTest, ALeftPressLightsThePadAndTheChildrenGetNoMouseEvents)
{
    auto* pad = make();
    ASSERT_NE(pad, nullptr);
    run("p.activeBackground = 'lit'; p.variant = 'custom'");
    frame->platformOnMouseDown({30, 30}, Vgui::kLButton);
    EXPECT_TRUE(pad->isPressed());
    EXPECT_EQ(pad->getItemVariant(), &Tolvane::VARIANT_SELECTED) << "pressed: \"selected\" over the script's variant";
    Vgui::RecordingDrawContext rec;
    pad->drawBackgroundRect(&rec, pad->getViewSize());
    const auto calls = rec.getCallsWithoutState();
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls.back().find("drawBitmap 50x50"), std::string::npos) << calls.back();
    EXPECT_NE(calls.back().find("alpha=1"), std::string::npos) << "the active bitmap in full while pressed";
    frame->platformOnMouseMoved({35, 35}, Vgui::kLButton);
    frame->platformOnMouseUp({35, 35}, Vgui::kLButton);
    EXPECT_FALSE(pad->isPressed());
    EXPECT_EQ(pad->getActiveAlpha(), 0.f);
    EXPECT_EQ(run("log.join()"), "set,unset") << "no click handler of the pad or its child runs";

    run("log = []");
    frame->platformOnMouseDown({30, 30}, Vgui::kRButton);
    frame->platformOnMouseUp({30, 30}, Vgui::kRButton);
    EXPECT_FALSE(pad->isPressed());
    EXPECT_EQ(run("log.join()"), "") << "a right click does nothing";
}

TEST_F(PadTest, ReactsToItsOwnLearnedNameOnly)
{
    make();
    run("p.internalPad = 'Kick'");
    engine.padLearned.fire("kick");
    engine.padLearned.fire("Kick2");
    EXPECT_EQ(run("log.join()"), "");
    engine.padLearned.fire("Kick");
    EXPECT_EQ(run("log.join()"), "learned");
    run("window.removeView(p)");
    engine.padLearned.fire("Kick"); // a destroyed pad has left the event
    EXPECT_EQ(engine.padLearned.size(), 0u);
}
} // namespace
} // namespace PanelTest
