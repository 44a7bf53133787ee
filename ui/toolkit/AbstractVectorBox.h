#pragma once

#include "platform/gui/CControl.h"
#include "ui/toolkit/IHoverable.h"
#include "ui/toolkit/SkinResources.h"
#include "ui/toolkit/SkinVariant.h"

#include <string>

namespace Vgui
{
class CDrawContext;
}

namespace Tolvane
{
/** A box painted from a fill colour, a border (width, sides, corner radius) and an optional
    bitmap, in the look of its current skin variant ("default" or "hover"; text boxes also
    "selected" and "selected.hover"). The value is the control's value, stored unclamped. */
class AbstractVectorBox : public Vgui::CControl, public IHoverable
{
public:
    /** The look of one skin class and variant, shared by every box of that class. */
    struct IProperties
    {
        virtual ~IProperties() = default;
        Vgui::SharedPointer<CBitmapEx> backgroundBitmap; ///< drawn under fill and border
        Vgui::CColor borderColor = Vgui::kTransparentCColor;
        Vgui::CColor backgroundColor = Vgui::kTransparentCColor;
        double borderWidth = 1.0;          ///< pixels; 0 draws no border
        std::int32_t borderMask = 15;      ///< sides: 1 top, 2 right, 4 bottom, 8 left
        std::int32_t radius = 0;           ///< 0 square, above 0 corner radius, below 0 ellipse
        Vgui::CColor foregroundColor = Vgui::kTransparentCColor; ///< texts; default borderColor
        Vgui::SharedPointer<CFontDescEx> font;
        /** Reads the keys of skin class cls in variant (a VARIANT_* pointer), in table order,
            each with the class's "template" fall-back and the literal defaults. */
        void read(const std::string& cls, SkinVariant::Variant variant);
    };

    AbstractVectorBox(const Vgui::CRect& size, Vgui::IControlListener* listener, std::int32_t tag);

    void draw(Vgui::CDrawContext* context) override;
    Vgui::CMouseEventResult onMouseEntered(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseExited(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    /** Stores v unclamped and redraws, also when v is unchanged. */
    void setValue(float v) override;

    /** The properties of variant, or null when the class has none for it. */
    [[nodiscard]] virtual const IProperties* getProperties(SkinVariant::Variant variant) const = 0;
    [[nodiscard]] virtual Vgui::CPoint getBitmapOffset() const { return {0, 0}; }
    virtual void drawBitmap(Vgui::CDrawContext* context);
    /** "hover" while hovered, else "default". */
    [[nodiscard]] virtual SkinVariant::Variant getVariantName() const;
    [[nodiscard]] virtual const IProperties* getCurrentProperties() const { return getProperties(getVariantName()); }
    void hoverChanged() override { invalid(); }
    /** Hook to change the border and fill colours before drawing. */
    virtual void adjustColors(Vgui::CColor& border, Vgui::CColor& fill) { (void)border; (void)fill; }
    [[nodiscard]] virtual Vgui::CBitmap* getDisplayBitmap() const { return getBitmap(); }
    [[nodiscard]] virtual Vgui::CBitmap* getBitmap() const;
    [[nodiscard]] virtual bool clipsBitmapToView() const { return true; }

    /** The box drawing alone (bitmap, fill, border), without clearing the dirty flag. */
    void drawBox(Vgui::CDrawContext* context);

    [[nodiscard]] bool isHovered() const noexcept { return hovered; }
    [[nodiscard]] bool isHoverEnabled() const noexcept { return hoverEnabled; }
    void setHoverEnabled(bool e) { hoverEnabled = e; }

    bool isTypeOf(const char* s) const override { return std::strcmp(s, "VectorBox") == 0 || CControl::isTypeOf(s); }

protected:
    /** Copies the control part and the hover flags of other (newCopy). */
    void copyFrom(const AbstractVectorBox& other);

    bool hovered = false;
    bool hoverEnabled = true;
};
} // namespace Tolvane
