#include "ui/panels/CustomChannelVuMeter.h"

#include "kernel/LevelDecibels.h"

#include <cmath>

namespace Znt
{
float levelToDb(float x) noexcept
{
    if (!(x >= 0.00001f))
        return -1000.f;
    return Tolvane::decibelsByLog(x);
}

CustomChannelVuMeter::CustomChannelVuMeter(const char* className)
{
    setClassName(className != nullptr ? className : "");
    markLoose();
}

Vgui::CView* CustomChannelVuMeter::init(const picojson::value& json, const std::string& name,
                                        const std::string& className, Tolvane::CustomPluginUI* owner)
{
    CustomZntItemWithStateWatch::init(json, name, className, owner);
    const Vgui::CBitmap* bitmap = getBitmap(&Tolvane::VARIANT_NONE);
    const Vgui::CPoint position = getPoint("position", {0, 0});
    Vgui::CRect r(0, 0, 1, 1);
    if (bitmap != nullptr)
        r = Vgui::CRect(0, 0, bitmap->getWidth(), bitmap->getHeight() * 0.5);
    r.offset(position);
    setViewSize(r, false);
    setMouseableArea(r);
    updateFrame();
    setHoverEnabled(getBool("hasHover", false));
    setChannel(getInt("channel", 0));
    setPeakColor(getColor("peakColor", Vgui::kTransparentCColor));
    setPeakBitmap(CustomPanelItem::getBitmap("peakBitmap", nullptr));
    return this;
}

Vgui::CBitmap* CustomChannelVuMeter::getBitmap(Tolvane::SkinVariant::Variant variant) const
{
    return getVariantBitmap("backgroundBitmap", nullptr, variant);
}

bool CustomChannelVuMeter::attached(Vgui::CView* parent)
{
    const bool result = CustomZntItemWithStateWatch::attached(parent);
    setProviderName(providerName);
    return result;
}

bool CustomChannelVuMeter::removed(Vgui::CView* parent)
{
    setProvider(nullptr);
    return CustomZntItemWithStateWatch::removed(parent);
}

void CustomChannelVuMeter::setProviderName(const std::string& name)
{
    if (!isAttached())
    {
        providerName = name;
        return;
    }
    Tolvane::VuMeterProvider* found = nullptr;
    if (EngineItemHost* host = getEngineHost())
    {
        if (name == "plugin.input" || name == "plugin.output")
            found = host->getPluginMeter(name == "plugin.output");
        else if (!name.empty())
            found = host->findModuleMeter(name);
    }
    providerName = found != nullptr ? name : std::string();
    setProvider(found);
}

void CustomChannelVuMeter::onPresetLoaded()
{
    if (!providerName.empty())
        setProviderName(providerName);
}

void CustomChannelVuMeter::onPresetAboutToLoad() { setProvider(nullptr); }
} // namespace Znt
