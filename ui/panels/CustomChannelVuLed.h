#pragma once

#include "ui/panels/CustomPanelItem.h"
#include "ui/toolkit/ChannelVuLed.h"

namespace Znt
{
/** "VuLed": a LED whose frames cross-fade with the level of one channel of the plug-in's
    output meter while its view is attached. Skin under its class: "backgroundBitmap" (the
    frames), "position", "numFrames" (2; below 1 counts as 1), "hasHover" (false), "channel"
    (0). Its script "value" is the level shown. Main thread only. */
class CustomChannelVuLed : public Tolvane::CustomPanelItemControl<Tolvane::ChannelVuLed<&Tolvane::CustomClassName>>
{
public:
    using Named::getClassName;
    using Tolvane::CustomPanelItem::getView;
    using Tolvane::CustomPanelItem::getBitmap;

    /** new VuLed(className). */
    explicit CustomChannelVuLed(const char* className);

    /** The panel item steps, then the skin (position, size from the bitmap and frames, hover,
        channel). */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      Tolvane::CustomPluginUI* owner) override;
    /** Item-level "backgroundBitmap" of the variant (no fall-back to the plain key). */
    [[nodiscard]] Vgui::CBitmap* getBitmap(Tolvane::SkinVariant::Variant variant) const override;
    Vgui::CBitmap* getBitmap() const override { return getBitmap(getVariantName()); }
    /** Listens to the plug-in's output meter while attached. */
    bool attached(Vgui::CView* parent) override;
    bool removed(Vgui::CView* parent) override;
};
} // namespace Znt
