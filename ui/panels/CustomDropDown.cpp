#include "ui/panels/CustomDropDown.h"

#include "kernel/Json.h"
#include "ui/panels/CustomPluginUI.h"

#include <cmath>

namespace Tolvane
{
CustomDropDownMenu::CustomDropDownMenu(const char* className, std::int32_t tag) : CustomEditableVectorBox(className, tag)
{
    editable = true;
}

CustomDropDownMenu::~CustomDropDownMenu() { *alive = false; }

Vgui::CView* CustomDropDownMenu::init(const picojson::value& json, const std::string& name, const std::string& className,
                                      CustomPluginUI* owner)
{
    const picojson::value* labels = json.is<picojson::object>() ? Json::find(json, "labels") : nullptr;
    const picojson::value* values = json.is<picojson::object>() ? Json::find(json, "values") : nullptr;
    // Anything but two arrays adds no entry; a label that is not a string is skipped.
    if (labels != nullptr && values != nullptr && labels->is<picojson::array>() && values->is<picojson::array>())
    {
        const auto& l = labels->get<picojson::array>();
        const auto& v = values->get<picojson::array>();
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            if (!l[i].is<std::string>())
                continue;
            float value = 0.f;
            if (i < v.size() && v[i].is<std::int64_t>())
                value = static_cast<float>(v[i].get<std::int64_t>());
            else if (i < v.size() && v[i].is<double>())
                value = static_cast<float>(v[i].get<double>());
            addEntry(l[i].get<std::string>(), value);
        }
    }
    return CustomEditableVectorBox::init(json, name, className, owner);
}

void CustomDropDownMenu::adjustDisplayedText(std::string& t) { t = prefix + t; }

Vgui::CMouseEventResult CustomDropDownMenu::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    const std::int32_t bits = buttons.getButtonState();
    if ((bits & menuButton) != 0)
    {
        callHandler("whenShowing");
        model.useSeparators(separators.c_str());
        menu = std::make_unique<Menu>(numItemsPerColumn);
        Vgui::CPoint at = where;
        localToFrame(at);
        // The answer may come later (a native menu): it reaches this item only while it lives.
        std::weak_ptr<bool> token = alive;
        (void)menu->showTreeMenu(getFrame(), buttons, at, model, current, [this, token](std::int32_t index) {
            if (const auto live = token.lock(); live && *live)
                menuAnswered(index);
        });
        return Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if ((bits & editButton) != 0)
    {
        (void)CustomPanelItem::onMouseDown(where, buttons);
        openEditor(this, getText());
        return Vgui::kMouseEventHandled;
    }
    callHandler("onMenuClosed");
    return Vgui::kMouseEventHandled;
}

void CustomDropDownMenu::menuAnswered(std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= model.getCount())
        return;
    if (index == current)
    {
        callHandler("onMenuClosed");
        return;
    }
    current = index;
    showEntryTitle(model.getItem(static_cast<std::size_t>(index)));
    const auto& data = model.getAllData();
    const auto found = data.find(static_cast<std::uint64_t>(index));
    const float value = found != data.end() ? found->second : 0.f;
    AbstractVectorBox::setValue(value);
    if (getListener() != nullptr)
        getListener()->valueChanged(this);
    if (wantChangesNotifications)
        callHandler("whenChanged", value);
}

void CustomDropDownMenu::setMenuValue(float value)
{
    AbstractVectorBox::setValue(value);
    std::int32_t nearest = -1;
    float best = 0.f;
    for (const auto& [index, v] : model.getAllData())
    {
        if (index >= model.getCount())
            continue;
        const float d = (v - value) * (v - value);
        // Strictly nearer only: on a tie the lower index (met first) stays.
        if (nearest < 0 || d < best)
        {
            nearest = static_cast<std::int32_t>(index);
            best = d;
        }
    }
    if (nearest < 0 || std::isnan(best))
        return;
    current = nearest;
    showEntryTitle(model.getItem(static_cast<std::size_t>(nearest)));
}

void CustomDropDownMenu::showEntryTitle(const std::string& title)
{
    setText(title);
    invalid();
}

void CustomDropDownMenu::addEntry(const std::string& label, float value) { model.addItem(label, value); }

std::string CustomDropDownMenu::getEntry(std::int32_t index) const
{
    if (index < 0 || index >= getNumEntries())
        return {};
    return model.getItem(static_cast<std::size_t>(index));
}

void CustomDropDownMenu::clearEntries() { model.clear(); }

float CustomDropDownMenu::getCurrentValue() const
{
    const auto& data = model.getAllData();
    const auto found = current >= 0 ? data.find(static_cast<std::uint64_t>(current)) : data.end();
    return found != data.end() ? found->second : 0.f;
}

void CustomDropDownMenu::setCurrent(std::int32_t index)
{
    current = index;
    if (index >= 0 && index < getNumEntries())
        setText(model.getDisplayTitle(static_cast<std::size_t>(index)));
}

void CustomDropDownMenu::setPrefix(std::string text)
{
    prefix = std::move(text);
    invalid();
}

// Script members ----

namespace Script
{
void registerDropDownType(duk_context* ctx)
{
    namespace SB = Znt::ScriptBinding;
    using D = CustomDropDownMenu;
    SB::registerConstructor<D, const char*, std::int32_t>(ctx, "DropDown");
    SB::registerMethod(ctx, "addEntry", +[](D* d, std::string label, float value) { d->addEntry(cutAtNul(std::move(label)), value); });
    SB::registerMethod(ctx, "getEntry", +[](D* d, std::int32_t index) { return d->getEntry(index); });
    SB::registerMethod(ctx, "clearEntries", +[](D* d) { d->clearEntries(); });
    SB::registerProperty<D>(ctx, "prefix", +[](D* d) { return d->getPrefix(); },
                            +[](D* d, std::string text) { d->setPrefix(cutAtNul(std::move(text))); });
    SB::registerProperty<D>(ctx, "currentValue", +[](D* d) { return d->getCurrentValue(); }, nullptr);
    SB::registerProperty<D>(ctx, "numEntries", +[](D* d) { return d->getNumEntries(); }, nullptr);
    SB::registerProperty<D>(ctx, "current", +[](D* d) { return d->getCurrent(); },
                            +[](D* d, std::int32_t index) { d->setCurrent(index); });
    SB::registerProperty<D>(ctx, "menuButton", +[](D* d) { return d->menuButton; },
                            +[](D* d, std::int32_t bits) { d->menuButton = bits; });
    SB::registerProperty<D>(ctx, "numItemsPerColumn", +[](D* d) { return d->numItemsPerColumn; },
                            +[](D* d, std::int32_t n) { d->numItemsPerColumn = n; });
    SB::registerProperty<D>(ctx, "editButton", +[](D* d) { return d->editButton; },
                            +[](D* d, std::int32_t bits) { d->editButton = bits; });
    SB::registerProperty<D>(ctx, "separators", +[](D* d) { return d->getSeparators(); },
                            +[](D* d, std::string text) { d->setSeparators(cutAtNul(std::move(text))); });
}
} // namespace Script
} // namespace Tolvane
