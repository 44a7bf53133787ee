#pragma once

#include "kernel/IVoice.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace Tolvane
{
/** The voice manager of a layer-like owner: a polyphony limit below the pool size with soft
    voice stealing, and a mono mode in two variants (retrigger that may return to notes still
    held, and true legato with a stack of held keys).

    T is a fading voice (derived from IVoiceWithFadeout) that also offers
    setKeyAndVelocity(key, velocity, restored). A voice's default fade-out step is its
    getKillFadeStep(); recycling a voice is the kernel's releaseVoice (detach, back to the pool).
    A T that can end at once without a click (stopIntoTail: what it sounds is handed to a
    decaying tail) is stopped that way when the manager must make room; any other T is cut.

    However fast notes come, the manager renders at most twice its polyphony (and never more
    than its pool): released voices, fading out over their release or not, are stolen before
    held ones, and when the voices still fading after a steal would take more room than that,
    the quietest of them stops at once. So a layer's cost is bounded by its polyphony whatever
    the note rate, and a note-on always finds a voice.

    Every store is sized at construction (held keys 128, parked voices the pool size), so note
    events, stealing and release never allocate. Audio thread only, except construction,
    setPolyphony and destruction (main thread). */
template <typename T>
class VoiceManagerWithMonoMode : public VoiceManager<T>
{
    static_assert(std::is_base_of_v<IVoiceWithFadeout, T>, "voices must fade");

public:
    /** Held-key entries kept for true legato (one per MIDI key). */
    static constexpr std::size_t kHeldKeyCapacity = 128;

    /** A pool of poolSize voices built for owner; polyphony the pool size, no mono state.
        Main thread (allocates). */
    template <typename Owner>
    VoiceManagerWithMonoMode(Owner* owner, int numOutputChannels, int poolSize)
        : VoiceManager<T>(owner, numOutputChannels, poolSize), polyphony(std::max(poolSize, 0))
    {
        heldKeys.reserve(kHeldKeyCapacity);
        parkedVoices.reserve(static_cast<std::size_t>(std::max(poolSize, 1)));
    }

    /** Parked voices are recycled (their sub-voices released) before the pool deletes them. */
    ~VoiceManagerWithMonoMode() override
    {
        releaseParkedVoices();
    }

    // Settings --------------------------------------------------------------------------------
    /** Voice limit n, at most the pool size (1 is mono mode). Leaving mono mode discards its
        state. Main thread or under the owner's reader count. */
    void setPolyphony(std::int64_t n) noexcept
    {
        if (n != polyphony)
        {
            polyphony = std::clamp<std::int64_t>(n, 0, this->getPoolSize());
            if (polyphony != 1)
                leaveMonoVariant();
        }
    }

    /** b: park voices that faded while their key is held; t: true legato. Changing t discards
        the state of the variant left. */
    void setMonoMode(bool b, bool t) noexcept
    {
        monoBehavior = b;
        if (t != trueLegato)
        {
            leaveMonoVariant();
            trueLegato = t;
        }
    }

    [[nodiscard]] std::int64_t getPolyphony() const noexcept { return polyphony; }
    [[nodiscard]] bool getMonoBehavior() const noexcept { return monoBehavior; }
    [[nodiscard]] bool isTrueLegato() const noexcept { return trueLegato; }
    [[nodiscard]] T* getMonoVoice() const noexcept { return monoVoice; }
    [[nodiscard]] int getNumParkedVoices() const noexcept { return static_cast<int>(parkedVoices.size()); }
    [[nodiscard]] T* getParkedVoice(int index) const noexcept
    {
        return index >= 0 && index < getNumParkedVoices() ? parkedVoices[static_cast<std::size_t>(index)] : nullptr;
    }
    /** Held keys for true legato, oldest first: key in the low byte, velocity in the high byte. */
    [[nodiscard]] const std::vector<std::uint16_t>& getHeldKeys() const noexcept { return heldKeys; }

    // Voice manager ---------------------------------------------------------------------------
    [[nodiscard]] int getVoiceLimit() const noexcept override
    {
        return static_cast<int>(static_cast<std::uint32_t>(polyphony));
    }

    /** The most voices rendered at once: twice the polyphony (as many fading out after a steal
        as sounding), at most the pool. */
    [[nodiscard]] int getActiveLimit() const noexcept
    {
        const std::int64_t twice = 2 * std::max<std::int64_t>(polyphony, 1);
        return static_cast<int>(std::min<std::int64_t>(twice, this->getPoolSize()));
    }

    /** True when v fades out at least as fast as a steal would make it (it is already on its
        way out). A slower fade-out is a release (a note-off without envelope fades out over
        its own time) and may still be stolen. */
    [[nodiscard]] static bool isLeaving(const T& v) noexcept
    {
        // A kill step of 0 steals at once: no fade is as fast.
        return v.isFinished() || (v.isFadingOut() && v.getKillFadeStep() > 0.0f && !(v.getFadeStep() < v.getKillFadeStep()));
    }

    /** Fades out one victim: a released voice (same key first, then the oldest note-off; one
        fading out over its release counts), else any voice (same key first, then the oldest
        note-on). Nothing when all are leaving already. A victim that has not rendered a frame
        yet (started at this frame, as in a chord of more notes than the polyphony) has sounded
        nothing and ends at once: its fade would sound only its first milliseconds, and those
        of every note stolen so, summed, far above the chord that goes on. */
    void onVoiceLimitReached(IVoice* newVoice) noexcept override
    {
        const std::uint8_t newKey = newVoice != nullptr ? newVoice->getKey() : 0;
        if (T* victim = chooseVictim(newKey))
        {
            if (victim->getNoteOnSerial() > renderedSerial)
                stopAtOnce(*victim);
            else
                victim->startFadeout(victim->getKillFadeStep());
        }
    }

    /** Renders every listed voice that is not marked finished into [offset, offset + count). A
        voice that ends in a render stays listed (a T whose fade finished renders on unheard; one
        that ended otherwise is marked finished and skipped) until releaseEndedVoices, which the
        owner calls at every control tick and the manager before every note-on and note-off:
        the list, the pool and what the next notes find in them change only at ticks and
        events, on the same frames however the host cuts its blocks. True while voices are
        listed. */
    bool renderAdding(float** inputs, float** outputs, int offset, int count) noexcept override
    {
        // Every voice listed now renders (a later render of the layer's held-span plan keeps this
        // list): those started from here on have not.
        if (count > 0)
            renderedSerial = this->serialCounter;
        int fading = 0;
        const IVoice* last = nullptr;
        for (int i = 0; i < this->activeCount; ++i)
        {
            IVoice* voice = this->active[static_cast<std::size_t>(i)];
            if (voice->isMarkedFinished())
                continue;
            const IVoiceWithFadeout* fade = voice->getFadeout();
            if (fade != nullptr && fade->isFadingOut())
                ++fading;
            last = voice;
            // Ended without a finished fade (no sound source left): nothing to render on.
            if (!voice->render(inputs, outputs, offset, count) && !voice->isFinished())
            {
                voice->markFinished();
                ++this->listChanges;
            }
        }
        this->fadingCount = fading;
        // A voice with fewer channels than the manager has its channels repeated into the rest.
        const int lastChannels = last != nullptr ? last->getNumOutputChannels() : 0;
        if (lastChannels > 0 && lastChannels < this->numOutputChannels && count > 0)
            for (int k = lastChannels; k < this->numOutputChannels; ++k)
            {
                const float* source = outputs[(k - lastChannels) % lastChannels] + offset;
                std::copy(source, source + count, outputs[k] + offset);
            }
        return this->activeCount > 0;
    }

    /** Releases, in list order, every listed voice that has ended or is marked finished. */
    void releaseEndedVoices() noexcept { purgeFinishedVoices(); }

    IVoice* noteOn(std::uint8_t key, std::int8_t velocity, std::uint8_t channel, IVoice* parentVoice) noexcept override
    {
        purgeFinishedVoices();
        if (polyphony != 1)
        {
            makeRoom(key);
            return IVoiceManager::noteOn(key, velocity, channel, parentVoice);
        }

        const bool held = monoVoice != nullptr && monoVoice->getGate();
        if (trueLegato)
            pushHeldKey(key, velocity);
        if (trueLegato && held)
        {
            monoVoice->setKeyAndVelocity(key, velocity, false);
            return monoVoice;
        }
        fadeOutActiveVoices();
        makeRoom(key);
        monoVoice = static_cast<T*>(IVoiceManager::noteOn(key, velocity, channel, parentVoice));
        return monoVoice;
    }

    void noteOff(std::uint8_t key, std::uint8_t velocity, std::uint8_t channel) noexcept override
    {
        purgeFinishedVoices();
        const auto ch = static_cast<std::int8_t>(channel);
        if (trueLegato && polyphony == 1)
        {
            heldKeys.erase(std::remove_if(heldKeys.begin(), heldKeys.end(),
                                          [key](std::uint16_t e) { return (e & 0xFF) == key; }),
                           heldKeys.end());
            if (monoVoice == nullptr || monoVoice->getChannel() != ch || monoVoice->getKey() != key)
                return;
            if (!heldKeys.empty())
            {
                const std::uint16_t newest = heldKeys.back();
                monoVoice->setKeyAndVelocity(static_cast<std::uint8_t>(newest & 0xFF),
                                             static_cast<std::int8_t>(newest >> 8), true);
                return;
            }
            monoVoice = nullptr;
            IVoiceManager::noteOff(key, velocity, channel);
            return;
        }

        IVoiceManager::noteOff(key, velocity, channel);
        if (polyphony != 1)
            return;
        for (std::size_t i = 0; i < parkedVoices.size();)
        {
            T* v = parkedVoices[i];
            if (v->getChannel() == ch && v->getKey() == key)
            {
                parkedVoices.erase(parkedVoices.begin() + static_cast<std::ptrdiff_t>(i));
                IVoiceManager::releaseVoice(v);
                continue;
            }
            ++i;
        }
        if (monoVoice == nullptr || monoVoice->getChannel() != ch || monoVoice->getKey() != key)
            return;
        if (parkedVoices.empty())
        {
            monoVoice = nullptr;
            return;
        }
        T* restored = parkedVoices.back();
        parkedVoices.pop_back();
        restored->resetFade();
        this->addActiveVoice(restored, false);
        monoVoice->startFadeout(restored->isFadingIn() ? -restored->getFadeStep() : 0.0f);
        monoVoice = restored;
    }

    void allNotesOff(int channel) noexcept override
    {
        IVoiceManager::allNotesOff(channel);
        leaveMonoVariant();
    }

    /** soft: every voice not yet fading starts its default fade-out; hard: every active voice
        is recycled at once. The mono state is discarded either way. */
    void killAllVoices(bool soft) noexcept override
    {
        if (soft)
            fadeOutActiveVoices();
        else
        {
            // Straight back to the pool: a hard stop never parks a voice.
            for (int i = 0; i < this->activeCount; ++i)
            {
                IVoiceManager::releaseVoice(this->active[static_cast<std::size_t>(i)]);
                this->active[static_cast<std::size_t>(i)] = nullptr;
            }
            this->activeCount = 0;
            ++this->listChanges;
        }
        leaveMonoVariant();
        monoVoice = nullptr;
    }

    void releaseSustainedVoices(std::uint8_t channel) noexcept override
    {
        IVoiceManager::releaseSustainedVoices(channel);
        if (trueLegato)
            return;
        const auto ch = static_cast<std::int8_t>(channel);
        for (std::size_t i = 0; i < parkedVoices.size();)
        {
            T* v = parkedVoices[i];
            if (v->getChannel() == ch && v->getPendingReleaseVelocity() != 0)
            {
                parkedVoices.erase(parkedVoices.begin() + static_cast<std::ptrdiff_t>(i));
                IVoiceManager::releaseVoice(v);
                continue;
            }
            ++i;
        }
    }

    /** Parks a voice that faded while its key is still held (mono, return to held notes);
        otherwise recycles it into the pool. */
    void releaseVoice(IVoice* voice) noexcept override
    {
        if (voice == nullptr)
            return;
        auto* v = static_cast<T*>(voice);
        if (polyphony == 1 && !trueLegato && monoBehavior && v->getGate() && parkedVoices.size() < parkedVoices.capacity())
            parkedVoices.push_back(v);
        else
            IVoiceManager::releaseVoice(voice);
        if (v == monoVoice)
            monoVoice = nullptr;
    }

    /** Calls f on every parked voice (clearing their state goes with the active voices'). */
    template <typename F>
    void forEachParkedVoice(F&& f) noexcept
    {
        for (T* v : parkedVoices)
            f(*v);
    }

    /** Every active voice not yet on its way out (see isLeaving) starts its default fade-out;
        one fading over a slower release fades faster from where it is. */
    void fadeOutActiveVoices() noexcept
    {
        for (int i = 0; i < this->activeCount; ++i)
        {
            T* v = voiceAt(i);
            if (!isLeaving(*v))
                v->startFadeout(v->getKillFadeStep());
        }
    }

private:
    [[nodiscard]] T* voiceAt(int i) const noexcept { return static_cast<T*>(this->active[static_cast<std::size_t>(i)]); }

    /** The voice a steal takes (see onVoiceLimitReached), or null. */
    [[nodiscard]] T* chooseVictim(std::uint8_t newKey) const noexcept
    {
        T* victim = nullptr;
        std::int64_t best = 0;
        for (int pass = 0; pass < 2 && victim == nullptr; ++pass)
            for (int i = 0; i < this->activeCount; ++i)
            {
                T* v = voiceAt(i);
                if (isLeaving(*v))
                    continue;
                if (pass == 0 && (v->getGate() || v->getPendingReleaseVelocity() != 0))
                    continue;
                // The same key ranks below every serial (serials start at 1, so a rank of 1
                // would tie with the very first note).
                const std::int64_t priority =
                    v->getKey() == newKey ? 0 : (pass == 0 ? v->getNoteOffSerial() : v->getNoteOnSerial());
                if (victim == nullptr || priority < best)
                {
                    victim = v;
                    best = priority;
                }
            }
        return victim;
    }

    /** Before a note-on: while the active voices fill the active limit (or the pool has no free
        voice), stops one at once: the quietest of those fading out (lowest fade gain, the
        earlier in the list on a tie), else the voice a steal would take. */
    void makeRoom(std::uint8_t newKey) noexcept
    {
        while (this->activeCount > 0)
        {
            const bool full = this->activeCount >= getActiveLimit();
            if (!full && this->getNumFreeVoices() > 0)
                return;
            int chosen = -1;
            for (int i = 0; i < this->activeCount; ++i)
            {
                const T* v = voiceAt(i);
                if (v->isFadingOut() && (chosen < 0 || v->getFadeGain() < voiceAt(chosen)->getFadeGain()))
                    chosen = i;
            }
            if (chosen < 0)
                if (const T* victim = chooseVictim(newKey))
                    chosen = this->findActive(victim);
            if (chosen < 0)
                chosen = 0;
            T* v = voiceAt(chosen);
            stopAtOnce(*v);
            releaseVoice(v);
            this->removeActiveAt(chosen);
            // A voice parked rather than freed leaves the pool as it was: the parked voices hold
            // it, and those are not rendered.
            if (!full && this->getNumFreeVoices() == 0)
                return;
        }
    }

    /** Ends v at once: handed to its tail when it has one (no click), else cut. */
    static void stopAtOnce(T& v) noexcept
    {
        if constexpr (requires { v.stopIntoTail(); })
            v.stopIntoTail();
        else
            v.startFadeout(0.0f);
    }

    void purgeFinishedVoices() noexcept
    {
        for (int i = 0; i < this->activeCount;)
        {
            T* v = voiceAt(i);
            if (v->isFinished() || v->isMarkedFinished())
            {
                releaseVoice(v);
                this->removeActiveAt(i);
                continue;
            }
            ++i;
        }
    }

    /** A full stack drops its oldest entry: the store never grows past its reservation. */
    void pushHeldKey(std::uint8_t key, std::int8_t velocity) noexcept
    {
        if (heldKeys.size() >= heldKeys.capacity() && !heldKeys.empty())
            heldKeys.erase(heldKeys.begin());
        heldKeys.push_back(static_cast<std::uint16_t>(key | (static_cast<std::uint8_t>(velocity) << 8)));
    }

    void releaseParkedVoices() noexcept
    {
        for (T* v : parkedVoices)
            IVoiceManager::releaseVoice(v);
        parkedVoices.clear();
    }

    /** Discards the state of the current mono variant: held keys with true legato, parked
        voices without. */
    void leaveMonoVariant() noexcept
    {
        if (trueLegato)
            heldKeys.clear();
        else
            releaseParkedVoices();
    }

    std::int64_t polyphony;
    /** The serial counter at the last render: a voice whose note-on serial is above it has not
        rendered a frame. */
    std::int32_t renderedSerial = 0;
    T* monoVoice = nullptr;
    bool monoBehavior = true;
    bool trueLegato = false;
    std::vector<T*> parkedVoices;
    std::vector<std::uint16_t> heldKeys;
};
} // namespace Tolvane
