#pragma once

#include "platform/gui/GuiTypes.h"

namespace Vgui
{
class CDrawContext;
class CScrollbar;

/** Draws the track and the scroller of a scroll bar in place of the built-in look. */
class IScrollbarDrawer
{
public:
    virtual ~IScrollbarDrawer() = default;
    virtual void drawScrollbarBackground(CDrawContext* context, const CRect& rect, Direction direction, CScrollbar* bar) = 0;
    virtual void drawScrollbarScroller(CDrawContext* context, const CRect& rect, Direction direction, CScrollbar* bar) = 0;
};
} // namespace Vgui
