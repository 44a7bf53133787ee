#include "ui/toolkit/PanelDescription.h"

#include "kernel/Json.h"
#include "kernel/JsonObject.h"
#include "ui/toolkit/PanelWidgets.h"
#include "ui/toolkit/SkinValues.h"
#include "ui/toolkit/SkinnedViews.h"

#include <cmath>

namespace Tolvane
{
namespace
{
constexpr int maxDepth = 16;
constexpr std::size_t maxItems = 10000;
constexpr double maxCoordinate = 100000;

bool readPoint(const picojson::value& object, const std::string& key, float scale, Vgui::CPoint& out, std::string& error)
{
    const picojson::value* v = Json::find(object, key);
    if (v == nullptr)
        return true;
    if (v->is<std::string>())
        out = SkinValues::parsePoint(v->get<std::string>(), scale);
    else if (v->is<picojson::array>() && v->get<picojson::array>().size() == 2 && v->get<picojson::array>()[0].is<double>()
             && v->get<picojson::array>()[1].is<double>())
    {
        const auto& a = v->get<picojson::array>();
        out = {a[0].get<double>() * scale, a[1].get<double>() * scale};
    }
    else
    {
        error = "\"" + key + "\" must be a point text or an array of two numbers";
        return false;
    }
    if (!std::isfinite(out.x) || !std::isfinite(out.y) || std::abs(out.x) > maxCoordinate || std::abs(out.y) > maxCoordinate)
    {
        error = "\"" + key + "\" is out of range";
        return false;
    }
    return true;
}

bool readItems(const picojson::value& object, float scale, int depth, std::size_t& count,
               std::vector<PanelItemDescription>& out, std::string& error)
{
    const picojson::value* items = Json::find(object, "items");
    if (items == nullptr)
        return true;
    if (!items->is<picojson::array>())
    {
        error = "\"items\" must be an array";
        return false;
    }
    if (depth > maxDepth)
    {
        error = "items are nested too deeply";
        return false;
    }
    for (const auto& entry : items->get<picojson::array>())
    {
        if (++count > maxItems)
        {
            error = "too many items";
            return false;
        }
        if (!entry.is<picojson::object>())
        {
            error = "every item must be an object";
            return false;
        }
        PanelItemDescription item;
        item.type = Json::getString(entry, "type", "");
        if (!isKnownPanelItemType(item.type))
        {
            error = "unknown item type \"" + item.type + "\"";
            return false;
        }
        item.className = Json::getString(entry, "class", "");
        item.text = Json::getString(entry, "text", "");
        item.font = Json::getString(entry, "font", "");
        item.value = Json::getFloat(entry, "value", 0.f);
        if (!std::isfinite(item.value))
            item.value = 0;
        if (!readPoint(entry, "position", scale, item.position, error) || !readPoint(entry, "size", scale, item.size, error)
            || !readPoint(entry, "containerSize", scale, item.containerSize, error))
            return false;
        if (!readItems(entry, scale, depth + 1, count, item.items, error))
            return false;
        out.push_back(std::move(item));
    }
    return true;
}
} // namespace

bool isKnownPanelItemType(const std::string& type)
{
    return type == "box" || type == "label" || type == "scroll" || PanelWidgets::isWidgetType(type);
}

bool PanelDescription::parse(const std::string& text, float scale, PanelDescription& out, std::string& error)
{
    picojson::value root;
    if (std::string why = JsonText::parse(text, root); !why.empty())
    {
        error = "the panel description is not JSON: " + why;
        return false;
    }
    if (!root.is<picojson::object>())
    {
        error = "the panel description must be a JSON object";
        return false;
    }
    PanelDescription d;
    d.className = Json::getString(root, "class", "");
    if (!readPoint(root, "size", scale, d.size, error))
        return false;
    std::size_t count = 0;
    if (!readItems(root, scale, 0, count, d.items, error))
        return false;
    out = std::move(d);
    return true;
}

Vgui::CView* buildPanelItem(const PanelItemDescription& item)
{
    const Vgui::CRect rect(item.position, item.size);
    if (Vgui::CView* widget = PanelWidgets::build(item))
        return widget;
    if (item.type == "label")
        return new SkinnedLabel(rect, item.className, item.text, item.font);
    if (item.type == "scroll")
    {
        const Vgui::CPoint c = item.containerSize.x * item.containerSize.y != 0 ? item.containerSize : item.size;
        auto* view = new SkinnedScrollView(rect, Vgui::CRect(Vgui::CPoint(0, 0), c), item.className);
        for (const auto& child : item.items)
            view->addView(buildPanelItem(child));
        return view;
    }
    auto* box = new SkinnedBox(rect, item.className);
    box->setValue(item.value);
    for (const auto& child : item.items)
        box->addView(buildPanelItem(child));
    return box;
}
} // namespace Tolvane
