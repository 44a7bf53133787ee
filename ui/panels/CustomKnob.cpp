#include "ui/panels/CustomKnob.h"

#include "ui/panels/CustomPluginUI.h"
#include "ui/toolkit/GuiProperties.h"

#include <algorithm>
#include <cmath>

namespace Tolvane
{
namespace
{
/** Skin pixel sizes times the UI scale, truncated toward zero. */
std::int32_t knobScaled(std::int32_t pixels)
{
    return GuiProperties::toPixels(static_cast<double>(pixels) * GuiProperties::getScale());
}

/** The registry kind: a knob and a fader of one skin class keep their own records. */
constexpr const char* knobKind = "Knob";
} // namespace

CustomKnob::CustomProperties::CustomProperties(const Named& view, const std::string& variantText)
{
    read(view.getClassName(), SkinVariant::fromText(variantText));
    for (std::int32_t* size : {&arcLineWidth, &arcInsetX, &arcInsetY, &secondaryArcLineWidth,
                               &secondaryArcHandleStartLength, &secondaryArcHandleEndLength, &secondaryArcInsetX,
                               &secondaryArcInsetY, &discInsetX, &discInsetY, &discLineWidth, &markWidth, &markLength})
        *size = knobScaled(*size);
}

CustomKnob::CustomKnob(const char* className, std::int32_t tag) : CustomPanelItemControl(nullptr, tag)
{
    setClassName(className != nullptr ? className : "");
    parameterTag = tag;
    baseParameter = tag; // "vstParameter" reads the constructor's tag before init
    setDragDistance(itemDragDistance);
    markLoose();
}

Vgui::CView* CustomKnob::init(const picojson::value& json, const std::string& name, const std::string& className,
                              CustomPluginUI* owner)
{
    CustomPanelItem::init(json, name, className, owner);
    // Edits reach the root, which sets the parameter and runs the gesture texts.
    if (owner != nullptr && getListener() == nullptr)
        setListener(owner);
    CBitmapEx* bitmap = getCustomProperties(&VARIANT_NONE)->backgroundBitmap.get();
    const std::int32_t steps = getInt("numSteps", itemDragDistance);
    // Below one pixel per range the step per pixel would be infinite.
    setDragDistance(steps >= 1 ? steps : itemDragDistance);
    setArcMode(getBool("bipolar", false) ? 1 : 0);
    // A filmstrip of fewer than one frame would divide its height by zero.
    const std::int32_t frames = std::max(1, getInt("numFrames", 1));
    Vgui::CRect r;
    if (bitmap != nullptr)
    {
        const Vgui::CPoint at = getPoint("position", {0, 0});
        r = Vgui::CRect(at.x, at.y, at.x + bitmap->getWidth(), at.y + std::trunc(bitmap->getHeight() / frames));
    }
    else
        r = getRect();
    setViewSize(r, true);
    setMouseableArea(r);
    updateFrame();
    setHoverEnabled(getBool("hasHover", true));
    setTag(parameterTag);
    return this;
}

void CustomKnob::setValueAndNotify(float v)
{
    // NaN differs from everything, so such a value is always stored.
    if (v != getOldValue())
    {
        setValue(v);
        if (getListener() != nullptr && !notifyOnEndEditOnly)
            valueChanged();
    }
    setOldValue(getValue());
    if (wantChangesNotifications && !notifyOnEndEditOnly)
        callHandler("whenChanged", v);
}

void CustomKnob::endEdit()
{
    VectorKnob::endEdit();
    if (wantChangesNotifications && notifyOnEndEditOnly)
        callHandler("whenChanged", getValue());
}

float CustomKnob::getDefaultValue() const
{
    CustomPluginUI* owner = getOwner();
    if (parameterTag == -1 || owner == nullptr)
        return Vgui::CControl::getDefaultValue();
    return owner->getParameterDefault(parameterTag);
}

CustomKnob::CustomProperties* CustomKnob::getCustomProperties(SkinVariant::Variant variant) const
{
    return Named::Registry::instance()->getProperties<CustomProperties>(
        *this, *variant, knobKind);
}

const VectorKnobBase::IProperties* CustomKnob::getProperties(SkinVariant::Variant variant) const
{
    return getCustomProperties(variant);
}

void CustomKnob::onSecondaryArcStartChanged() { callHandler("whenSecondaryArcStartChanged", getSecondaryStart()); }

void CustomKnob::onSecondaryArcEndChanged() { callHandler("whenSecondaryArcEndChanged", getSecondaryEnd()); }

Vgui::CMouseEventResult CustomKnob::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    (void)CustomPanelItem::onMouseDown(where, buttons);
    if (buttons.isLeftButton() && (buttons & Vgui::kCommand) != 0)
    {
        // The widget would reset to the control's default; the item's default follows the tag.
        // A reset to the value the knob has already edits nothing.
        setOldValue(getValue());
        if (getDefaultValue() != getValue())
        {
            beginEdit();
            setValueAndNotify(getDefaultValue());
            endEdit();
        }
        return Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return VectorKnob::onMouseDown(where, buttons);
}

Vgui::CMouseEventResult CustomKnob::onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    (void)CustomPanelItem::onMouseMoved(where, buttons);
    return VectorKnob::onMouseMoved(where, buttons);
}

Vgui::CMouseEventResult CustomKnob::onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    (void)CustomPanelItem::onMouseUp(where, buttons);
    (void)VectorKnob::onMouseUp(where, buttons);
    return Vgui::kMouseEventHandled;
}

namespace Script
{
void registerKnobType(duk_context* ctx)
{
    using K = CustomKnob;
    Znt::ScriptBinding::registerConstructor<K, const char*, std::int32_t>(ctx, "Knob");
    Znt::ScriptBinding::registerProperty<K>(ctx, "secondaryArcStart", +[](K* k) { return k->getSecondaryStart(); },
                            +[](K* k, float v) { k->setSecondaryStart(v); });
    Znt::ScriptBinding::registerProperty<K>(ctx, "secondaryArcEnd", +[](K* k) { return k->getSecondaryEnd(); },
                            +[](K* k, float v) { k->setSecondaryEnd(v); });
    // Writes change the class's shared "default" record, as stored (not scaled again).
    Znt::ScriptBinding::registerProperty<K>(ctx, "secondaryArcLineWidth",
                            +[](K* k) { return k->getCustomProperties(&VARIANT_NONE)->secondaryArcLineWidth; },
                            +[](K* k, std::int32_t w) {
                                k->getCustomProperties(&VARIANT_NONE)->secondaryArcLineWidth = w;
                                k->invalid();
                            });
    Znt::ScriptBinding::registerProperty<K>(ctx, "arcLineWidth", +[](K* k) { return k->getCustomProperties(&VARIANT_NONE)->arcLineWidth; },
                            +[](K* k, std::int32_t w) {
                                k->getCustomProperties(&VARIANT_NONE)->arcLineWidth = w;
                                k->invalid();
                            });
    Znt::ScriptBinding::registerProperty<K>(ctx, "notifyOnEndEditOnly", +[](K* k) { return k->getNotifyOnEndEditOnly(); },
                            +[](K* k, bool on) { k->setNotifyOnEndEditOnly(on); });
    Znt::ScriptBinding::registerProperty<K>(ctx, "knobMode", +[](K* k) { return k->getArcMode(); },
                            +[](K* k, std::int32_t mode) { k->setArcMode(mode); });
}
} // namespace Script
} // namespace Tolvane
