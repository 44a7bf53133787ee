#pragma once

#include "dsp/synths/voices/TimeStampedQueue.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The voice of the voice-managed synth template. The template sets the flags and the charged
    cost when it takes, retargets, releases or cuts a voice; the engine voice renders.
    Audio thread only. */
class J5VeskSynthVoiceBase
{
public:
    J5VeskSynthVoiceBase() = default;
    J5VeskSynthVoiceBase(const J5VeskSynthVoiceBase&) = delete;
    J5VeskSynthVoiceBase& operator=(const J5VeskSynthVoiceBase&) = delete;
    virtual ~J5VeskSynthVoiceBase() = default;

    /** Starts from silence. */
    virtual void noteOn(const J5NoteOn& ev) noexcept = 0;
    /** Restarts a sounding voice on a repeated key. */
    virtual void retrigger(const J5NoteOn& ev) noexcept = 0;
    /** Moves a held mono voice to a new key in legato. */
    virtual void legatoNoteOn(const J5NoteOn& ev) noexcept = 0;
    /** Moves to another key without restarting anything (mono fallback). */
    virtual void changePitch(const J5NoteOn& ev) noexcept = 0;
    /** Enters the release. */
    virtual void noteOff(const J5NoteOn& ev) noexcept = 0;
    /** Quick fade: the voice was stolen. */
    virtual void kill() noexcept = 0;
    /** The voice is cut at once (all notes off, forced freeing). */
    virtual void controllerChanged() noexcept {}
    /** Adds frames of output into the buffers and keeps lastOutput; false once ended. */
    virtual bool render(float* left, float* right, std::int64_t frames) noexcept = 0;
    /** Loudness used to choose a voice to steal; lower is quieter. */
    [[nodiscard]] virtual float level() const noexcept = 0;
    /** Sounding and not being killed: may be chosen as the quietest. */
    [[nodiscard]] virtual bool isFree() const noexcept { return !finished && !killing; }
    /** Stores the pedal; pedal up with the key up releases the voice. */
    virtual void setSustain(bool pedal) noexcept
    {
        sustained = pedal;
        if (!pedal && !keyHeld)
            noteOff(stopRecord());
    }

    /** Name used by the engines on the template: neither finished nor stopping. */
    [[nodiscard]] bool isActive() const noexcept { return isFree(); }

    bool keyHeld = false;
    bool killing = false;
    bool sustained = false;
    bool finished = false;
    std::int32_t chargedCost = 0;   ///< voice cost units granted and not yet given back
    std::int32_t serial = 0;        ///< allocation order; lower is older
    float lastOutput[2] = {0.0f, 0.0f};
    J5NoteOn note;

protected:
    /** A note stop for this voice's key, every other field 0. */
    [[nodiscard]] J5NoteOn stopRecord() const noexcept
    {
        J5NoteOn off;
        off.kind = 0x20;
        off.key = note.key;
        return off;
    }
};
} // namespace Olvex::J5M
