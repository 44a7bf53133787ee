#include "ui/toolkit/OverlayedContainer.h"

#include "platform/gui/CControl.h"
#include "tests/support/SingletonReset.h"
#include "tests/ui/toolkit/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace Vgui;

namespace
{
inline constexpr const char* PolyBoxName = "PolyBox";
using PolyBox = Tolvane::NamedContainer<&PolyBoxName>;
} // namespace

TEST(OverlayedContainerProperties, PolygonCountsAndPoints)
{
    struct Case { const char* skin; std::size_t points; const char* what; };
    const Case cases[] = {
        {"A.solidColorPolygon.npoints=2\nA.solidColorPolygon.point1=[1, 2]\nA.solidColorPolygon.point2=[3, 4]\n", 2, "two points"},
        {"A.solidColorPolygon.npoints=-5\n", 0, "a negative count reads as none"},
        {"A.solidColorPolygon.npoints=-2147483648\n", 0, "the lowest count too"},
        {"", 0, "no key"},
    };
    for (const Case& c : cases)
    {
        V3Test::SingletonReset singletons;
        V3Test::mergeSkin(c.skin);
        Tolvane::OverlayedContainer::IProperties p;
        p.read("A", &Tolvane::VARIANT_NONE);
        EXPECT_EQ(p.polygon.size(), c.points) << c.what;
    }
    V3Test::SingletonReset singletons;
    V3Test::mergeSkin("A.solidColorPolygon.npoints=2\nA.solidColorPolygon.point1=[1, 2]\nA.solidColorPolygon.point2=[3, 4]\n");
    Tolvane::OverlayedContainer::IProperties p;
    p.read("A", &Tolvane::VARIANT_NONE);
    EXPECT_EQ(p.polygon[1], CPoint(3, 4));
}

TEST(NamedContainer, HoverUsesHoverKeysWithTheirOwnDefaults)
{
    V3Test::SingletonReset singletons;
    V3Test::mergeSkin("PolyBox.backgroundColor=#102030\n");
    SharedPointer<PolyBox> box = owned(new PolyBox(CRect(0, 0, 50, 50)));
    EXPECT_EQ(box->getBackgroundColor(), CColor(0x10, 0x20, 0x30));
    EXPECT_FALSE(box->getTransparency());
    CPoint p(5, 5);
    box->onMouseEntered(p, 0);
    EXPECT_TRUE(box->isHovered());
    EXPECT_EQ(box->getBackgroundColor(), kTransparentCColor) << "no fall-back to the plain key";
    EXPECT_TRUE(box->getTransparency());
    box->onMouseExited(p, 0);
    EXPECT_EQ(box->getBackgroundColor(), CColor(0x10, 0x20, 0x30));
}

TEST(NamedContainer, UnhandledClicksStopAtTheContainer)
{
    V3Test::SingletonReset singletons;
    SharedPointer<PolyBox> box = owned(new PolyBox(CRect(0, 0, 50, 50)));
    CPoint p(5, 5);
    EXPECT_EQ(box->onMouseDown(p, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
}
