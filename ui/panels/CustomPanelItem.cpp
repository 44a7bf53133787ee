#include "ui/panels/CustomPanelItem.h"

#include "kernel/AlertBoxes.h"
#include "ui/panels/CustomPluginUI.h"
#include "ui/panels/PanelScript.h"
#include "ui/toolkit/OffscreenImages.h"
#include "ui/toolkit/SkinValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Tolvane
{
namespace
{
// Only these five button bits choose a handler; modifiers and the double-click flag do not.
constexpr std::int32_t buttonBits = Vgui::kLButton | Vgui::kMButton | Vgui::kRButton | Vgui::kButton4 | Vgui::kButton5;

bool leftAlone(const Vgui::CButtonState& b) { return (b.getButtonState() & buttonBits) == Vgui::kLButton; }
bool rightAlone(const Vgui::CButtonState& b) { return (b.getButtonState() & buttonBits) == Vgui::kRButton; }
} // namespace

CustomPanelItem::CustomPanelItem(std::string className, std::int32_t tag) : Named(std::move(className)), parameterTag(tag)
{
}

CustomPanelItem::~CustomPanelItem() { endItem(); }

// Loose items ----

namespace
{
constexpr const char* looseKey = "panel_loose_items";

duk_ret_t freeLooseItems(duk_context* ctx)
{
    duk_get_prop_string(ctx, 0, "ptr");
    delete static_cast<CustomPanelItem::LooseItems*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, "ptr");
    return 0;
}

/** The heap's list, made on first use (its stash object frees it, and its items, at the end). */
CustomPanelItem::LooseItems* looseItemsOf(duk_context* ctx)
{
    duk_push_heap_stash(ctx);
    CustomPanelItem::LooseItems* list = nullptr;
    if (duk_get_prop_string(ctx, -1, looseKey) != 0)
    {
        duk_get_prop_string(ctx, -1, "ptr");
        list = static_cast<CustomPanelItem::LooseItems*>(duk_get_pointer(ctx, -1));
        duk_pop_2(ctx);
    }
    else
    {
        duk_pop(ctx);
        list = new CustomPanelItem::LooseItems();
        duk_push_object(ctx);
        duk_push_pointer(ctx, list);
        duk_put_prop_string(ctx, -2, "ptr");
        duk_push_c_function(ctx, freeLooseItems, 1);
        duk_set_finalizer(ctx, -2);
        duk_put_prop_string(ctx, -2, looseKey);
    }
    duk_pop(ctx);
    return list;
}
} // namespace

CustomPanelItem::LooseItems::~LooseItems()
{
    // Newest first: an item made later may sit inside one made earlier only once taken.
    while (!items.empty())
    {
        CustomPanelItem* item = items.back();
        items.pop_back();
        item->looseList = nullptr;
        if (Vgui::CView* view = item->getView())
            view->forget();
        else
            delete item;
    }
}

void CustomPanelItem::markLoose() noexcept
{
    duk_context* ctx = Znt::ScriptBinding::currentContext();
    if (ctx == nullptr || looseList != nullptr)
        return;
    try
    {
        LooseItems* list = looseItemsOf(ctx);
        list->items.push_back(this);
        looseList = list;
    }
    catch (...)
    {
    }
}

void CustomPanelItem::claim() noexcept
{
    if (looseList == nullptr)
        return;
    auto& items = looseList->items;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
    looseList = nullptr;
}

void CustomPanelItem::endItem() noexcept
{
    if (ended)
        return;
    ended = true;
    claim();
    if (wantDeleteNotifications)
        callHandler("whenDeleted");
    if (timerRunning)
    {
        timer.cancel();
        timerRunning = false;
    }
    // Every heap forgets the item now, owned or not (an item that never joined a root too).
    detachFromScripts();
    if (owner != nullptr && owner != static_cast<void*>(this))
    {
        if (Vgui::CControl* control = getControl())
            owner->forgetControl(control);
        owner->unregisterItem(this);
    }
    timer = MainTimer::CallID();
}

