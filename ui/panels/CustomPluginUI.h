#pragma once

#include "ui/panels/CustomContainer.h"
#include "ui/toolkit/FileSelector.h"

#include <map>
#include <string>
#include <vector>

namespace Tolvane
{
class CustomMouseObserver;

/** What a panel root reads of the plug-in it shows. */
class IPanelHost
{
public:
    virtual ~IPanelHost() = default;
    /** The value of parameter index, normally 0..1. */
    [[nodiscard]] virtual float getParameter(std::int32_t index) = 0;
    /** The number of parameters of the plug-in. */
    [[nodiscard]] virtual std::int32_t getNumParameters() = 0;
    /** The display text of parameter index's current value (the engine's text, "ON"/"OFF"
        for switches); "" when the plug-in gives none. */
    [[nodiscard]] virtual std::string getParameterDisplay(std::int32_t index)
    {
        (void)index;
        return {};
    }
};

/** The root of a script-built panel: the top Panel and the owner of every item in it. Keeps the
    items by skin class, binds controls to the host's parameters by tag, passes control edits to
    its listener and mirrors them into the other controls of the tag, runs the items' timers
    and holds the drag package of an item drag. Main thread only.

    Tags at or beyond the host's parameter count are never written and read as 0. */
class CustomPluginUI : public CustomContainer, public Vgui::IControlListener, public DropTargetTracker
{
public:
    /** The drag data of an item drag: the dragged item and its view. Part of the root. */
    class PanelItemDataPackage : public Vgui::IDataPackage
    {
    public:
        PanelItemDataPackage() { remember(); } // the root holds it; never freed on its own
        std::uint32_t getCount() const override { return 1; }
        Type getDataType(std::uint32_t index) const override { return index == 0 ? kText : kError; }
        std::string getData(std::uint32_t index, Type& type) const override;
        bool isTypeOf(const char* s) const override
        {
            return std::strcmp(s, "IDataPackage") == 0 || Vgui::IDataPackage::isTypeOf(s);
        }
        CustomPanelItem* item = nullptr;
        Vgui::CView* view = nullptr;
    };

    /** listener must not be null; host and timer may be. */
    CustomPluginUI(Vgui::IControlListener* listener, IPanelHost* host, MainTimer* timer);
    ~CustomPluginUI() override;

    // Virtual operations ----
    virtual std::int32_t computeParameterTag(const picojson::value& json);
    virtual float getParameterDefault(std::int32_t tag);
    virtual void refreshControls();
    virtual std::int32_t getNumParameters();
    /** False only for the stem "pc". */
    virtual bool acceptPropertiesFile(const std::string& stem);
    virtual void initFromJson(const std::string& name, const picojson::value& json);

    /** Merges a skin folder (or ".zip", unpacked into a private folder removed when this root
        is destroyed), then binds the registered controls. */
    void load(const std::string& path);

    // Registry and binding ----
    void registerItem(const std::string& className, CustomPanelItem* item);
    bool unregisterItem(CustomPanelItem* item);
    void rebindControl(Vgui::CControl* control, std::int32_t oldTag, std::int32_t newTag);
    /** Removes every tag-map entry of a control that is going away (a control bound twice
        has two), so no push reaches it afterwards. */
    void forgetControl(const Vgui::CControl* control) noexcept;
    void pushParameter(std::int32_t tag, float value);
    [[nodiscard]] std::vector<CustomPanelItem*> getControls(const std::string& className) const;
    /** The host's value of tag; 0 for a tag outside its parameters. */
    [[nodiscard]] float getHostValue(std::int32_t tag);
    [[nodiscard]] std::size_t getNumBound(std::int32_t tag) const { return tagMap.count(tag); }
    [[nodiscard]] std::size_t getNumRegistered() const noexcept { return registry.size(); }

    using FileType = FileSelector::FileType;
    /** The file types of an extensions list of (description, extension) pairs; an odd last
        element is ignored. */
    [[nodiscard]] static std::vector<FileType> makeFileTypes(const std::vector<std::string>& extensions);
    /** Runs the file selector on the root's frame; the chosen paths (none headless). */
    std::vector<std::string> showFileSelector(const std::string& title, const std::string& path, std::int32_t style,
                                              const std::vector<std::string>& extensions, bool flag);
    /** Replaces how showFileSelector asks (tests and tools); null restores the toolkit's. */
    using FileSelectorRunner = std::function<std::vector<std::string>(
        Vgui::CFrame* frame, const std::string& title, const std::string& path, std::int32_t style,
        const std::vector<FileType>& types, bool flag)>;
    static void setFileSelectorRunner(FileSelectorRunner runner);

    // Fields ----
    [[nodiscard]] IPanelHost* getHost() const noexcept { return host; }
    [[nodiscard]] MainTimer* getMainTimer() const noexcept { return mainTimer; }
    [[nodiscard]] duk_context* getHeap() const noexcept { return heap; }
    void setHeap(duk_context* ctx) noexcept { heap = ctx; }
    [[nodiscard]] PanelItemDataPackage& getDragPackage() noexcept { return dragPackage; }
    [[nodiscard]] const Vgui::CRect& getInitialRect() const noexcept { return initialRect; }
    [[nodiscard]] Vgui::IControlListener* getListener() const noexcept { return listener; }
    bool defaultWantChangesNotifications = true;

    /** Mouse observers made on this root: forgotten (and their script objects detached) when
        the root dies, so none outlives it. */
    void addObserver(CustomMouseObserver* observer);
    void removeObserver(CustomMouseObserver* observer) noexcept;

    // Control listener ----
    void valueChanged(Vgui::CControl* control) override;
    void controlBeginEdit(Vgui::CControl* control) override;
    void controlEndEdit(Vgui::CControl* control) override;

    /** Resizing the root resizes its frame. */
    void setViewSize(const Vgui::CRect& rect, bool invalid = true) override;

private:
    IPanelHost* host;
    MainTimer* mainTimer;
    std::multimap<const std::string, CustomPanelItem*> registry;
    std::multimap<std::int32_t, Vgui::CControl*> tagMap;
    Vgui::IControlListener* listener;
    duk_context* heap = nullptr;
    Vgui::CRect initialRect;
    PanelItemDataPackage dragPackage;
    std::vector<CustomMouseObserver*> observers;
    std::vector<std::string> unpackedFolders; // the ".zip" skins' copies load made, removed on close
};
} // namespace Tolvane
