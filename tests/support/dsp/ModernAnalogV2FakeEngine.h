#pragma once

// A stand-in for the ModernAnalogV2 engine as far as its voices need one: settings, envelope
// sets, engine-level modulators and the voice-list lookups, all under the caller's control.
// Header only; for the voice tests and the voice benchmark.

#include "dsp/synths/modernanalog/ModernAnalogV2Settings.h"
#include "dsp/synths/modernanalog/ModernAnalogV2Voice.h"
#include "dsp/synths/modernanalog/ModernAnalogV2VoiceHost.h"

namespace J5Test
{
/** The engine as far as one or two voices need it: settings, envelope sets, engine-level
    modulators and the voice-list lookups, all under the test's control. */
class FakeModernAnalogV2Engine final : public Olvex::J5M::ModernAnalogV2VoiceHost
{
public:
    explicit FakeModernAnalogV2Engine(float rate = 48000.0f) : fs(rate)
    {
        for (Olvex::J5M::EnvelopeParams& p : s.envelopes)
        {
            p.setSampleRate(fs / 32.0f);
            p.setParameter(19, 0.0f);
            p.setParameter(12, 1.0f); // full sustain: a held note keeps its level
        }
        restartModulators();
    }

    void restartModulators()
    {
        const float calls = fs / 32.0f;
        lfo[0].start(s.lfos[0], true, true, calls, 120.0, 0.0);
        lfo[1].start(s.lfos[1], true, true, calls, 120.0, 0.0);
        lfo[2].start(s.vibrato, true, true, calls, 120.0, 0.0);
        for (int k = 0; k < 2; ++k)
        {
            modLfo[k].start(s.modLfos[k], true, true, calls, 120.0, 0.0);
            random[k].start(s.randoms[k], true, true, calls, 120.0, 0.0);
        }
    }

    const Olvex::J5M::ModernAnalogV2Settings& settings() const noexcept override { return s; }
    Olvex::J5M::EnvelopeParams& envelopeParams(int index) noexcept override { return s.envelopes[index]; }
    float internalRate() const noexcept override { return fs; }
    float controlPeriodFraction() const noexcept override { return 32.0f / fs; }
    double tempo() const noexcept override { return 120.0; }
    double songPosition() const noexcept override { return 0.0; }
    double beatsPerSample() const noexcept override { return 2.0 / fs; }
    float controller(Controller which) const noexcept override { return controllers[which]; }
    float pitchBendOffset() const noexcept override { return bendOffset; }
    float polyPressure(int) const noexcept override { return 0.0f; }
    float sequencerControl(int) const noexcept override { return 0.0f; }
    float sequencerNote() const noexcept override { return 0.0f; }
    float sequencerVelocity() const noexcept override { return 0.0f; }
    float sequencerGate() const noexcept override { return 0.0f; }
    std::int32_t noteCounter() const noexcept override { return counter; }
    int heldNoteCount() const noexcept override { return held; }
    const Olvex::J5M::ModernAnalogV2Voice* currentVoice() const noexcept override { return current; }
    const Olvex::J5M::ModernAnalogV2Voice* meterVoice() const noexcept override { return current; }
    GlideReference& glideReference() noexcept override { return reference; }
    const Olvex::J5M::SyncLfo::State& engineLfo(Lfo which) const noexcept override { return lfo[which]; }
    const Olvex::J5M::ModLfo::State& engineModLfo(int which) const noexcept override { return modLfo[which]; }
    const Olvex::J5M::RandomModulator::State& engineRandom(int which) const noexcept override { return random[which]; }
    float engineRandomValue(int which, int) const noexcept override { return random[which].output(); }
    void setEngineRandomRateModulation(int which, float amount) noexcept override
    {
        random[which].setRateModulation(amount);
    }
    const Olvex::J5M::SyncLfo::State* otherVoiceLfo(const Olvex::J5M::ModernAnalogV2Voice& asking, Lfo which) const noexcept override
    {
        return other && other != &asking ? &other->lfos[which] : nullptr;
    }
    const Olvex::J5M::ModLfo::State* otherVoiceModLfo(const Olvex::J5M::ModernAnalogV2Voice& asking, int which) const noexcept override
    {
        return other && other != &asking ? &other->modLfos[which] : nullptr;
    }
    const Olvex::J5M::RandomModulator::State* unisonPartnerRandom(const Olvex::J5M::ModernAnalogV2Voice&, int) const noexcept override
    {
        return nullptr;
    }
    float randomDelayFraction(int) noexcept override { return 0.5f; }
    void writeMeters(const Olvex::J5M::ModernAnalogV2Voice&) noexcept override { ++meterWrites; }

    Olvex::J5M::ModernAnalogV2Settings s;
    float fs;
    float controllers[controllerCount] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    float bendOffset = 0.0f;
    std::int32_t counter = 1;
    int held = 1;
    const Olvex::J5M::ModernAnalogV2Voice* current = nullptr;
    const Olvex::J5M::ModernAnalogV2Voice* other = nullptr;
    GlideReference reference;
    Olvex::J5M::SyncLfo::State lfo[3];
    Olvex::J5M::ModLfo::State modLfo[2];
    Olvex::J5M::RandomModulator::State random[2];
    int meterWrites = 0;
};

} // namespace J5Test
