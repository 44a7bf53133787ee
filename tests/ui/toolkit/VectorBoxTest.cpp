#include "ui/toolkit/TextVectorBox.h"
#include "ui/toolkit/VectorBox.h"

#include "platform/gui/RecordingDrawContext.h"
#include "tests/support/SingletonReset.h"
#include "tests/ui/toolkit/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace Tolvane;
using Vgui::CRect;

namespace
{
inline constexpr const char* Round = "Round";
inline constexpr const char* Oval = "Oval";
inline constexpr const char* Strips = "Strips";
inline constexpr const char* Same = "Same";
inline constexpr const char* Thin = "Thin";
inline constexpr const char* Plain = "Plain";
inline constexpr const char* Caption = "Caption";
inline constexpr const char* NamedCaption = "Named";

class VectorBoxTest : public ::testing::Test
{
protected:
    V3Test::SingletonReset reset;
    Vgui::RecordingDrawContext ctx;

    void SetUp() override
    {
        GuiProperties::setScale("", 1.f);
        V3Test::mergeSkin("Round.radius=6\nRound.backgroundColor=#102030\nRound.borderColor=#405060\n"
                          "Oval.radius=-1\nOval.backgroundColor=#102030\n"
                          "Strips.borderMask=5\nStrips.borderWidth=2\nStrips.backgroundColor=#102030\nStrips.borderColor=#FF0000\n"
                          "Same.backgroundColor=#102030\nSame.borderColor=#102030\n"
                          "Thin.backgroundColor=#102030\nThin.borderColor=#FF0000\nThin.borderWidth=0\n"
                          "Plain.backgroundColor=#102030\n"
                          "Caption.text=Hello\nCaption.foregroundColor=#FF000080\nCaption.textPosition=[3, 2]\n"
                          "Caption.horizontalPadding=4\nCaption.align=left\nCaption.backgroundColor.selected=#00FF00\n"
                          "Named.template=Caption\nNamed.textPosition=[2, 3]\nNamed.horizontalPadding=5\n");
    }
};
} // namespace

TEST_F(VectorBoxTest, RadiusPicksRoundedPathEllipseOrRectangle)
{
    VectorBox<&Round> round(CRect(0, 0, 40, 20));
    round.draw(&ctx);
    const auto paths = V3Test::callsStartingWith(ctx.getCalls(), "drawGraphicsPath");
    ASSERT_EQ(paths.size(), 2u) << "filled, then stroked: " << ::testing::PrintToString(ctx.getCalls());
    EXPECT_NE(paths[0].find("RR 0 0 40 20 6"), std::string::npos) << paths[0];
    EXPECT_NE(paths[0].find("mode=antialiased"), std::string::npos);

    ctx.clear();
    VectorBox<&Oval> oval(CRect(0, 0, 40, 20));
    oval.draw(&ctx);
    ASSERT_EQ(ctx.getCallsWithoutState(), std::vector<std::string>{"drawEllipse 0 0 40 20 filled"});
    EXPECT_NE(ctx.getCalls()[0].find("mode=antialiased"), std::string::npos);
}

TEST_F(VectorBoxTest, BorderMaskDrawsTheFillThenOneStripPerSide)
{
    VectorBox<&Strips> box(CRect(0, 0, 40, 20));
    box.draw(&ctx);
    EXPECT_EQ(ctx.getCalls(), (std::vector<std::string>{
                                  "drawRect 0 0 40 20 filled | fill=16,32,48,255 mode=aliased",
                                  "drawRect 0 0 40 2 filled | fill=255,0,0,255 mode=aliased",
                                  "drawRect 0 18 40 20 filled | fill=255,0,0,255 mode=aliased",
                              }));
    EXPECT_FALSE(box.isDirty());
}

TEST_F(VectorBoxTest, NoStrokeWhenBorderEqualsFillOrHasNoWidth)
{
    for (auto* box : {static_cast<AbstractVectorBox*>(new VectorBox<&Same>(CRect(0, 0, 10, 10))),
                      static_cast<AbstractVectorBox*>(new VectorBox<&Thin>(CRect(0, 0, 10, 10)))})
    {
        ctx.clear();
        box->draw(&ctx);
        EXPECT_EQ(ctx.getCallsWithoutState(), std::vector<std::string>{"drawRect 0 0 10 10 filled"});
        box->forget();
    }
}

