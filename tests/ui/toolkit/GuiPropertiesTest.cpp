#include "ui/toolkit/GuiProperties.h"

#include "SkinTestSupport.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

using namespace Tolvane;
using Vgui::CColor;
using Vgui::CPoint;
using Vgui::CRect;

namespace
{
inline constexpr const char* PanelClass = "Panel";

class GuiPropertiesTest : public ::testing::Test
{
protected:
    GuiPropertiesTest()
    {
        GuiProperties::setScale("", 1.f);
        GuiProperties::setSkinFolder(skin.str());
    }
    ~GuiPropertiesTest() override { GuiProperties::setScale("", 1.f); }

    V3Test::TempFolder skin{"store"};
    V3Test::SingletonReset reset;
};
} // namespace

TEST_F(GuiPropertiesTest, LoadsTheSkinFolderButNotItsColoursIntoTheKeys)
{
    skin.write("colors.properties", "ACCENT=#102030\nPanel.fromColours=1\n");
    skin.write("a.properties", "Panel.backgroundColor=accent\nPanel.empty\nPanel.x=1\n");
    skin.write("sub/b.properties", "Panel.y=2\n");
    skin.write("notes.txt", "Panel.z=3\n");
    auto* s = GuiProperties::instance();
    EXPECT_EQ(s->getColor("Panel", "backgroundColor", Vgui::kBlackCColor), CColor(0x10, 0x20, 0x30, 255));
    EXPECT_EQ(s->getString("Panel.fromColours"), "") << "colors.properties is never merged into the keys";
    EXPECT_EQ(s->getInt("Panel", "y", 0), 2) << "sub-folders are merged";
    EXPECT_EQ(s->getInt("Panel", "z", 0), 0) << "only .properties files";
    // A key without separator: the empty text for getString, defaults for the typed look-ups.
    EXPECT_EQ(s->getString("Panel", "empty", "def"), "");
    EXPECT_EQ(s->getInt("Panel", "empty", 5), 5);
    EXPECT_EQ(s->getColor("Panel", "empty", Vgui::kWhiteCColor), Vgui::kWhiteCColor);
    EXPECT_EQ(s->getString("Panel", "missing", "def"), "def");

    // A colors.properties merged later is an ordinary file and defines no names.
    V3Test::TempFolder later("later");
    later.write("colors.properties", "Panel.late=yes\nLATE=#FFFFFF\n");
    s->mergeProperties(later.str(), false, {});
    EXPECT_EQ(s->getString("Panel.late"), "yes");
    EXPECT_EQ(s->getColor("Panel.late2", CColor()), CColor());
    s->merge([] { PropertiesLoader l; l.loadText("Panel.c=late\n"); return l; }());
    EXPECT_EQ(s->getColor("Panel", "c", CColor()), Vgui::kMagentaCColor) << "LATE is no colour name";
}

TEST_F(GuiPropertiesTest, LaterMergesWinAndTheFilterSkipsStems)
{
    auto* s = GuiProperties::instance();
    V3Test::TempFolder one("one"), two("two");
    const std::string a = one.write("x.properties", "k=1\nonlyA=a\n");
    const std::string b = two.write("y.properties", "k=2\n");
    s->mergeProperties(a, false, {});
    s->mergeProperties(b, false, {});
    EXPECT_EQ(s->getInt("k", 0), 2);
    s->mergeProperties(a, false, [](const std::string& stem) { return stem != "x"; });
    EXPECT_EQ(s->getInt("k", 0), 2) << "the filtered file is skipped";
    s->mergeProperties(a, false, {});
    EXPECT_EQ(s->getInt("k", 0), 1);
    s->mergeProperties("/nonexistent/folder", false, {});
    EXPECT_EQ(s->getString("onlyA"), "a") << "nothing is ever removed";
}

TEST_F(GuiPropertiesTest, TemplatesGoOneLevelAndVariantsNeverFallBack)
{
    auto* s = GuiProperties::instance();
    PropertiesLoader l;
    l.loadText("Panel.template=Base\nBase.template=Root\nBase.border=3\nRoot.radius=9\n"
               "Panel.name=\nBase.name=base\nBase.label=fromBase\n"
               "Panel.color=#FF0000\nPanel.color.hover=#00FF00\nPanel.width=4\n"
               "Panel.position=1x2\nBase.size=[30, 40]\n");
    s->merge(l);
    EXPECT_EQ((GuiProperties::getTemplatedInt<&PanelClass>("border", 0)), 3);
    EXPECT_EQ((GuiProperties::getTemplatedInt<&PanelClass>("radius", 0)), 0) << "the template's own template is not followed";
    EXPECT_EQ((GuiProperties::getTemplatedString<&PanelClass>("name", "d")), "") << "an empty text is returned as it is";
    EXPECT_EQ((GuiProperties::getTemplatedString<&PanelClass>("label", "d")), "fromBase");
    EXPECT_EQ((GuiProperties::getVariantColor<&PanelClass, &VARIANT_HOVER>("color", Vgui::kBlackCColor)), CColor(0, 255, 0, 255));
    EXPECT_EQ((GuiProperties::getVariantInt<&PanelClass, &VARIANT_HOVER>("width", 7)), 7)
        << "a hover look-up never falls back to the plain key";
    EXPECT_EQ((GuiProperties::getVariantInt<&PanelClass, &VARIANT_SELECTED_HOVER>("width", 8)), 8);
    EXPECT_EQ(GuiProperties::variantKey("k", &VARIANT_SELECTED_HOVER), "k.selected.hover");
    EXPECT_EQ(GuiProperties::getTemplatedRect<&PanelClass>(), CRect(1, 2, 31, 42))
        << "position from the class, size from the template";
    EXPECT_EQ(GuiProperties::getRect("Nothing", CRect(5, 6, 7, 9)), CRect(5, 6, 7, 9)) << "each point falls back";
}

