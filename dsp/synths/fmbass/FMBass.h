#pragma once

#include "dsp/synths/fmbass/FMBassVoice.h"
#include "dsp/synths/modulators/RandomModulator.h"
#include "dsp/synths/modulators/SyncLfo.h"
#include "dsp/synths/voices/J5VeskSynth.h"

#include <cstdint>

namespace Olvex::J5M
{
class J5PatchHost;

/** A bass synth on the voice-manager template with unison (type name "FMBass"): up to six notes,
    each on 1, 2, 4 or 6 detuned and panned voices (FMBassVoice). 94 parameters
    (FMBassParameters.cpp); every member below is what the voices read.

    The two rate rows (54 "LFO Rate", 66 "Rand Rate") change their value type with the LFO sync
    and the random mode; they do so in this instance's own copy of the table, so two instances
    keep their own types. Members take their values at the first setStreamInfo. */
class FMBass : public J5VeskSynth<12ul, 6ul>
{
public:
    using Voice = FMBassVoice;
    static constexpr std::int32_t fmBassVoiceCost = 41;
    static constexpr int parameterCount = 94;
    static constexpr int voiceCount = 12;

    /** {attack, decay, sustain, release}: per-sample one-pole coefficients and a sustain level. */
    struct EnvelopeCoefficients
    {
        float attack = 1.0f, decay = 1.0f, sustain = 0.0f, release = 1.0f;
    };
    struct PitchEnvelope
    {
        float initLevel = 0.0f;
        float initTime = 0.1f;      ///< control ticks
        float slopeTime = 30100.0f; ///< control ticks
        bool slopeDown = false;
        float releaseTime = 10020.0f;
        bool releaseDown = false;
    };

    FMBass(xvDSP_Parent* parent, xvStreamInfo* info);
    ~FMBass() override;

    bool setStreamInfo(xvStreamInfo* info) override;
    /** The instance's row; rows 54 and 66 carry the current rate type. Null outside the table. */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    bool renderVoices(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept override;
    /** 11: expression = d^2; 1: mod wheel = d. */
    void controllerChange(const J5MIDICC& ev) noexcept override;
    void resetAllControllers() noexcept override;
    void pitchBend(const J5Pitch& ev) noexcept override;
    void applyTempo() noexcept override;

    /** The one-pole coefficient w(x) = ((x^2 - x) 17.7 + 2 pi) x. */
    [[nodiscard]] static float onePole(float x) noexcept;
    /** Attack coefficient of t seconds. */
    [[nodiscard]] float attackCoefficient(float seconds) const noexcept;
    /** Decay coefficient of a warped-time row value n. */
    [[nodiscard]] float decayCoefficient(float normalised) const noexcept;
    /** Song position (beats) from the bar start, at the block start. */
    [[nodiscard]] double songPosition() const noexcept;

    [[nodiscard]] Voice& voice(int i) noexcept { return voices[i]; }
    /** The pool's unison voice i (the template's own records). */
    [[nodiscard]] J5VeskSynthVoiceBase* poolVoice(std::uint64_t i) const noexcept { return activeVoice(i); }

    // What the voices read ----
    xvParameterInfo parameterTable[parameterCount];
    std::int32_t transpose = 0;
    float lastNotePitch = 0.0f;
    float modWheel = 0.0f, expression = 1.0f, bendSemitones = 0.0f;
    float sampleRate = 44100.0f, sampleTime = 1.0f / 44100.0f, decayBase = 0.0f, logPitchOffset = 0.0f;
    double beatsPerSample = 0.0, tempo = 120.0;
    std::int32_t controlPeriod = 32;
    float levelRamp = 0.0f;
    bool unisonOn = false;
    std::int32_t unisonCount = 2;
    float unisonGain = 1.0f, unisonDetune = 0.25f, unisonSpread = 1.0f;
    float glideCoefficient = 1.0f;
    std::int32_t glideMode = 1;
    float harm1 = 0.4f, harm2 = 0.15f, harmSlope = 0.0f, harmKeytrack = 0.0f;
    std::int32_t amShape = 2;
    float amSoftness = 0.0f, amEnvDepth = 0.3f, distortion = 0.0f;
    bool distKickIn = false;
    float noiseLevel = 0.0f;
    std::int32_t noiseColour = 0;
    bool noiseStereo = true;
    float subLevel = 0.0f, fundLevel = 0.5f, octLevel = 0.0f;
    bool kickOn = true;
    float kickLength = 100.0f, kickFreq = 700.0f, kickLevel = 0.5f, kickKeytrack = 0.0f;
    std::int32_t filterMode = 0;
    float cutoff = 1.0f, resonance = 0.0f, filterEnvAmount = 0.0f, filterKeytrack = 0.0f;
    bool fmEnvOn = true;
    float fmEnvDepth = 0.0f;
    std::int32_t envDest = 0, veloDest = 1, lfoDest = 0, randDest = 0;
    float vibratoDepth = 0.0f, lfoFmDepth = 0.0f, lfoFilterDepth = 0.0f;
    bool lfoByModWheel = true;
    float veloToAmp = 1.0f, veloToFm = 0.0f, veloToFilter = 0.0f, veloToKick = 0.0f;
    float randFilterDepth = 0.0f, randFmDepth = 0.0f, masterGain = 2.0f;
    EnvelopeCoefficients fmEnv, ampEnv, amEnv, distEnv, filterEnv, noiseEnv;
    float killCoefficient = 1.0f;
    PitchEnvelope pitchEnv;
    SyncLfo::Settings lfoSettings;
    SyncLfo::State lfoState;
    RandomModulator::Settings randomSettings;
    J5PatchHost* patchHost = nullptr;

private:
    void applyPolyphony() noexcept;

    Voice voices[voiceCount];
};
} // namespace Olvex::J5M
