#pragma once

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/effects/multi/VintageTremolo.h"
#include "dsp/synths/electricpiano/ElectricPianoVoice.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/patch/VESKVoiceManagedDSP.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The modelled electric piano: each voice is a decaying two-dimensional tine motion read
    through a mix of an electrostatic and a magnetic pickup, with an optional bell partial and an
    optional filtered-noise attack; the summed voices pass a master level and the embedded
    VintageTremolo. Voices come from the patch's shared pool at a cost of 22 each. Type name
    "ElectricPianoModel".

    The tremolo transforms the mixed voices in the output buffers whatever input the host
    passes, so the engine works in place (in == out) and with a separate input alike.
    Audio thread for process, processEvent and setParameter; setData and getParameterInfo on the
    main thread. The parameter rows are this instance's own copy: 'MrVc' and the tremolo's rate
    type change rows 24 and 32 of this engine only. */
class ElectricPianoModel : public VESKVoiceManagedDSP
{
public:
    static constexpr std::int32_t pianoVoiceCost = 22;
    static constexpr int parameterCount = 34;
    /** Frames of one noise slot; longer blocks are rendered in spans of at most this. */
    static constexpr std::int64_t maxSpanFrames = 20000;
    static constexpr int noiseSlots = 4;
    /** Key of the alternative voice-count list of "Polyphony". */
    static constexpr std::int32_t altPolyphonyKey = fourCC("MrVc");

    /** Row indices. */
    struct Param
    {
        enum : int
        {
            pickupType, pickupHeight, pickupDistance, pickupClip, pickupKeytrack, decay, decayKeytrack, attack, attackMode,
            release, bellOn, bellTune, bellKey2Tune, bellDecay, bellMix, bellPUMix, bellKeytrack, noiseOn, noiseAttack,
            noiseDecay, noiseFreq, noiseRand, noiseFreqKeytrack, noiseMix, polyphony, veloToLevel, veloToCharacter,
            attackVelo, masterLevel, tremoloBypass, tremoloDepth, tremoloSync, tremoloRate, tremoloMode
        };
    };

    ElectricPianoModel(xvDSP_Parent* parent, xvStreamInfo* info);
    ~ElectricPianoModel() override;

    /** 'MrVc': "Polyphony" becomes the 16-item voice-count list (1 to 40 voices); true only for it. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    /** Ends every voice (each grant returned), re-applies every parameter at the new rate. */
    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    /** 0x10-0x40, 0x80 and 0xB0 answer 1; every other kind 0. */
    int processEvent(const xvEvent* event) noexcept override;
    /** Indices above 33 and non-finite values are ignored; values are limited to 0..1. */
    void setParameter(std::int64_t index, float normalised) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override;
    /** Row 32 first takes the tremolo's current rate type (Hz or sync division). */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;
    void renderVoices(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    void startVoiceFromRecord(const J5VoiceStartRecord* record) noexcept override;
    void startQueuedVoice(const J5VoiceStartRecord* record) noexcept { startVoiceFromRecord(record); }

    // The voice (ElectricPianoVoice.cpp) ----
    using VESKVoiceManagedDSP::startVoice;
    /** Sets the voice up for note n (0-127) at velocity vel (1-127), sounding after delay frames. */
    static void startVoice(ElectricPianoVoice* voice, int n, int vel, ElectricPianoModel* engine, std::int32_t delay) noexcept;
    /** Adds frames of the voice into left and right; noise is the frame-0 address of the two
        shared noise buffers. Answers 1 while the voice is alive, 0 when it has ended. */
    static int renderVoice(ElectricPianoVoice* voice, float* left, float* right, std::int64_t frames, const float* noiseA,
                           const float* noiseB) noexcept;

    // Read by tests ----
    [[nodiscard]] float getBellDirect() const noexcept { return bellDirect; }
    [[nodiscard]] float getBellPickup() const noexcept { return bellPickup; }
    [[nodiscard]] std::int32_t getPolyphony() const noexcept { return polyphony; }
    [[nodiscard]] float getPitchBend() const noexcept { return pitchBend; }
    [[nodiscard]] float getExpression() const noexcept { return expression; }
    [[nodiscard]] bool isSustained() const noexcept { return sustain; }
    [[nodiscard]] float getReleaseFactor() const noexcept { return releaseFactor; }
    [[nodiscard]] float getMasterGain() const noexcept { return masterGain; }
    [[nodiscard]] float getNoiseLevel() const noexcept { return noiseLevel; }
    [[nodiscard]] VintageTremolo& getTremolo() noexcept { return tremolo; }
    [[nodiscard]] std::int32_t getVoiceLimit() const noexcept { return voiceLimit; }

private:
    [[nodiscard]] float rate() const noexcept;
    [[nodiscard]] float stored(int index) const noexcept { return values[static_cast<std::size_t>(index)]; }
    ElectricPianoVoice* takeVoice(int note) noexcept;
    void noteStart(const xvEvent& e) noexcept;
    void noteEnd(int key) noexcept;
    void releaseVoice(ElectricPianoVoice* v) noexcept;
    /** Every voice ended at once, each grant returned (kind 6), then the reset (kind 7). */
    void endAllVoices() noexcept;
    void renderSpan(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept;
    void bellLevels() noexcept;

    mutable xvParameterInfo rows[parameterCount]; ///< this instance's rows (24 and 32 change type)

    // Engine state ----
    float attackShape = 0.5f;
    float releaseFactor = 1.0f;
    float decay = 0.5f;
    float peakDecay = 1.0f;
    float pickupType = 0.0f;
    float attackVelocity = 0.0f;
    float masterGain = 0.0f;
    float bellDirect = 0.0f, bellPickup = 0.0f;
    float bellDecay = 1.0f;
    std::int32_t bellTune = 30;
    float bellTuneKeytrack = 1.0f;
    float bellKeytrack = 0.0f;
    float velocityToLevel = 0.3f, velocityToCharacter = 1.0f;
    float noiseLevel = 0.0f, noiseRandom = 0.0f, noiseDecay = 1.0f, noiseFrequency = 0.8f, noiseKeytrack = 0.5f;
    float noiseAttack = 0.0f;
    float pitchBend = 1.0f;
    float masterLevel = 0.0f;
    float masterRate = 0.0f;
    bool altPolyphony = false;
    VintageTremolo tremolo;
    bool polyphonyChanged = false;
    std::int32_t polyphony = 0;
    /** Four noise slots of maxSpanFrames frames, interleaved: frame k of slot j at 4k + j. */
    float noiseBufferA[maxSpanFrames * noiseSlots];
    float noiseBufferB[maxSpanFrames * noiseSlots];
    /** The engine's own mix of a span: master level and tremolo work on it alone before it is
        added to the output, where the parts before it in a patch have written. */
    float ownLeft[maxSpanFrames];
    float ownRight[maxSpanFrames];
    std::int32_t noiseSlot = 0;
    std::int32_t changeCounter = 0;
    bool sustain = false;
    float expression = 1.0f;
};
} // namespace Olvex::J5M