TEST_F(VectorBoxTest, HoverVariantWithoutItsKeysIsTransparent)
{
    VectorBox<&Plain> box(CRect(0, 0, 10, 10));
    Vgui::CPoint p;
    EXPECT_EQ(box.onMouseEntered(p, 0), Vgui::kMouseEventHandled);
    EXPECT_TRUE(box.isHovered());
    EXPECT_EQ(box.getVariantName(), &VARIANT_HOVER);
    box.draw(&ctx);
    EXPECT_TRUE(ctx.getCalls().empty()) << "the hover look does not inherit the default fill";
    box.onMouseExited(p, 0);
    box.draw(&ctx);
    EXPECT_EQ(ctx.getCallsWithoutState(), std::vector<std::string>{"drawRect 0 0 10 10 filled"});

    EXPECT_EQ(box.getProperties(&VARIANT_SELECTED), nullptr) << "a plain box answers only default and hover";
    box.setValue(7.5f);
    EXPECT_EQ(box.getValue(), 7.5f) << "stored unclamped";
}

TEST_F(VectorBoxTest, TextRectangleFollowsPositionAndPadding)
{
    const struct
    {
        Vgui::SharedPointer<AbstractVectorBox> box;
        CRect expected;
        const char* what;
    } cases[] = {
        {Vgui::owned<AbstractVectorBox>(new TextVectorBox<&Caption>(CRect(0, 0, 100, 20))), CRect(7, 2, 96, 20), "position (3, 2), padding 4"},
        {Vgui::owned<AbstractVectorBox>(new TextVectorBox<&NamedCaption>(CRect(0, 0, 100, 20))), CRect(7, 3, 95, 20), "position (2, 3), padding 5"},
    };
    for (const auto& c : cases)
    {
        CRect r = c.box->getViewSize();
        if (auto* a = dynamic_cast<TextVectorBox<&Caption>*>(c.box.get()))
            a->getTextRect(r);
        else if (auto* b = dynamic_cast<TextVectorBox<&NamedCaption>*>(c.box.get()))
            b->getTextRect(r);
        EXPECT_EQ(r, c.expected) << c.what;
    }
}

TEST_F(VectorBoxTest, TextTakesTheTextAlphaAndOnlyExactlyOneSelects)
{
    TextVectorBox<&Caption> box(CRect(0, 0, 100, 20));
    EXPECT_EQ(box.getText(), "Hello") << "the class's \"text\"";
    box.draw(&ctx);
    const auto texts = V3Test::callsStartingWith(ctx.getCalls(), "drawString");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("\"Hello\" 7 2 96 20 align=0"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("fontColor=255,0,0,255"), std::string::npos) << "alpha 128 replaced by 255: " << texts[0];

    box.setValue(0.999f);
    EXPECT_EQ(box.getVariantName(), &VARIANT_NONE);
    box.setValue(1.f);
    EXPECT_EQ(box.getVariantName(), &VARIANT_SELECTED);
    Vgui::CPoint p;
    box.onMouseEntered(p, 0);
    EXPECT_EQ(box.getVariantName(), &VARIANT_SELECTED_HOVER);

    box.setText(static_cast<const char*>(nullptr));
    EXPECT_EQ(box.getText(), "");
    ctx.clear();
    box.draw(&ctx);
    EXPECT_TRUE(V3Test::callsStartingWith(ctx.getCalls(), "drawString").empty()) << "an empty text draws only the box";
}

TEST_F(VectorBoxTest, TransparentWhiteTextStaysInvisibleAndCopiesKeepText)
{
    V3Test::mergeSkin("Ghost.foregroundColor=none\nGhost.text=boo\n");
    static constexpr const char* Ghost = "Ghost";
    TextVectorBox<&Ghost> box(CRect(0, 0, 50, 10));
    box.setTextAlpha(200);
    box.draw(&ctx);
    const auto texts = V3Test::callsStartingWith(ctx.getCalls(), "drawString");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("fontColor=255,255,255,0"), std::string::npos) << texts[0];

    auto copy = Vgui::owned(static_cast<TextVectorBox<&Ghost>*>(box.newCopy()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getText(), "boo");
    EXPECT_EQ(copy->getTextAlpha(), 200);
    EXPECT_TRUE(copy->isTypeOf("TextVectorBox<name>"));
    EXPECT_TRUE(copy->isTypeOf("VectorBox"));
    EXPECT_TRUE(copy->isTypeOf("CControl"));
    EXPECT_FALSE(copy->isTypeOf("BitmapBox<name>"));
}

TEST_F(VectorBoxTest, WithoutForegroundTheTextTakesTheBorderColour)
{
    V3Test::mergeSkin("Bordered.borderColor=#00FF00\nBordered.text=x\n");
    static constexpr const char* Bordered = "Bordered";
    TextVectorBox<&Bordered> box(CRect(0, 0, 50, 10));
    box.draw(&ctx);
    const auto texts = V3Test::callsStartingWith(ctx.getCalls(), "drawString");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("fontColor=0,255,0,255"), std::string::npos) << texts[0];
}
