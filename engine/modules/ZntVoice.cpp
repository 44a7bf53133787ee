#include "engine/modules/ZntPlugin.h"
#include "kernel/IVoiceManager.h"
#include "kernel/TuningScale.h"

#include <algorithm>

namespace Znt
{
ZntPlugin::ZntVoice::ZntVoice(ZntPlugin* owner)
    : Tolvane::IVoiceWithFadeout(owner),
      Tolvane::ModulationTarget(std::min(owner->getNumParameters(), Tolvane::InternalPlugin::maxParameters)),
      module(owner)
{
    hostKind = kHostKind;
    // setModulatedValue does nothing for the value the voice holds.
    skipUnchangedParameters();
}

ZntPlugin::ZntVoice::~ZntVoice() = default;

void ZntPlugin::ZntVoice::applyModulation() noexcept
{
    Tolvane::ModulationTarget::applyModulation();
    if (linkedVoice != nullptr)
        linkedVoice->applyModulation();
}

void ZntPlugin::ZntVoice::startVoice() noexcept
{
    const int n = getNumValues();
    for (int i = 0; i < n; ++i)
        Tolvane::ModulationTarget::setModulatedValue(i, module->getParameterValue(i));
    Tolvane::IVoiceWithFadeout::startVoice();
    releaseLinkedVoice();
    linkFeedbackVoice();
    // -1 differs from every normalised value, so each parameter reaches setParameter.
    for (int i = 0; i < n; ++i)
    {
        Tolvane::ModulationTarget::setModulatedValue(i, -1.0f);
        const float v = module->getParameterValue(i);
        if (v != -1.0f)
        {
            Tolvane::ModulationTarget::setModulatedValue(i, v);
            setParameter(i, v, -1.0f);
            module->storeVoiceValue(this, i, v);
        }
    }
    clearState();
}

void ZntPlugin::ZntVoice::detachFromOwner() noexcept
{
    Tolvane::ModulationTarget::removeAllLinks();
    Tolvane::IVoiceWithFadeout::detachFromOwner();
    releaseLinkedVoice();
}

void ZntPlugin::ZntVoice::forgetVoice(Tolvane::IVoice* voice) noexcept
{
    if (linkedVoice != nullptr && static_cast<Tolvane::IVoice*>(linkedVoice) == voice)
        linkedVoice = nullptr;
}

void ZntPlugin::ZntVoice::removeSubVoice(Tolvane::IVoice* voice) noexcept
{
    forgetVoice(voice);
}

void ZntPlugin::ZntVoice::sampleRateChanged(float sampleRate) noexcept
{
    clearState();
    for (int i = 0, n = getNumValues(); i < n; ++i)
        setParameter(i, getModulatedValue(i), 0.0f);
    clearState();
}

void ZntPlugin::ZntVoice::applyInitialModulation() noexcept
{
    if (getParentVoice() == nullptr)
        Tolvane::ModulationTarget::applyModulation();
}

void ZntPlugin::ZntVoice::setBypassed(bool bypassed) noexcept
{
    if (bypassed && linkedVoice != nullptr && !linkedVoice->module->isBypassed())
    {
        linkedVoice->setBypassed(true);
        linkedVoice->setBypassed(false);
    }
}

ZntPlugin::ZntVoice* ZntPlugin::ZntVoice::findVoiceOfModule(std::int64_t moduleSerial) noexcept
{
    if (module->getSerialNumber() == moduleSerial)
        return this;
    return linkedVoice != nullptr ? linkedVoice->findVoiceOfModule(moduleSerial) : nullptr;
}

void ZntPlugin::ZntVoice::setModulatedValue(int index, float value) noexcept
{
    const float old = getModulatedValue(index);
    if (value == old)
        return;
    Tolvane::ModulationTarget::setModulatedValue(index, value);
    setParameter(index, value, old);
    module->storeVoiceValue(this, index, value);
}

const Tolvane::TuningScale& ZntPlugin::ZntVoice::getTuningScale() const noexcept
{
    IModuleHost* host = module->getInstrument();
    const Tolvane::TuningScale* scale = host != nullptr ? host->getTuningScale() : nullptr;
    return scale != nullptr ? *scale : Tolvane::TuningScale::getDefault();
}

void ZntPlugin::ZntVoice::releaseLinkedVoice() noexcept
{
    if (ZntVoice* linked = std::exchange(linkedVoice, nullptr))
        linked->releaseFromManager();
}

void ZntPlugin::ZntVoice::linkFeedbackVoice() noexcept
{
    ZntPlugin* feedback = module->getCustomFeedbackPlugin();
    if (feedback == nullptr)
        return;
    Tolvane::IVoice* voice = feedback->noteOn(key, velocity, static_cast<std::uint8_t>(channel), this);
    linkedVoice = static_cast<ZntVoice*>(voice);
}

void ZntPlugin::ZntBypassModulationProcessor::setModulatedValue(int index, float value) noexcept
{
    if (index != 0)
        return;
    Tolvane::ModulationTarget::setModulatedValue(0, value);
    const bool bypass = value <= 0.5f;
    if (bypass != module->isBypassed())
        module->setBypassed(bypass);
}
} // namespace Znt
