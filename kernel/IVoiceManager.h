#pragma once

#include "kernel/LockFreePtrPool.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Tolvane
{
class IVoice;

/** The polyphony of one module: a preallocated pool of voices, the list of active voices,
    the sustain pedal of each MIDI channel, note routing and rendering of every voice.

    The pool owns every voice. The active list (preallocated to the pool size) refers only to
    voices the pool has handed out; its order is not stable (removal moves the last entry into
    the gap). Nothing allocates after construction. Audio thread only. */
class IVoiceManager
{
public:
    /** A manager of numOutputChannels channels and an empty pool of poolSize entries; a
        derived manager fills the pool (see VoiceManager). */
    IVoiceManager(int numOutputChannels, int poolSize);
    /** Detaches and returns every active voice, then deletes every voice of the pool. */
    virtual ~IVoiceManager();

    IVoiceManager(const IVoiceManager&) = delete;
    IVoiceManager& operator=(const IVoiceManager&) = delete;

    /** Clears [offset, offset + count) of each output channel, then renderAdding. */
    virtual bool renderReplacing(float** inputs, float** outputs, int offset, int count) noexcept;
    /** Renders every active voice into [offset, offset + count), releasing those that ended;
        channels a voice does not fill are copied from the ones it does. True while active
        voices remain. */
    virtual bool renderAdding(float** inputs, float** outputs, int offset, int count) noexcept;
    /** The voice to reuse when the pool is empty; null here, so the base never steals. */
    virtual IVoice* stealVoice(std::uint8_t key, std::int8_t velocity, std::uint8_t channel, IVoice* parentVoice) noexcept;
    [[nodiscard]] virtual int getNumActiveVoices() const noexcept;
    /** The soft limit: 1 for a pool of 1, else half the pool (integer division). */
    [[nodiscard]] virtual int getVoiceLimit() const noexcept;
    /** Called with a new voice when a note-on finds the active count at the limit; empty here. */
    virtual void onVoiceLimitReached(IVoice* voice) noexcept {}
    /** reset on every active and every free voice. */
    virtual void resetVoices() noexcept;
    /** setParameter on every active voice. */
    virtual void setVoicesParameter(int index, float value, float previousValue) noexcept;
    /** Starts a voice (velocity read as signed: 0 or less gives an immediate note-off).
        Returns it, or null when neither the pool nor stealVoice gives one. */
    virtual IVoice* noteOn(std::uint8_t key, std::int8_t velocity, std::uint8_t channel, IVoice* parentVoice) noexcept;
    /** Ends the notes of key on channel, or defers them while the channel's pedal is down. */
    virtual void noteOff(std::uint8_t key, std::uint8_t velocity, std::uint8_t channel) noexcept;
    /** Note-off with velocity 127 to every active voice of channel; -1 means every channel.
        The pedal is not consulted. */
    virtual void allNotesOff(int channel) noexcept;
    /** Bend 0..1 (0.5 none) to every active voice of the channel. */
    virtual void pitchBend(std::uint8_t channel, float value) noexcept;
    /** Stores the pedal of channel 0..15 (others are ignored); lifting it releases the voices
        it held. */
    virtual void setSustain(std::uint8_t channel, bool down) noexcept;
    /** Deferred: marks every active voice finished (released at the next render). Otherwise
        returns every active voice to the pool at once. */
    virtual void killAllVoices(bool deferred) noexcept;
    virtual void suspendVoices() noexcept;
    virtual void resumeVoices() noexcept;
    /** Note-off for every voice of channel that waits for the pedal. */
    virtual void releaseSustainedVoices(std::uint8_t channel) noexcept;
    /** Detaches the voice and returns it to the pool; the active list is not touched. */
    virtual void releaseVoice(IVoice* voice) noexcept;

    /** Active voice at index, or null (inline: voices walk the list on every render call). */
    [[nodiscard]] IVoice* getVoice(int index) const noexcept
    {
        return (index >= 0 && index < activeCount) ? active[static_cast<std::size_t>(index)] : nullptr;
    }
    /** The most recently appended active voice, or null. */
    [[nodiscard]] IVoice* getLastVoice() const noexcept;
    /** Pool entry at index, free or handed out. */
    [[nodiscard]] IVoice* getPoolVoice(int index) const noexcept;
    /** Releases and unlists every active voice whose isFinished holds. */
    void releaseFinishedVoices() noexcept;
    /** Appends a handed-out voice (unless the list is full); with checkLimit, first calls
        onVoiceLimitReached when the active count is at the limit. */
    void addActiveVoice(IVoice* voice, bool checkLimit) noexcept;
    /** Immediately: returns every active voice to the pool. Otherwise marks them finished. */
    void releaseAllVoices(bool immediately) noexcept;
    /** Takes the next free voice of the pool without starting it; null when none. */
    [[nodiscard]] IVoice* popFreeVoice() noexcept { return pool.pop(); }

    /** Increments the serial counter shared by note-on and note-off serials; returns it. */
    std::int32_t nextSerial() noexcept { return ++serialCounter; }
    [[nodiscard]] int getNumOutputChannels() const noexcept { return numOutputChannels; }
    [[nodiscard]] int getPoolSize() const noexcept { return static_cast<int>(pool.size()); }
    [[nodiscard]] int getNumFreeVoices() const noexcept { return static_cast<int>(pool.getFreeCount()); }
    /** Voices that were fading out when the last render started. */
    [[nodiscard]] std::int64_t getFadingCount() const noexcept { return fadingCount; }
    [[nodiscard]] bool isSustained(std::uint8_t channel) const noexcept { return channel < 16 && sustain[channel]; }
    /** Moves whenever the active list changes or its voices are marked finished (a caller that
        keeps what it learnt of the list knows by it that it still holds). */
    [[nodiscard]] std::uint64_t getListChanges() const noexcept { return listChanges; }
    /** True when voice is in the active list. */
    [[nodiscard]] bool isActive(const IVoice* voice) const noexcept { return findActive(voice) >= 0; }
    /** Removes voice from the active list and returns it to the pool, if it is listed. */
    bool removeActiveVoice(IVoice* voice) noexcept;

protected:
    /** Index of voice in the active list, or -1. */
    [[nodiscard]] int findActive(const IVoice* voice) const noexcept;
    /** Removes entry index: the last entry moves into its place. */
    void removeActiveAt(int index) noexcept;

    int numOutputChannels;
    std::int32_t serialCounter = 0;
    std::int64_t fadingCount = 0;
    std::vector<IVoice*> active;
    int activeCount = 0;
    std::uint64_t listChanges = 0;
    LockFreePtrPool<IVoice, DummyMutex> pool;
    std::array<bool, 16> sustain{};
};
} // namespace Tolvane
