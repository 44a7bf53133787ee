#pragma once

#include "engine/modules/IModuleHost.h"
#include "kernel/PluginsRegistryHolder.h"
#include "kernel/Serializable.h"
#include "platform/base/PublishedPtr.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Znt
{
class PluginEvents;
class ZntPlugin;
} // namespace Znt

namespace Tolvane
{
/** An ordered list of modules of one kind that the audio thread walks while the main thread
    edits it, without a lock on the audio side.

    Readers: `auto list = rack.read();` then walk `*list` (a null list only after destruction);
    the hold adds 1 to a reader count and removes it when it goes out of scope. Writers (the main
    thread, one at a time) copy the list, edit the copy, publish it with an atomic exchange and
    spin until no reader is left before freeing the old list. A published list is never changed.

    Ownership: modules leave the list by detachPlugin (the caller then owns them), by being
    replaced (destroyed), by setState (all old ones destroyed) or by clearPlugins (destroyed).
    The destructor frees only the list: the owner empties the rack first.

    T is a module class (derived from Znt::ZntPlugin). */
template <typename T>
class InternalPluginRack : public Serializable
{
public:
    using List = std::vector<T*>;
    using Reader = typename PublishedPtr<List>::Reader;
    using Serializable::getState;
    using Serializable::setState;

    /** Clones one state element may ask for with "numClones"; more are cut (and logged). */
    static constexpr std::int64_t kMaxClones = 64;
    /** Module states one rack state may create: every object with a "path" in its elements,
        their nested racks' and their clones' included. 65 copies of a layer of three (the layer,
        its oscillator parameters and an oscillator) fit; without a bound, a state of a few
        kilobytes (many elements that each ask for 64 clones) made layers of 7 MB and
        oscillators of 5 MB each until the memory ran out. Elements past it are cut (and
        logged). */
    static constexpr std::size_t kMaxModules = 256;

    /** The module states value would create, as setState counts them, or limit when that many
        or more (the walk stops there). */
    [[nodiscard]] static std::size_t countModuleStates(const picojson::value& value, std::size_t limit)
    {
        std::size_t count = 0;
        if (value.is<picojson::array>())
        {
            for (const picojson::value& element : value.get<picojson::array>())
                if ((count += countModuleStates(element, limit - count)) >= limit)
                    return limit;
            return count;
        }
        if (!value.is<picojson::object>())
            return 0;
        const bool module = Json::find(value, "path") != nullptr;
        count = countOneCopy(value, limit);
        const std::size_t copies = module ? 1 + static_cast<std::size_t>(cloneCount(value)) : 1;
        return count > limit / copies ? limit : std::min(count * copies, limit);
    }

    /** instrument: the host modules are created for (may be null in tests); parent: the module
        that owns the rack (layer or chain), null for instrument racks. */
    InternalPluginRack(Znt::IModuleHost* instrument, Znt::ZntPlugin* parent)
        : events(instrument != nullptr ? instrument->getEventHub() : nullptr),
          plugins(std::make_unique<List>()),
          parent(parent),
          instrument(instrument)
    {
    }

    /** Publishes no list, waits for the last reader and frees the list (modules untouched). */
    ~InternalPluginRack() override { plugins.exchange(nullptr); }

    InternalPluginRack(const InternalPluginRack&) = delete;
    InternalPluginRack& operator=(const InternalPluginRack&) = delete;

    // Reading (any thread) -----------------------------------------------------------------------
    /** A reader's hold on the current list. Audio thread safe: no wait, no allocation. */
    [[nodiscard]] Reader read() noexcept { return plugins.read(); }
    /** Calls f(module) for each module in rack order, as one reader. */
    template <typename F>
    void forEach(F&& f)
    {
        auto list = read();
        if (list)
            for (T* module : *list)
                f(module);
    }
    /** Number of modules (main thread: the writer's view). */
    [[nodiscard]] std::size_t size() const noexcept
    {
        const List* list = plugins.writerView();
        return list != nullptr ? list->size() : 0;
    }
    /** The module at index, or null (main thread). */
    [[nodiscard]] T* at(std::size_t index) const noexcept
    {
        const List* list = plugins.writerView();
        return list != nullptr && index < list->size() ? (*list)[index] : nullptr;
    }

