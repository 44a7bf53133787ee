#include "plugin/engine/EngineVst.h"

#include "engine/content/ZntProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "kernel/MainThread.h"

// The engine object's state chunks, idle call and editor opening.

namespace Znt
{
EngineVst::LoadErrorGathering::~LoadErrorGathering()
{
    // The module scripts a load queued run at the queue's next flush; the end follows them.
    // Without room in the queue it comes at once.
    try
    {
        if (engine.getGlobalEventsQueue().postLambda([e = &engine] { e->endLoadGathering(); }, true))
            return;
        engine.endLoadGathering();
    }
    catch (...)
    {
        // An alert backend that fails must not take the host with it.
    }
}

void EngineVst::runModuleScript(const std::string& text)
{
    if (loadsQueuingScripts > 0 && !gatheringScripts)
    {
        gatheringScripts = true;
        beginErrorGathering();
    }
    (void)evaluate(text);
}

void EngineVst::endLoadGathering()
{
    if (loadsQueuingScripts > 0)
        --loadsQueuingScripts;
    if (!gatheringScripts)
        return;
    gatheringScripts = false;
    endErrorGathering();
}

int EngineVst::setStateFromString(const std::string& text)
{
    const LoadErrorGathering gathering(*this);
    // An open editor lets go of the modules it shows before the state replaces them, and shows
    // the restored sound afterwards (its pages, name and knobs), as around a preset loaded by
    // name. Outside the lock: the editor's handlers run scripts.
    EnginePluginEvents* hub = getEngineEvents();
    if (hub != nullptr)
        hub->presetWillLoad();
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        // The host's values set before this state are replaced by it; those the audio thread
        // holds back while the state is applied go in after it.
        dropHeldParameterChanges();
        result = VstPlugin::setStateFromString(text);
        // A state sets the modules' values, not the host's array: read them back, so the host
        // sees the restored values.
        if (project != nullptr && services != nullptr)
            project->parametersDefinition.updateAllParameterValues(services->getTargets(), parameterValues);
    }
    if (hub != nullptr)
        hub->presetChanged();
    return result;
}

int EngineVst::resetState()
{
    if (ZntInstrument* i = getInstrument())
        i->refreshProjectSettings();
    return 1;
}

VstInt32 EngineVst::setChunk(void* data, VstInt32 byteSize, bool isPreset)
{
    if (isClosing())
        return 0;
    if (data != nullptr && byteSize > 0 && !Tolvane::isMainThread())
    {
        // Parked for the next main-timer tick (not only the editor's idle call), so a host that
        // restores off the main thread and saves at once gets the restored text back.
        std::lock_guard<std::mutex> lock(parkedMutex);
        parkedState.assign(static_cast<const char*>(data), static_cast<std::size_t>(byteSize));
        hasParkedState = true;
        return 1;
    }
    {
        // A main-thread state supersedes one parked earlier.
        std::lock_guard<std::mutex> lock(parkedMutex);
        hasParkedState = false;
        parkedState.clear();
    }
    const VstInt32 result = VstPlugin::setChunk(data, byteSize, isPreset);
    // The host applied this state itself and reads every parameter back: it shows these values.
    // (A parked state, applied later, is reported instead.)
    takeHostValuesAsShown();
    return result;
}

VstInt32 EngineVst::getChunk(void** data, bool isPreset)
{
    {
        std::lock_guard<std::mutex> lock(parkedMutex);
        if (hasParkedState)
        {
            parkedChunkOut = parkedState;
            if (data != nullptr)
                *data = parkedChunkOut.data();
            return static_cast<VstInt32>(parkedChunkOut.size());
        }
    }
    // Changes still held (no block ran since) belong in the saved state.
    if (anyHeld.load(std::memory_order_acquire) && hasLoadedState())
        applyHeldParameterChanges();
    return VstPlugin::getChunk(data, isPreset);
}

void EngineVst::applyParkedState()
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(parkedMutex);
        if (!hasParkedState)
            return;
        text.swap(parkedState);
        hasParkedState = false;
    }
    setNeedsDisplayUpdate();
    setStateFromString(text);
}

bool EngineVst::onIdle()
{
    if (project != nullptr)
    {
        ProjectParametersDefinition& definition = project->parametersDefinition;
        EnginePluginEvents* hub = getEngineEvents();
        if (editor != nullptr && hub != nullptr)
            definition.takeChanged([this, hub](std::int32_t i) { hub->parameterValueChanged(i, getParameter(i)); });
        definition.takeReset([this](std::int32_t i) { setParameterAutomated(i, 0.0f); });
    }
    applyParkedState();
    if (EnginePluginEvents* hub = getEngineEvents())
        hub->idle();
    const bool keep = VstPlugin::onIdle();
    reportParameterChangesToHost();
    return keep;
}

int EngineVst::openEditor(void* parentWindow)
{
    if (isHostVst2Aax())
    {
        try
        {
            getGlobalEventsQueue().flushNow();
            getMainThreadQueue().drain();
        }
        catch (...)
        {
        }
    }
    std::lock_guard<std::mutex> lock(engineMutex);
    if (ZntInstrument* i = getInstrument(); i != nullptr && !i->hasStateDocument())
        resetState();
    return VstPlugin::openEditor(parentWindow);
}
} // namespace Znt
