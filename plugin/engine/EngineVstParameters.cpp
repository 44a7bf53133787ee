#include "plugin/engine/EngineVst.h"

#include "engine/content/ZntProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "kernel/MainThread.h"

#include <bit>
#include <cstdio>

// The engine object's audio entry points and host parameters.

namespace Znt
{
namespace
{
/** Index and value travel inside the message's second pointer: no allocation on the way. */
void* packNotification(int index, float value) noexcept
{
    const std::uint64_t bits = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(index)) << 32)
                               | std::bit_cast<std::uint32_t>(value);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(bits));
}

void unpackNotification(void* packed, int& index, float& value) noexcept
{
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(packed));
    index = static_cast<int>(static_cast<std::uint32_t>(bits >> 32));
    value = std::bit_cast<float>(static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
}
static_assert(sizeof(void*) >= 8, "the notification is packed into a pointer");
} // namespace

// Audio ---------------------------------------------------------------------------------------

void EngineVst::setSampleRate(float rate) { VstPlugin::setSampleRate(rate); }

void EngineVst::setBlockSize(VstInt32 frames) { VstPlugin::setBlockSize(frames); }

void EngineVst::processReplacing(float** inputs, float** outputs, VstInt32 frames)
{
    try
    {
        VstPlugin::processReplacing(inputs, outputs, frames);
    }
    catch (...)
    {
        // A block that failed returns what it wrote; the host must never see the exception.
    }
}

// Parameters ----------------------------------------------------------------------------------

float EngineVst::getParameter(VstInt32 index)
{
    return index >= 0 && static_cast<std::size_t>(index) < parameterValues.size() ? parameterValues[static_cast<std::size_t>(index)]
                                                                                 : 0.0f;
}

bool EngineVst::hasLoadedState() const
{
    const ZntInstrument* i = getInstrument();
    return i != nullptr && i->hasStateDocument();
}

void EngineVst::setParameter(VstInt32 index, float value)
{
    // The host's count comes from a separate reader and the array is empty until the engine
    // starts: an index outside the array is ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= parameterValues.size())
        return;
    parameterValues[static_cast<std::size_t>(index)] = value;
    if (hasLoadedState())
        VstPlugin::setParameter(index, value);
}

void EngineVst::setInternalParameter(int index, float value)
{
    if (project == nullptr || index < 0 || static_cast<std::size_t>(index) >= parameterValues.size())
        return;
    project->parametersDefinition.setParameterValue(services != nullptr ? services->getTargets() : nullptr, parameterValues,
                                                    index, value);
    postParameterNotification(index, value);
}

void EngineVst::notifyParameterChanged(int index, float)
{
    if (project == nullptr || index < 0 || static_cast<std::size_t>(index) >= parameterValues.size())
        return;
    project->parametersDefinition.updateParameterValue(services != nullptr ? services->getTargets() : nullptr,
                                                       parameterValues, index);
    project->parametersDefinition.markParameterChanged(index);
    postParameterNotification(index, getParameter(index));
}

std::string EngineVst::parameterNotificationText(int index, float value)
{
    char text[96];
    std::snprintf(text, sizeof text, "plugin.whenParameterChanged(%d,%f)", index, static_cast<double>(value));
    return text;
}

void EngineVst::postParameterNotification(int index, float value) noexcept
{
    if (!wantParametersNotifications)
        return;
    EnginePluginEvents* hub = getEngineEvents();
    if (hub == nullptr)
        return;
    if (Tolvane::isMainThread())
    {
        try
        {
            hub->runScript(parameterNotificationText(index, value));
        }
        catch (...)
        {
        }
        return;
    }
    // Another thread (the audio thread for changes inside the engine): the text is built on the
    // main thread when the message runs.
    const bool queued = hub->postToMainThread(
        [](void* self, void* packed) {
            auto* engine = static_cast<EngineVst*>(self);
            int i = 0;
            float v = 0.0f;
            unpackNotification(packed, i, v);
            if (EnginePluginEvents* events = engine->getEngineEvents())
                events->runScript(parameterNotificationText(i, v));
        },
        this, packNotification(index, value));
    if (!queued)
        droppedNotifications.fetch_add(1, std::memory_order_relaxed);
}

std::string EngineVst::getParameterDisplayText(int index, float value)
{
    if (project == nullptr)
        return {};
    return project->parametersDefinition.getParameterDisplay(services != nullptr ? services->getTargets() : nullptr,
                                                             parameterValues, index, value);
}

void EngineVst::getParameterDisplay(VstInt32 index, char* text)
{
    const std::string display = getParameterDisplayText(index, -1.0f);
    vstCopyText(text, display.c_str(), static_cast<int>(kDisplayBufferSize));
}

int EngineVst::getParameterNumSteps(int index)
{
    return project != nullptr ? project->parametersDefinition.getParameterNumSteps(services != nullptr ? services->getTargets() : nullptr, index)
                              : -1;
}

bool EngineVst::canParameterBeAutomated(VstInt32 index)
{
    return project != nullptr && project->parametersDefinition.canBeAutomated(index);
}

void EngineVst::setParameterAutomated(VstInt32 index, float value)
{
    setParameter(index, value);
    if (canParameterBeAutomated(index) && index >= 0 && static_cast<std::size_t>(index) < parameterValues.size())
        callHost(audioMasterAutomate, index, 0, nullptr, value);
}

bool EngineVst::beginEdit(VstInt32 index)
{
    if (project == nullptr || index < 0 || static_cast<std::size_t>(index) >= project->parametersDefinition.getParameters().size())
        return true;
    if (scriptBeginEdit)
        (void)evaluate("beginEdit(" + std::to_string(index) + ")");
    project->parametersDefinition.beginParameterEdit(services != nullptr ? services->getTargets() : nullptr, index);
    return VstPlugin::beginEdit(index);
}

bool EngineVst::endEdit(VstInt32 index)
{
    if (project == nullptr || index < 0 || static_cast<std::size_t>(index) >= project->parametersDefinition.getParameters().size())
        return true;
    project->parametersDefinition.endParameterEdit(services != nullptr ? services->getTargets() : nullptr, index);
    return VstPlugin::endEdit(index);
}
} // namespace Znt
