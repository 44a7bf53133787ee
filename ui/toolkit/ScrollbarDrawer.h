#pragma once

#include "platform/gui/IScrollbarDrawer.h"

#include <string>

namespace Tolvane
{
/** Draws scroll bars (track and scroller) from skin keys of a class K, each read first without
    a class as the shared fall-back: "scrollbarRoundStyle", "scrollbarBackgroundColor",
    "scrollbarFrameColor", "scrollerColor", "scrollerExtraWidth", "scrollerFrameColor". */
class ScrollbarDrawer : public Vgui::IScrollbarDrawer
{
public:
    void drawScrollbarBackground(Vgui::CDrawContext* context, const Vgui::CRect& rect, Vgui::Direction direction,
                                 Vgui::CScrollbar* bar) override;
    void drawScrollbarScroller(Vgui::CDrawContext* context, const Vgui::CRect& rect, Vgui::Direction direction,
                               Vgui::CScrollbar* bar) override;

    /** The rect's width, at least twice its height for a round horizontal bar. */
    [[nodiscard]] virtual Vgui::CCoord getScrollerWidth(const Vgui::CRect& rect, Vgui::Direction direction) const;
    /** The rect's height, at least twice its width for a round vertical bar. */
    [[nodiscard]] virtual Vgui::CCoord getScrollerHeight(const Vgui::CRect& rect, Vgui::Direction direction) const;
    [[nodiscard]] virtual Vgui::CColor getBackgroundColor() const { return backgroundColor; }
    [[nodiscard]] virtual Vgui::CColor getFrameColor() const { return frameColor; }
    [[nodiscard]] virtual Vgui::CColor getScrollerColor() const { return scrollerColor; }
    [[nodiscard]] virtual Vgui::CColor getScrollerFrameColor() const { return scrollerFrameColor; }

    /** Reads the keys (class-less first, then under className). */
    void loadProperties(const std::string& className);

    [[nodiscard]] bool isRoundStyle() const noexcept { return roundStyle; }
    [[nodiscard]] std::int32_t getScrollerExtraWidth() const noexcept { return scrollerExtraWidth; }

private:
    bool roundStyle = false;
    Vgui::CColor backgroundColor = Vgui::kTransparentCColor;
    Vgui::CColor frameColor = Vgui::kTransparentCColor;
    Vgui::CColor scrollerColor = Vgui::kTransparentCColor;
    Vgui::CColor scrollerFrameColor = Vgui::kTransparentCColor;
    std::int32_t scrollerExtraWidth = 0;
};
} // namespace Tolvane
