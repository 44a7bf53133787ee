#include "ui/toolkit/MidiKeyboard.h"
#include "ui/toolkit/VectorKeyboard.h"

#include "platform/gui/CFrame.h"
#include "tests/support/SingletonReset.h"
#include "tests/ui/toolkit/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace Tolvane;
using Vgui::CRect;

namespace
{
inline constexpr const char* Piano = "Piano";

/** Keys of fixed sizes (white 20 x 80, black 13 x 50) that log what they are sent. */
class TestKeyboard : public MidiKeyboardBase
{
public:
    using MidiKeyboardBase::MidiKeyboardBase;
    struct Key : Vgui::CControl
    {
        Key(TestKeyboard& k, const CRect& r, std::int32_t note) : CControl(r, &k, note), kb(k) {}
        Vgui::CMouseEventResult onMouseDown(Vgui::CPoint&, const Vgui::CButtonState&) override
        {
            kb.log.push_back("down " + std::to_string(getTag()));
            return Vgui::kMouseEventHandled;
        }
        Vgui::CMouseEventResult onMouseUp(Vgui::CPoint&, const Vgui::CButtonState&) override
        {
            kb.log.push_back("up " + std::to_string(getTag()));
            return Vgui::kMouseEventHandled;
        }
        Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint&, const Vgui::CButtonState&) override { return Vgui::kMouseEventHandled; }
        TestKeyboard& kb;
    };
    Vgui::CControl* createWhiteKey(std::int32_t note) override { return new Key(*this, CRect(0, 0, whiteWidth, 80), note); }
    Vgui::CControl* createBlackKey(std::int32_t note) override { return new Key(*this, CRect(0, 0, 13, 50), note); }
    double whiteWidth = 20;
    std::vector<std::string> log;
};

int whiteCount(const MidiKeyboardBase& k)
{
    int n = 0;
    for (auto* key : k.getKeys())
        n += MidiKeyboardBase::isBlackKey(key->getTag()) ? 0 : 1;
    return n;
}
} // namespace

TEST(MidiKeyboard, EightyEightKeysFromTheSkinLayOutWhiteThenBlack)
{
    V3Test::SingletonReset reset;
    GuiProperties::setScale("", 1.f);
    V3Test::mergeSkin("Piano.position=[10, 5]\nPiano.whiteKey.size=[20, 80]\nPiano.blackKey.size=[13, 50]\n");
    Vgui::CFrame frame(CRect(0, 0, 2000, 200));
    auto* piano = new MidiKeyboard<&Piano>();
    frame.addView(piano);
    ASSERT_EQ(piano->getKeys().size(), 88u);
    EXPECT_EQ(piano->getFirstKey(), 21);
    EXPECT_EQ(piano->getKeys().back()->getTag(), 108);
    EXPECT_EQ(whiteCount(*piano), 52);
    EXPECT_EQ(piano->getKey(21)->getViewSize().left, -1) << "spacing 0: the first white key starts at -1";
    EXPECT_EQ(piano->getKey(23)->getViewSize().left, 19) << "white keys abut";
    EXPECT_EQ(piano->getViewSize(), CRect(10, 5, 10 + piano->getKey(108)->getViewSize().right, 85))
        << "as wide as the right edge of the last white key";
    EXPECT_TRUE(MidiKeyboardBase::isBlackKey(static_cast<Vgui::CControl*>(piano->getView(piano->getNbViews() - 1))->getTag()))
        << "black keys are on top";
    EXPECT_EQ(piano->getKey(20), nullptr);
    EXPECT_EQ(piano->getKey(109), nullptr);
}

TEST(MidiKeyboard, BlackKeysSitOverTheGapsByPitchClass)
{
    Vgui::CFrame frame(CRect(0, 0, 400, 200));
    auto* kb = new TestKeyboard(60, 4);
    kb->setWhiteKeysSpacing(1);
    frame.addView(kb);
    // C at 0..20: C sharp at 20 - 1 - 6 = 13; D at 21..41: D sharp at 41 + 1 - 6 = 36.
    EXPECT_EQ(kb->getKey(60)->getViewSize().right, 20);
    EXPECT_EQ(kb->getKey(61)->getViewSize().left, 13);
    EXPECT_EQ(kb->getKey(62)->getViewSize().left, 21);
    EXPECT_EQ(kb->getKey(63)->getViewSize().left, 36);
}

TEST(MidiKeyboard, RefitKeepsBothEndsWhite)
{
    const struct
    {
        int whiteKeys;
        int first;
        int last;
    } cases[] = {{14, 62, 84}, {7, 74, 84}, {60, 0, 86}};
    for (const auto& c : cases)
    {
        Vgui::CFrame frame(CRect(0, 0, 3000, 200));
        auto* kb = new TestKeyboard(21, 88);
        frame.addView(kb);
        kb->setViewSize(CRect(0, 0, c.whiteKeys * 20, 80));
        ASSERT_FALSE(kb->getKeys().empty());
        EXPECT_EQ(kb->getKeys().front()->getTag(), c.first) << c.whiteKeys << " white keys";
        EXPECT_EQ(kb->getKeys().back()->getTag(), c.last) << c.whiteKeys << " white keys";
        EXPECT_EQ(kb->getViewSize().getWidth(), c.whiteKeys * 20);
    }
}