Vgui::CView* CustomPanelItem::init(const picojson::value& json, const std::string& name, const std::string& className,
                                   CustomPluginUI* root)
{
    (void)name;
    setClassName(className);
    owner = root;
    if (owner != nullptr)
    {
        claim();
        if (parameterTag == -1)
            parameterTag = owner->computeParameterTag(json);
        if (Vgui::CControl* control = getControl())
            control->setTag(parameterTag);
        owner->registerItem(className, this);
        wantChangesNotifications = owner->defaultWantChangesNotifications;
    }
    baseParameter = parameterTag;
    wantAutomationNotifications = false;
    return nullptr;
}

bool CustomPanelItem::acceptDrop(Vgui::IDataPackage*) { return acceptDropFlag; }

void CustomPanelItem::refresh()
{
    if (Vgui::CView* view = getView())
        view->invalid();
}

SkinVariant::Variant CustomPanelItem::getItemVariant() const
{
    return variant.empty() ? &VARIANT_NONE : &variantPointer;
}

void CustomPanelItem::setVariantText(std::string text)
{
    variant = std::move(text);
    variantPointer = variant.c_str();
    refresh();
}

duk_context* CustomPanelItem::getScriptContext() const noexcept { return owner != nullptr ? owner->getHeap() : nullptr; }

CustomPanelItem* CustomPanelItem::getOwnerHost() const noexcept
{
    return owner != nullptr ? owner->getDragPackage().item : nullptr;
}

bool CustomPanelItem::isItemDragPackage(const Vgui::IDataPackage* data) const noexcept
{
    return owner != nullptr && data == &owner->getDragPackage();
}

void CustomPanelItem::pushSelf(duk_context* ctx) { Script::pushPanelItem(ctx, this); }

bool CustomPanelItem::callBoolHandler(const char* name) noexcept
{
    duk_context* ctx = getScriptContext();
    if (ctx == nullptr)
        return false;
    try
    {
        Znt::DukglueContextOwner::ContextEntry entry(ctx, name);
        try
        {
            const bool result =
                Znt::ScriptBinding::safeCallMethodWith<bool>(ctx, [this](duk_context* c) { pushSelf(c); }, name);
            entry.setFailed(false);
            return result;
        }
        catch (...)
        {
            return false;
        }
    }
    catch (...)
    {
        return false;
    }
}

// Mouse ----

bool CustomPanelItem::onMouseDown(const Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    const char* name = nullptr;
    if (rightAlone(buttons))
        name = "whenRightClick";
    else if (leftAlone(buttons))
        name = buttons.isDoubleClick() ? "whenDoubleClick" : "whenClick";
    if (name == nullptr)
        return false;
    callHandler(name, where.x, where.y);
    return true;
}

bool CustomPanelItem::onMouseMoved(const Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (!leftAlone(buttons))
        return false;
    callHandler("whenDrag", where.x, where.y);
    if (owner != nullptr && owner != static_cast<void*>(this) && owner->getDragPackage().view != nullptr)
    {
        Vgui::CPoint p = where;
        owner->trackDrag(owner->getDragPackage().view, p, &owner->getDragPackage());
    }
    return true;
}

bool CustomPanelItem::onMouseUp(const Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (rightAlone(buttons))
        callHandler("whenRightRelease", where.x, where.y);
    else if (leftAlone(buttons))
        callHandler("whenRelease", where.x, where.y);
    else
        return false;
    if (owner != nullptr && owner != static_cast<void*>(this) && owner->getDragPackage().view != nullptr)
    {
        Vgui::CPoint p = where;
        auto& package = owner->getDragPackage();
        owner->drop(package.view, p, &package);
        package.item = nullptr;
        package.view = nullptr;
    }
    return true;
}

bool CustomPanelItem::onItemIdle()
{
    callHandler("whenIdle");
    return true;
}

// Timer ----

void CustomPanelItem::addTimer(std::int32_t ms)
{
    if (owner == nullptr || owner->getMainTimer() == nullptr)
        return;
    timer.cancel();
    timer = owner->getMainTimer()->scheduleCall(this, &CustomPanelItem::onTimerTick,
                                                static_cast<unsigned>(std::max<std::int32_t>(0, ms)));
}

void CustomPanelItem::removeTimer()
{
    if (!timer)
        return;
    timer.cancel();
    timer = MainTimer::CallID();
    timerRunning = false;
}

