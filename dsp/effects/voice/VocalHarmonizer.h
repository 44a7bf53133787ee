#pragma once

#include "dsp/blocks/SteppedCrossfadeDelay.h"
#include "dsp/blocks/analysis/HeldNotes.h"
#include "dsp/blocks/filters/Biquad.h"
#include "dsp/effects/frame/EffectFrame.h"
#include "dsp/effects/pitch/AutoTuneVoice.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** Up to four harmony voices over a monophonic vocal. The stereo input, summed to mono and
    DC-blocked, fills one full-rate and one quarter-rate analysis ring shared by four
    AutoTuneVoice resynthesisers. For each detected period a voice asks targetFrequency for its
    note: a diatonic interval in the key and scale, a fixed number of semitones or a fixed note,
    approached by a glide of at most 2 semitones per period. Each voice then runs through its own
    delay line (free in ms or tempo-synced, up to 3 s), is panned and levelled; the harmony sum
    passes a three-band peaking EQ (faded in and out by "EQOn") and is mixed with the dry lead.
    Note events name the held chord ('gTxt'); 'tune' shows the last glide's offset. */
class VocalHarmonizer : public EffectFrame, public AutoTuneVoiceUser
{
public:
    static constexpr int voiceCount = 4;

    enum Index : std::int64_t
    {
        range,
        key,
        scale,
        timeHumanize,
        tuneHumanize,
        smooth,
        reference,
        sync,
        rootOctSplit,
        leadVol,
        harmVol,
        on1,
        mode1 = on1 + voiceCount,
        note1 = mode1 + voiceCount,
        vol1 = note1 + voiceCount,
        pan1 = vol1 + voiceCount,
        formant1 = pan1 + voiceCount,
        delay1 = formant1 + voiceCount,
        eqOn = delay1 + voiceCount,
        eqHigh,
        eqHighF,
        eqMid,
        eqMidF,
        eqLow,
        eqLowF,
        parameterCount
    };
    enum Mode : int
    {
        scaleMode,
        chromaMode,
        fixedMode
    };

    VocalHarmonizer(xvDSP_Parent* parent, xvStreamInfo* info);

    /** With a record: sizes the rings, voices and 3 s delay lines; with null: clears them. */
    bool setStreamInfo(xvStreamInfo* info) override;
    /** 'gTxt': the chord name (16 bytes); 'tune': clamp(2 x glide offset, -1, 1) (one float). */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    /** With the tempo flag and sync on, re-reads the beat length and recomputes the delays. */
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    /** Note on/off (statuses 0x9n/0x1n and 0x8n) and controllers 120/123 drive the chord
        tracker; a note-on answers 1, every other event the base's answer. */
    int processEvent(const xvEvent* event) noexcept override;
    void idle() override {}
    /** The Note and Delay rows, whose value type follows the mode and the sync switch. */
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    /** The voices' callback: the frequency to produce for a detected frequency (Hz); the
        detected frequency unchanged for an unvoiced period. */
    float correctPitch(int voiceId, bool locked, float frequencyHz, float periodMs) override;
    /** The callback under its harmoniser name. */
    float targetFrequency(int voice, bool voiced, float frequencyHz, float periodMs) { return correctPitch(voice, voiced, frequencyHz, periodMs); }

    // Read-outs for displays and tests ----
    /** Voice v's delay in samples (after the 3 s halving). */
    [[nodiscard]] float getVoiceDelay(int v) const noexcept { return voices[v].delaySamples; }
    /** Voice v's interval value (semitones, or the Fixed note's offset above reference / 8). */
    [[nodiscard]] int getIntervalValue(int v) const noexcept { return voices[v].interval; }
    /** Voice v's current shift in semitones. */
    [[nodiscard]] float getCurrentShift(int v) const noexcept { return voices[v].shift; }
    [[nodiscard]] float getLeftGain(int v) const noexcept { return voices[v].leftGain; }
    [[nodiscard]] float getRightGain(int v) const noexcept { return voices[v].rightGain; }
    [[nodiscard]] float getSmoothA() const noexcept { return smoothA; }
    [[nodiscard]] float getSmoothB() const noexcept { return smoothB; }
    /** The chord code root x 3 + quality (root 0 = A); 0 before the first note event. */
    [[nodiscard]] int getChordCode() const noexcept { return chordCode.load(std::memory_order_relaxed); }
    AutoTuneVoice& getVoice(int v) noexcept { return voices[v].voice; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Voice
    {
        AutoTuneVoice voice;
        SteppedCrossfadeDelay line;
        float delaySamples = 0.0f;
        int mode = scaleMode;
        int interval = 0;
        float shift = 0.0f;    ///< semitones
        float voicedMs = 0.0f; ///< time voiced without a break
        float leftGain = 1.0f, rightGain = 1.0f;
    };
    struct Band
    {
        Biquad section; ///< shared coefficients, left and right state
        float gainTarget = 1.0f, gain = 1.0f;
        float frequencyTarget = 1000.0f, frequency = 1000.0f;
    };

    void updateGains(int v) noexcept;
    void updateDelay(int v) noexcept;
    void designBand(Band& b, bool clear) noexcept;
    void stepEq() noexcept;
    void refreshChord() noexcept;

    Voice voices[voiceCount];
    CurrentOrLastTriad tracker;
    std::atomic<int> chordCode{0};
    std::atomic<bool> chordNamed{false};
    char chordText[16] = {};

    std::unique_ptr<float[]> history, quarterHistory;
    int historySize = 0, quarterSize = 0; ///< N and M
    int historyCapacity = 0, quarterCapacity = 0;
    int historyWrite = 0, quarterWrite = 0;
    float dcA = 0.0f, dcB = 0.0f, dcCoefficient = 0.0f;
    float accumulator[4] = {};
    int accumulated = 0;
    float decimationA = 0.0f, decimationB = 0.0f, decimationCoefficient = 0.0f;

    int keyIndex = 7, scaleIndex = 1, rangeIndex = 2, splitIndex = 7;
    bool rangePending = true;
    float referenceHz = 440.0f;
    float smoothA = 31.6f, smoothB = 80.0f; ///< ms
    float maximumShift = 2.0f;              ///< semitones per detected period
    std::atomic<float> tuningMeter{0.0f};
    float tuneCopy = 0.0f;

    float harmonyTarget = 0.49f, leadTarget = 1.0f, eqFadeTarget = 0.0f;
    BlockGlide harmonyLevel, leadLevel, eqFade;
    Band bands[3]; ///< high, mid, low
    int eqCountdown = 1, eqReload = 44;

    bool delaySynced = true;
    float beatSamples = 22050.0f;
    /** The Note rows' value type follows each voice's mode, the Delay rows' the sync switch;
        read by getParameterInfo on the main thread. */
    std::atomic<int> noteRowMode[voiceCount] = {};
    std::atomic<bool> delayRowSynced{true};
};
} // namespace Olvex::J5M
