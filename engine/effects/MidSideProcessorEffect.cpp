#include "engine/effects/MidSideProcessorEffect.h"

#include "engine/modules/ParallelEffectChain.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ModuleTable.h"

#include <utility>

namespace Znt
{
const ZntPluginInfo MidSideProcessorEffect::info = makePluginInfo(*findModuleRow("@MSPR"));

MidSideProcessorEffect::MidSideProcessorEffect(IModuleHost* host, const std::string& uid)
    : PassThroughEffect(host, uid)
{
}

MidSideProcessorEffect::~MidSideProcessorEffect()
{
    if (ParallelEffectChain* module = std::exchange(inner, nullptr))
        module->destroy();
}

void MidSideProcessorEffect::start()
{
    PassThroughEffect::start();
    if (inner == nullptr)
        replaceInnerModule(nullptr);
}

void MidSideProcessorEffect::getState(picojson::value& out)
{
    PassThroughEffect::getState(out);
    if (inner != nullptr && out.is<picojson::object>())
    {
        picojson::value innerState(picojson::object{});
        inner->getState(innerState);
        out.get<picojson::object>()[kInnerModuleKey] = std::move(innerState);
    }
}

bool MidSideProcessorEffect::setState(const picojson::value& value)
{
    if (!PassThroughEffect::setState(value))
        return false;
    replaceInnerModule(Tolvane::Json::find(value, kInnerModuleKey));
    return true;
}

void MidSideProcessorEffect::replaceInnerModule(const picojson::value* state)
{
    if (ParallelEffectChain* old = std::exchange(inner, nullptr))
    {
        // The instrument detaches the old module while it is still whole; it is destroyed only
        // after that, and before the new one takes a uid (which may be the same).
        const std::string oldUid = old->getUid();
        if (PluginEvents* hub = getEventHub())
            hub->moduleRemoved(oldUid);
        old->destroy();
    }
    // A uid of its own derived from the processor's (a generated one takes up to a second);
    // the registry renames it if taken, and a restored state brings the saved one.
    auto* chain = new ParallelEffectChain(getInstrument(), getUid() + "_inner");
    chain->setInstrument(getInstrument());
    chain->start();
    chain->setProcessingLevel(1);
    if (state != nullptr && state->is<picojson::object>())
        (void)chain->setState(*state);
    inner = chain;
}
} // namespace Znt
