// "Keyboard": keys that play editor MIDI into the engine, with latching, glides and the
// keys' own script handlers.
#include "ui/panels/CustomKeyboard.h"

#include "tests/ui/panels/EngineItemRig.h"
#include "ui/panels/CustomDrawnMidiKey.h"
#include "ui/panels/CustomMidiKey.h"

#include <cstring>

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
    EXPECT_EQ(dynamic_cast<Znt::CustomDrawnMidiKey*>(kb->getKeys()[0])->getVariantName(), &Tolvane::VARIANT_SELECTED)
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
    run("var log = []; var c = window.getControls('kb.whiteKey')[0];"
        "c.whenSet = function() { log.push('set'); }; c.whenUnset = function() { log.push('unset'); };");
    press(15, Vgui::kLButton | Vgui::kShift);
    release(15, Vgui::kLButton | Vgui::kShift);
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}})) << "latched: no note-off";
    EXPECT_EQ(kb->getKeys()[0]->getValue(), 1.f) << "and the key stays down";
    EXPECT_EQ(run("log.join()"), "set,unset") << "the handlers still hear the release";
    press(15);
    release(15);
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}, {0x90, 60, 100}, {0x90, 60, 0}}));
}

TEST_F(KeyboardTest, AKeyHeldAsTheKeyboardLeavesTheScreenStopsItsNoteButALatchedOneSoundsOn)
{
    // The editor closes while the button is down: the release never reaches the key.
    make();
    press(15);
    run("window.removeView(k)");
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}, {0x90, 60, 0}})) << "the held key's note ends";

    engine.midi.clear();
    ASSERT_NE(make(), nullptr);
    press(15, Vgui::kLButton | Vgui::kShift);
    release(15, Vgui::kLButton | Vgui::kShift);
    press(35);
    move(55);
    run("window.removeView(k)");
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}, {0x90, 62, 100}, {0x90, 62, 0}, {0x90, 64, 100}, {0x90, 64, 0}}))
        << "the key the glide reached ends, the latched C sounds on";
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

// An offset and a spacing at the int limits lay the keys out without leaving the int range
// (the float product of the skin's value and the scale was converted unchecked).
TEST_F(KeyboardTest, OffsetsAtTheIntLimitsHoldTheirSign)
{
    auto* kb = make("kb.firstNote=60\nkb.numKeys=5\nkb.blackKeysOffset=2147483647\nkb.whiteKeysSpacing=2147483647\n");
    ASSERT_NE(kb, nullptr);
    ASSERT_EQ(kb->getKeys().size(), 5u);
    const double c = kb->getKeys()[0]->getViewSize().left;
    EXPECT_EQ(c, 2147483647.0 - 1.0) << "C: the spacing after the keyboard's edge (-1)";
    EXPECT_GT(kb->getKeys()[1]->getViewSize().left, c + 1e9) << "C# lies the offset further right";
}

/** The same five keys drawn from filmstrips: white keys 20 wide, black keys 12 wide, each
    strip two frames (up over down) of the key's height. */
class BitmapKeyboardTest : public KeyboardTest
{
protected:
    BitmapKeyboardTest()
    {
        bitmap("white.png", "FAKEIMG 20 160");
        bitmap("black.png", "FAKEIMG 12 100");
    }
    void bitmap(const char* name, const char* bytes)
    {
        (void)Tolvane::GuiProperties::instance()->bitmapFromMemory(name, bytes, static_cast<std::uint32_t>(std::strlen(bytes)));
    }
    Znt::CustomKeyboard* makeBitmapKeys(const std::string& extra = "")
    {
        return make("kb.firstNote=60\nkb.numKeys=5\nkb.whiteKey.backgroundBitmap=white.png\nkb.blackKey.backgroundBitmap=black.png\n"
                    "kb.whiteKey.hasHover=false\nkb.blackKey.hasHover=false\n" + extra);
    }
    static Znt::CustomMidiKey* key(Znt::CustomKeyboard* kb, std::size_t i) { return dynamic_cast<Znt::CustomMidiKey*>(kb->getKeys()[i]); }

    V3Test::FakeImageFactory images;
};

