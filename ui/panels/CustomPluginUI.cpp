#include "ui/panels/CustomPluginUI.h"

#include "engine/script/FileSystemScriptApi.h"
#include "platform/gui/CFrame.h"
#include "ui/panels/CustomMouseObserver.h"
#include "ui/toolkit/SkinResources.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace Tolvane
{
namespace
{
CustomPluginUI::FileSelectorRunner& selectorRunner()
{
    static CustomPluginUI::FileSelectorRunner runner;
    return runner;
}
} // namespace

std::string CustomPluginUI::PanelItemDataPackage::getData(std::uint32_t index, Type& type) const
{
    type = getDataType(index);
    if (index != 0)
        return {};
    // The dragged item's address: meaningful only inside the process; receivers read the item
    // from the root instead.
    char text[32];
    std::snprintf(text, sizeof(text), "%p", static_cast<void*>(item));
    return text;
}

CustomPluginUI::CustomPluginUI(Vgui::IControlListener* l, IPanelHost* h, MainTimer* timer)
    : host(h), mainTimer(timer), listener(l)
{
    setOwner(this);
}

CustomPluginUI::~CustomPluginUI()
{
    // Observers first: none may reach this root or its frame afterwards.
    for (CustomMouseObserver* observer : std::exchange(observers, {}))
        observer->rootDestroyed();
    // The script object of the root goes before its items can call back into it.
    endItem();
    removeAll(true);
    for (auto it = registry.begin(); it != registry.end(); ++it)
        if (it->second == this)
        {
            registry.erase(it);
            break;
        }
    for (auto& [name, item] : registry)
        if (auto* container = dynamic_cast<Vgui::CViewContainer*>(item->getView()))
            container->removeAll(false);
    // Items no container held (modal items, script items never added): destroyed here.
    while (!registry.empty())
    {
        CustomPanelItem* item = registry.begin()->second;
        const std::size_t before = registry.size();
        delete item;
        if (registry.size() == before)
            registry.erase(registry.begin());
    }
    for (const std::string& folder : unpackedFolders)
        removeUnpackedSkinFolder(folder);
}

// Virtual operations ----

std::int32_t CustomPluginUI::computeParameterTag(const picojson::value& json)
{
    const picojson::value* p = Json::find(json, "parameter");
    if (p == nullptr || !p->is<std::int64_t>())
        return -1;
    return static_cast<std::int32_t>(p->get<std::int64_t>());
}

float CustomPluginUI::getParameterDefault(std::int32_t) { return 0.f; }

void CustomPluginUI::refreshControls()
{
    const std::int32_t count = getNumParameters();
    for (std::int32_t i = 0; i < count; ++i)
        pushParameter(i, getHostValue(i));
}

std::int32_t CustomPluginUI::getNumParameters() { return host != nullptr ? host->getNumParameters() : 0; }

bool CustomPluginUI::acceptPropertiesFile(const std::string& stem) { return stem != "pc"; }

void CustomPluginUI::initFromJson(const std::string& name, const picojson::value& json)
{
    if (json.is<picojson::object>())
    {
        const std::string cls = Json::getString(json, "class", {});
        CustomContainer::init(json, name, cls, this);
    }
    for (auto& [cls, item] : registry)
    {
        Vgui::CControl* control = item->getControl();
        if (control == nullptr || control->getTag() < 0)
            continue;
        control->setListener(this);
        tagMap.emplace(control->getTag(), control);
    }
    initialRect = getViewSize();
}

void CustomPluginUI::load(const std::string& path)
{
    setOwner(this);
    const std::string folder = resolveSkinFolder(path);
    if (folder.empty())
        return;
    // An archive's private copy: its images are read when first drawn, so it stays until the
    // editor closes.
    if (folder != path)
        unpackedFolders.push_back(folder);
    GuiProperties* store = GuiProperties::instance();
    GuiProperties::registerFonts(folder);
    store->mergeProperties(folder, true, [this](const std::string& stem) { return acceptPropertiesFile(stem); });
    initFromJson(folder, picojson::value());
}

// Registry and binding ----

float CustomPluginUI::getHostValue(std::int32_t tag)
{
    if (host == nullptr || tag < 0 || tag >= host->getNumParameters())
        return 0.f;
    return host->getParameter(tag);
}

void CustomPluginUI::registerItem(const std::string& className, CustomPanelItem* item)
{
    registry.emplace(className, item);
    Vgui::CControl* control = item->getControl();
    if (control != nullptr && item->getParameterTag() != -1)
    {
        control->setListener(this);
        control->setValue(getHostValue(item->getParameterTag()));
    }
}

bool CustomPluginUI::unregisterItem(CustomPanelItem* item)
{
    for (auto it = registry.begin(); it != registry.end(); ++it)
        if (it->second == item)
        {
            registry.erase(it);
            return true;
        }
    return false;
}

void CustomPluginUI::rebindControl(Vgui::CControl* control, std::int32_t oldTag, std::int32_t newTag)
{
    if (oldTag >= 0)
    {
        auto [first, last] = tagMap.equal_range(oldTag);
        for (auto it = first; it != last; ++it)
            if (it->second == control)
            {
                tagMap.erase(it);
                break;
            }
    }
    if (newTag >= 0)
    {
        tagMap.emplace(newTag, control);
        control->setValue(getHostValue(newTag));
        control->setListener(this);
    }
}

void CustomPluginUI::forgetControl(const Vgui::CControl* control) noexcept
{
    std::erase_if(tagMap, [control](const auto& entry) { return entry.second == control; });
}

void CustomPluginUI::pushParameter(std::int32_t tag, float value)
{
    // A handler may rebind controls: walk a copy of the tag's entries.
    std::vector<Vgui::CControl*> bound;
    auto [first, last] = tagMap.equal_range(tag);
    for (auto it = first; it != last; ++it)
        bound.push_back(it->second);
    for (Vgui::CControl* control : bound)
    {
        control->setValue(value);
        control->invalid();
        auto* item = dynamic_cast<CustomPanelItem*>(control);
        if (item != nullptr && item->wantAutomationNotifications)
            item->callHandler("whenAutomated", static_cast<double>(value));
    }
}

std::vector<CustomPanelItem*> CustomPluginUI::getControls(const std::string& className) const
{
    std::vector<CustomPanelItem*> items;
    auto [first, last] = registry.equal_range(className);
    for (auto it = first; it != last; ++it)
        items.push_back(it->second);
    return items;
}

std::vector<CustomPluginUI::FileType> CustomPluginUI::makeFileTypes(const std::vector<std::string>& extensions)
{
    std::vector<FileType> types;
    for (std::size_t k = 0; k + 1 < extensions.size(); k += 2)
        types.emplace_back(extensions[k + 1], extensions[k]);
    return types;
}

void CustomPluginUI::setFileSelectorRunner(FileSelectorRunner runner) { selectorRunner() = std::move(runner); }

std::vector<std::string> CustomPluginUI::showFileSelector(const std::string& title, const std::string& path,
                                                          std::int32_t style, const std::vector<std::string>& extensions,
                                                          bool flag)
{
    const std::vector<FileType> types = makeFileTypes(extensions);
    try
    {
        std::vector<std::string> chosen;
        if (selectorRunner())
            chosen = selectorRunner()(getFrame(), title, path, style, types, flag);
        else
        {
            std::vector<const FileType*> pointers;
            for (const FileType& t : types)
                pointers.push_back(&t);
            FileSelector selector(getFrame(), style, pointers, flag);
            selector.run(title, path);
            chosen = selector.getResult();
        }
        // What the user picked, a script may open as a file system.
        Znt::noteChosenPaths(chosen);
        return chosen;
    }
    catch (...)
    {
        return {};
    }
}

void CustomPluginUI::addObserver(CustomMouseObserver* observer) { observers.push_back(observer); }

void CustomPluginUI::removeObserver(CustomMouseObserver* observer) noexcept
{
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

// Control listener ----

void CustomPluginUI::valueChanged(Vgui::CControl* control)
{
    listener->valueChanged(control);
    const std::int32_t tag = control->getTag();
    const float value = control->getValue();
    std::vector<Vgui::CControl*> others;
    auto [first, last] = tagMap.equal_range(tag);
    for (auto it = first; it != last; ++it)
        if (it->second != control)
            others.push_back(it->second);
    for (Vgui::CControl* other : others)
    {
        other->setValue(value);
        other->invalid();
    }
}

void CustomPluginUI::controlBeginEdit(Vgui::CControl* control) { listener->controlBeginEdit(control); }
void CustomPluginUI::controlEndEdit(Vgui::CControl* control) { listener->controlEndEdit(control); }

void CustomPluginUI::setViewSize(const Vgui::CRect& rect, bool invalidate)
{
    CustomContainer::setViewSize(rect, invalidate);
    if (Vgui::CFrame* f = getFrame())
    {
        f->setSize(rect.getWidth(), rect.getHeight());
        f->setViewSize(rect, true);
    }
}
} // namespace Tolvane
