#include "kernel/IVoiceManager.h"

#include "kernel/IVoice.h"

#include <algorithm>

namespace Tolvane
{
IVoiceManager::IVoiceManager(int numOutputChannels, int poolSize)
    : numOutputChannels(numOutputChannels),
      active(static_cast<std::size_t>(std::max(poolSize, 0)), nullptr),
      pool(static_cast<std::size_t>(std::max(poolSize, 0)))
{
}

IVoiceManager::~IVoiceManager()
{
    releaseAllVoices(true);
    for (std::size_t i = 0; i < pool.size(); ++i)
        delete pool.get(i);
}

bool IVoiceManager::renderReplacing(float** inputs, float** outputs, int offset, int count) noexcept
{
    if (count > 0)
        for (int c = 0; c < numOutputChannels; ++c)
            std::fill(outputs[c] + offset, outputs[c] + offset + count, 0.0f);
    return renderAdding(inputs, outputs, offset, count);
}

bool IVoiceManager::renderAdding(float** inputs, float** outputs, int offset, int count) noexcept
{
    int fading = 0;
    const IVoice* last = nullptr;
    int i = 0;
    while (i < activeCount)
    {
        IVoice* voice = active[static_cast<std::size_t>(i)];
        const IVoiceWithFadeout* fade = voice->getFadeout();
        if (fade != nullptr && fade->isFadingOut())
            ++fading;
        last = voice; // a released voice stays a pool object: its channel count can be asked after
        if (voice->isMarkedFinished() || !voice->render(inputs, outputs, offset, count))
        {
            releaseVoice(voice);
            removeActiveAt(i); // the moved last entry is visited next at the same index
            continue;
        }
        ++i;
    }
    fadingCount = fading;

    // A voice with fewer channels than the manager (a mono voice in a stereo manager) has
    // its channels repeated into the rest.
    const int lastChannels = last != nullptr ? last->getNumOutputChannels() : 0;
    if (lastChannels > 0 && lastChannels < numOutputChannels && count > 0)
        for (int k = lastChannels; k < numOutputChannels; ++k)
        {
            const float* source = outputs[(k - lastChannels) % lastChannels] + offset;
            std::copy(source, source + count, outputs[k] + offset);
        }
    return activeCount > 0;
}

IVoice* IVoiceManager::stealVoice(std::uint8_t, std::int8_t, std::uint8_t, IVoice*) noexcept
{
    return nullptr;
}

int IVoiceManager::getNumActiveVoices() const noexcept
{
    return activeCount;
}

int IVoiceManager::getVoiceLimit() const noexcept
{
    const int size = getPoolSize();
    return size == 1 ? 1 : size / 2;
}

void IVoiceManager::resetVoices() noexcept
{
    for (int i = 0; i < activeCount; ++i)
        active[static_cast<std::size_t>(i)]->reset();
    for (std::size_t i = 0; i < pool.getFreeCount(); ++i)
        if (IVoice* voice = pool.get(i))
            voice->reset();
}

void IVoiceManager::setVoicesParameter(int index, float value, float previousValue) noexcept
{
    for (int i = 0; i < activeCount; ++i)
        active[static_cast<std::size_t>(i)]->setParameter(index, value, previousValue);
}

IVoice* IVoiceManager::noteOn(std::uint8_t key, std::int8_t velocity, std::uint8_t channel, IVoice* parentVoice) noexcept
{
    IVoice* voice = pool.pop();
    if (voice == nullptr)
        voice = stealVoice(key, velocity, channel, parentVoice);
    if (voice == nullptr)
        return nullptr;

    voice->setParentVoice(parentVoice);
    if (parentVoice != nullptr)
        parentVoice->addSubVoice(voice);
    voice->setNote(key, velocity, static_cast<std::int8_t>(channel));
    voice->startVoice();
    if (velocity > 0)
        voice->noteOn(channel, key, static_cast<std::uint8_t>(velocity));
    else
        voice->noteOff(channel, key, static_cast<std::uint8_t>(-static_cast<int>(velocity)));

    addActiveVoice(voice, true);
    return voice;
}

void IVoiceManager::noteOff(std::uint8_t key, std::uint8_t velocity, std::uint8_t channel) noexcept
{
    const auto ch = static_cast<std::int8_t>(channel);
    if (isSustained(channel))
    {
        for (int i = 0; i < activeCount; ++i)
        {
            IVoice* voice = active[static_cast<std::size_t>(i)];
            if (voice->getChannel() == ch && voice->getKey() == key)
                voice->releaseWhenSustainEnds(velocity);
        }
        return;
    }
    for (int i = 0; i < activeCount; ++i)
    {
        IVoice* voice = active[static_cast<std::size_t>(i)];
        if (voice->getGate() && voice->getChannel() == ch && voice->getKey() == key)
            voice->noteOff(channel, key, velocity);
    }
}

void IVoiceManager::allNotesOff(int channel) noexcept
{
    for (int i = 0; i < activeCount; ++i)
    {
        IVoice* voice = active[static_cast<std::size_t>(i)];
        if (channel == -1)
            voice->noteOff(static_cast<std::uint8_t>(-1), voice->getKey(), 127);
        else if (voice->getChannel() == channel)
            voice->noteOff(static_cast<std::uint8_t>(channel), voice->getKey(), 127);
    }
}

void IVoiceManager::pitchBend(std::uint8_t channel, float value) noexcept
{
    for (int i = 0; i < activeCount; ++i)
    {
        IVoice* voice = active[static_cast<std::size_t>(i)];
        if (voice->getChannel() == static_cast<std::int8_t>(channel))
            voice->pitchBend(channel, value);
    }
}

void IVoiceManager::setSustain(std::uint8_t channel, bool down) noexcept
{
    if (channel >= 16 || sustain[channel] == down)
        return;
    sustain[channel] = down;
    if (!down)
        releaseSustainedVoices(channel);
}

void IVoiceManager::killAllVoices(bool deferred) noexcept
{
    releaseAllVoices(!deferred);
}

void IVoiceManager::suspendVoices() noexcept
{
    for (int i = 0; i < activeCount; ++i)
        active[static_cast<std::size_t>(i)]->suspend();
}

void IVoiceManager::resumeVoices() noexcept
{
    for (int i = 0; i < activeCount; ++i)
        active[static_cast<std::size_t>(i)]->resume();
}

void IVoiceManager::releaseSustainedVoices(std::uint8_t channel) noexcept
{
    for (int i = 0; i < activeCount; ++i)
    {
        IVoice* voice = active[static_cast<std::size_t>(i)];
        if (voice->getChannel() == static_cast<std::int8_t>(channel) && voice->getPendingReleaseVelocity() != 0)
            voice->noteOff(channel, voice->getKey(), voice->getPendingReleaseVelocity());
    }
}

void IVoiceManager::releaseVoice(IVoice* voice) noexcept
{
    if (voice == nullptr)
        return;
    voice->detachFromOwner();
    pool.push(voice);
}

IVoice* IVoiceManager::getLastVoice() const noexcept
{
    return activeCount > 0 ? active[static_cast<std::size_t>(activeCount - 1)] : nullptr;
}

IVoice* IVoiceManager::getPoolVoice(int index) const noexcept
{
    return index >= 0 ? pool.get(static_cast<std::size_t>(index)) : nullptr;
}

void IVoiceManager::releaseFinishedVoices() noexcept
{
    int i = 0;
    while (i < activeCount)
    {
        IVoice* voice = active[static_cast<std::size_t>(i)];
        if (voice->isFinished())
        {
            releaseVoice(voice);
            removeActiveAt(i);
            continue;
        }
        ++i;
    }
}

void IVoiceManager::addActiveVoice(IVoice* voice, bool checkLimit) noexcept
{
    if (checkLimit && getNumActiveVoices() >= getVoiceLimit())
        onVoiceLimitReached(voice);
    if (activeCount < static_cast<int>(active.size()))
        active[static_cast<std::size_t>(activeCount++)] = voice;
    ++listChanges;
}

void IVoiceManager::releaseAllVoices(bool immediately) noexcept
{
    ++listChanges;
    if (immediately)
    {
        for (int i = 0; i < activeCount; ++i)
            releaseVoice(active[static_cast<std::size_t>(i)]);
        activeCount = 0;
        return;
    }
    for (int i = 0; i < activeCount; ++i)
        active[static_cast<std::size_t>(i)]->markFinished();
}

bool IVoiceManager::removeActiveVoice(IVoice* voice) noexcept
{
    const int index = findActive(voice);
    if (index < 0)
        return false;
    releaseVoice(voice);
    removeActiveAt(index);
    return true;
}

int IVoiceManager::findActive(const IVoice* voice) const noexcept
{
    for (int i = 0; i < activeCount; ++i)
        if (active[static_cast<std::size_t>(i)] == voice)
            return i;
    return -1;
}

void IVoiceManager::removeActiveAt(int index) noexcept
{
    ++listChanges;
    --activeCount;
    active[static_cast<std::size_t>(index)] = active[static_cast<std::size_t>(activeCount)];
    active[static_cast<std::size_t>(activeCount)] = nullptr;
}
} // namespace Tolvane
