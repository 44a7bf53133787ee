#pragma once

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/patch/VESKVoiceManagedDSP.h"
#include "dsp/synths/voices/HeldNoteStack.h"

#include <cstddef>
#include <cstdint>

namespace Olvex::J5M
{
/** A monophonic analogue-style bass synthesiser and its own only voice: one band-limited saw
    core morphing from saw-plus-octave through saw and square to a sine blend, a sub octave and a
    fifth, a pitch-tracking resonant peak ("Boost") with its own envelope, a three-pole resonant
    low-pass with envelope, two-stage drive, a one-stage decay amplifier with hard or soft attack,
    glide and velocity routing. Notes follow a held-note stack, so releasing a key falls back to
    one still held. The node holds one voice cost (58) from the first granted note until its
    sound has died. Type name "VintageBassline".

    Audio thread for process, processEvent, setParameter and freeQuietestVoice; nothing here
    allocates after construction. */
class VintageBassline : public VESKVoiceManagedDSP, public J5Voice
{
public:
    /** Voice cost of the one voice, granted once per phrase. */
    static constexpr std::int32_t basslineCost = 58;
    static constexpr int parameterCount = 24;
    /** Band-limited impulse: 16 taps at 64 sub-sample positions, tap-major, plus a trailing 0. */
    static constexpr int impulseTaps = 16;
    static constexpr int impulsePhases = 64;

    /** Row indices. */
    struct Param
    {
        enum : int
        {
        wave, sub, fifth, startPhaseMode, glide, eqGain, eqFreq, eqEnv, cutoff, reso, envMod, hpfCutoff, attack,
        ampDecay, filterDecay, pitchAttack, drive, driveType, veloToAmp, veloToFilter, veloToEQ, retriggerEnv,
        pitchBendRange, level
        };
    };

    VintageBassline(xvDSP_Parent* parent, xvStreamInfo* info);
    ~VintageBassline() override;

