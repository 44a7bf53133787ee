#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/Named.h"

#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

using namespace Tolvane;

namespace
{
struct Colours : Named::NamedProperties
{
    Colours(const Named& view, const std::string& variant)
        : colour(GuiProperties::instance()->getColor(view.getClassName(), variant == "default" ? "color" : "color." + variant,
                                                     Vgui::kBlackCColor))
    {
    }
    Vgui::CColor colour;
};
struct Other : Named::NamedProperties
{
    Other(const Named&, const std::string&) {}
};
} // namespace

TEST(NamedRegistry, OneFrozenObjectPerClassVariantAndKind)
{
    V3Test::SingletonReset reset;
    PropertiesLoader l;
    l.loadText("mainPanel.color=#FF0000\nmainPanel.color.hover=#00FF00\n");
    GuiProperties::instance()->merge(l);
    Named view("mainPanel");
    auto* registry = Named::Registry::instance();
    auto* plain = registry->getProperties<Colours>(view, "default");
    auto* hover = registry->getProperties<Colours>(view, "hover");
    EXPECT_EQ(plain->colour, Vgui::CColor(255, 0, 0, 255));
    EXPECT_EQ(hover->colour, Vgui::CColor(0, 255, 0, 255));
    EXPECT_EQ(registry->getProperties<Colours>(view, "default"), plain) << "made once";

    PropertiesLoader later;
    later.loadText("mainPanel.color=#0000FF\n");
    GuiProperties::instance()->merge(later);
    EXPECT_EQ(registry->getProperties<Colours>(view, "default")->colour, Vgui::CColor(255, 0, 0, 255)) << "frozen at creation";

    registry->getProperties<Colours>(view, "default", "track");
    EXPECT_EQ(registry->size(), 3u) << "the kind makes its own key";
    registry->getProperties<Other>(view, "hover");
    EXPECT_EQ(registry->size(), 3u) << "another type under the same key replaces the object";
}
