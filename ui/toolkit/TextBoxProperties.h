#pragma once

#include "platform/gui/GuiTypes.h"
#include "ui/toolkit/SkinVariant.h"

#include <string>

namespace Tolvane
{
/** Where a text box puts its text: alignment, offset of the text rectangle and padding. */
struct TextBoxProperties
{
    virtual ~TextBoxProperties() = default;
    std::int32_t align = Vgui::kCenterText;  ///< 0 left, 1 centre, 2 right; skin words "left", "center", "right"
    Vgui::CPoint textPosition{0, 0};         ///< offset of the text rectangle, pixels
    std::int32_t horizontalPadding = 0;      ///< pixels taken off the left and right
    /** Reads "align", "textPosition" and "horizontalPadding" of class cls in variant. */
    void read(const std::string& cls, SkinVariant::Variant variant);
    /** The text rectangle of a view rectangle: left += x + padding, top += y,
        right -= padding; bottom unchanged. */
    void applyTo(Vgui::CRect& rect) const
    {
        rect.left += textPosition.x + horizontalPadding;
        rect.top += textPosition.y;
        rect.right -= horizontalPadding;
    }
};
} // namespace Tolvane
