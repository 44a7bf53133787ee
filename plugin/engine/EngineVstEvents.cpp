#include "plugin/engine/EngineVst.h"

#include "engine/content/GlobalCrypt.h"
#include "engine/content/ZntProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/script/ScriptBinding.h"
#include "kernel/AlertBoxes.h"
#include "kernel/Configuration.h"
#include "kernel/FastRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

// The engine object's answers to its hub's events: preset loads, preset changes, randomize,
// and the script calls on the "plugin" object.

namespace Znt
{
namespace
{
/** A bipolar draw of the engine's generator (the calling thread's instance). */
float nextRandom() noexcept
{
    return Tolvane::Dsp::FastRandom::forThread().bipolar();
}

/** The last path component without its extension. */
std::string stemOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}
} // namespace

bool EngineVst::callPluginMethod(const char* name, const std::string* argument)
{
    duk_context* ctx = getContext();
    if (ctx == nullptr)
        return false;
    const duk_idx_t top = duk_get_top(ctx);
    bool ok = false;
    ScriptEntry entry(*this, std::string("plugin.") + name);
    if (duk_get_global_string(ctx, "plugin") && duk_is_object(ctx, -1))
    {
        duk_get_prop_string(ctx, -1, name);
        if (duk_is_callable(ctx, -1))
        {
            duk_dup(ctx, -2); // this = plugin
            int count = 0;
            if (argument != nullptr)
            {
                Znt::ScriptBinding::pushText(ctx, *argument);
                count = 1;
            }
            ok = duk_pcall_method(ctx, count) == DUK_EXEC_SUCCESS;
        }
    }
    entry.setFailed(!ok);
    duk_set_top(ctx, top);
    return ok;
}

void EngineVst::evaluateInPlace(std::string& text)
{
    duk_context* ctx = getContext();
    if (ctx == nullptr)
        return;
    ScriptEntry entry(*this, text.substr(0, 60));
    if (duk_peval_lstring(ctx, text.data(), text.size()) == 0)
    {
        entry.setFailed(false);
        text = duk_safe_to_string(ctx, -1);
    }
    else if (!entry.stopped()) // a stopped script gets the entry's own box
        reportScriptError(errorText(ctx));
    duk_pop(ctx);
}

void EngineVst::reportScriptError(const std::string& message)
{
    if (!InstanceChain::keep(message))
        DukglueContextOwner::reportScriptError(message);
}

namespace
{
struct ChainErrors
{
    int depth = 0;
    std::size_t failures = 0;
    std::string first;
};

ChainErrors& chainErrors() noexcept
{
    static ChainErrors errors;
    return errors;
}
} // namespace

EngineVst::InstanceChain::InstanceChain(EngineVst& caller) noexcept : caller(caller) { ++chainErrors().depth; }

EngineVst::InstanceChain::~InstanceChain()
{
    ChainErrors& errors = chainErrors();
    if (--errors.depth > 0 || errors.failures == 0)
        return;
    std::string message = std::move(errors.first);
    const std::size_t more = std::exchange(errors.failures, 0) - 1;
    errors.first.clear();
    if (more > 0)
        message += "\n\n(and " + std::to_string(more) + " more in the instances the code ran round)";
    try
    {
        caller.DukglueContextOwner::reportScriptError(message);
    }
    catch (...)
    {
        // An alert backend that fails must not take the host with it.
    }
}

bool EngineVst::InstanceChain::keep(const std::string& message)
{
    ChainErrors& errors = chainErrors();
    if (errors.depth == 0)
        return false;
    if (errors.failures++ == 0)
        errors.first = message;
    return true;
}

void EngineVst::notifyPresetChanged()
{
    if (project != nullptr && services != nullptr)
        project->parametersDefinition.updateAllParameterValues(services->getTargets(), parameterValues);
    setNeedsDisplayUpdate();
    if (ZntInstrument* i = getInstrument())
    {
        i->acquireReader();
        callPluginMethod("whenPresetChanged", nullptr);
        i->releaseReader();
    }
}

void EngineVst::loadPresetFile(const std::string& path, const std::string& expansionId, bool quickSlot)
{
    EnginePluginEvents* hub = getEngineEvents();
    if (hub != nullptr)
        hub->getUndoManager().clear();
    ZntInstrument* i = getInstrument();
    if (i == nullptr || hub == nullptr)
        return;
    // A preset chosen after the first state replaces what the host set before it; the first
    // (initial) preset does not: host values set before it was loaded still go in after it.
    if (i->hasStateDocument())
        dropHeldParameterChanges();
    const LoadErrorGathering gathering(*this);
    hub->presetWillLoad();
    (void)GlobalCrypt::getInstance();
    const bool wasEnabled = hub->presetChanged.isEnabled();
    hub->presetChanged.setEnabled(false);
    bool loaded = false;
    try
    {
        if (quickSlot)
            loaded = i->loadPresetByName(path, "", true);
        else
        {
            loaded = i->loadInternalPreset(expansionId, path);
        }
    }
    catch (...)
    {
        hub->presetChanged.setEnabled(wasEnabled);
        throw;
    }
    // A preset that could not be read changed nothing: the sound keeps its own name.
    if (loaded)
        i->setName(stemOf(path));
    hub->presetChanged.setEnabled(wasEnabled);
    if (wasEnabled)
        hub->presetChanged();
    updateDisplay();
}

void EngineVst::randomizeParameters(const std::string& group, float amount)
{
    if (project == nullptr)
        return;
    ProjectParametersDefinition& definition = project->parametersDefinition;
    const auto count = static_cast<std::int32_t>(definition.getParameters().size());
    for (std::int32_t index = 0; index < count; ++index)
    {
        if (!definition.isInRandomGroup(index, group))
            continue;
        const float v = getParameter(index);
        VstParameterProperties properties{};
        // The plug-in object's own answer (none for any parameter), not the properties the
        // engine reports to hosts: randomising stays as it was when hosts learned names and steps.
        if (!VstPlugin::getParameterProperties(index, &properties))
            continue;
        float next = 0.0f;
        if (definition.isParameterSwitch(index))
            next = nextRandom() >= 0.5f ? 1.0f : 0.0f;
        else if ((properties.flags & kVstParameterUsesFloatStep) != 0 && properties.stepFloat > 0.0f)
        {
            const float r = nextRandom();
            next = std::trunc(r / properties.stepFloat + 0.5f) * properties.stepFloat;
        }
        else
            next = std::clamp(v + nextRandom() * amount, 0.0f, 1.0f);
        setParameter(index, next);
    }
}
} // namespace Znt
