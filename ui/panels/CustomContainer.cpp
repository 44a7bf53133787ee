#include "ui/panels/CustomContainer.h"

#include "ui/panels/CustomPluginUI.h"

#include <typeinfo>

namespace Tolvane
{
// Panel item type registry ----

PanelItemFactory* PanelItemFactory::instance() { return Executionner<PanelItemFactory>::instance(); }

void PanelItemFactory::add(const std::string& type, Creator creator, std::string text)
{
    entries[type] = Entry{std::move(creator), std::move(text)};
}

CustomPanelItem* PanelItemFactory::create(const std::string& type) const
{
    const auto it = entries.find(type);
    if (it == entries.end() || !it->second.creator)
        return nullptr;
    return it->second.creator();
}

// Shared helpers ----

CustomPluginUI* findPanelRoot(CustomPanelItem* container, bool selfMayBeRoot)
{
    if (container->getOwner() != nullptr)
        return container->getOwner();
    if (Vgui::CView* view = container->getView())
        for (Vgui::CView* v = view->getParentView(); v != nullptr; v = v->getParentView())
            if (auto* root = dynamic_cast<CustomPluginUI*>(v))
                return root;
    return selfMayBeRoot ? dynamic_cast<CustomPluginUI*>(container) : nullptr;
}

void forgetPanelItem(CustomPluginUI* root, CustomPanelItem* item)
{
    if (root == nullptr || item == nullptr)
        return;
    if (Vgui::CControl* control = item->getControl())
        root->rebindControl(control, item->getParameterTag(), -1);
    root->unregisterItem(item);
}

namespace
{
/** Moves view so its top-left is at the entry's "x" and "y" when both are integers. */
void placeFromJson(Vgui::CView* view, const picojson::value& entry)
{
    const picojson::value* x = Json::find(entry, "x");
    const picojson::value* y = Json::find(entry, "y");
    if (x == nullptr || y == nullptr || !x->is<std::int64_t>() || !y->is<std::int64_t>())
        return;
    Vgui::CRect r = view->getViewSize();
    r.moveTo(static_cast<double>(static_cast<std::int32_t>(x->get<std::int64_t>())),
             static_cast<double>(static_cast<std::int32_t>(y->get<std::int64_t>())));
    view->setViewSize(r, true);
    view->setMouseableArea(r);
}

bool isModal(const picojson::value& entry) { return Json::getBool(entry, "modal", false); }

/** The class of an entry without "class": container class + "." + (children + 1). */
std::string entryClass(const picojson::value& entry, const std::string& containerClass, std::size_t children)
{
    const picojson::value* c = Json::find(entry, "class");
    if (c != nullptr && c->is<std::string>())
        return c->get<std::string>();
    if (containerClass.empty())
        return {};
    return containerClass + "." + std::to_string(children + 1);
}

const picojson::array* itemsOf(const picojson::value& json)
{
    const picojson::value* items = Json::find(json, "items");
    return items != nullptr && items->is<picojson::array>() ? &items->get<picojson::array>() : nullptr;
}
} // namespace

// Panel ----

CustomContainer::CustomProperties::CustomProperties(const Named& view, const std::string& variantText)
{
    const SkinVariant::Variant v = SkinVariant::fromText(variantText);
    const std::string& cls = view.getClassName();
    // Each key of a variant other than "default" is key.variant alone, with the table default.
    const auto key = [&](const char* k) { return variantText == VARIANT_NONE ? std::string(k) : std::string(k) + "." + variantText; };
    (void)v;
    backgroundBitmap = GuiProperties::templatedBitmap(cls, key("backgroundBitmap"), nullptr);
    overlayBitmap = GuiProperties::templatedBitmap(cls, key("overlayBitmap"), nullptr);
    backgroundColor = GuiProperties::templatedColor(cls, key("backgroundColor"), Vgui::kTransparentCColor);
    overlayOverChildren = GuiProperties::templatedBool(cls, key("overlayOverChilds"), true);
    borderOverChildren = GuiProperties::templatedBool(cls, key("borderOverChilds"), false);
    stretchBackground = GuiProperties::templatedBool(cls, key("stretchBackgroundBitmap"), true);
    border.colour = GuiProperties::templatedColor(cls, key("borderColor"), Vgui::kTransparentCColor);
    border.width = GuiProperties::toPixels(static_cast<float>(GuiProperties::templatedInt(cls, key("border"), 0)) *
                                           GuiProperties::getScale());
    border.sides = IBorderDrawer::parseBorderSides(GuiProperties::templatedString(cls, key("borderMask"), {}));
}

CustomContainer::CustomContainer() : Base(Vgui::CRect(0, 0, 1, 1)) {}

CustomContainer::CustomContainer(const char* className) : CustomContainer()
{
    setClassName(className != nullptr ? className : "");
    applySkin();
    markLoose();
}

const CustomContainer::CustomProperties* CustomContainer::getProperties(SkinVariant::Variant variant)
{
    // The record type travels in the key, so a record of another item type for the same class
    // never replaces (and frees) this one while panels still draw with it.
    static const std::string kind = std::string("#") + typeid(CustomProperties).name();
    return Named::Registry::instance()->getProperties<CustomProperties>(*this, *variant, kind.c_str());
}

const CustomContainer::CustomProperties* CustomContainer::current() const
{
    return const_cast<CustomContainer*>(this)->getProperties(getItemVariant());
}

void CustomContainer::applyProperties(const CustomProperties& props)
{
    setBackground(props.backgroundBitmap);
    setBackgroundColor(props.backgroundColor);
    setTransparency(props.backgroundColor.alpha != 255);
}

void CustomContainer::updateAppearance()
{
    // The named container's construction reads "CustomClass"; an item reads its own class.
    if (getClassName().empty())
    {
        Base::updateAppearance();
        return;
    }
    applyProperties(*current());
    invalid();
}

void CustomContainer::applySkin()
{
    const CustomProperties* props = getProperties(&VARIANT_NONE);
    applyProperties(*props);
    Vgui::CRect r = size;
    if (props->backgroundBitmap != nullptr)
    {
        r.setWidth(props->backgroundBitmap->getWidth());
        r.setHeight(props->backgroundBitmap->getHeight());
    }
    else
        r.setSize(getPoint("size", {0, 0}));
    r.moveTo(getPoint("position", {0, 0}));
    size = r;
    configureGrid();
    setMouseableArea(size);
}

void CustomContainer::configureGrid()
{
    const Vgui::CPoint grid = getPoint("grid", {0, 0});
    const float scale = GuiProperties::getScale();
    const double left = static_cast<float>(getInt("paddingLeft", 0)) * scale;
    const double top = static_cast<float>(getInt("paddingTop", 0)) * scale;
    const double right = static_cast<float>(getInt("paddingRight", 0)) * scale;
    const double bottom = static_cast<float>(getInt("paddingBottom", 0)) * scale;
    const auto columns = static_cast<int>(grid.x);
    const auto rows = static_cast<int>(grid.y);
    if (columns != 0 && rows != 0)
    {
        getStrategy().setGrid(columns, rows);
        getStrategy().setPadding(left, top, right, bottom);
    }
    else
        getStrategy().setEnabled(false);
}

Vgui::CView* CustomContainer::init(const picojson::value& json, const std::string& name, const std::string& className,
                                   CustomPluginUI* owner)
{
    CustomPanelItem::init(json, name, className, owner);
    applySkin();
    hoverSwitch = getBool("hasHover", false);
    setHoverTracking(hoverSwitch);
    buildItems(json, name, owner);
    return this;
}

void CustomContainer::buildItems(const picojson::value& json, const std::string& name, CustomPluginUI* owner)
{
    const picojson::array* items = itemsOf(json);
    if (items == nullptr)
        return;
    for (const picojson::value& entry : *items)
    {
        const picojson::value* type = Json::find(entry, "type");
        if (type == nullptr || !type->is<std::string>())
            continue;
        if (type->get<std::string>() == "none")
        {
            getStrategy().nextCell();
            continue;
        }
        PanelItemFactory* factory = owner != nullptr ? owner->getFactory() : getFactory();
        CustomPanelItem* item = factory->create(type->get<std::string>());
        if (item == nullptr)
            continue;
        const std::string cls = entryClass(entry, getClassName(), getNbViews());
        Vgui::CView* view = item->init(entry, name, cls, owner);
        if (view == nullptr)
            continue;
        if (!isModal(entry))
            addView(view);
        placeFromJson(view, entry);
    }
}

// Mouse ----

Vgui::CMouseEventResult CustomContainer::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    const Vgui::CMouseEventResult r = Vgui::CViewContainer::onMouseDown(where, buttons);
    if (r == Vgui::kMouseEventNotHandled || r == Vgui::kMouseEventNotImplemented)
    {
        if (CustomPanelItem::onMouseDown(where, buttons))
            return Vgui::kMouseEventHandled;
        if (r == Vgui::kMouseEventNotImplemented)
            return Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return r;
}

Vgui::CMouseEventResult CustomContainer::onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    const Vgui::CMouseEventResult r = Vgui::CViewContainer::onMouseMoved(where, buttons);
    if ((r == Vgui::kMouseEventNotHandled || r == Vgui::kMouseEventNotImplemented) &&
        CustomPanelItem::onMouseMoved(where, buttons))
        return Vgui::kMouseEventHandled;
    return r;
}

