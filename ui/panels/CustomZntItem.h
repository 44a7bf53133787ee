#pragma once

#include "kernel/PicoEvents.h"
#include "ui/panels/CustomPanelItem.h"
#include "ui/panels/EngineItemHost.h"

#include <string>

namespace Znt
{
/** The engine-aware variant of a panel item kind T: no data and no operation of its own; the
    engine is reached through the owning root's host (engineHostOf). */
template <typename T>
class CustomZntItem : public T
{
public:
    using T::T;

    /** The owner's engine side, or null. */
    [[nodiscard]] EngineItemHost* getEngineHost() const noexcept { return engineHostOf(*this); }
};

/** An engine-aware item that follows preset loads: its init subscribes onPresetLoaded and
    onPresetAboutToLoad to the engine's events; the subscriptions end before T's parts are
    destroyed (this holder is the later base). */
template <typename T>
class CustomZntItemWithStateWatch : public CustomZntItem<T>, public picoevents::ScopedCallbacksHolder
{
public:
    using CustomZntItem<T>::CustomZntItem;

    /** After the engine loaded a preset into its instrument. */
    virtual void onPresetLoaded() = 0;
    /** Before the engine loads a preset file. */
    virtual void onPresetAboutToLoad() = 0;

    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      Tolvane::CustomPluginUI* owner) override
    {
        Vgui::CView* view = T::init(json, name, className, owner);
        unsubscribeAll(); // a second init must not double the calls
        if (EngineItemHost* host = this->getEngineHost())
        {
            if (auto* loaded = host->presetLoadedEvent())
                subscribe(*loaded, [this] { onPresetLoaded(); });
            if (auto* about = host->presetAboutToLoadEvent())
                subscribe(*about, [this] { onPresetAboutToLoad(); });
        }
        return view;
    }
};
} // namespace Znt
