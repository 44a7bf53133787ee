#pragma once

#include "dsp/synths/voices/J5VeskSynthVoiceBase.h"

#include <cstdint>

namespace Olvex::J5M
{
/** A fixed pool of N voice pointers: entries 0..count-1 are active, the rest free. It does not
    own the voices; the engine stores their addresses once. */
template <unsigned long N>
class VoiceManager
{
public:
    VoiceManager() = default;
    VoiceManager(const VoiceManager&) = delete;
    VoiceManager& operator=(const VoiceManager&) = delete;
    virtual ~VoiceManager() = default;

    /** The next free voice (not initialised), or null when all N are active. */
    virtual J5VeskSynthVoiceBase* nextVoice() noexcept
    {
        if (count >= N)
            return nullptr;
        return voices[count++];
    }

    /** Moves an active voice behind the active entries, the others keeping their order (the
        order the voices are summed in, which thus does not depend on when a finished voice is
        given back); a voice not active is left alone. */
    void giveBack(J5VeskSynthVoiceBase* voice) noexcept
    {
        for (std::uint64_t i = 0; i < count; ++i)
            if (voices[i] == voice)
            {
                for (std::uint64_t j = i + 1; j < count; ++j)
                    voices[j - 1] = voices[j];
                voices[count - 1] = voice;
                --count;
                return;
            }
    }

    J5VeskSynthVoiceBase* voices[N] = {};
    std::uint64_t count = 0;
};

/** Plays each note on up to M engine voices of an inner pool. Its own N unison voices sit in
    the base's pointers. */
template <unsigned long N, unsigned long M>
class UnisonVoiceManager final : public VoiceManager<N>
{
    static_assert(M > 0);

public:
    /** One note on several engine voices; sub-voice i sees index byte i. The list has a fixed
        capacity of M: it never grows on the audio thread. */
    class UnisonVoice final : public J5VeskSynthVoiceBase
    {
    public:
        void noteOn(const J5NoteOn& ev) noexcept override
        {
            for (std::uint64_t i = 0; i < subCount; ++i)
            {
                J5NoteOn copy = ev;
                copy.index = static_cast<std::uint8_t>(i);
                J5VeskSynthVoiceBase* v = subs[i];
                v->chargedCost = 0;
                v->note = copy;
                v->finished = false;
                v->keyHeld = true;
                v->killing = false;
                v->sustained = sustained;
                v->serial = serial;
                v->noteOn(copy);
            }
        }
        void retrigger(const J5NoteOn& ev) noexcept override { restart(ev, &J5VeskSynthVoiceBase::retrigger, true); }
        void legatoNoteOn(const J5NoteOn& ev) noexcept override { restart(ev, &J5VeskSynthVoiceBase::legatoNoteOn, true); }
        void changePitch(const J5NoteOn& ev) noexcept override { restart(ev, &J5VeskSynthVoiceBase::changePitch, false); }
        void noteOff(const J5NoteOn& ev) noexcept override
        {
            for (std::uint64_t i = 0; i < subCount; ++i)
            {
                J5VeskSynthVoiceBase* v = subs[i];
                if (!v->keyHeld)
                    continue;
                v->keyHeld = false;
                if (!v->killing && !v->sustained)
                    v->noteOff(ev);
            }
        }
        void kill() noexcept override
        {
            for (std::uint64_t i = 0; i < subCount; ++i)
                if (!subs[i]->killing)
                {
                    subs[i]->killing = true;
                    subs[i]->kill();
                }
        }
        void controllerChanged() noexcept override
        {
            for (std::uint64_t i = 0; i < subCount; ++i)
                if (!subs[i]->killing)
                {
                    subs[i]->killing = true;
                    subs[i]->finished = true;
                    subs[i]->controllerChanged();
                }
        }
        bool render(float* left, float* right, std::int64_t frames) noexcept override
        {
            lastOutput[0] = lastOutput[1] = 0.0f;
            bool sounding = false;
            std::uint64_t i = 0;
            while (i < subCount)
            {
                J5VeskSynthVoiceBase* v = subs[i];
                const bool on = v->render(left, right, frames);
                lastOutput[0] += v->lastOutput[0];
                lastOutput[1] += v->lastOutput[1];
                if (on)
                {
                    sounding = true;
                    ++i;
                    continue;
                }
                owner->inner->giveBack(v);
                for (std::uint64_t j = i + 1; j < subCount; ++j) // keep the summing order
                    subs[j - 1] = subs[j];
                --subCount;
            }
            return sounding;
        }
        [[nodiscard]] float level() const noexcept override
        {
            float l = 0.0f;
            for (std::uint64_t i = 0; i < subCount; ++i)
                if (subs[i]->level() > l)
                    l = subs[i]->level();
            return l;
        }
        [[nodiscard]] bool isFree() const noexcept override
        {
            return subCount == 0 ? J5VeskSynthVoiceBase::isFree() : subs[0]->isFree();
        }
        void setSustain(bool pedal) noexcept override
        {
            for (std::uint64_t i = 0; i < subCount; ++i)
                subs[i]->setSustain(pedal);
            sustained = pedal;
            if (!pedal && !keyHeld)
                noteOff(stopRecord());
        }