Vgui::CMouseEventResult CustomContainer::onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    const Vgui::CMouseEventResult r = Vgui::CViewContainer::onMouseUp(where, buttons);
    if ((r == Vgui::kMouseEventNotHandled || r == Vgui::kMouseEventNotImplemented) &&
        CustomPanelItem::onMouseUp(where, buttons))
        return Vgui::kMouseEventHandled;
    return r;
}

Vgui::CMouseEventResult CustomContainer::onMouseEntered(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (!hoverSwitch)
        return Vgui::kMouseEventHandled;
    return OverlayedContainer::onMouseEntered(where, buttons);
}

Vgui::CMouseEventResult CustomContainer::onMouseExited(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (!hoverSwitch)
        return Vgui::kMouseEventHandled;
    return OverlayedContainer::onMouseExited(where, buttons);
}

void CustomContainer::hoverChanged()
{
    applyProperties(*current());
    invalid();
    callHandler(hovered ? "whenEnter" : "whenLeave");
}

const IBorderDrawer::BorderValues* CustomContainer::getBorderProperties() const
{
    if (getClassName().empty())
        return Base::getBorderProperties();
    return &current()->border;
}
bool CustomContainer::isBackgroundStretched() const
{
    return getClassName().empty() ? Base::isBackgroundStretched() : current()->stretchBackground;
}
bool CustomContainer::isOverlayOnTop() const
{
    return getClassName().empty() ? Base::isOverlayOnTop() : current()->overlayOverChildren;
}
bool CustomContainer::isBorderOnTop() const
{
    return getClassName().empty() ? Base::isBorderOnTop() : current()->borderOverChildren;
}
Vgui::CBitmap* CustomContainer::getOverlayBitmap() const
{
    return getClassName().empty() ? Base::getOverlayBitmap() : current()->overlayBitmap;
}

