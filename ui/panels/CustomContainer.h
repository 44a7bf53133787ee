#pragma once

#include "ui/panels/CustomPanelItem.h"
#include "ui/toolkit/BorderDrawer.h"
#include "ui/toolkit/OverlayedContainer.h"
#include "ui/toolkit/StrategyContainer.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Tolvane
{
/** The panel item type registry: creators by script type name. This system enters none, so
    panel descriptions build items only where a caller (a tool, a test) enters creators.
    Process-wide; torn down with the singletons. */
class PanelItemFactory
{
public:
    using Creator = std::function<CustomPanelItem*()>;

    [[nodiscard]] static PanelItemFactory* instance();
    /** Enters (or replaces) the creator of a type name. */
    void add(const std::string& type, Creator creator, std::string text = {});
    /** A new item of the type, or null for an unknown type (the default creator). */
    [[nodiscard]] CustomPanelItem* create(const std::string& type) const;
    [[nodiscard]] std::size_t size() const noexcept { return entries.size(); }

private:
    struct Entry
    {
        Creator creator;
        std::string text;
    };
    std::map<std::string, Entry> entries;
};

/** The "Panel" item: a named overlayed container laid out by a grid, built from the "items"
    of its description and by scripts; its look per variant, its hover and the clicks its
    children leave reach its handlers. */
class CustomContainer
    : public CustomPanelItemControl<StrategyContainer<GridLayoutStrategy, NamedContainer<&CustomClassName>>>
{
public:
    using Base = CustomPanelItemControl<StrategyContainer<GridLayoutStrategy, NamedContainer<&CustomClassName>>>;
    using Named::getClassName; // the item's run-time class, not the view's compile-time one
    using CustomPanelItem::getView;
    using Vgui::CViewContainer::getView;

    /** The look of one class and variant, cached under class + variant + a tag of this record
        type, so another record type of the same class never replaces it. */
    struct CustomProperties : Named::NamedProperties, IProperties
    {
        CustomProperties(const Named& view, const std::string& variantText);
        BorderValues border;
    };

    /** Unnamed, rectangle (0, 0, 1, 1), no skin read. */
    CustomContainer();
    /** new Panel(className): the class, then its skin. */
    explicit CustomContainer(const char* className);

    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      CustomPluginUI* owner) override;
    virtual PanelItemFactory* getFactory() { return PanelItemFactory::instance(); }

    void applySkin();
    void configureGrid();
    [[nodiscard]] const CustomProperties* getProperties(SkinVariant::Variant variant);

    // Script members ----
    /** registerView, then adds the view as a child; nothing for null or a viewless item. */
    void addItemView(CustomPanelItem* item);
    Vgui::CView* registerItemView(CustomPanelItem* item);
    void removeItemView(CustomPanelItem* item);
    void removeAllItems();

    // Toolkit overrides ----
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseEntered(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseExited(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    void hoverChanged() override;
    void updateAppearance() override;
    [[nodiscard]] bool isItemHovered() const override { return hovered; }
    [[nodiscard]] bool hasHover() const noexcept { return hoverSwitch; }
    const BorderValues* getBorderProperties() const override;
    bool isBackgroundStretched() const override;
    bool isOverlayOnTop() const override;
    bool isBorderOnTop() const override;
    Vgui::CBitmap* getOverlayBitmap() const override;

protected:
    /** Builds the children of a description's "items" (and counts "none" cells). */
    void buildItems(const picojson::value& json, const std::string& name, CustomPluginUI* owner);

private:
    [[nodiscard]] const CustomProperties* current() const;
    void applyProperties(const CustomProperties& props);

    bool hoverSwitch = false;
};

/** A view container that shows one view of a list (its tabs) at a time. */
class TabbedContainer : public Vgui::CViewContainer
{
public:
    explicit TabbedContainer(const Vgui::CRect& size) : Vgui::CViewContainer(size) {}
    ~TabbedContainer() override;

    /** Shows tab index when attached (else remembers the request); nothing for a negative
        index, the active one, or one beyond the tabs. */
    void setActiveTab(std::int32_t index);
    [[nodiscard]] std::int32_t getActiveTab() const noexcept { return isAttached() ? active : requested; }
    /** Appends a tab view (the list takes over the caller's reference). */
    void addTab(Vgui::CView* view);
    [[nodiscard]] std::int32_t getNumTabs() const noexcept { return static_cast<std::int32_t>(tabs.size()); }
    [[nodiscard]] Vgui::CView* getTabView(std::int32_t index) const;
    bool attached(Vgui::CView* parent) override;

protected:
    /** Releases the tabs (the active one leaves the container first); idempotent. */
    void releaseTabs() noexcept;

private:
    std::int32_t active = -1;
    std::int32_t requested = -1;
    std::vector<Vgui::CView*> tabs;
};

/** The "TabbedPanel" item: children built as tabs, one shown at a time. */
class CustomTabContainer : public CustomPanelItem, public TabbedContainer
{
public:
    using CustomPanelItem::getView;
    using Vgui::CViewContainer::getView;
    CustomTabContainer();
    explicit CustomTabContainer(const char* className);
    ~CustomTabContainer() override;

    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      CustomPluginUI* owner) override;
    virtual PanelItemFactory* getFactory() { return PanelItemFactory::instance(); }
    void onIdle() override { onItemIdle(); }

    // Script members ----
    void addItemView(CustomPanelItem* item);
    void addItemTab(CustomPanelItem* item);
    void removeItemView(CustomPanelItem* item);
    void removeAllItems();
    [[nodiscard]] CustomPanelItem* getTab(std::int32_t index) const;

private:
    /** Registers a script item with the root found from here; its view, or null. */
    Vgui::CView* registerItemView(CustomPanelItem* item);
};

/** The root a container hands to the items it registers: its owner, else the first root up its
    view's parents (and, for a Panel, itself when it is a root). */
CustomPluginUI* findPanelRoot(CustomPanelItem* container, bool selfMayBeRoot);
/** Unbinds and unregisters item from root (when not null). */
void forgetPanelItem(CustomPluginUI* root, CustomPanelItem* item);
} // namespace Tolvane