bool CustomPanelItem::onTimerTick(void*&)
{
    timerRunning = callBoolHandler("onTimer");
    return timerRunning;
}

// Tags ----

void CustomPanelItem::retag(std::int32_t newTag)
{
    Vgui::CControl* control = getControl();
    if (control == nullptr)
        return;
    const std::int32_t oldTag = parameterTag;
    parameterTag = newTag;
    control->setTag(newTag);
    control->invalid();
    if (owner != nullptr)
        owner->rebindControl(control, oldTag, newTag);
}

void CustomPanelItem::setVstParameterOffset(std::int32_t o)
{
    if (getControl() == nullptr)
        return;
    retag(baseParameter + o);
}

void CustomPanelItem::setVstParameter(std::int32_t p)
{
    if (getControl() == nullptr)
        return;
    const std::int32_t offset = parameterTag - baseParameter;
    baseParameter = p;
    retag(p + offset);
}

// Geometry ----

std::int32_t CustomPanelItem::getGeometry(Edge edge) const
{
    const Vgui::CView* view = getView();
    if (view == nullptr)
        return 0;
    const Vgui::CRect& r = view->getViewSize();
    const auto width = static_cast<std::int32_t>(r.getWidth());
    const auto height = static_cast<std::int32_t>(r.getHeight());
    switch (edge)
    {
    case Edge::x: return static_cast<std::int32_t>(r.left);
    case Edge::y: return static_cast<std::int32_t>(r.top);
    case Edge::xcenter: return static_cast<std::int32_t>(r.left) + width / 2;
    case Edge::ycenter: return static_cast<std::int32_t>(r.top) + height / 2;
    case Edge::width: return width;
    case Edge::height: return height;
    }
    return 0;
}

void CustomPanelItem::setGeometry(Edge edge, std::int32_t value)
{
    Vgui::CView* view = getView();
    if (view == nullptr)
        return;
    view->invalid();
    Vgui::CRect r = view->getViewSize();
    // Held to the skin's own extent: a script's width of 2^30 made a buffered view ask for an
    // off-screen image whose row size overflows, and the draw crashed the host.
    const double v = std::clamp(static_cast<double>(value), -SkinValues::kMaxScreenExtent, SkinValues::kMaxScreenExtent);
    switch (edge)
    {
    case Edge::x: r.moveTo(v, r.top); break;
    case Edge::y: r.moveTo(r.left, v); break;
    case Edge::xcenter: r.moveTo(v - static_cast<std::int32_t>(r.getWidth()) / 2, r.top); break;
    case Edge::ycenter: r.moveTo(r.left, v - static_cast<std::int32_t>(r.getHeight()) / 2); break;
    case Edge::width: r.setWidth(v); break;
    case Edge::height: r.setHeight(v); break;
    }
    view->setViewSize(r, true);
    view->setMouseableArea(r);
    view->invalid();
}

void CustomPanelItem::reportOffscreenRefusal(const char* type, int w, int h, bool persistenceImage)
{
    const std::string message =
        OffscreenImages::refusalText(std::string(type) + " \"" + getClassName() + "\"", w, h, persistenceImage);
    std::fprintf(stderr, "%s\n", message.c_str());
    if (OffscreenImages::takeRefusalBox())
        showAlert("Script Error", message, 0, false);
}

// Skin look-ups ----

