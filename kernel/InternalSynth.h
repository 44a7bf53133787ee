#pragma once

#include <atomic>

#include "kernel/IVoiceManager.h"
#include "kernel/IVoiceProvider.h"
#include "kernel/InternalPlugin.h"

#include <memory>

namespace Tolvane
{
/** An internal plug-in that plays notes through its own voice manager.

    The voice manager is published through a reader count (PublishedPtr): the audio thread
    uses it between an increment and a decrement of the count; the main thread replaces it
    with recreateVoiceManager (or removes it with deleteVoiceManager), which frees the old
    manager only after the last reader left. Every operation on the manager does nothing (or
    returns null) while there is none. MIDI note-on, note-off, all-notes-off, sustain and
    pitch bend go to the manager. */
class InternalSynth : public InternalPlugin, public IVoiceProvider
{
public:
    using InternalPlugin::InternalPlugin;
    /** Frees the voice manager (and its voices) before the plug-in parts go. */
    ~InternalSynth() override;

    // IVoiceProvider (audio thread) -----------------------------------------------------------
    IVoice* noteOn(std::uint8_t key, std::int8_t velocity, std::uint8_t channel, IVoice* parentVoice) noexcept override;
    void noteOffVoice(IVoice* voice) noexcept override;
    IVoice* popFreeVoice() noexcept override;
    [[nodiscard]] PublishedPtr<IVoiceManager>& voiceManagerSlot() noexcept override { return voiceManager; }

    // MIDI receivers (audio thread) -----------------------------------------------------------
    void noteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
    void noteOff(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
    void allNotesOff(int channel) noexcept override;
    void sustain(std::uint8_t channel, bool down) noexcept override;
    void pitchBend(std::uint8_t channel, float value) noexcept override;

    /** The voice manager's renderReplacing; without a manager the span of every output is
        cleared. */
    void render(float** inputs, float** outputs, int start, int count) noexcept override;
    /** The voice manager's renderAdding; nothing without a manager. */
    void renderAdding(float** inputs, float** outputs, int start, int count) noexcept override;

    /** Builds the voice manager of this object's voice type (allocates: main thread). */
    [[nodiscard]] virtual std::unique_ptr<IVoiceManager> createVoiceManager() = 0;
    /** Publishes a new manager from createVoiceManager and frees the old one once no reader
        holds it. Main thread. */
    virtual void recreateVoiceManager();
    /** Removes the manager, freeing it once no reader holds it. Main thread. */
    void deleteVoiceManager() noexcept;

    /** A reader's hold on the current manager (null inside when there is none). */
    [[nodiscard]] PublishedPtr<IVoiceManager>::Reader readVoiceManager() noexcept { return voiceManager.read(); }
    [[nodiscard]] bool isBypassed() const noexcept { return bypassed; }

protected:
    /** Written on the main thread, read by the audio thread. */
    std::atomic<bool> bypassed{false};

private:
    PublishedPtr<IVoiceManager> voiceManager;
};
} // namespace Tolvane
