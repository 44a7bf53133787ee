#include "kernel/IVoice.h"

#include "kernel/IVoiceManager.h"
#include "kernel/IVoiceProvider.h"

namespace Tolvane
{
IVoice::~IVoice()
{
    if (parentVoice != nullptr)
        parentVoice->forgetVoice(this);
}

std::int32_t IVoice::takeSerial(std::int32_t current) const noexcept
{
    if (owner == nullptr)
        return current;
    auto manager = owner->voiceManagerSlot().read();
    return manager ? manager->nextSerial() : current;
}

void IVoice::startVoice() noexcept
{
    noteOnSerial = takeSerial(noteOnSerial);
    finished = false;
}

void IVoice::releaseFromManager() noexcept
{
    if (owner == nullptr)
        return;
    auto manager = owner->voiceManagerSlot().read();
    if (manager)
        manager->removeActiveVoice(this);
}

void IVoice::noteOn(std::uint8_t newChannel, std::uint8_t newKey, std::uint8_t newVelocity) noexcept
{
    gate = true;
    pendingReleaseVelocity = 0;
    key = newKey;
    velocity = static_cast<std::int8_t>(newVelocity);
    channel = static_cast<std::int8_t>(newChannel);
}

void IVoice::noteOff(std::uint8_t, std::uint8_t, std::uint8_t) noexcept
{
    gate = false;
    pendingReleaseVelocity = 0;
    noteOffSerial = takeSerial(noteOffSerial);
}

void IVoice::setKeyAndVelocity(std::uint8_t newKey, std::int8_t newVelocity) noexcept
{
    key = newKey;
    velocity = newVelocity;
}

void IVoice::releaseWhenSustainEnds(std::uint8_t releaseVelocity) noexcept
{
    gate = false;
    pendingReleaseVelocity = releaseVelocity == 0 ? 1 : releaseVelocity;
}

void IVoice::detachFromOwner() noexcept
{
    if (parentVoice != nullptr)
        parentVoice->removeSubVoice(this);
    parentVoice = nullptr;
}

void IVoiceWithFadeout::startVoice() noexcept
{
    IVoice::startVoice();
    resetFade();
}

void IVoiceWithFadeout::startFadeout(float step) noexcept
{
    if (step == 0.0f)
    {
        fadeFinished = true;
        fadeGain = 0.0f;
        return;
    }
    fadeStep = step;
}

void IVoiceWithFadeout::startFadein(float step) noexcept
{
    fadeGain = 0.0f;
    fadeStep = -step;
}

void IVoiceWithFadeout::resetFade() noexcept
{
    fadeFinished = false;
    fadeGain = 1.0f;
    fadeStep = 0.0f;
}
} // namespace Tolvane
