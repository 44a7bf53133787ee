#include "ui/panels/CustomScrollList.h"

#include "ui/panels/CustomContainer.h"

namespace Tolvane
{
CustomScrollList::CustomScrollList() : ScrollingBoxesListDisplayer("", Vgui::CRect(0, 0, 1, 1), 1, nullptr) {}

CustomScrollList::~CustomScrollList() { endItem(); }

Vgui::CView* CustomScrollList::init(const picojson::value& json, const std::string& name, const std::string& className,
                                    CustomPluginUI* owner)
{
    CustomPanelItem::init(json, name, className, owner);
    applySkinClass(className.c_str());
    const Vgui::CRect r = getRect();
    setViewSize(r, false);
    setMouseableArea(r);
    setContainerSize(Vgui::CRect(0, 0, r.getWidth(), r.getHeight()));
    rowName = name;
    const picojson::value* found = Json::find(json, "rows");
    rows = found != nullptr ? *found : picojson::value();
    if (const picojson::value* c = Json::find(rows, "class"); c != nullptr && c->is<std::string>())
        rowBoxRect = GuiProperties::templatedRect(c->get<std::string>());
    return this;
}

Vgui::CView* CustomScrollList::createRowBox(const Vgui::CRect& rect)
{
    if (!rows.is<picojson::object>())
        return nullptr;
    CustomPanelItem* item = PanelItemFactory::instance()->create(Json::getString(rows, "type", {}));
    if (item == nullptr)
        return nullptr;
    Vgui::CView* view = item->init(rows, rowName, Json::getString(rows, "class", {}), getOwner());
    if (view == nullptr)
    {
        delete item;
        return nullptr;
    }
    view->setViewSize(rect, true);
    view->setMouseableArea(rect);
    return view;
}
} // namespace Tolvane
