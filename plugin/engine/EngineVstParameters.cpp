#include "plugin/engine/EngineVst.h"

#include "engine/content/ZntProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "kernel/KeyboardStateMidiProcessor.h"
#include "kernel/MainThread.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>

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
    if (index < 0 || static_cast<std::size_t>(index) >= parameterValues.size())
        return 0.0f;
    const auto i = static_cast<std::size_t>(index);
    return isHeld(i) ? heldValues[i].load(std::memory_order_relaxed) : loadValue(parameterValues, i);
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
    ZntInstrument* target = instrument.get();
    if (Tolvane::isMainThread())
    {
        // Restores and preset loads run on this thread: the modules are stable here.
        storeValue(parameterValues, static_cast<std::size_t>(index), value);
        if (hasLoadedState())
        {
            dropHeldParameterChange(index);
            applyParameter(index, value);
        }
        else if (target != nullptr)
            holdParameterChange(index, value);
        return;
    }
    if (target != nullptr && target->tryEnterModulesSection())
    {
        // No rebuild in flight, and none starts before the leave: the modules stay put.
        const bool ready = target->hasStateDocument();
        if (ready)
        {
            dropHeldParameterChange(index);
            storeValue(parameterValues, static_cast<std::size_t>(index), value);
            applyParameter(index, value);
        }
        target->leaveModulesSection();
        if (ready)
            return;
    }
    holdParameterChange(index, value);
}

bool EngineVst::isHeld(std::size_t index) const noexcept
{
    return index < kMaxHeldParameters
           && (heldBits[index / 64].load(std::memory_order_acquire) & (std::uint64_t{1} << (index % 64))) != 0;
}

void EngineVst::holdParameterChange(int index, float value) noexcept
{
    const auto i = static_cast<std::size_t>(index);
    if (i >= kMaxHeldParameters)
        return;
    heldValues[i].store(value, std::memory_order_relaxed);
    heldBits[i / 64].fetch_or(std::uint64_t{1} << (i % 64), std::memory_order_release);
    anyHeld.store(true, std::memory_order_release);
}

void EngineVst::dropHeldParameterChange(int index) noexcept
{
    const auto i = static_cast<std::size_t>(index);
    if (i < kMaxHeldParameters)
        heldBits[i / 64].fetch_and(~(std::uint64_t{1} << (i % 64)), std::memory_order_acq_rel);
}

void EngineVst::applyHeldParameterChanges() noexcept
{
    if (!anyHeld.load(std::memory_order_acquire))
        return;
    const ZntInstrument* i = getInstrument();
    if (i == nullptr || !i->hasStateDocument())
        return; // the first state is still to come: they wait for it
    anyHeld.store(false, std::memory_order_relaxed);
    const std::size_t count = std::min(parameterValues.size(), kMaxHeldParameters);
    for (std::size_t w = 0; w * 64 < count; ++w)
        for (auto bits = heldBits[w].exchange(0, std::memory_order_acq_rel); bits != 0; bits &= bits - 1)
        {
            const std::size_t p = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
            if (p >= count)
                continue;
            const float value = heldValues[p].load(std::memory_order_relaxed);
            storeValue(parameterValues, p, value);
            applyParameter(static_cast<int>(p), value);
        }
}

void EngineVst::dropHeldParameterChanges() noexcept
{
    anyHeld.store(false, std::memory_order_relaxed);
    for (std::size_t w = 0; w < kMaxHeldParameters / 64; ++w)
        heldBits[w].store(0, std::memory_order_release);
}

void EngineVst::applyParameter(int index, float value)
{
    if (acceptsParameters())
        EngineVst::setInternalParameter(index, value);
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
            runParameterNotification(index, value);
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
            engine->runParameterNotification(i, v);
        },
        this, packNotification(index, value));
    if (!queued)
        droppedNotifications.fetch_add(1, std::memory_order_relaxed);
}

