#pragma once

#include "kernel/MidiEventsProcessor.h"

#include <cstdint>

namespace Tolvane
{
class IVoiceProvider;
class IVoiceWithFadeout;

/** Something that renders audio; the first base of every voice. */
class IGenerator
{
public:
    virtual ~IGenerator() = default;
};

/** One sounding note: key, velocity, channel, gate and the serial numbers of its last start
    and note-off.

    A voice lives in its owner's voice manager, free in the pool or active. Every operation
    runs on the audio thread; the only cross-thread guard is the owner's reader count around
    each access to the owner's current manager. */
class IVoice : public IGenerator, public MidiEventsProcessor
{
public:
    /** A voice of owner's voice manager; owner may be null (then no serial numbers are taken). */
    explicit IVoice(IVoiceProvider* owner) noexcept : owner(owner) {}
    /** Tells the parent voice, if any, to forget this one. */
    ~IVoice() override;

    IVoice(const IVoice&) = delete;
    IVoice& operator=(const IVoice&) = delete;

    [[nodiscard]] virtual int getNumOutputChannels() const noexcept = 0;
    /** Applies modulation before rendering; empty here. */
    virtual void applyModulation() noexcept {}
    /** Renders frames [offset, offset + count): a source adds to outputs, an effect reads
        inputs and writes outputs. Returns false once the voice has ended. */
    virtual bool render(float** inputs, float** outputs, int offset, int count) noexcept = 0;
    /** A parameter of the owner changed (normalised values 0..1); empty here. */
    virtual void setParameter(int index, float value, float previousValue) noexcept {}
    virtual void reset() noexcept {}
    /** Takes a new note-on serial number from the owner's current manager; clears finished. */
    virtual void startVoice() noexcept;
    virtual void suspend() noexcept {}
    virtual void resume() noexcept {}
    /** Removes this voice from its owner's current manager (active list and pool), if there. */
    virtual void releaseFromManager() noexcept;
    /** True once the voice is over; false here. */
    [[nodiscard]] virtual bool isFinished() const noexcept { return false; }
    /** Gate on, pending release cleared, stores key, velocity and channel. */
    void noteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
    /** Gate off, pending release cleared, takes a new note-off serial number. */
    void noteOff(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
    /** Legato change of pitch: stores both without retriggering. */
    virtual void setKeyAndVelocity(std::uint8_t newKey, std::int8_t newVelocity) noexcept;
    /** Note-off deferred by the sustain pedal: gate off, remembers velocity (0 as 1). */
    virtual void releaseWhenSustainEnds(std::uint8_t releaseVelocity) noexcept;
    /** Leaves the parent voice (it removes this sub-voice), then forgets it. */
    virtual void detachFromOwner() noexcept;
    /** A sub-voice is being destroyed; empty here. */
    virtual void forgetVoice(IVoice* subVoice) noexcept {}
    virtual void removeSubVoice(IVoice* subVoice) noexcept {}
    virtual void addSubVoice(IVoice* subVoice) noexcept {}

    [[nodiscard]] std::uint8_t getKey() const noexcept { return key; }
    [[nodiscard]] std::int8_t getVelocity() const noexcept { return velocity; }
    [[nodiscard]] std::int8_t getChannel() const noexcept { return channel; }
    [[nodiscard]] bool getGate() const noexcept { return gate; }
    /** Marked for release at the manager's next render, without rendering. */
    [[nodiscard]] bool isMarkedFinished() const noexcept { return finished; }
    void markFinished() noexcept { finished = true; }
    /** Non-zero while a note-off waits for the sustain pedal to lift. */
    [[nodiscard]] std::uint8_t getPendingReleaseVelocity() const noexcept { return pendingReleaseVelocity; }
    [[nodiscard]] std::int32_t getNoteOnSerial() const noexcept { return noteOnSerial; }
    [[nodiscard]] std::int32_t getNoteOffSerial() const noexcept { return noteOffSerial; }
    [[nodiscard]] IVoice* getParentVoice() const noexcept { return parentVoice; }
    void setParentVoice(IVoice* parent) noexcept { parentVoice = parent; }
    /** The kind a host system's voice base gives its voices (0 where none does), set once by its
        constructor: the host tells its own voices, a parent among them, from others without a
        type look-up. */
    [[nodiscard]] std::uint8_t getHostKind() const noexcept { return hostKind; }
    [[nodiscard]] IVoiceProvider* getOwner() const noexcept { return owner; }
    /** Stores the note without any other effect (the manager does this before startVoice). */
    void setNote(std::uint8_t newKey, std::int8_t newVelocity, std::int8_t newChannel) noexcept
    {
        key = newKey;
        velocity = newVelocity;
        channel = newChannel;
    }
    /** The fade-out side of this voice, or null when it has none. */
    [[nodiscard]] IVoiceWithFadeout* getFadeout() const noexcept { return fadeout; }

protected:
    /** Increments the serial counter of the owner's current manager under its reader
        count; returns the new value, or current when there is no owner or manager. */
    [[nodiscard]] std::int32_t takeSerial(std::int32_t current) const noexcept;

    std::uint8_t key = 0;
    std::int8_t velocity = 0;
    std::int8_t channel = 0;
    bool gate = false;
    bool finished = false;
    std::uint8_t hostKind = 0;
    std::uint8_t pendingReleaseVelocity = 0;
    std::int32_t noteOffSerial = 0;
    std::int32_t noteOnSerial = 0;
    IVoice* parentVoice = nullptr;
    IVoiceProvider* owner;
    IVoiceWithFadeout* fadeout = nullptr;
};

/** A voice with a per-sample fade gain, so it can end or start without a click. The audible
    gain is the square of the linear fade level. */
class IVoiceWithFadeout : public IVoice
{
public:
    explicit IVoiceWithFadeout(IVoiceProvider* owner) noexcept : IVoice(owner) { fadeout = this; }

