#pragma once

#include "ui/toolkit/AbstractSlider.h"
#include "ui/toolkit/NamedObject.h"
#include "ui/toolkit/SkinRecord.h"

namespace Tolvane
{
/** The slider of skin class *C, on the class's rectangle. Class keys: "hasHover" (true),
    "bipolar" (false), "numSteps" (the constructor's count); looks per variant from
    "backgroundBitmap", "handleBitmap", "handleBitmapShadow", "borderColor", "backgroundColor",
    "fillColor", "handleBorderColor", "handleBackgroundColor", "textColor", "borderWidth",
    "handleBorderWidth", "fillBitmap", "font", "textAlign", "textPosition"; geometry from
    "handleSize", "handleRange", "isHorizontal", "isReversed", "stripWidth", "stripInset",
    "stripOffset". */
template <const char* const* C>
class Slider : public AbstractSlider, public NamedObject<C>
{
public:
    Slider(Vgui::IControlListener* listener = nullptr, std::int32_t tag = -1, std::int32_t defaultSteps = 0)
        : AbstractSlider(GuiProperties::templatedRect(*C), listener, tag)
    {
        hoverTracking = GuiProperties::templatedBool(*C, "hasHover", true);
        bipolar = GuiProperties::templatedBool(*C, "bipolar", false);
        numSteps = GuiProperties::templatedInt(*C, "numSteps", defaultSteps);
        updateGeometry();
    }

    const IProperties* getProperties(SkinVariant::Variant variant) const override
    {
        if (variant == &VARIANT_NONE)
            return SkinRecord<IProperties, C, &VARIANT_NONE>::get();
        if (variant == &VARIANT_HOVER)
            return SkinRecord<IProperties, C, &VARIANT_HOVER>::get();
        return nullptr;
    }
    const IGlobalProperties* getGlobalProperties() const override { return SkinRecord<IGlobalProperties, C, &VARIANT_NONE>::get(); }
    Vgui::CColor getFillColor() const override
    {
        const IProperties* p = getCurrentProperties();
        return p != nullptr ? p->fillColor : Vgui::kTransparentCColor;
    }
    Vgui::CBitmap* getFillBitmap() const override
    {
        const IProperties* p = getCurrentProperties();
        return p != nullptr ? p->fillBitmap.get() : nullptr;
    }

    bool isTypeOf(const char* s) const override { return std::strcmp(s, "Slider") == 0 || AbstractSlider::isTypeOf(s); }
};
} // namespace Tolvane
