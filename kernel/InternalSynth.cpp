#include "kernel/InternalSynth.h"

#include "kernel/IVoice.h"

#include <algorithm>

namespace Tolvane
{
InternalSynth::~InternalSynth()
{
    deleteVoiceManager();
}

IVoice* InternalSynth::noteOn(std::uint8_t key, std::int8_t velocity, std::uint8_t channel, IVoice* parentVoice) noexcept
{
    auto manager = voiceManager.read();
    return manager ? manager->noteOn(key, velocity, channel, parentVoice) : nullptr;
}

void InternalSynth::noteOffVoice(IVoice* voice) noexcept
{
    if (voice == nullptr)
        return;
    auto manager = voiceManager.read();
    if (manager)
        manager->noteOff(voice->getKey(), 0, static_cast<std::uint8_t>(voice->getChannel()));
}

IVoice* InternalSynth::popFreeVoice() noexcept
{
    auto manager = voiceManager.read();
    return manager ? manager->popFreeVoice() : nullptr;
}

void InternalSynth::noteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept
{
    auto manager = voiceManager.read();
    if (manager)
        manager->noteOn(key, static_cast<std::int8_t>(velocity), channel, nullptr);
}

void InternalSynth::noteOff(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept
{
    auto manager = voiceManager.read();
    if (manager)
        manager->noteOff(key, velocity, channel);
}

void InternalSynth::allNotesOff(int channel) noexcept
{
    auto manager = voiceManager.read();
    if (manager)
        manager->allNotesOff(channel);
}

void InternalSynth::sustain(std::uint8_t channel, bool down) noexcept
{
    auto manager = voiceManager.read();
    if (manager)
        manager->setSustain(channel, down);
}

void InternalSynth::pitchBend(std::uint8_t channel, float value) noexcept
{
    auto manager = voiceManager.read();
    if (manager)
        manager->pitchBend(channel, value);
}

void InternalSynth::render(float** inputs, float** outputs, int start, int count) noexcept
{
    auto manager = voiceManager.read();
    if (manager)
    {
        manager->renderReplacing(inputs, outputs, start, count);
        return;
    }
    // Replacing means every output frame is written, even without voices.
    if (count <= 0 || outputs == nullptr)
        return;
    const int channels = getNumOutputChannels();
    for (int c = 0; c < channels; ++c)
        if (outputs[c] != nullptr)
            std::fill(outputs[c] + start, outputs[c] + start + count, 0.0f);
}

void InternalSynth::renderAdding(float** inputs, float** outputs, int start, int count) noexcept
{
    auto manager = voiceManager.read();
    if (manager)
        manager->renderAdding(inputs, outputs, start, count);
}

void InternalSynth::recreateVoiceManager()
{
    voiceManager.publish(createVoiceManager());
}

void InternalSynth::deleteVoiceManager() noexcept
{
    voiceManager.publish(nullptr);
}
} // namespace Tolvane