    /** As IVoice, and the fade is reset: not finished, gain 1, step 0. */
    void startVoice() noexcept override;
    /** True once a fade-out has reached silence. */
    [[nodiscard]] bool isFinished() const noexcept override { return fadeFinished; }
    /** Starts fading out by step per sample (gain unchanged); a step of exactly 0 ends the voice
        at once (finished, gain 0). */
    virtual void startFadeout(float step) noexcept;
    /** Starts at gain 0 and rises by step per sample to 1. */
    virtual void startFadein(float step) noexcept;
    /** Not finished, gain 1, step 0. */
    virtual void resetFade() noexcept;

    /** One sample of fade: returns the audible gain (the square of the linear level). Fading out
        past 0 finishes the voice; fading in past 1 stops the fade. */
    float advanceFade() noexcept
    {
        float gain = 1.0f;
        advanceFade(&gain, 1);
        return gain;
    }

    /** n samples of fade: gains[i] *= each sample's audible gain. */
    void advanceFade(float* gains, int n) noexcept
    {
        if (fadeStep > 0.0f && fadeGain <= 1.0f)
        {
            advanceFadeOut(gains, n);
            return;
        }
        float level = fadeGain;
        float step = fadeStep;
        for (int i = 0; i < n; ++i)
        {
            float g = level - step;
            if (g < 0.0f)
            {
                fadeFinished = true;
                step = 0.0f;
                g = 0.0f;
            }
            else if (g > 1.0f)
            {
                step = 0.0f;
                g = 1.0f;
            }
            level = g;
            gains[i] *= g * g;
        }
        fadeGain = level;
        fadeStep = step;
    }

    [[nodiscard]] bool isFadingOut() const noexcept { return fadeStep > 0.0f; }
    [[nodiscard]] bool isFadingIn() const noexcept { return fadeStep < 0.0f; }
    [[nodiscard]] bool isFadeFinished() const noexcept { return fadeFinished; }
    /** Linear fade level 0..1. */
    [[nodiscard]] float getFadeGain() const noexcept { return fadeGain; }
    /** Per-sample change: positive fading out, negative fading in, 0 steady. */
    [[nodiscard]] float getFadeStep() const noexcept { return fadeStep; }
    /** Step for stopping quickly: 2^-7, silence after 128 samples from gain 1. */
    [[nodiscard]] float getKillFadeStep() const noexcept { return killFadeStep; }

protected:
    bool fadeFinished = false;
    float fadeGain = 1.0f;
    float fadeStep = 0.0f;
    float killFadeStep = 0.0078125f;

private:
    /** advanceFade of a fade-out from a level of at most 1, with its products: the levels only
        fall, so none passes 1, and from the first one below 0 on every one is where that loop
        takes 0. The subtractions one after the other, then the clamps and products in lanes. */
    void advanceFadeOut(float* gains, int n) noexcept
    {
        constexpr int piece = 64;
        alignas(32) float levels[piece];
        float level = fadeGain;
        const float step = fadeStep;
        for (int at = 0; at < n; at += piece)
        {
            const int m = n - at < piece ? n - at : piece;
            for (int i = 0; i < m; ++i)
            {
                level -= step;
                levels[i] = level;
            }
            for (int i = 0; i < m; ++i)
            {
                const float g = levels[i] < 0.0f ? 0.0f : levels[i];
                gains[at + i] *= g * g;
            }
        }
        if (level < 0.0f)
        {
            fadeFinished = true;
            fadeStep = 0.0f;
            level = 0.0f;
        }
        fadeGain = level;
    }
};
} // namespace Tolvane
