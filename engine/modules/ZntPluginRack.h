#pragma once

#include "engine/modules/InternalPluginRack.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntPluginsContainer.h"

namespace Znt
{
/** The engine's rack of modules of kind T (adds nothing to the rack template). */
template <typename T>
class ZntPluginRack : public Tolvane::InternalPluginRack<T>
{
public:
    using Tolvane::InternalPluginRack<T>::InternalPluginRack;
};

/** A rack that creates its modules through kind T's global factory
    (ModuleFactory<T>): a created module is started and set to its default processing level. */
template <typename T>
class ZntModuleStack : public ZntPluginRack<T>
{
public:
    using ZntPluginRack<T>::ZntPluginRack;

    T* createPlugin(const std::string& typeId, const std::string& uid) override
    {
        T* module = ModuleFactory<T>::instance()->createPlugin(typeId, this->getInstrument(), uid);
        if (module == nullptr)
            return nullptr;
        module->start();
        module->setProcessingLevel(module->getDefaultProcessingLevel());
        return module;
    }
};

/** A module stack whose state is wrapped as {"a": [modules]}; its reader also takes the bare
    array. */
template <typename T>
class EffectsStackOf : public ZntModuleStack<T>, public Collapsible
{
public:
    using ZntModuleStack<T>::ZntModuleStack;
    using Tolvane::Serializable::getState;
    using Tolvane::Serializable::setState;

    /** Runs the rack in order on buffers, in place, over [offset, offset + count): an active
        effect renders, a bypassed one runs its bypassed path when it has one and is skipped
        otherwise. Audio thread, one reader for the whole walk. */
    void renderInPlace(float** buffers, int offset, int count) noexcept
    {
        auto list = this->read();
        if (!list)
            return;
        for (T* effect : *list)
        {
            if (effect->isBypassed())
            {
                if (effect->processesWhenBypassed())
                    effect->renderBypassed(buffers, offset, count);
                continue;
            }
            effect->render(buffers, buffers, offset, count);
        }
    }

    /** The copy-and-swap edit (modifyPluginList) under the name the effect rack's users call. */
    void insertEffect(const std::function<void(typename ZntModuleStack<T>::List*)>& edit) { this->modifyPluginList(edit); }

    void getState(picojson::value& out) override
    {
        picojson::value modules;
        ZntModuleStack<T>::getState(modules);
        picojson::object wrapped;
        wrapped["a"] = std::move(modules);
        out = picojson::value(std::move(wrapped));
    }

    bool setState(const picojson::value& state) override
    {
        if (state.is<picojson::object>())
        {
            const picojson::value* modules = Tolvane::Json::find(state, "a");
            return ZntModuleStack<T>::setState(modules != nullptr ? *modules : picojson::value());
        }
        return ZntModuleStack<T>::setState(state);
    }
};

// The stacks of the module kinds. They are aliases: use them by name, do not forward-declare
// them as classes. The MIDI-player stack adds MIDI handling and is defined with its kind.
using EffectsStack = EffectsStackOf<ZntEffect>;
using ModulatorsStack = ZntModuleStack<ZntModulator>;
using OscsStack = ZntModuleStack<ZntOsc>;
using ZntUtilitiesStack = ZntModuleStack<ZntUtility>;
} // namespace Znt