TEST(MidiKeyboard, RefitThatCannotHoldAKeyKeepsTheKeys)
{
    Vgui::CFrame frame(CRect(0, 0, 3000, 200));
    auto* kb = new TestKeyboard(60, 12);
    frame.addView(kb);
    kb->setViewSize(CRect(0, 0, 10, 80));
    EXPECT_EQ(kb->getKeys().size(), 12u) << "no white key fits: the keys stay";
    EXPECT_EQ(kb->getViewSize().getWidth(), 10) << "the container still takes the size";

    auto* thin = new TestKeyboard(60, 12);
    thin->whiteWidth = 0.5;
    frame.addView(thin);
    thin->setViewSize(CRect(0, 0, 500, 80));
    EXPECT_EQ(thin->getKeys().size(), 12u) << "a first key under one pixel: the keys stay";
}

TEST(MidiKeyboard, LeftButtonGlidesFromKeyToKey)
{
    Vgui::CFrame frame(CRect(0, 0, 400, 200));
    auto* kb = new TestKeyboard(60, 5); // C C# D D# E
    frame.addView(kb);
    frame.platformOnMouseDown({5, 70}, Vgui::kLButton);
    frame.platformOnMouseMoved({25, 70}, Vgui::kLButton | Vgui::kShift);
    frame.platformOnMouseUp({25, 70}, Vgui::kLButton);
    EXPECT_EQ(kb->log, (std::vector<std::string>{"down 60", "up 60", "down 62", "up 62"}));
    EXPECT_EQ(kb->getCurrentKey(), nullptr);

    kb->log.clear();
    frame.platformOnMouseDown({5, 70}, Vgui::kRButton);
    frame.platformOnMouseMoved({25, 70}, Vgui::kRButton);
    EXPECT_EQ(kb->log, (std::vector<std::string>{"down 60"})) << "right button: no gliding";

    kb->setKeyPressed(62, true);
    EXPECT_EQ(kb->getKey(62)->getValue(), 1.f);
    kb->setKeyPressed(99, true); // ignored
    kb->releaseAllKeys();
    EXPECT_EQ(kb->getKey(62)->getValue(), 0.f);
}

TEST(VectorKeyboard, GridPlacesKeysBySemitone)
{
    struct Grid : VectorKeyboard
    {
        using VectorKeyboard::VectorKeyboard;
        Vgui::CControl* createWhiteKey(std::int32_t note) override { return new Vgui::CControl(CRect(0, 0, 20, 80), nullptr, note); }
        Vgui::CControl* createBlackKey(std::int32_t note) override { return new Vgui::CControl(CRect(0, 0, 13, 50), nullptr, note); }
    };
    Vgui::CFrame frame(CRect(0, 0, 400, 200));
    auto* kb = new Grid(60, 5);
    frame.addView(kb);
    kb->setSemitoneWidth(10);
    // u = 10, h = 5: C 0..14 (D flat follows), C sharp 9..20, D 15..34, D sharp 29..40, E 35..49.
    EXPECT_EQ(kb->getKey(60)->getViewSize().left, 0);
    EXPECT_EQ(kb->getKey(60)->getViewSize().right, 14);
    EXPECT_EQ(kb->getKey(61)->getViewSize().left, 9);
    EXPECT_EQ(kb->getKey(61)->getViewSize().right, 20);
    EXPECT_EQ(kb->getKey(62)->getViewSize().left, 15);
    EXPECT_EQ(kb->getKey(62)->getViewSize().right, 34);
    EXPECT_EQ(kb->getKey(64)->getViewSize().left, 35);
    EXPECT_EQ(kb->getKey(64)->getViewSize().right, 49);
    EXPECT_EQ(kb->getViewSize().getWidth(), 49);
    EXPECT_EQ(kb->keyLeft(62), 19);
    kb->setViewSize(CRect(0, 0, 30, 80));
    EXPECT_EQ(kb->getKeys().size(), 5u) << "a plain resize, no refit";
}

TEST(MidiKeyboard, ASkinsKeyCountIsBoundedToTheMidiNotes)
{
    V3Test::SingletonReset reset;
    V3Test::mergeSkin("Huge.numKeys=1000000000\nHuge.firstNote=0\nHuge.whiteKey.size=[2, 10]\nHuge.blackKey.size=[1, 5]\n"
                      "Negative.numKeys=-5\nTop.numKeys=12\nTop.firstNote=4847483647\nTop.blackKeysOffset=2147483647\n");
    static constexpr const char* Huge = "Huge";
    static constexpr const char* Negative = "Negative";
    Vgui::CFrame frame(CRect(0, 0, 400, 200));
    auto* huge = new MidiKeyboard<&Huge>();
    frame.addView(huge);
    EXPECT_EQ(huge->getKeys().size(), 128u);
    auto* none = new MidiKeyboard<&Negative>();
    frame.addView(none);
    EXPECT_TRUE(none->getKeys().empty());
    // A first note and a black keys' offset at the top of the int range: the last key's number
    // and a black key's place overflowed.
    static constexpr const char* Top = "Top";
    auto* top = new MidiKeyboard<&Top>();
    frame.addView(top);
    ASSERT_EQ(top->getKeys().size(), 12u);
    EXPECT_EQ(top->getKeys().back()->getTag(), MidiKeyboardBase::maxFirstKey + 11);
}