TEST_F(BitmapKeyboardTest, KeysTakeTheirSizeFromTheStripAndPlayTheirNote)
{
    const struct
    {
        const char* skin;
        double whiteHeight;
        const char* why;
    } cases[] = {
        {"kb.whiteKey.numFrames=0\n", 160, "fewer than one frame counts as one"},
        {"kb.whiteKey.numFrames=4\n", 40, "\"numFrames\" divides the strip"},
        {"kb.whiteKey.numFrames=\n", 80, "two frames by default"},
    };
    for (const auto& c : cases)
    {
        auto* kb = makeBitmapKeys(c.skin);
        ASSERT_NE(kb, nullptr) << c.why;
        ASSERT_EQ(kb->getKeys().size(), 5u) << c.why;
        ASSERT_NE(key(kb, 0), nullptr) << c.why << ": a class with a bitmap makes bitmap keys";
        EXPECT_EQ(kb->getKeys()[0]->getViewSize(), Vgui::CRect(-1, 0, 19, c.whiteHeight)) << c.why;
        EXPECT_EQ(kb->getKeys()[1]->getViewSize(), Vgui::CRect(12, 0, 24, 50)) << c.why << ": C#, centred and nudged -1";
        EXPECT_EQ(kb->getKeys()[2]->getViewSize(), Vgui::CRect(19, 0, 39, c.whiteHeight)) << c.why;
        run("window.removeView(k)");
    }

    auto* kb = makeBitmapKeys();
    engine.midi.clear();
    press(15);
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}})) << "note-on on the plug-in's channel 0";
    EXPECT_EQ(key(kb, 0)->getFrame(), 1) << "the strip's lower frame while down";
    release(15);
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}, {0x90, 60, 0}}));
    EXPECT_EQ(key(kb, 0)->getFrame(), 0);
    press(35);
    move(15);
    release(15);
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}, {0x90, 60, 0}, {0x90, 62, 100}, {0x90, 62, 0}, {0x90, 60, 100}, {0x90, 60, 0}}))
        << "a glide stops the old note before it plays the new one";
    engine.midi.clear();
    press(15, Vgui::kRButton);
    release(15, Vgui::kRButton);
    EXPECT_TRUE(engine.midi.empty()) << "only the left button plays";
}

TEST_F(BitmapKeyboardTest, HandlersLatchInsetAndPositionFollowTheKeysSkin)
{
    auto* kb = makeBitmapKeys("kb.whiteKey.mouseableAreaInset=[4, 0]\nkb.blackKey.position=[0, 7]\n");
    ASSERT_NE(kb, nullptr);
    ASSERT_NE(key(kb, 0), nullptr);
    EXPECT_EQ(kb->getKeys()[1]->getViewSize().top, 0) << "the layout puts every key at the keyboard's top";
    run("var log = []; var c = window.getControls('kb.whiteKey')[0];"
        "['whenSet', 'whenUnset', 'whenChanged'].forEach(function(n) { c[n] = function() { log.push(n); }; });");
    press(11); // C spans x 9..29 on the frame: its first four pixels are outside the clickable area
    release(11);
    EXPECT_TRUE(engine.midi.empty()) << "the inset shrinks the clickable area";
    press(15, Vgui::kLButton | Vgui::kShift);
    release(15, Vgui::kLButton | Vgui::kShift);
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}})) << "latched: no note-off";
    EXPECT_EQ(key(kb, 0)->getFrame(), 1) << "and the key stays down";
    press(15);
    release(15);
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}, {0x90, 60, 100}, {0x90, 60, 0}}));
    EXPECT_EQ(key(kb, 0)->getFrame(), 0);
    EXPECT_EQ(run("log.join()"), "whenSet,whenChanged,whenUnset,whenChanged,whenSet,whenChanged,whenUnset,whenChanged");
}

TEST_F(BitmapKeyboardTest, ARadioGroupKeepsOneKeyDownAndSoundsOnlyPresses)
{
    auto* kb = makeBitmapKeys("kb.whiteKey.radioGroup=scale\n");
    ASSERT_NE(kb, nullptr);
    ASSERT_NE(key(kb, 0), nullptr);
    run("var log = []; window.getControls('kb.whiteKey').forEach(function(c) {"
        "  c.whenSet = function() { log.push('set'); }; c.whenUnset = function() { log.push('unset'); }; });");
    press(15);
    release(15);
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}})) << "a grouped key stays down on release";
    EXPECT_EQ(key(kb, 0)->getFrame(), 1);
    press(35);
    release(35);
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}, {0x90, 62, 100}})) << "turning C off sends nothing";
    EXPECT_EQ(key(kb, 0)->getFrame(), 0);
    EXPECT_EQ(key(kb, 2)->getFrame(), 1);
    EXPECT_EQ(run("log.join()"), "set,unset,unset,set,unset,unset") << "each press unsets every other key of the group";
}

TEST_F(BitmapKeyboardTest, AKeyClassWithoutALoadableBitmapMakesDrawnKeys)
{
    auto* kb = make("kb.firstNote=60\nkb.numKeys=5\nkb.whiteKey.backgroundBitmap=missing.png\nkb.blackKey.backgroundBitmap=none\n");
    ASSERT_NE(kb, nullptr);
    EXPECT_NE(dynamic_cast<Znt::CustomDrawnMidiKey*>(kb->getKeys()[0]), nullptr) << "a bitmap that does not load";
    EXPECT_NE(dynamic_cast<Znt::CustomDrawnMidiKey*>(kb->getKeys()[1]), nullptr) << "no bitmap";
    EXPECT_EQ(kb->getKeys()[0]->getViewSize(), Vgui::CRect(-1, 0, 19, 80)) << "the class's size";
    press(15);
    release(15);
    EXPECT_EQ(engine.midi, (Midi{{0x90, 60, 100}, {0x90, 60, 0}}));
}
} // namespace
} // namespace PanelTest
