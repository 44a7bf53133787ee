#include "ui/panels/CustomFader.h"

#include "ui/panels/CustomPluginUI.h"
#include "ui/toolkit/GuiProperties.h"

#include <cmath>

namespace Tolvane
{
namespace
{
/** Skin pixel sizes times the UI scale, truncated toward zero. */
std::int32_t faderScaled(std::int32_t pixels)
{
    return GuiProperties::toPixels(static_cast<double>(pixels) * GuiProperties::getScale());
}

// Registry kinds: a knob and a fader of one skin class keep their own records.
constexpr const char* faderKind = "Fader";
constexpr const char* faderGlobalKind = "FaderGlobal";
} // namespace

CustomFader::CustomProperties::CustomProperties(const Named& view, const std::string& variantText)
{
    read(view.getClassName(), SkinVariant::fromText(variantText));
    borderWidth = faderScaled(borderWidth);
    handleBorderWidth = faderScaled(handleBorderWidth);
    textPosition = {0, 0};
}

CustomFader::CustomGlobalProperties::CustomGlobalProperties(const Named& view, const std::string&)
{
    read(view.getClassName(), &VARIANT_NONE);
    stripWidth = faderScaled(stripWidth);
    stripInset = faderScaled(stripInset);
    stripOffset = faderScaled(stripOffset);
}

CustomFader::CustomFader(const char* className, std::int32_t tag) : CustomPanelItemControl(nullptr, 0, 0)
{
    setClassName(className != nullptr ? className : "");
    parameterTag = tag;
    baseParameter = tag; // "vstParameter" reads the constructor's tag before init
    markLoose();
}

Vgui::CView* CustomFader::init(const picojson::value& json, const std::string& name, const std::string& className,
                               CustomPluginUI* owner)
{
    CustomPanelItem::init(json, name, className, owner);
    // Edits reach the root, which sets the parameter and runs the gesture texts.
    if (owner != nullptr && getListener() == nullptr)
        setListener(owner);
    const Vgui::CRect r = getRect();
    setViewSize(r, true);
    setMouseableArea(r);
    setState(getBool("bipolar", false));
    setNumSteps(getInt("numSteps", 0));
    setHoverEnabled(getBool("hasHover", true));
    setTag(parameterTag);
    updateGeometry();
    return this;
}

void CustomFader::notifyValue(float v)
{
    Slider::notifyValue(v);
    if (wantChangesNotifications)
        callHandler("whenChanged", v);
}

float CustomFader::getDefaultValue() const
{
    CustomPluginUI* owner = getOwner();
    if (parameterTag == -1 || owner == nullptr)
        return Vgui::CControl::getDefaultValue();
    return owner->getParameterDefault(parameterTag);
}

const AbstractSlider::IProperties* CustomFader::getProperties(SkinVariant::Variant variant) const
{
    return Named::Registry::instance()->getProperties<CustomProperties>(*this, *variant, faderKind);
}

const AbstractSlider::IGlobalProperties* CustomFader::getGlobalProperties() const
{
    return Named::Registry::instance()->getProperties<CustomGlobalProperties>(*this, std::string("g") + VARIANT_NONE,
                                                                              faderGlobalKind);
}

Vgui::CMouseEventResult CustomFader::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    (void)CustomPanelItem::onMouseDown(where, buttons);
    return Slider::onMouseDown(where, buttons);
}

Vgui::CMouseEventResult CustomFader::onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    (void)CustomPanelItem::onMouseMoved(where, buttons);
    return Slider::onMouseMoved(where, buttons);
}

Vgui::CMouseEventResult CustomFader::onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    (void)CustomPanelItem::onMouseUp(where, buttons);
    return Slider::onMouseUp(where, buttons);
}

namespace Script
{
void registerFaderType(duk_context* ctx)
{
    Znt::ScriptBinding::registerConstructor<CustomFader, const char*, std::int32_t>(ctx, "Fader");
}
} // namespace Script
} // namespace Tolvane