    // Virtual operations -------------------------------------------------------------------------
    /** An array with each module's full state, in rack order. */
    void getState(picojson::value& out) override
    {
        picojson::array modules;
        auto list = read();
        if (list)
        {
            modules.reserve(list->size());
            for (T* module : *list)
            {
                picojson::value entry(picojson::object{});
                module->getState(entry);
                modules.push_back(std::move(entry));
            }
        }
        out = picojson::value(std::move(modules));
    }

    /** Rebuilds the rack from an array of module states (see class comment): every old module
        is destroyed. Anything but an array: false, rack unchanged. */
    bool setState(const picojson::value& state) override
    {
        if (!state.is<picojson::array>())
            return false;
        const auto& elements = state.get<picojson::array>();
        auto fresh = std::make_unique<List>();
        fresh->reserve(std::min<std::size_t>(elements.size(), kMaxModules));
        Budget budget;
        for (const picojson::value& element : elements)
            restoreElement(element, *fresh, budget);
        std::unique_ptr<List> old = plugins.exchange(std::move(fresh));
        for (T* module : *old)
            module->destroy();
        return true;
    }

    /** Hook after every edit of the list; empty here. */
    virtual void pluginListChanged() {}
    /** The list hook under its other name. */
    void pluginsChanged() { pluginListChanged(); }
    virtual void suspendPlugins() { forEach([](T* m) { m->suspend(); }); }
    virtual void resumePlugins() { forEach([](T* m) { m->resume(); }); }
    virtual void startPlugins() { forEach([](T* m) { m->start(); }); }
    virtual void stopPlugins() { forEach([](T* m) { m->stop(); }); }
    /** Passes value to every module's prepareStateSave, in rack order (the preset save passes 2). */
    virtual void notifyPlugins(int value) { forEach([value](T* m) { m->prepareStateSave(value); }); }
    /** notifyPlugins under its other name. */
    void forwardHook(int value) { notifyPlugins(value); }
    /** The control tick: beginBlock on every module, in rack order; nothing while the rack is
        busy. Audio thread. */
    void beginBlockPlugins() noexcept
    {
        if (busy)
            return;
        auto list = read();
        if (list)
            for (T* m : *list)
                m->beginBlock();
    }
    /** Hands a MIDI message to every module that takes MIDI, in rack order; bypassed modules
        only when includeBypassed. Audio thread. */
    void passMidiMessage(const std::uint8_t* message, bool includeBypassed) noexcept
    {
        auto list = read();
        if (list)
            for (T* m : *list)
                if (m->receivesMidiMessages() && (includeBypassed || !m->isBypassed()))
                    m->processMidiMessage(message);
    }
    /** A new started module of the rack's kind, not yet in the list; null for an unknown id. */
    virtual T* createPlugin(const std::string& typeId, const std::string& uid) = 0;

    // Edits (main thread) ------------------------------------------------------------------------
    /** The copy-and-swap edit: edit receives a copy of the list, which is then published; returns
        once no reader can see the old list. An empty edit throws std::bad_function_call. */
    void modifyPluginList(const std::function<void(List*)>& edit)
    {
        const List* current = plugins.writerView();
        auto fresh = std::make_unique<List>(current != nullptr ? *current : List());
        edit(fresh.get());
        plugins.exchange(std::move(fresh));
    }

    /** Appends a module the caller created (the rack's list then refers to it). */
    void addPlugin(T* module, bool = false)
    {
        modifyPluginList([module](List* list) { list->push_back(module); });
        pluginListChanged();
    }