        [[nodiscard]] std::uint64_t subVoiceCount() const noexcept { return subCount; }
        [[nodiscard]] J5VeskSynthVoiceBase* subVoice(std::uint64_t i) const noexcept { return i < subCount ? subs[i] : nullptr; }

    private:
        friend class UnisonVoiceManager;
        void restart(const J5NoteOn& ev, void (J5VeskSynthVoiceBase::*op)(const J5NoteOn&) noexcept, bool newSerial) noexcept
        {
            for (std::uint64_t i = 0; i < subCount; ++i)
            {
                J5NoteOn copy = ev;
                copy.index = static_cast<std::uint8_t>(i);
                J5VeskSynthVoiceBase* v = subs[i];
                if (newSerial)
                    v->serial = serial;
                (v->*op)(copy);
                v->keyHeld = true;
                v->finished = false;
                v->note = copy;
            }
        }

        J5VeskSynthVoiceBase* subs[M] = {};
        std::uint64_t subCount = 0;
        UnisonVoiceManager* owner = nullptr;
    };

    explicit UnisonVoiceManager(VoiceManager<N>* innerPool) noexcept : inner(innerPool)
    {
        for (unsigned long i = 0; i < N; ++i)
        {
            unison[i].owner = this;
            this->voices[i] = &unison[i];
        }
    }

    /** A unison voice with up to unisonCount engine voices of the inner pool (fewer when it
        runs out, none at worst); null when no unison voice is free. */
    J5VeskSynthVoiceBase* nextVoice() noexcept override
    {
        auto* u = static_cast<UnisonVoice*>(VoiceManager<N>::nextVoice());
        if (!u)
            return nullptr;
        for (std::uint64_t i = 0; i < u->subCount; ++i)
            inner->giveBack(u->subs[i]);
        u->subCount = 0;
        // A count above M gets M: the list has a fixed capacity.
        const std::int64_t wanted = unisonCount < 0 ? 0 : (unisonCount > static_cast<std::int64_t>(M) ? static_cast<std::int64_t>(M) : unisonCount);
        for (std::int64_t i = 0; i < wanted; ++i)
            if (J5VeskSynthVoiceBase* v = inner->nextVoice())
                u->subs[u->subCount++] = v;
        return u;
    }

    [[nodiscard]] UnisonVoice& unisonVoice(unsigned long i) noexcept { return unison[i]; }

    VoiceManager<N>* inner;
    /** Engine voices per note; the engine sets it. At most M take effect. */
    std::int64_t unisonCount = 1;

private:
    UnisonVoice unison[N];
};
} // namespace Olvex::J5M
