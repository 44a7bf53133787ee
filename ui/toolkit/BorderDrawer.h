#pragma once

#include "kernel/Executionner.h"
#include "platform/gui/CDrawContext.h"
#include "ui/toolkit/GuiProperties.h"

#include <string>

namespace Tolvane
{
/** Draws a frame on chosen sides of a view from border properties read per skin class and
    variant ("borderColor", "border", "borderMask"). */
class IBorderDrawer
{
public:
    /** Side bits of "borderMask". */
    enum Side : int { kTop = 1, kRight = 2, kBottom = 4, kLeft = 8, kAllSides = 15 };

    /** The border of one skin class and variant. */
    struct BorderValues
    {
        virtual ~BorderValues() = default;
        Vgui::CColor colour = Vgui::kTransparentCColor;
        std::int32_t width = 0;
        std::int32_t sides = kAllSides;

        /** Reads the three keys of class cls for variant (the class-level look-ups for
            VARIANT_NONE, the variant look-ups with the same defaults otherwise). */
        void read(const std::string& cls, const char* const* variant);
    };

    /** One border per skin class *C and variant *V, made on first request and shared; its values
        are frozen at creation. Reach it with Executionner<BorderProperties<C, V>>::instance(). */
    template <const char* const* C, const char* const* V>
    struct BorderProperties : BorderValues
    {
        BorderProperties() { read(*C, V); }
        [[nodiscard]] static BorderProperties* get() { return Executionner<BorderProperties>::instance(); }
    };

    virtual ~IBorderDrawer() = default;
    /** The border of the view's current variant, or null. */
    [[nodiscard]] virtual const BorderValues* getBorderProperties() const = 0;
    [[nodiscard]] virtual bool isBorderVisible() const { return true; }

    /** Draws the border inside rect: border nested one-unit rectangles when every side is on,
        else one one-unit line per chosen side (left, top, right, bottom). */
    void drawBorder(Vgui::CDrawContext* context, const Vgui::CRect& rect) const;
    /** "t" top 1, "r" right 2, "b" bottom 4, "l" left 8; other characters are ignored; empty
        text gives all sides (15). */
    [[nodiscard]] static int parseBorderSides(const std::string& text);
};
} // namespace Tolvane