    /** Creates a module and appends it, or puts it in place of the module that holds uid (which
        first gets a fresh uid and is destroyed once replaced). Null when the id is unknown (a
        module that held uid then keeps its fresh uid). */
    T* addPlugin(const std::string& typeId, const std::string& uid)
    {
        const int index = findIndex(uid);
        T* old = index >= 0 ? at(static_cast<std::size_t>(index)) : nullptr;
        if (old != nullptr)
            old->assignUid(freshUid());
        T* module = createPlugin(typeId, uid);
        if (module == nullptr)
            return nullptr;
        module->setName(module->getDisplayName());
        if (old != nullptr)
        {
            modifyPluginList([index, module](List* list) { (*list)[static_cast<std::size_t>(index)] = module; });
            old->destroy();
        }
        else
        {
            modifyPluginList([module](List* list) { list->push_back(module); });
        }
        pluginListChanged();
        return module;
    }

    /** Inserts a module the caller created before the first one. */
    void addPluginToFront(T* module, bool = false)
    {
        modifyPluginList([module](List* list) { list->insert(list->begin(), module); });
        pluginListChanged();
    }

    /** Creates a module and inserts it first (no search for a module holding uid). */
    T* addPluginToFront(const std::string& typeId, const std::string& uid)
    {
        T* module = createPlugin(typeId, uid);
        if (module == nullptr)
            return nullptr;
        module->setName(module->getDisplayName());
        addPluginToFront(module);
        return module;
    }

    /** Takes the first module whose uid is uid (an empty uid: the first module with an empty
        uid) out of the list and returns it, neither stopped nor destroyed; null when none. */
    T* detachPlugin(const std::string& uid)
    {
        const int index = findIndex(uid);
        if (index < 0)
            return nullptr;
        T* module = at(static_cast<std::size_t>(index));
        modifyPluginList([index](List* list) { list->erase(list->begin() + index); });
        pluginListChanged();
        return module;
    }

    /** The owner's clear: publishes an empty list, destroys every old module, then
        pluginListChanged. */
    void clearPlugins()
    {
        std::unique_ptr<List> old = plugins.exchange(std::make_unique<List>());
        if (old != nullptr)
            for (T* module : *old)
                module->destroy();
        pluginListChanged();
    }

    /** Publishes a copy of modules as the list; with destroyOld, destroys the previous list's
        modules (those not in the new one must not be owned elsewhere). */
    void replaceList(const List& modules, bool destroyOld)
    {
        std::unique_ptr<List> old = plugins.exchange(std::make_unique<List>(modules));
        if (destroyOld && old != nullptr)
            for (T* module : *old)
                module->destroy();
    }

    /** While set, the owner's rack-wide passes leave the modules alone. */
    [[nodiscard]] bool isBusy() const noexcept { return busy; }
    void setBusy(bool shouldBeBusy) noexcept { busy = shouldBeBusy; }
    [[nodiscard]] Znt::ZntPlugin* getParent() const noexcept { return parent; }
    [[nodiscard]] Znt::IModuleHost* getInstrument() const noexcept { return instrument; }
    [[nodiscard]] Znt::PluginEvents* getEvents() const noexcept { return events; }

    /** The uid a replaced module gets: the host's fresh uid, else a generated one. */
    [[nodiscard]] std::string freshUid() const;

protected:
    Znt::PluginEvents* events;
    PublishedPtr<List> plugins;
    bool busy = false;
    Znt::ZntPlugin* parent;
    Znt::IModuleHost* instrument;

private:
    int findIndex(const std::string& uid) const noexcept
    {
        const List* list = plugins.writerView();
        if (list == nullptr)
            return -1;
        for (std::size_t i = 0; i < list->size(); ++i)
            if ((*list)[i]->getUid() == uid)
                return static_cast<int>(i);
        return -1;
    }

    /** countModuleStates of an object without its own clones: itself when it has a "path",
        and what its members hold. */
    [[nodiscard]] static std::size_t countOneCopy(const picojson::value& object, std::size_t limit)
    {
        std::size_t count = Json::find(object, "path") != nullptr ? 1 : 0;
        for (const auto& [key, member] : object.get<picojson::object>())
            if (count >= limit || (count += countModuleStates(member, limit - count)) >= limit)
                return limit;
        return std::min(count, limit);
    }

