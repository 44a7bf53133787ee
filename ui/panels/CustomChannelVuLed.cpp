#include "ui/panels/CustomChannelVuLed.h"

#include "ui/panels/EngineItemHost.h"

#include <algorithm>

namespace Znt
{
CustomChannelVuLed::CustomChannelVuLed(const char* className)
{
    setClassName(className != nullptr ? className : "");
    markLoose();
}

Vgui::CView* CustomChannelVuLed::init(const picojson::value& json, const std::string& name,
                                      const std::string& className, Tolvane::CustomPluginUI* owner)
{
    CustomPanelItem::init(json, name, className, owner);
    const Vgui::CBitmap* bitmap = getBitmap(&Tolvane::VARIANT_NONE);
    const Vgui::CPoint position = getPoint("position", {0, 0});
    // A frame count below 1 would divide the bitmap's height by zero: it counts as one frame.
    const std::int32_t frames = std::max(getInt("numFrames", 2), 1);
    Vgui::CRect r(0, 0, 1, 1);
    if (bitmap != nullptr)
        r = Vgui::CRect(0, 0, bitmap->getWidth(), bitmap->getHeight() / frames);
    r.offset(position);
    setViewSize(r, false);
    setMouseableArea(r);
    updateFrame();
    setHoverEnabled(getBool("hasHover", false));
    setChannel(getInt("channel", 0));
    return this;
}

Vgui::CBitmap* CustomChannelVuLed::getBitmap(Tolvane::SkinVariant::Variant variant) const
{
    return getVariantBitmap("backgroundBitmap", nullptr, variant);
}

bool CustomChannelVuLed::attached(Vgui::CView* parent)
{
    const bool result = CustomPanelItemControl::attached(parent);
    EngineItemHost* host = engineHostOf(*this);
    setProvider(host != nullptr ? host->getPluginMeter(true) : nullptr);
    return result;
}

bool CustomChannelVuLed::removed(Vgui::CView* parent)
{
    setProvider(nullptr);
    return CustomPanelItemControl::removed(parent);
}
} // namespace Znt
