#pragma once

#include "ui/toolkit/NamedObject.h"
#include "ui/toolkit/SkinRecord.h"
#include "ui/toolkit/VectorKnobBase.h"

namespace Tolvane
{
/** The knob of skin class *C, on the class's rectangle, with its looks ("default", "hover")
    read from that class and "hasHover" (default true). */
template <const char* const* C>
class VectorKnob : public VectorKnobBase, public NamedObject<C>
{
public:
    VectorKnob(Vgui::IControlListener* listener = nullptr, std::int32_t tag = -1) : VectorKnobBase(*C, listener, tag)
    {
        hoverEnabled = GuiProperties::templatedBool(*C, "hasHover", true);
        updateFrame();
        updateAngles();
    }

    const IProperties* getProperties(SkinVariant::Variant variant) const override
    {
        if (variant == &VARIANT_HOVER)
            return SkinRecord<IProperties, C, &VARIANT_HOVER>::get();
        return SkinRecord<IProperties, C, &VARIANT_NONE>::get();
    }

    bool isTypeOf(const char* s) const override { return std::strcmp(s, "VectorKnob") == 0 || VectorKnobBase::isTypeOf(s); }
};
} // namespace Tolvane
