#pragma once

#include "ui/panels/CustomPanelItem.h"
#include "ui/panels/ScrollingContainer.h"

namespace Tolvane
{
/** "ScrollingPanel": a skinned scroll view holding one content item of its description and
    the items scripts add; clicks no content view takes reach its handlers. */
class CustomScrollingContainer : public CustomPanelItem, public ScrollingContainer<&CustomClassName>
{
public:
    using Named::getClassName; // the item's run-time class, not the view's compile-time one
    using CustomPanelItem::getView;
    using Vgui::CViewContainer::getView;
    CustomScrollingContainer() = default;
    /** new ScrollingPanel(className). */
    explicit CustomScrollingContainer(const char* className);
    ~CustomScrollingContainer() override;

    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      CustomPluginUI* owner) override;
    void onIdle() override { onItemIdle(); }
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;

    // Script members ----
    void addItemView(CustomPanelItem* item);
    void removeItemView(CustomPanelItem* item);
    void removeAllItems();
    void setScrolledSize(std::int32_t width, std::int32_t height);
    [[nodiscard]] bool hasScrollbar(std::int32_t bit) const { return (getStyle() & bit) != 0; }
    void setScrollbar(std::int32_t bit, bool on);
    [[nodiscard]] float getScroll(bool vertical) const;
    void setScroll(bool vertical, float value);
};
} // namespace Tolvane
