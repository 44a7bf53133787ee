// "Keyboard": keys that play editor MIDI into the engine, with latching, glides and the
// keys' own script handlers.
#include "ui/panels/CustomKeyboard.h"

#include "tests/ui/panels/EngineItemRig.h"
#include "ui/panels/CustomMidiKey.h"

namespace PanelTest
{
namespace
{
using Bytes = std::array<std::uint8_t, 3>;
using Midi = std::vector<Bytes>;

/** A five-key keyboard from middle C at (10, 20): white keys 20 x 80, black keys 12 x 50. In
    frame coordinates C (60) spans x 9..29, D (62) 29..49; y 90 lies below the black keys. */
class KeyboardTest : public EngineRig
{
protected:
    Znt::CustomKeyboard* make(const std::string& range = "kb.firstNote=60\nkb.numKeys=5\n")
    {
        skin("kb.position=[10, 20]\nkb.whiteKey.size=20x80\nkb.blackKey.size=12x50\n" + range);
        run("var k = new Keyboard('kb'); window.addView(k);");
        return native<Znt::CustomKeyboard>("k");
    }
    void press(double x, std::int32_t buttons = Vgui::kLButton) { frame->platformOnMouseDown({x, 90}, buttons); }
    void move(double x, std::int32_t buttons = Vgui::kLButton) { frame->platformOnMouseMoved({x, 90}, buttons); }
    void release(double x, std::int32_t buttons = Vgui::kLButton) { frame->platformOnMouseUp({x, 90}, buttons); }
};

TEST_F(KeyboardTest, AClickPlaysTheKeysNoteAndTheReleaseStopsIt)
{
    auto* kb = make();
    ASSERT_NE(kb, nullptr);
    ASSERT_EQ(kb->getKeys().size(), 5u);
    EXPECT_EQ(kb->getKeys()[0]->getViewSize(), Vgui::CRect(-1, 0, 19, 80));
    EXPECT_EQ(kb->getKeys()[1]->getViewSize(), Vgui::CRect(12, 0, 24, 50)) << "C#: centred on C's right edge, nudged -1";

    press(15);
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}})) << "note-on on the plug-in's channel 0";
    EXPECT_EQ(kb->getKeys()[0]->getValue(), 1.f);
    EXPECT_EQ(dynamic_cast<Znt::CustomMidiKey*>(kb->getKeys()[0])->getVariantName(), &Tolvane::VARIANT_SELECTED)
        << "a pressed key shows its \"selected\" look";
    release(15);
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}, {0x90, 60, 0}}));
    EXPECT_EQ(kb->getKeys()[0]->getValue(), 0.f);

    engine.midi.clear();
    press(15, Vgui::kRButton);
    release(15, Vgui::kRButton);
    EXPECT_TRUE(engine.midi.empty()) << "only the left button plays";
}

TEST_F(KeyboardTest, ShiftLatchesTheNoteUntilAPlainPressAndRelease)
{
    auto* kb = make();
    ASSERT_NE(kb, nullptr);
    press(15, Vgui::kLButton | Vgui::kShift);
    release(15, Vgui::kLButton | Vgui::kShift);
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}})) << "latched: no note-off";
    EXPECT_EQ(kb->getKeys()[0]->getValue(), 1.f) << "and the key stays down";
    press(15);
    release(15);
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}, {0x90, 60, 100}, {0x90, 60, 0}}));
}

TEST_F(KeyboardTest, AGlideStopsTheOldNoteBeforeItPlaysTheNewOne)
{
    make();
    press(15);
    move(35);
    release(35);
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}, {0x90, 60, 0}, {0x90, 62, 100}, {0x90, 62, 0}}));
}

TEST_F(KeyboardTest, KeysCallTheirHandlersAndTheKeyboardItsNoteHandlers)
{
    make();
    run("var log = []; var c = window.getControls('kb.whiteKey')[0];"
        "c.whenSet = function() { log.push('set ' + this.className); };"
        "c.whenUnset = function() { log.push('unset'); }; c.whenChanged = function() { log.push('changed'); };"
        "k.whenNoteOn = function(n) { log.push('on ' + n); }; k.whenNoteOff = function(n) { log.push('off ' + n); };");
    press(15);
    release(15);
    EXPECT_EQ(run("log.join()"), "set kb.whiteKey,changed,unset,changed");

    auto* kb = native<Znt::CustomKeyboard>("k");
    run("log = []");
    kb->showNote(62, 90);
    EXPECT_EQ(run("log.join()"), "") << "notifyNotes is off by default";
    EXPECT_EQ(kb->getKey(62)->getValue(), 1.f) << "the note still shows";
    EXPECT_EQ(run("k.notifyNotes"), "false");
    run("k.notifyNotes = true");
    kb->showNote(62, 90);
    kb->showNote(62, 0);
    EXPECT_EQ(run("log.join()"), "on 62,off 62");
    EXPECT_TRUE(engine.midi.size() == 2u) << "shown notes are not sent";
}

TEST_F(KeyboardTest, PadQueriesAndArgumentErrors)
{
    make();
    EXPECT_EQ(run("k.findPadByNote(60)"), "");
    EXPECT_NE(run("k.findPadByNote('x')").find("Argument 0: expected int32_t, got string"), std::string::npos);
    EXPECT_NE(run("k.notifyNotes = 'x'").find("Argument 0: expected bool, got string"), std::string::npos);
    EXPECT_NE(run("new Keyboard(3)").find("Argument 0: expected string, got number"), std::string::npos);
}

TEST_F(KeyboardTest, KeysExistOnlyForTheMidiNotes)
{
    const struct
    {
        const char* range;
        std::int32_t first, count;
    } cases[] = {
        {"kb.firstNote=120\nkb.numKeys=20\n", 120, 8},
        {"kb.firstNote=-5\nkb.numKeys=10\n", 0, 5},
        {"kb.firstNote=200\nkb.numKeys=3\n", 127, 0},
        {"kb.firstNote=21\nkb.numKeys=1000\n", 21, 107},
    };
    for (const auto& c : cases)
    {
        auto* kb = make(c.range);
        ASSERT_NE(kb, nullptr) << c.range;
        EXPECT_EQ(static_cast<std::int32_t>(kb->getKeys().size()), c.count) << c.range;
        for (const auto* key : kb->getKeys())
        {
            EXPECT_TRUE(key->getTag() >= 0 && key->getTag() <= 127) << c.range;
        }
        if (c.count > 0)
        {
            EXPECT_EQ(kb->getKeys().front()->getTag(), c.first) << c.range;
        }
        run("window.removeView(k)");
    }
}
} // namespace
} // namespace PanelTest