    /** Module states a rack state may still create; cut once an element did not fit (no later
        element is made then, so the rack keeps the state's first modules in order). */
    struct Budget
    {
        std::size_t left = kMaxModules;
        bool cut = false;
    };

    /** The clones an element asks for, 0..kMaxClones. */
    [[nodiscard]] static std::int64_t cloneCount(const picojson::value& element)
    {
        if (Json::find(element, "numClones") == nullptr)
            return 0;
        return std::clamp<std::int64_t>(Json::getInt(element, "numClones", 0), 0, kMaxClones);
    }

    /** Creates the module of one state element (and its clones) into list, as far as budget
        (the module states still allowed) goes, and takes what it created from budget. */
    void restoreElement(const picojson::value& element, List& list, Budget& budget)
    {
        if (budget.cut || !element.is<picojson::object>() || Json::find(element, "path") == nullptr)
            return;
        // One copy of the element: itself and what it nests (nested clones included).
        const std::size_t each = countOneCopy(element, budget.left + 1);
        if (each > budget.left)
        {
            std::string uid;
            for (const char c : Json::getString(element, "uid", "").substr(0, 80))
                uid += c >= 0x20 && c < 0x7F ? c : '?';
            std::fprintf(stderr, "Rack state: more than %zu module states; \"%s\" and what follows left out\n", kMaxModules,
                         uid.c_str());
            budget = {0, true};
            return;
        }
        const picojson::value* clones = Json::find(element, "numClones");
        budget.left -= each;
        create(element, list);
        if (clones == nullptr)
            return;
        std::int64_t n = Json::getInt(element, "numClones", 0);
        if (n > kMaxClones)
        {
            std::fprintf(stderr, "Rack state: \"numClones\" %lld cut to %lld\n", static_cast<long long>(n),
                         static_cast<long long>(kMaxClones));
            n = kMaxClones;
        }
        if (n > 0 && static_cast<std::size_t>(n) > budget.left / each)
        {
            std::fprintf(stderr, "Rack state: \"numClones\" %lld cut to %zu: more than %zu module states\n",
                         static_cast<long long>(n), budget.left / each, kMaxModules);
            n = static_cast<std::int64_t>(budget.left / each);
            budget.cut = true;
        }
        if (n > 0)
            budget.left -= static_cast<std::size_t>(n) * each;
        if (budget.cut)
            budget.left = 0;
        const std::string source = Json::getString(element, "uid", "");
        picojson::value copy = element;
        std::string marker = "[1]";
        for (std::int64_t k = 1; k <= n; ++k)
        {
            const std::string next = "[" + std::to_string(k + 1) + "]";
            Serializable::updateValueForKeys(copy, {"uid", "mainEnv", "self", "instanceName"}, [&](std::string& text) {
                const auto at = text.find(marker);
                if (at == std::string::npos)
                    text += next;
                else
                    text.replace(at, marker.size(), next);
            });
            auto& object = copy.get<picojson::object>();
            object["clonedFrom_"] = picojson::value(source);
            object["cloneIndex_"] = picojson::value(k);
            object["editorCollapsed"] = picojson::value(true);
            create(copy, list);
            marker = next;
        }
    }

    void create(const picojson::value& entry, List& list)
    {
        const auto* path = Json::getAs<std::string>(entry, "path");
        const auto* uid = Json::getAs<std::string>(entry, "uid");
        if (path == nullptr || uid == nullptr || (path->empty() && uid->empty()))
            return;
        T* module = createPlugin(*path, *uid);
        if (module == nullptr)
            return;
        if (module->setState(entry))
            list.push_back(module);
        else
            module->destroy();
    }
};

template <typename T>
std::string InternalPluginRack<T>::freshUid() const
{
    return instrument != nullptr ? instrument->generateUid() : Znt::generatePluginUid();
}
} // namespace Tolvane
