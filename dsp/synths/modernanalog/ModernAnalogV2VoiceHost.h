#pragma once

#include "dsp/synths/modulators/ModLfo.h"
#include "dsp/synths/modulators/RandomModulator.h"
#include "dsp/synths/modulators/SyncLfo.h"

#include <cstdint>

namespace Olvex::J5M
{
struct ModernAnalogV2Settings;
class EnvelopeParams;
class ModernAnalogV2Voice;

/** What a ModernAnalogV2 voice asks of its engine: the derived settings, the shared envelope
    parameter sets, the engine-level modulators and controllers, the lookups over the engine's
    voice list, the glide reference and the meter hand-over. The engine implements it; tests
    drive a voice with a small fake. Every operation runs on the audio thread, inside the
    engine's process or event handling, and must not allocate or lock. */
class ModernAnalogV2VoiceHost
{
public:
    virtual ~ModernAnalogV2VoiceHost() = default;

    /** Which engine-level modulator a lookup means. */
    enum Lfo : std::int32_t { lfo1 = 0, lfo2 = 1, vibrato = 2 };
    /** The smoothed controllers a voice reads as sources. */
    enum Controller : std::int32_t { wheel = 0, pressure, expression, softPedal, pitchBend, cc65, controllerCount };

    /** Pitch reference of a legato glide: the note line and one line per oscillator, in
        natural-log frequency units (semitones x ln 2 / 12). */
    struct GlideReference
    {
        float note = 0.0f, osc1 = 0.0f, osc2 = 0.0f;
    };

    // Settings and timing ----

    /** Every setting the engine derives from its rows. Read at start and at every control tick. */
    [[nodiscard]] virtual const ModernAnalogV2Settings& settings() const noexcept = 0;
    /** Env1..Env3 (index 0..2): shared by every voice; a voice writes its modulated times into them. */
    [[nodiscard]] virtual EnvelopeParams& envelopeParams(int index) noexcept = 0;
    /** The internal sample rate fs in Hz (the host rate, or half of it in half-rate mode). */
    [[nodiscard]] virtual float internalRate() const noexcept = 0;
    /** Smoothed mixer values move by this fraction per sample: 32 / fs, or 1 / block size when smaller. */
    [[nodiscard]] virtual float controlPeriodFraction() const noexcept = 0;

    // Transport ----

    /** Host tempo in beats per minute. */
    [[nodiscard]] virtual double tempo() const noexcept = 0;
    /** Song position in beats at the first frame of the current block: the step sequencer's own
        clock when it runs on one, else the host transport. */
    [[nodiscard]] virtual double songPosition() const noexcept = 0;
    /** Beats per internal sample. */
    [[nodiscard]] virtual double beatsPerSample() const noexcept = 0;

    // Controllers and per-note inputs ----

    /** The engine's current smoothed controller value (bend -1..1; cc65 raw 0..1). */
    [[nodiscard]] virtual float controller(Controller which) const noexcept = 0;
    /** The engine's pitch-bend offset in natural-log units. */
    [[nodiscard]] virtual float pitchBendOffset() const noexcept = 0;
    /** Poly pressure 0..1 of a note; notes outside 0..127 answer 0. */
    [[nodiscard]] virtual float polyPressure(int note) const noexcept = 0;
    /** The step sequencer's smoothed control lane 0 or 1. */
    [[nodiscard]] virtual float sequencerControl(int lane) const noexcept = 0;
    [[nodiscard]] virtual float sequencerNote() const noexcept = 0;
    [[nodiscard]] virtual float sequencerVelocity() const noexcept = 0;
    [[nodiscard]] virtual float sequencerGate() const noexcept = 0;

    // Notes and voices ----

    /** The engine's note counter (the serial of the note being started). */
    [[nodiscard]] virtual std::int32_t noteCounter() const noexcept = 0;
    /** Keys on the held-note stack (a note start is a "first note" when this is 1). */
    [[nodiscard]] virtual int heldNoteCount() const noexcept = 0;
    /** The voice the engine registered before starting it (glide reference owner). */
    [[nodiscard]] virtual const ModernAnalogV2Voice* currentVoice() const noexcept = 0;
    /** The last started voice: the one whose values the meters show. */
    [[nodiscard]] virtual const ModernAnalogV2Voice* meterVoice() const noexcept = 0;
    [[nodiscard]] virtual GlideReference& glideReference() noexcept = 0;

    // Engine-level modulators ----

    /** The running engine-level LFO 1, LFO 2 or vibrato state (its settings included). */
    [[nodiscard]] virtual const SyncLfo::State& engineLfo(Lfo which) const noexcept = 0;
    /** The running engine-level Mod LFO 1 or 2 (index 0, 1). */
    [[nodiscard]] virtual const ModLfo::State& engineModLfo(int which) const noexcept = 0;
    /** Random 1 or 2 (index 0, 1) of the engine. */
    [[nodiscard]] virtual const RandomModulator::State& engineRandom(int which) const noexcept = 0;
    /** The engine-level Random 1 or 2 output: its state's output for frame < 0, else the
        per-sample output buffer of the current block at that frame. */
    [[nodiscard]] virtual float engineRandomValue(int which, int frame) const noexcept = 0;
    /** Rate modulation -1..1 for the engine-level Random 1 or 2 (a voice following it passes its route here). */
    virtual void setEngineRandomRateModulation(int which, float amount) noexcept = 0;

    // Lookups over the voice list ----

    /** LFO 1 or 2 (Lfo lfo1/lfo2) of the first voice on the list, other than asking, whose state
        is above 0; null when there is none. */
    [[nodiscard]] virtual const SyncLfo::State* otherVoiceLfo(const ModernAnalogV2Voice& asking, Lfo which) const noexcept = 0;
    /** The same for Mod LFO 1 or 2 (index 0, 1). */
    [[nodiscard]] virtual const ModLfo::State* otherVoiceModLfo(const ModernAnalogV2Voice& asking, int which) const noexcept = 0;
    /** Random 1 or 2 of the first other active voice with the same note serial, while unison is
        on; null otherwise. */
    [[nodiscard]] virtual const RandomModulator::State* unisonPartnerRandom(const ModernAnalogV2Voice& asking,
                                                                           int which) const noexcept = 0;
    /** Start-delay position 0..1 of unison member 0..10 ("UniRandDelay"); draws as it goes. */
    virtual float randomDelayFraction(int member) noexcept = 0;

    // Meters ----

    /** Called at the end of a render call of the meter voice in which its display countdown
        expired (about 30 times a second); the engine reads the voice's modulated values. */
    virtual void writeMeters(const ModernAnalogV2Voice& voice) noexcept = 0;
    /** Called by the meter voice for each sample of oscillator k (0 or 1) with its output x and
        its frequency c in Hz; the engine draws its oscilloscope trace from it. */
    virtual void writeScope(const ModernAnalogV2Voice& voice, int k, float x, float c) noexcept
    {
        (void)voice, (void)k, (void)x, (void)c;
    }
};
} // namespace Olvex::J5M
