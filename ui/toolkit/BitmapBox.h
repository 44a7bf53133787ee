#pragma once

#include "ui/toolkit/AbstractBitmapBox.h"
#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/NamedObject.h"
#include "ui/toolkit/SkinRecord.h"

namespace Tolvane
{
/** The bitmap of one variant: "backgroundBitmap" in that variant, default none. */
struct BitmapBoxProperties
{
    virtual ~BitmapBoxProperties() = default;
    Vgui::SharedPointer<CBitmapEx> bitmap;
    void read(const std::string& cls, SkinVariant::Variant variant)
    {
        bitmap = Vgui::SharedPointer<CBitmapEx>(GuiProperties::templatedBitmap(cls, SkinVariant::key("backgroundBitmap", variant), nullptr));
    }
};

/** A bitmap box of skin class *C, as wide as its bitmap and one frame high, moved by the
    class's "position"; the hover look has its own bitmap (none when the skin gives none). */
template <const char* const* C>
class BitmapBox : public AbstractBitmapBox, public NamedObject<C>
{
public:
    BitmapBox(std::int32_t frames, Vgui::IControlListener* listener = nullptr, std::int32_t tag = -1)
        : AbstractBitmapBox(initialSize(frames), listener, tag)
    {
        const Vgui::CPoint p = GuiProperties::templatedPoint(*C, "position", {0, 0});
        size.offset(p);
        setMouseableArea(size);
        updateFrame();
        hoverEnabled = GuiProperties::templatedBool(*C, "hasHover", true);
    }

    [[nodiscard]] virtual SkinVariant::Variant getVariantName() const { return hovered ? &VARIANT_HOVER : &VARIANT_NONE; }
    [[nodiscard]] virtual Vgui::CBitmap* getBitmap(SkinVariant::Variant variant) const
    {
        if (variant == &VARIANT_HOVER)
            return SkinRecord<BitmapBoxProperties, C, &VARIANT_HOVER>::get()->bitmap.get();
        return SkinRecord<BitmapBoxProperties, C, &VARIANT_NONE>::get()->bitmap.get();
    }
    Vgui::CBitmap* getBitmap() const override { return getBitmap(getVariantName()); }

    bool isTypeOf(const char* s) const override { return std::strcmp(s, "BitmapBox<name>") == 0 || AbstractBitmapBox::isTypeOf(s); }

private:
    static Vgui::CRect initialSize(std::int32_t frames)
    {
        const Vgui::CBitmap* b = SkinRecord<BitmapBoxProperties, C, &VARIANT_NONE>::get()->bitmap.get();
        if (b == nullptr)
            return {0, 0, 1, 1};
        // A frame count below 1 would divide by zero: it counts as one frame.
        return {0, 0, b->getWidth(), b->getHeight() / std::max(frames, 1)};
    }
};
} // namespace Tolvane
