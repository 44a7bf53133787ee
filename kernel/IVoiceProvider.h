#pragma once

#include "platform/base/PublishedPtr.h"

#include <cstdint>

namespace Tolvane
{
class IVoice;
class IVoiceManager;

/** An object that hands out voices from its voice manager (every module is one).

    The current voice manager is published through a reader count: the audio thread reads it
    between an increment and a decrement of the count, and the main thread replaces it with
    an atomic exchange and frees the old one only when no reader is left. Voices reach their
    owner's manager through voiceManagerSlot(). */
class IVoiceProvider
{
public:
    virtual ~IVoiceProvider() = default;

    /** Starts a voice for a note; velocity read as signed, 0 or less is a note-off. Returns
        the started voice, or null when no voice manager exists or none is free. */
    virtual IVoice* noteOn(std::uint8_t key, std::int8_t velocity, std::uint8_t channel, IVoice* parentVoice) noexcept = 0;
    /** Note-off with velocity 0 for the key and channel of the given voice. */
    virtual void noteOffVoice(IVoice* voice) noexcept = 0;
    /** Takes the top voice of the free pool without starting it; null when none. */
    virtual IVoice* popFreeVoice() noexcept = 0;

    /** The published voice manager of this owner (null inside until one is created). */
    [[nodiscard]] virtual PublishedPtr<IVoiceManager>& voiceManagerSlot() noexcept = 0;
};
} // namespace Tolvane