// Script members ----

Vgui::CView* CustomContainer::registerItemView(CustomPanelItem* item)
{
    if (item == nullptr)
        return nullptr;
    Vgui::CView* view = item->getView();
    if (view == nullptr || item->getOwner() != nullptr)
        return view;
    CustomPluginUI* root = findPanelRoot(this, true);
    if (root == nullptr)
        return view;
    item->init(picojson::value(picojson::object{}), {}, item->getClassName(), root);
    return view;
}

void CustomContainer::addItemView(CustomPanelItem* item)
{
    Vgui::CView* view = registerItemView(item);
    if (view == nullptr || view == static_cast<Vgui::CView*>(this) || view->getParentView() != nullptr)
        return;
    // The container takes over the script-made item's first reference.
    item->claim();
    addView(view);
}

void CustomContainer::removeItemView(CustomPanelItem* item)
{
    if (item == nullptr)
        return;
    forgetPanelItem(getOwner(), item);
    if (Vgui::CView* view = item->getView(); view != nullptr && isChild(view))
        removeView(view, true);
}

void CustomContainer::removeAllItems() { removeAll(true); }

// Tabbed container ----

TabbedContainer::~TabbedContainer() { releaseTabs(); }

void TabbedContainer::releaseTabs() noexcept
{
    // The container's reference of the shown tab goes with it; the list holds its own.
    if (active >= 0 && active < getNumTabs())
        removeView(tabs[static_cast<std::size_t>(active)], true);
    active = -1;
    for (Vgui::CView* view : std::exchange(tabs, {}))
        view->forget();
}

