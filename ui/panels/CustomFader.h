#pragma once

#include "ui/panels/CustomPanelItem.h"
#include "ui/toolkit/Slider.h"

#include <duktape.h>

#include <cstdint>
#include <string>

namespace Tolvane
{
/** "Fader": the linear slider of the toolkit as a panel item, bound to a parameter tag. Every
    value change reaches the owner's listener (the parameter) and the script's "whenChanged".
    Its looks and geometry are read per skin class into records shared by every fader of that
    class. Main thread only. */
class CustomFader : public CustomPanelItemControl<Slider<&CustomClassName>>
{
public:
    /** The look of one skin class and variant, with the frame widths times the UI scale.
        The label offset is not read for a fader: it stays (0, 0). */
    struct CustomProperties : Named::NamedProperties, AbstractSlider::IProperties
    {
        CustomProperties(const Named& view, const std::string& variantText);
    };
    /** The geometry of one skin class, with the strip sizes times the UI scale. */
    struct CustomGlobalProperties : Named::NamedProperties, AbstractSlider::IGlobalProperties
    {
        CustomGlobalProperties(const Named& view, const std::string& variantText);
    };

    /** The item's skin class (not the widget's built-in one). */
    using CustomPanelItem::getClassName;

    /** new Fader(className, vstParameter). */
    CustomFader(const char* className, std::int32_t tag);

    /** The base steps, then the class's rectangle (view and mouse area), "bipolar",
        "numSteps" (0; below 2 continuous), "hasHover" and the tag. */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      CustomPluginUI* owner) override;

    /** Stores v, tells the listener, then "whenChanged". */
    void notifyValue(float v) override;
    /** Tag -1: the control's own default; else the owner's default for the tag (the
        control's own while there is no owner). */
    [[nodiscard]] float getDefaultValue() const override;
    const IProperties* getProperties(SkinVariant::Variant variant) const override;
    const IGlobalProperties* getGlobalProperties() const override;

    /** The item's click and drag handlers, then the slider. */
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    /** The item's release handlers, then the slider's. */
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    [[nodiscard]] bool isItemHovered() const override { return isHovered(); }
};

namespace Script
{
/** "Fader" (on the panel item base; no members of its own). */
void registerFaderType(duk_context* ctx);
} // namespace Script
} // namespace Tolvane
