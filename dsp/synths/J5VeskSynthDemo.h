#pragma once

#include "dsp/synths/voices/J5VeskSynth.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The reference engine of the voice-managed synth template: 64 voices of one smooth cubic
    wave with a linear one-second release, and three parameters (volume, polyphony, repeated
    notes). Type name "VeskSynthDemo".

    Construction does not apply the parameters: it plays mono with PileUp until the owner sets
    "Polyphony" (index 1), as the test host does. */
class J5VeskSynthDemo : public J5VeskSynth<64ul, 0ul>
{
public:
    static constexpr std::int32_t demoVoiceCost = 100;
    static constexpr int parameterCount = 3;

    class Voice final : public J5VeskSynthVoiceBase
    {
    public:
        Voice() = default;
        explicit Voice(J5VeskSynthDemo* synth) noexcept : owner(synth) {}

        /** Phase 0, amplitude 1, increment from key + semitone offset. */
        void noteOn(const J5NoteOn& ev) noexcept override;
        /** As noteOn, keeping the phase. */
        void retrigger(const J5NoteOn& ev) noexcept override;
        void legatoNoteOn(const J5NoteOn& ev) noexcept override { retrigger(ev); }
        void changePitch(const J5NoteOn& ev) noexcept override;
        /** Amplitude falls by 1.0 per second. */
        void noteOff(const J5NoteOn& ev) noexcept override;
        /** Silent in 10 ms from full amplitude. */
        void kill() noexcept override;
        bool render(float* left, float* right, std::int64_t frames) noexcept override;
        [[nodiscard]] float level() const noexcept override { return amplitude; }

        J5VeskSynthDemo* owner = nullptr;
        float phase = 0.0f;         ///< 0 <= phase < 1
        float increment = 0.0f;     ///< cycles per frame
        float amplitude = 1.0f;
        float amplitudeRate = 0.0f; ///< added per frame; 0 while held

    private:
        [[nodiscard]] float incrementFor(const J5NoteOn& ev) const noexcept;
    };

    J5VeskSynthDemo(xvDSP_Parent* parent, xvStreamInfo* info);

    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;
    /** Pitch factor 1, then the template's full reset. */
    bool setStreamInfo(xvStreamInfo* info) override;
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void controllerChange(const J5MIDICC& ev) noexcept override { (void)ev; }
    /** A fixed range of two semitones each way; the record's range bytes are not used. */
    void pitchBend(const J5Pitch& ev) noexcept override;

    [[nodiscard]] float getPitchFactor() const noexcept { return pitchFactor; }
    [[nodiscard]] Voice& voice(int i) noexcept { return voices[i]; }

private:
    float pitchFactor = 1.0f;
    Voice voices[64];
    xvParameterInfo rows[parameterCount];
};
} // namespace Olvex::J5M