void TabbedContainer::addTab(Vgui::CView* view)
{
    if (view != nullptr)
        tabs.push_back(view);
}

Vgui::CView* TabbedContainer::getTabView(std::int32_t index) const
{
    return index >= 0 && index < getNumTabs() ? tabs[static_cast<std::size_t>(index)] : nullptr;
}

void TabbedContainer::setActiveTab(std::int32_t index)
{
    if (index < 0 || index == active || index >= getNumTabs())
        return;
    requested = index;
    if (!isAttached())
        return;
    if (active >= 0)
        removeView(tabs[static_cast<std::size_t>(active)], true);
    active = index;
    Vgui::CView* view = tabs[static_cast<std::size_t>(index)];
    view->remember(); // the list keeps its own reference; the container takes one more
    addView(view);
}

bool TabbedContainer::attached(Vgui::CView* parent)
{
    const bool result = Vgui::CViewContainer::attached(parent);
    if (requested != -1)
        setActiveTab(requested);
    return result;
}

CustomTabContainer::CustomTabContainer() : TabbedContainer(Vgui::CRect(0, 0, 1, 1)) {}

CustomTabContainer::CustomTabContainer(const char* className) : CustomTabContainer()
{
    setClassName(className != nullptr ? className : "");
    markLoose();
}

CustomTabContainer::~CustomTabContainer()
{
    endItem();
    releaseTabs();
}

Vgui::CView* CustomTabContainer::init(const picojson::value& json, const std::string& name,
                                      const std::string& className, CustomPluginUI* owner)
{
    CustomPanelItem::init(json, name, className, owner);
    const Vgui::CColor background = getVariantColor("backgroundColor", &VARIANT_NONE);
    setBackgroundColor(background);
    setTransparency(background.alpha != 255);
    Vgui::CRect r = getViewSize();
    if (CBitmapEx* bitmap = getBitmap("backgroundBitmap", nullptr))
    {
        setBackground(bitmap);
        r.setWidth(bitmap->getWidth());
        r.setHeight(bitmap->getHeight());
    }
    else
        r.setSize(getVariantPoint("size", &VARIANT_NONE));
    r.moveTo(getPoint("position", {0, 0}));
    size = r;
    if (const picojson::array* items = itemsOf(json))
    {
        for (const picojson::value& entry : *items)
        {
            const picojson::value* type = Json::find(entry, "type");
            if (type == nullptr || !type->is<std::string>())
                continue;
            PanelItemFactory* factory = owner != nullptr ? owner->getFactory() : getFactory();
            CustomPanelItem* item = factory->create(type->get<std::string>());
            if (item == nullptr)
                continue;
            Vgui::CView* view = item->init(entry, name, entryClass(entry, getClassName(), getNbViews()), owner);
            if (view == nullptr)
                continue;
            addTab(view);
            placeFromJson(view, entry);
        }
        setActiveTab(0);
    }
    setMouseableArea(size);
    return this;
}

Vgui::CView* CustomTabContainer::registerItemView(CustomPanelItem* item)
{
    if (item == nullptr)
        return nullptr;
    Vgui::CView* view = item->getView();
    if (view == nullptr || item->getOwner() != nullptr)
        return view;
    if (CustomPluginUI* root = findPanelRoot(this, false))
        item->init(picojson::value(picojson::object{}), {}, item->getClassName(), root);
    return view;
}

void CustomTabContainer::addItemView(CustomPanelItem* item)
{
    Vgui::CView* view = registerItemView(item);
    if (view != nullptr && view->getParentView() == nullptr)
    {
        item->claim();
        addView(view);
    }
}

void CustomTabContainer::addItemTab(CustomPanelItem* item)
{
    Vgui::CView* view = registerItemView(item);
    if (view != nullptr && view->getParentView() == nullptr)
    {
        item->claim();
        addTab(view);
    }
}

void CustomTabContainer::removeItemView(CustomPanelItem* item)
{
    if (item == nullptr)
        return;
    forgetPanelItem(getOwner(), item);
    if (Vgui::CView* view = item->getView(); view != nullptr && isChild(view))
        removeView(view, true);
}

void CustomTabContainer::removeAllItems() { removeAll(true); }

CustomPanelItem* CustomTabContainer::getTab(std::int32_t index) const
{
    return dynamic_cast<CustomPanelItem*>(getTabView(index));
}
} // namespace Tolvane