std::int32_t CustomPanelItem::getInt(const std::string& key, std::int32_t def) const
{
    return GuiProperties::templatedInt(getClassName(), key, def);
}
bool CustomPanelItem::getBool(const std::string& key, bool def) const
{
    return GuiProperties::templatedBool(getClassName(), key, def);
}
float CustomPanelItem::getFloat(const std::string& key, float def) const
{
    return GuiProperties::templatedFloat(getClassName(), key, def);
}
Vgui::CPoint CustomPanelItem::getPoint(const std::string& key, const Vgui::CPoint& def) const
{
    return GuiProperties::templatedPoint(getClassName(), key, def);
}
Vgui::CColor CustomPanelItem::getColor(const std::string& key, const Vgui::CColor& def) const
{
    return GuiProperties::templatedColor(getClassName(), key, def);
}
CBitmapEx* CustomPanelItem::getBitmap(const std::string& key, CBitmapEx* def) const
{
    return GuiProperties::templatedBitmap(getClassName(), key, def);
}
std::string CustomPanelItem::getString(const std::string& key, const std::string& def) const
{
    return GuiProperties::templatedString(getClassName(), key, def);
}
CFontDescEx* CustomPanelItem::getFont(const std::string& key, CFontDescEx* def) const
{
    return GuiProperties::templatedFont(getClassName(), key, def);
}
Vgui::CHoriTxtAlign CustomPanelItem::getAlignment(const std::string& key, Vgui::CHoriTxtAlign def) const
{
    return GuiProperties::templatedAlignment(getClassName(), key, def);
}
Vgui::CRect CustomPanelItem::getKeyRect(const std::string& key, const Vgui::CRect& def) const
{
    return GuiProperties::templatedKeyRect(getClassName(), key, def);
}
Vgui::CRect CustomPanelItem::getRect() const { return GuiProperties::templatedRect(getClassName()); }

std::int32_t CustomPanelItem::getVariantInt(const std::string& key, std::int32_t def, SkinVariant::Variant v) const
{
    return getInt(GuiProperties::variantKey(key, v), def);
}
bool CustomPanelItem::getVariantBool(const std::string& key, bool def, SkinVariant::Variant v) const
{
    return getBool(GuiProperties::variantKey(key, v), def);
}
float CustomPanelItem::getVariantFloat(const std::string& key, float def, SkinVariant::Variant v) const
{
    return getFloat(GuiProperties::variantKey(key, v), def);
}
Vgui::CPoint CustomPanelItem::getVariantPoint(const std::string& key, const Vgui::CPoint& def, SkinVariant::Variant v) const
{
    return getPoint(GuiProperties::variantKey(key, v), def);
}
CBitmapEx* CustomPanelItem::getVariantBitmap(const std::string& key, CBitmapEx* def, SkinVariant::Variant v) const
{
    return getBitmap(GuiProperties::variantKey(key, v), def);
}
Vgui::CColor CustomPanelItem::getVariantColor(const std::string& key, const Vgui::CColor& def, SkinVariant::Variant v) const
{
    return getColor(GuiProperties::variantKey(key, v), def);
}
std::string CustomPanelItem::getVariantString(const std::string& key, const std::string& def, SkinVariant::Variant v) const
{
    return getString(GuiProperties::variantKey(key, v), def);
}
Vgui::CColor CustomPanelItem::getVariantColor(const std::string& key, SkinVariant::Variant v) const
{
    const Vgui::CColor plain = getColor(key, GuiProperties::defaultColor());
    return v == &VARIANT_NONE ? plain : getColor(GuiProperties::variantKey(key, v), plain);
}
Vgui::CPoint CustomPanelItem::getVariantPoint(const std::string& key, SkinVariant::Variant v) const
{
    const Vgui::CPoint plain = getPoint(key, GuiProperties::defaultPoint());
    return v == &VARIANT_NONE ? plain : getPoint(GuiProperties::variantKey(key, v), plain);
}
std::string CustomPanelItem::getVariantString(const std::string& key, SkinVariant::Variant v) const
{
    const std::string plain = getString(key, GuiProperties::defaultString());
    return v == &VARIANT_NONE ? plain : getString(GuiProperties::variantKey(key, v), plain);
}

CBitmapEx* CustomPanelItem::getVariantBitmapOrPlain(const std::string& key, SkinVariant::Variant v) const
{
    CBitmapEx* plain = getBitmap(key, GuiProperties::defaultBitmap());
    return v == &VARIANT_NONE ? plain : getBitmap(GuiProperties::variantKey(key, v), plain);
}
CFontDescEx* CustomPanelItem::getVariantFont(const std::string& key, SkinVariant::Variant v) const
{
    CFontDescEx* plain = getFont(key, GuiProperties::defaultFont());
    return v == &VARIANT_NONE ? plain : getFont(GuiProperties::variantKey(key, v), plain);
}

void scriptPush(duk_context* ctx, CustomPanelItem* item) { Script::pushPanelItem(ctx, item); }
} // namespace Tolvane
