#pragma once

#include "ui/panels/CustomPanelItem.h"
#include "ui/panels/CustomZntItem.h"
#include "ui/toolkit/ChannelVuMeter.h"

#include <string>

namespace Znt
{
/** A level in dB through the natural log (Tolvane::decibelsByLog, as the meters take it), or
    -1000 below 0.00001. */
[[nodiscard]] float levelToDb(float x) noexcept;

/** "VuMeter": a bar with a peak-hold mark over one channel of a level provider named by text:
    "plugin.input", "plugin.output" or the uid of a module that meters its signal. The name is
    resolved while the view is attached, again after every preset load, and let go before a
    preset file loads. Skin under its class: "backgroundBitmap" (two frames), "position",
    "hasHover" (false), "channel" (0), "peakColor", "peakBitmap". Main thread only. */
class CustomChannelVuMeter
    : public CustomZntItemWithStateWatch<Tolvane::CustomPanelItemControl<Tolvane::ChannelVuMeter<&Tolvane::CustomClassName>>>
{
public:
    using Named::getClassName;
    using Tolvane::CustomPanelItem::getView;
    using Tolvane::CustomPanelItem::getBitmap;

    /** new VuMeter(className). */
    explicit CustomChannelVuMeter(const char* className);

    /** The state watch and panel item steps, then the skin. */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      Tolvane::CustomPluginUI* owner) override;
    [[nodiscard]] Vgui::CBitmap* getBitmap(Tolvane::SkinVariant::Variant variant) const override;
    Vgui::CBitmap* getBitmap() const override { return getBitmap(getVariantName()); }
    bool attached(Vgui::CView* parent) override;
    bool removed(Vgui::CView* parent) override;

    /** Detached: only stores the name. Attached: resolves it; an unresolved name leaves the
        meter without provider and clears the stored name. */
    void setProviderName(const std::string& name);
    [[nodiscard]] const std::string& getProviderName() const noexcept { return providerName; }

    void onPresetLoaded() override;
    void onPresetAboutToLoad() override;

private:
    std::string providerName;
};
} // namespace Znt
