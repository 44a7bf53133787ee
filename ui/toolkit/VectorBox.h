#pragma once

#include "ui/toolkit/AbstractVectorBox.h"
#include "ui/toolkit/NamedObject.h"
#include "ui/toolkit/SkinRecord.h"

namespace Tolvane
{
/** A vector box of skin class *C: its "default" and "hover" looks come from that class, and
    "hasHover" (default true) turns hover tracking on or off. */
template <const char* const* C>
class VectorBox : public AbstractVectorBox, public NamedObject<C>
{
public:
    VectorBox(const Vgui::CRect& size, Vgui::IControlListener* listener = nullptr, std::int32_t tag = -1)
        : AbstractVectorBox(size, listener, tag)
    {
        hoverEnabled = GuiProperties::templatedBool(*C, "hasHover", true);
    }

    const IProperties* getProperties(SkinVariant::Variant variant) const override
    {
        if (variant == &VARIANT_NONE)
            return SkinRecord<IProperties, C, &VARIANT_NONE>::get();
        if (variant == &VARIANT_HOVER)
            return SkinRecord<IProperties, C, &VARIANT_HOVER>::get();
        return nullptr;
    }

    Vgui::CBaseObject* newCopy() const override
    {
        auto* copy = new VectorBox(size, listener, tag);
        copy->copyFrom(*this);
        return copy;
    }
};
} // namespace Tolvane
