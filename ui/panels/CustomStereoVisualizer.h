#pragma once

#include "ui/panels/CustomPanelItem.h"
#include "ui/panels/CustomZntItem.h"
#include "ui/panels/SampleTwodVisualizer.h"

#include <string>

namespace Znt
{
/** The panel item over a 2-D visualizer view, built without a source. */
class CustomStereoVisualizerBase : public Tolvane::CustomPanelItemControl<SampleTwodVisualizer>
{
public:
    using Tolvane::CustomPanelItem::getView;
    using Named::getClassName;

    CustomStereoVisualizerBase() : CustomPanelItemControl(nullptr) {}
    /** The script's variant, else "default" (no hover look). */
    [[nodiscard]] Tolvane::SkinVariant::Variant getItemVariant() const override { return CustomPanelItem::getItemVariant(); }

protected:
    void offscreenImageRefused(int w, int h, bool persistenceImage) override
    {
        reportOffscreenRefusal("StereoVisualizer", w, h, persistenceImage);
    }
};

/** "StereoVisualizer": shows the stereo signal of the 2-D visualizer effect whose uid is its
    "provider". The name is resolved while the view is attached and again after preset loads;
    a name that finds no such effect changes nothing. Skin under its class: its rectangle,
    "persistenceAmount" (0), "foregroundColor" (transparent: a skin must give it). Main
    thread only. */
class CustomStereoVisualizer : public CustomZntItemWithStateWatch<CustomStereoVisualizerBase>
{
public:
    /** new StereoVisualizer(className). */
    explicit CustomStereoVisualizer(const char* className);

    /** Rectangle, persistence and colour from the skin, then the panel item and state watch. */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      Tolvane::CustomPluginUI* owner) override;
    /** The view's attach, "whenAttached", then connects by the stored name. */
    bool attached(Vgui::CView* parent) override;
    /** Leaves the source (and forgets it), "whenRemoved", then the view's removal. */
    bool removed(Vgui::CView* parent) override;

    /** Detached: stores the name. Attached: connects to the named 2-D visualizer effect when
        there is one (leaving the old one) and stores the name; otherwise nothing changes. */
    void connectByName(const std::string& name);
    /** The uid of the connected effect; "" when not connected. */
    [[nodiscard]] std::string getProviderName() const;

    void onPresetLoaded() override;
    void onPresetAboutToLoad() override {}

private:
    std::string providerName;
};
} // namespace Znt