    /** Reports a voice reset (kind 7), clears the pending note, the held keys and every state,
        then re-applies every parameter for the new rate. */
    bool setStreamInfo(xvStreamInfo* info) override;
    /** 0x10 note start, 0x20/0x80 note stop, 0x30 pitch, 0x40/0xB0 controller answer 1 (also when
        they change nothing); every other kind answers 0. */
    int processEvent(const xvEvent* event) noexcept override;
    /** Stores the value (limited to 0..1; non-finite values and indices outside the table are
        ignored) and derives the engine state of that row. */
    void setParameter(std::int64_t index, float normalised) noexcept override;
    /** Classes below 3 do nothing. Forced: silence now and give the cost back; otherwise the
        sound falls with the fast constant. */
    void freeQuietestVoice(std::int32_t urgency, bool force) noexcept override;
    void renderVoices(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** Starts the record's note when the record's age is the voice's age. */
    void startVoiceFromRecord(const J5VoiceStartRecord* record) noexcept override;
    void startQueuedVoice(const J5VoiceStartRecord* record) noexcept { startVoiceFromRecord(record); }
    /** Sounds a note now: a new phrase when it is the only key held (envelopes restart), else a
        retrigger ("RetriggerEnv") or a legato glide. */
    void startNote(const xvEvent& event) noexcept;

    // Stage operations (the render runs the same steps inline) ----
    [[nodiscard]] float preSoftClip(float x) const noexcept { return softClip(preShape, x); }
    [[nodiscard]] float driveSoftClip(float x) const noexcept { return softClip(driveShape, x); }
    float preClip(float x) noexcept { return averagedClip(preShape, x); }
    float driveClip(float x) noexcept { return averagedClip(driveShape, x); }
    [[nodiscard]] float overdriveHardClip(float x) const noexcept;
    float overdrive(float x) noexcept;
    float boostFilter(float x) noexcept;
    void updateBoostCoefficients(bool interpolate, float hz, float amplitude, float q) noexcept;
    void resetBoost() noexcept;
    void setPreClipKnee(float gain, float knee) noexcept { setKnee(preShape, gain, knee); }
    void setDriveClipKnee(float gain, float knee) noexcept { setKnee(driveShape, gain, knee); }
    [[nodiscard]] static float hpCoefficient(float m) noexcept { return ((m * m - m) * 17.7f + 6.2831855f) * m; }

    /** The band-limited impulse table T (1025 entries): T[i + 64 j] = h(j + i / 64). */
    [[nodiscard]] static const float* impulseTable() noexcept;

    // Read by tests ----
    [[nodiscard]] float getShape() const noexcept { return shapeH; }
    [[nodiscard]] float getSineAmount() const noexcept { return sineAmount; }
    [[nodiscard]] float getSawPathGain() const noexcept { return sawPathGain; }
    [[nodiscard]] float getLevelGain() const noexcept { return levelGain; }
    [[nodiscard]] float getDecayFactor() const noexcept { return decayFactor; }
    [[nodiscard]] float getAmpDecayFactor() const noexcept { return ampDecayFactor; }
    [[nodiscard]] float getVcaCoefficient() const noexcept { return vcaCoefficient; }
    [[nodiscard]] float getReleaseConstant() const noexcept { return releaseConstant; }
    [[nodiscard]] float getEnvelopeCoefficient() const noexcept { return envelopeCoefficient; }
    [[nodiscard]] float getEnvelope() const noexcept { return ampEnvelope; }
    [[nodiscard]] float getVca() const noexcept { return vca; }
    [[nodiscard]] float getTargetIncrement() const noexcept { return targetIncrement; }
    [[nodiscard]] float getCurrentIncrement() const noexcept { return currentIncrement; }
    [[nodiscard]] float getSawPhase() const noexcept { return sawPhase; }
    [[nodiscard]] float getSinePhase() const noexcept { return sinePhase1; }
    [[nodiscard]] float getBendFactor() const noexcept { return bendFactor; }
    [[nodiscard]] float getVolume() const noexcept { return volume; }
    [[nodiscard]] std::int32_t getCostInUse() const noexcept { return costInUse; }
    [[nodiscard]] std::int32_t getPendingCountdown() const noexcept { return pendingCountdown; }
    [[nodiscard]] std::int32_t getHeldCount() const noexcept { return held.count(); }
    [[nodiscard]] float getAttackStep() const noexcept { return attackStep; }
    [[nodiscard]] float getBoostGainTarget() const noexcept { return boostGainTarget; }
    [[nodiscard]] float getBoostMultiplierTarget() const noexcept { return boostMultiplierTarget; }
    [[nodiscard]] float getBaseCutoff() const noexcept { return baseCutoff; }
    [[nodiscard]] float getHighPass() const noexcept { return hp; }
    [[nodiscard]] float getDamping() const noexcept { return damping; }
    [[nodiscard]] float getLastOutput() const noexcept { return lastOutput; }

private:
    struct ClipShape
    {
        float knee = 0.2f, a = 0.0f, b = 0.0f, c = 0.0f, gain = 1.0f, threshold = 1.0f;
        float history = 0.0f;
    };
    static void setKnee(ClipShape& s, float gain, float knee) noexcept;
    [[nodiscard]] static float softClip(const ClipShape& s, float x) noexcept;
    float averagedClip(ClipShape& s, float x) noexcept;

    [[nodiscard]] float rate() const noexcept;
    void applyParameter(int index, float d) noexcept;
    void releaseNote() noexcept;
    void giveCostBack() noexcept;
    void placeImpulse(float* ring, std::int32_t index, float weight, float fraction) noexcept;
    /** Idle frames from start; answers the frame at which a pending note started, or frames. */
    std::int64_t renderIdle(float* left, float* right, std::int64_t start, std::int64_t frames) noexcept;
    /** Sounding frames from start; a pending note that comes due starts after its frame.
        Answers the frame after the one at which the sound died, or frames. */
    std::int64_t renderActive(float* left, float* right, std::int64_t start, std::int64_t frames) noexcept;
    /** The sound has died: checked at every sounding frame, below -80 dB, where the fast decay
        has taken the output low enough for the idle tail to start without a step. */
    [[nodiscard]] bool isIdle() const noexcept { return attackStep == 0.0f && ampEnvelope + vca < 1e-4f; }
    bool countPendingNote() noexcept;

    // Parameters and derived values ----
    float samplePeriod = 1.0f / 44100.0f;
    HeldNoteStack held;
    float shapeH = 0.0f;            ///< 0..1.5: wrap impulse 1, mid impulse H - 1, ramp H
    float subLevel = 0.0f;
    float fifthLevel = 0.0f;
    float baseCutoff = 0.0f;        ///< Hz / fs
    float hp = 0.0f;                ///< high-pass one-pole coefficient of the integrator and DC tracker
    float damping = 0.0f;
    float filterEnvDepth = 0.0f;
    float cutoffOffset = 0.0f;
    float boostFreqEnvDepth = 0.0f;
    float boostFreqOffset = 0.0f;
    float boostGainEnvDepth = 0.0f; ///< dB
    float boostGainOffset = 0.0f;
    float envelopeCoefficient = 0.0f; ///< "FilterDecay": filter and boost envelopes
    float clipOutGainTarget = 1.0f, clipOutGain = 1.0f;
    float clipInGainTarget = 0.125f, clipInGain = 0.125f;
    float levelGain = 0.0f;
    std::int32_t phaseMode = 0;     ///< 0 "Free", 1 "0 Degr", 2 "180 Degr"

    // Oscillator ----
    std::int32_t sawRingIndex = 0;
    float sawRing[impulseTaps] = {};
    std::int32_t fifthRingIndex = 0;
    float fifthRing[impulseTaps] = {};
    float glideCoefficient = 0.0f;
    float targetIncrement = 0.0f;   ///< cycles per sample
    float currentIncrement = 0.0f;
    float sawPhase = 0.5f;
    float fifthPhase = 0.5f;
    float sawMidThreshold = 0.5f;
    float fifthMidThreshold = 0.5f;
    float subWeight = 0.0f;         ///< its sign alternates every saw period: a half-frequency square
    float integrator = 0.0f;
    float sinePhase1 = 0.0f;        ///< -1..1, twice the increment per frame
    float fifthSinePhase = 0.0f;    ///< three times
    float subSinePhase = 0.0f;      ///< once
    float sineAmount = 0.0f;
    float sawPathGain = 1.0f;
    std::uint8_t sawMidDone = 0;
    std::uint8_t fifthMidDone = 0;

    // Filter envelope and filter ----
    float envelopedCutoff = 0.0f;
    float noteTimeReference = 1.0f;
    float noteTimeCutoff = 0.0f;
    float cutoffRamp = 0.0f;
    float s7 = 0.0f;                ///< 1 - exp(-48.424221 / fs)
    float band = 0.0f, low = 0.0f, previousInput = 0.0f, third = 0.0f;

    // Boost envelope ----
    float boostMultiplier = 1000.0f;
    float boostMultiplierTarget = 1.0f; ///< from "EQFreq"
    float boostGain = 0.0f;             ///< dB

    // Amplifier ----
    float ampEnvelope = 0.0f;
    float decayFactor = 1.0f;
    float ampDecayFactor = 1.0f;    ///< from "AmpDecay"
    float releaseConstant = 1.0f;   ///< c = exp(-100.12 / fs)
    float vcaCoefficient = 0.0f;
    float vca = 0.0f;
    float slowRiseCoefficient = 0.0f; ///< 1 - 25 (1 - c)
    std::uint8_t retriggered = 0;
    std::uint8_t decayRefresh = 0;

    // Output ----
    float dcTracker = 0.0f;
    float currentLevel = 0.0f;
    float volume = 1.0f;            ///< controllers 7 and 11
    float levelRampFraction = 0.0f; ///< min(32 / fs, 1): the per-frame share of the level and drive glides
    float velocityFactor = 1.0f;
    float veloAmp = 0.5f, veloFilter = 0.0f, veloEQ = 0.0f;

    // Attack and release constants ----
    float attackMultiplier = 1.0f;
    float attackStartStep = 0.0f;
    float attackStep = 0.0f;
    float attackStartValue = 1.0f;
    float releaseAcceleration = 1.0f; ///< 1 - 0.01 (1 - c)
    float decayAcceleration = 1.0f;
    float fastDecay = 1.0f;           ///< 1 - 2 (1 - c)
    float releaseSmoothing = 1.0f;    ///< 1 - 8 (1 - c)
    float tailFactor = 1.0f;
    std::uint8_t retriggerEnvelopes = 0;

    // Boost filter ----
    float targetB0 = 1.0f, targetB1 = 0.0f, targetB2 = 0.0f, targetA1 = 0.0f, targetA2 = 0.0f;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float stepB0 = 0.0f, stepB1 = 0.0f, stepB2 = 0.0f, stepA1 = 0.0f, stepA2 = 0.0f;
    float boostRampLength = 8.0f;
    std::int32_t boostRampFrames = 8;
    std::int32_t boostRampCounter = 8;
    float boostState1 = 0.0f, boostState2 = 0.0f;
    float boostGainParameter = 0.0f; ///< dB from "EQGain"
    float boostGainTarget = 0.0f;    ///< dB, velocity-scaled
    std::uint8_t boostValid = 0;

    // Pitch ----
    float bendFactor = 1.0f;
    float modWheelTarget = 0.0f;
    float modWheel = 0.0f;
    float pitchEnvStart = 0.0f;
    float pitchEnv = 0.0f;
    float pitchEnvDecay = 1.0f;

    // Drive ----
    ClipShape preShape;
    float driveTarget = 1.0f, driveAmount = 1.0f;
    float hardClipLevel = 40.0f;
    float overdriveHistory = 0.0f;
    std::uint8_t clipType = 0;
    ClipShape driveShape;

    // Voice ----
    float lastOutput = 0.0f;
    std::int32_t costInUse = 0;
    std::int32_t pendingCountdown = 0;
    /** No sound since the frame at which it died (or a forced free): the idle path renders. */
    bool resting = true;
    xvEvent pendingNote;
    J5PatchHost* patchHost = nullptr;
};
} // namespace Olvex::J5M