TEST_F(GuiPropertiesTest, ClassLevelAlignmentKeyRectAndFontFollowTheTemplate)
{
    auto* s = GuiProperties::instance();
    PropertiesLoader l;
    l.loadText("Panel.template=Base\n"
               "Base.align=right\nPanel.title.align=center\nPanel.bad.align=Center\nBase.label.align.hover=left\n"
               "Base.canvas.position=[3, 4]\nBase.canvas.size=[30, 40]\nPanel.canvas.position=[5, 6]\n"
               "Base.font=Base Face-9\nPanel.title.font=Title Face-14-bold\nPanel.title.font.hover=Hover Face-15\n"
               "Base.label.font=Same Face-11\nPanel.label.font=Same Face-11\n");
    s->merge(l);

    const struct
    {
        const char* key;
        Vgui::CHoriTxtAlign def, expected;
        const char* why;
    } alignments[] = {
        {"align", Vgui::kLeftText, Vgui::kRightText, "the template's word"},
        {"title.align", Vgui::kLeftText, Vgui::kCenterText, "the class's own word"},
        {"bad.align", Vgui::kRightText, Vgui::kLeftText, "a word other than the three (case counts) reads as left"},
        {"missing.align", Vgui::kRightText, Vgui::kRightText, "absent: the caller's default"},
    };
    for (const auto& c : alignments)
        EXPECT_EQ(GuiProperties::getTemplatedAlignment<&PanelClass>(c.key, c.def), c.expected) << c.why;
    EXPECT_EQ(GuiProperties::getTemplatedHoverAlignment<&PanelClass>("label.align", Vgui::kRightText), Vgui::kLeftText);
    EXPECT_EQ(GuiProperties::getTemplatedHoverAlignment<&PanelClass>("title.align", Vgui::kRightText), Vgui::kRightText)
        << "a hover alignment never falls back to the plain key";

    EXPECT_EQ(GuiProperties::getTemplatedKeyRect<&PanelClass>("canvas", CRect(0, 0, 1, 1)), CRect(5, 6, 35, 46))
        << "position from the class, size from the template";
    EXPECT_EQ(GuiProperties::getTemplatedKeyRect<&PanelClass>("nothing", CRect(1, 2, 4, 6)), CRect(1, 2, 4, 6));
    EXPECT_EQ(GuiProperties::getKeyRect("Panel", "canvas", CRect(0, 0, 1, 1)), CRect(5, 6, 6, 7))
        << "the store-level form reads the class alone";

    // Each font look-up hands the caller one reference, whatever it fell back through.
    const auto name = [](CFontDescEx* f) {
        std::string n = f != nullptr ? f->getName() + "-" + std::to_string(static_cast<int>(f->getSize())) : "none";
        if (f != nullptr)
            f->forget();
        return n;
    };
    EXPECT_EQ(name(GuiProperties::getTemplatedFont<&PanelClass>("font")), "Base Face-9");
    EXPECT_EQ(name(GuiProperties::getTemplatedFont<&PanelClass>("missing")), "arial-12") << "the store's default font";
    EXPECT_EQ(name(GuiProperties::getTemplatedFont<&PanelClass>("missing", nullptr)), "none");
    EXPECT_EQ(name(GuiProperties::getTemplatedHoverFont<&PanelClass>("title.font")), "Hover Face-15");
    EXPECT_EQ(name(GuiProperties::getTemplatedHoverFont<&PanelClass>("font")), "Base Face-9") << "hover falls back to the plain key";
    EXPECT_EQ(name(GuiProperties::getTemplatedFont<&PanelClass>("label.font")), "Same Face-11") << "the class and its template name one font";
    for (const char* spec : {"Base Face-9", "Title Face-14-bold", "Hover Face-15", "arial-12", "Same Face-11"})
    {
        CFontDescEx* f = s->fontFromSpec(spec);
        ASSERT_NE(f, nullptr) << spec;
        EXPECT_EQ(f->getNbReference(), 2) << spec << ": only the store's reference was left, plus this request's";
        f->forget();
    }
}

TEST_F(GuiPropertiesTest, ScaleAppliesToScaledPointsAndFontSizes)
{
    GuiProperties::setScale("2x/", 2.f);
    auto* s = GuiProperties::instance();
    PropertiesLoader l;
    l.loadText("p=10x20\nq=[10, 20]\nr=10, 20\n");
    s->merge(l);
    EXPECT_EQ(s->getPoint("p", CPoint()), CPoint(20, 40));
    EXPECT_EQ(s->getPoint("q", CPoint()), CPoint(10, 20));
    EXPECT_EQ(s->getPoint("r", CPoint(1, 1)), CPoint(0, 0)) << "present but unreadable";
}

TEST(GuiPropertiesSettings, SkinFolderGetsOneFinalSlash)
{
    GuiProperties::setSkinFolder("/a/b");
    EXPECT_EQ(GuiProperties::getSkinFolder(), "/a/b/");
    GuiProperties::setSkinFolder("/a/b/");
    EXPECT_EQ(GuiProperties::getSkinFolder(), "/a/b/");
}
