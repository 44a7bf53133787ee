#include "ui/panels/CustomScrollingContainer.h"

#include "ui/panels/CustomContainer.h"
#include "ui/panels/CustomPluginUI.h"

namespace Tolvane
{
namespace
{
constexpr std::int32_t bothBarsNoFrame =
    Vgui::CScrollView::kHorizontalScrollbar | Vgui::CScrollView::kVerticalScrollbar | Vgui::CScrollView::kDontDrawFrame;
} // namespace

CustomScrollingContainer::CustomScrollingContainer(const char* className)
{
    setClassName(className != nullptr ? className : "");
    markLoose();
}

CustomScrollingContainer::~CustomScrollingContainer() { endItem(); }

Vgui::CView* CustomScrollingContainer::init(const picojson::value& json, const std::string& name,
                                            const std::string& className, CustomPluginUI* owner)
{
    CustomPanelItem::init(json, name, className, owner);
    const Vgui::CRect r = getRect();
    setViewSize(r, false);
    setMouseableArea(r);
    setStyle(bothBarsNoFrame);
    setContainerSize(Vgui::CRect(0, 0, r.getWidth(), r.getHeight()));
    const float scrollbarWidth = static_cast<float>(getInt("scrollbarWidth", 10)) * GuiProperties::getScale();
    setScrollbarWidth(static_cast<Vgui::CCoord>(GuiProperties::toPixels(scrollbarWidth)));
    setBackgroundColour(getColor("backgroundColor", Vgui::kTransparentCColor));
    drawer.loadProperties(className);

    const picojson::value* content = Json::find(json, "content");
    if (content == nullptr || !content->is<picojson::object>())
        return this;
    const std::string type = Json::getString(*content, "type", {});
    PanelItemFactory* factory = PanelItemFactory::instance();
    CustomPanelItem* item = factory->create(type);
    if (item == nullptr)
        return this;
    std::string cls;
    if (const picojson::value* c = Json::find(*content, "class"); c != nullptr && c->is<std::string>())
        cls = c->get<std::string>();
    else if (!getClassName().empty())
        cls = getClassName() + "." + std::to_string(getNbViews() + 1);
    Vgui::CView* view = item->init(*content, name, cls, owner);
    if (view == nullptr)
        return this;
    if (!Json::getBool(*content, "modal", false))
        addView(view);
    const picojson::value* x = Json::find(*content, "x");
    const picojson::value* y = Json::find(*content, "y");
    if (x != nullptr && y != nullptr && x->is<std::int64_t>() && y->is<std::int64_t>())
    {
        Vgui::CRect v = view->getViewSize();
        v.moveTo(static_cast<double>(x->get<std::int64_t>()), static_cast<double>(y->get<std::int64_t>()));
        view->setViewSize(v, true);
        view->setMouseableArea(v);
    }
    return this;
}

Vgui::CMouseEventResult CustomScrollingContainer::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    const Vgui::CMouseEventResult r = CScrollView::onMouseDown(where, buttons);
    if (r == Vgui::kMouseEventNotHandled || r == Vgui::kMouseEventNotImplemented)
        return CustomPanelItem::onMouseDown(where, buttons) ? Vgui::kMouseEventHandled : r;
    return r;
}

Vgui::CMouseEventResult CustomScrollingContainer::onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    const Vgui::CMouseEventResult r = CScrollView::onMouseUp(where, buttons);
    if (r == Vgui::kMouseEventNotHandled || r == Vgui::kMouseEventNotImplemented)
        return CustomPanelItem::onMouseUp(where, buttons) ? Vgui::kMouseEventHandled : r;
    return r;
}

void CustomScrollingContainer::addItemView(CustomPanelItem* item)
{
    if (item == nullptr)
        return;
    Vgui::CView* view = item->getView();
    if (view == nullptr || view->getParentView() != nullptr)
        return;
    if (item->getOwner() == nullptr)
        if (CustomPluginUI* root = findPanelRoot(this, false))
            item->init(picojson::value(picojson::object{}), {}, item->getClassName(), root);
    item->claim();
    addView(view);
}

void CustomScrollingContainer::removeItemView(CustomPanelItem* item)
{
    if (item == nullptr)
        return;
    forgetPanelItem(getOwner(), item);
    if (Vgui::CView* view = item->getView(); view != nullptr && getContent()->isChild(view))
        getContent()->removeView(view, true);
}

void CustomScrollingContainer::removeAllItems() { getContent()->removeAll(true); }

void CustomScrollingContainer::setScrolledSize(std::int32_t width, std::int32_t height)
{
    setContainerSize(Vgui::CRect(0, 0, width, height));
}

void CustomScrollingContainer::setScrollbar(std::int32_t bit, bool on)
{
    setStyle(on ? (getStyle() | bit) : (getStyle() & ~bit));
}

float CustomScrollingContainer::getScroll(bool vertical) const
{
    const Vgui::CRect visible = getVisibleArea();
    const Vgui::CRect& content = getContainerSize();
    if (vertical ? getVerticalScrollbar() == nullptr : getHorizontalScrollbar() == nullptr)
        return 0.f;
    const double range = vertical ? content.getHeight() - visible.getHeight() : content.getWidth() - visible.getWidth();
    if (range <= 0)
        return 0.f;
    return static_cast<float>((vertical ? getScrollOffset().y : getScrollOffset().x) / range);
}

void CustomScrollingContainer::setScroll(bool vertical, float value)
{
    if (vertical ? getVerticalScrollbar() == nullptr : getHorizontalScrollbar() == nullptr)
        return;
    const Vgui::CRect visible = getVisibleArea();
    const Vgui::CRect& content = getContainerSize();
    const double range = vertical ? content.getHeight() - visible.getHeight() : content.getWidth() - visible.getWidth();
    Vgui::CPoint offset = getScrollOffset();
    (vertical ? offset.y : offset.x) = std::max(0.0, range) * std::clamp(static_cast<double>(value), 0.0, 1.0);
    setScrollOffset(offset);
}
} // namespace Tolvane