void EngineVst::runParameterNotification(int index, float value)
{
    const std::string text = parameterNotificationText(index, value);
    bool failed = false;
    (void)evaluate(text.data(), text.size(), parameterNotificationFailed, text, &failed);
    parameterNotificationFailed = parameterNotificationFailed || failed;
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

void EngineVst::getParameterLabel(VstInt32 index, char* label)
{
    const ProjectParametersDefinition::Parameter* p =
        project != nullptr ? project->parametersDefinition.getParameter(index) : nullptr;
    vstCopyText(label, p != nullptr ? p->unit.c_str() : "", static_cast<int>(kDisplayBufferSize));
}

bool EngineVst::getParameterProperties(VstInt32 index, VstParameterProperties* properties)
{
    if (project == nullptr || properties == nullptr || index < 0 || static_cast<std::size_t>(index) >= parameterValues.size())
        return false;
    ProjectParametersDefinition& definition = project->parametersDefinition;
    ParameterTargetsHost* targets = services != nullptr ? services->getTargets() : nullptr;
    *properties = VstParameterProperties{};
    const std::string name = definition.getParameterName(targets, index);
    vstCopyText(properties->label, name.c_str(), kVstMaxLabelLen);
    vstCopyText(properties->shortLabel, name.c_str(), kVstMaxShortLabelLen);
    const std::int32_t steps = definition.getParameterNumSteps(targets, index);
    if (definition.isParameterSwitch(index))
        properties->flags |= kVstParameterIsSwitch;
    else if (steps >= 2)
    {
        // steps values 0..steps-1, one step apart.
        properties->flags |= kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;
        properties->minInteger = 0;
        properties->maxInteger = steps - 1;
        properties->stepInteger = 1;
        properties->largeStepInteger = 1;
    }
    if (const std::int32_t group = definition.getParameterGroup(index); group >= 0)
    {
        properties->category = static_cast<VstInt16>(std::min(group + 1, 0x7fff));
        vstCopyText(properties->categoryLabel, definition.getParameterGroupName(group).c_str(), kVstMaxCategLabelLen);
    }
    return true;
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
    {
        noteHostShown(index, value);
        callHost(audioMasterAutomate, index, 0, nullptr, value);
    }
}

// What the host shows -------------------------------------------------------------------------

namespace
{
/** Equal as stored bits: a NaN equals itself, so a value that stays NaN is reported once. */
bool sameBits(float a, float b) noexcept
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
} // namespace

void EngineVst::noteHostShown(int index, float value) noexcept
{
    if (index >= 0 && static_cast<std::size_t>(index) < kMaxHeldParameters)
        hostShown[static_cast<std::size_t>(index)].store(value, std::memory_order_release);
}

void EngineVst::hostParameterWasSet(VstInt32 index, float value) noexcept
{
    // After the value went in: a report running meanwhile sees the new value and at worst
    // tells the host what it just set, never an older one.
    noteHostShown(index, value);
}

float EngineVst::getHostShownValue(int index) const noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= std::min(parameterValues.size(), kMaxHeldParameters))
        return std::numeric_limits<float>::quiet_NaN();
    return hostShown[static_cast<std::size_t>(index)].load(std::memory_order_acquire);
}

void EngineVst::takeHostValuesAsShown() noexcept
{
    const std::size_t count = std::min(parameterValues.size(), kMaxHeldParameters);
    for (std::size_t i = 0; i < count; ++i)
        hostShown[i].store(getParameter(static_cast<VstInt32>(i)), std::memory_order_release);
}

void EngineVst::reportParameterChangesToHost()
{
    if (project == nullptr || isClosing())
        return;
    ProjectParametersDefinition& definition = project->parametersDefinition;
    ParameterTargetsHost* targets = services != nullptr ? services->getTargets() : nullptr;
    const std::size_t count = std::min(parameterValues.size(), kMaxHeldParameters);
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto index = static_cast<std::int32_t>(i);
        // Those the host may not automate are reported too: a host shows them (a mirror of
        // another, read only) and would keep a stale value, or one it sent and was refused.
        // A mirror's own entry is written only when it is set; it reads its master's value.
        if (definition.hasMasterParameters(index) && !isHeld(i))
            definition.updateParameterValue(targets, parameterValues, index);
        float value = 0.0f;
        if (claimHostReport(index, value))
            callHost(audioMasterAutomate, index, 0, nullptr, value);
    }
}

bool EngineVst::claimHostReport(int index, float& value) noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= kMaxHeldParameters)
        return false;
    auto& entry = hostShown[static_cast<std::size_t>(index)];
    // What the host shows is read before the value: the host stores its value first and then
    // records it, so a host change landing meanwhile makes the exchange fail (it is neither
    // overwritten nor reported back), or at worst is reported back as the value it set.
    float shown = entry.load(std::memory_order_acquire);
    value = getParameter(index);
    if (sameBits(value, shown))
        return false;
    return entry.compare_exchange_strong(shown, value, std::memory_order_acq_rel);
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
