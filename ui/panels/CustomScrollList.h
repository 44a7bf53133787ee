#pragma once

#include "ui/panels/CustomPanelItem.h"
#include "ui/toolkit/ScrollingBoxesList.h"

namespace Tolvane
{
/** A scrolling list of boxes whose row boxes are panel items made from its description's "rows"
    object ("type" through the item type registry, "class" for the row skin class and the row
    box rectangle). No script type creates one. */
class CustomScrollList : public CustomPanelItem, public ScrollingBoxesListDisplayer
{
public:
    using Named::getClassName;
    using CustomPanelItem::getView;
    using Vgui::CViewContainer::getView;

    CustomScrollList();
    ~CustomScrollList() override;

    /** The base init; the list takes the item's skin class, its rectangle as view, mouseable and
        scrolled area; the name becomes the row item name and "rows" is kept (null when absent);
        a string "rows"."class" gives the row box rectangle. */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      CustomPluginUI* owner) override;

    [[nodiscard]] Vgui::CRect getRowBoxRect() const { return rowBoxRect; }
    /** A row item of "rows"."type", initialised with "rows", the row name, "rows"."class" and the
        list's owner, sized to rect; null when the registry makes nothing of the type. */
    Vgui::CView* createRowBox(const Vgui::CRect& rect);

    [[nodiscard]] Vgui::CRect getBoxRect() const override { return getRowBoxRect(); }
    [[nodiscard]] Vgui::CView* createBox(const Vgui::CRect& rect, int) override { return createRowBox(rect); }
    [[nodiscard]] const picojson::value& getRows() const noexcept { return rows; }
    [[nodiscard]] const std::string& getRowName() const noexcept { return rowName; }

private:
    picojson::value rows;
    std::string rowName;
    Vgui::CRect rowBoxRect;
};
} // namespace Tolvane
