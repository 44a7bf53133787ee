#pragma once

#include "dsp/blocks/SegmentEnvelope.h"
#include "dsp/blocks/content/SamplePlayer.h"
#include "dsp/core/UnitInterval.h"
#include "dsp/core/xvEvent.h"
#include "dsp/synths/patch/J5VoiceManager.h"

#include <cstdint>

namespace Olvex::J5M::VI6
{
class VI6;

/** Number of modulatable parameters (rows 0..221), sources and matrix rows. */
inline constexpr int modTargetCount = 222;
inline constexpr int sourceCount = 36;
inline constexpr int matrixRowCount = 32;
/** Frames between control ticks and the largest render chunk. */
inline constexpr int controlFrames = 64;

/** Four float lanes: lane k is operator k + 1 (or filter k + 1 in the filter block). */
struct alignas(16) Lanes
{
    float v[4] = {};
    float& operator[](int i) noexcept { return v[i]; }
    float operator[](int i) const noexcept { return v[i]; }
};

/** A smoothed four-lane setting: the audio loop moves current toward target while changed. */
struct SmoothedLanes
{
    Lanes current, target;
    bool changed = false;
};

/** An LFO of the engine or of a voice; the phase runs over -1..1 per cycle, ticked per 64 frames. */
struct Vi6Lfo
{
    float increment = 0.0f;
    float phase = 0.0f;
    float lastPhaseParameter = 0.0f;
    float pendingPhase = 0.0f;
    float currentRandom = 0.0f;
    float previousRandom = 0.0f;
    std::int32_t type = 3;
    float level = 1.0f;
    std::int64_t delay = 0;
    float fade = 0.0f;
    float fadeTarget = 1.0f;
    float fadeStep = 0.0f;
    std::int64_t fadeSteps = 0;
    float output = 0.5f;
};

/** A ramp 0 -> 1 over its time with a bending curve (-1..1), ticked per 64 frames. */
struct Vi6Ramp
{
    float curve = 0.0f;
    float value = 0.0f;
    float target = 1.0f;
    float step = 0.0f;
    std::int64_t steps = 0;
    float output = 0.0f;
};

/** One VI6 voice in a block of the shared pool: four phase-modulated operators with a 4 x 4
    matrix, six segment envelopes, two four-stage filters on buses 1 and 2, three output buses.
    States: 4 sounding, 2 held by the pedal, 1 released, 0 idle. Audio thread only. */
class VI6Voice : public J5Voice
{
public:
    VI6Voice() noexcept { player.ownsReference = 1; }
    /** The pool rebuilds the block for the next note: a sample still held goes back (an owned
        reference only lowers a count here; the cache frees the memory in its idle). */
    ~VI6Voice() override { player.releaseContent(); }

    void startNote(const xvEvent& event, VI6& engine, std::int32_t startDelay) noexcept;
    void retuneNote(std::int32_t newNote, std::int32_t velocity) noexcept;
    void setUpGlide(bool legato, bool force, float frequency, float currentFactor) noexcept;
    void releaseNote() noexcept;
    /** Renders at most one 64-frame chunk into the engine's buses; false once the voice died. */
    bool render(std::int32_t frames) noexcept;
    void controlTick() noexcept;
    void renderOperators(std::int32_t frames) noexcept;
    void mixToBuses(std::int32_t offset, std::int32_t frames) noexcept;
    void setEnvelopeTimes(bool restart) noexcept;
    void setPolyPressure(float value) noexcept { polyPressure = value; sources[9] = value; }
    void setChannelPressure(float value) noexcept { channelPressure = value; sources[8] = value; }
    void updateModulationInput(float fmScaling) noexcept;
    void updateOperatorFrequencies() noexcept;
    /** The fade used when the pool takes the voice or on all sound off: 10 ms to silence. */
    void fadeOut(std::int32_t frames) noexcept;

    // Filters ----
    void resetFilters() noexcept;
    void setFilterType(int lane, int type) noexcept;
    void updateFilters() noexcept;
    void renderFilters(std::int32_t frames) noexcept;
    void filterBlock(std::int32_t frames) noexcept
    {
        if (filter1Active || filter2Active)
            renderFilters(frames);
    }

    /** unitClamped(value x mult + add) of parameter index (0..221) with this voice's arrays. */
    [[nodiscard]] float modulated(int index) const noexcept;

    // Deferred start and change ----
    std::int32_t startDelay = 0;
    std::uint8_t changePending = 0;
    std::int32_t changeDelay = 0;
    xvEvent storedEvent;
    std::uint8_t restartChange = 0;

    // Modulation state ----
    float add[modTargetCount] = {};
    float mult[modTargetCount] = {};
    float sources[sourceCount] = {};
    float rowAmount[matrixRowCount] = {};
    float polyPressure = 0.0f;
    float channelPressure = 0.0f;
    std::int32_t velocity = 0;
    Vi6Lfo lfos[2];
    Vi6Ramp ramps[2];

    // Operators ----
    Lanes f0, phase;
    SmoothedLanes pulse, formant, increment, opLevel, send[3];
    Lanes matrix[4]; ///< matrix[b][a]: depth of operator b + 1 into operator a + 1
    Lanes shaping, pole, modState, raw, out, enabledMask;
    SegmentEnvelope envelopes[6];
    float glideFactor = 1.0f, glideTarget = 1.0f, glideStep = 0.0f;
    std::int64_t glideSteps = 0;
    float fmScaling = 0.0f, fmScalingTarget = 0.0f;
    bool fmScalingSmoothing = false;
    std::int64_t tickCountdown = controlFrames;

    // Filters (lane 0 filter 1, lane 1 filter 2) ----
    Lanes fTarget, fCut, fDrive, fK, fQ, fD, fG, fN, fC;
    Lanes tap[5];
    Lanes s1, s2, s3, s4, prevO4, fb, prevH, lp, prevSat, hpOut, wet;
    float p10 = 0.0f, p120 = 0.0f, p8k = 0.0f;
    std::uint8_t filter1Active = 0, filter2Active = 0;

    // Output ----
    SmoothedLanes gainLeft, gainRight;

    // Sample layer ----
    /** The next frame of the layer (left channel), or false once the sample ended. */
    bool nextLayerSample(float& out) noexcept;
    /** The layer's pitch in semitones from the current modulated values. */
    [[nodiscard]] float layerPitch() const noexcept;
    /** The layer gain falls linearly from its current value to 0 over frames. */
    void rampLayerGainToZero(std::int64_t frames) noexcept;
    SamplePlayer player;
    float layerK = 0.0f, layerInvK1 = 1.0f, layerState = 0.0f;
    float layerGain = 0.0f, layerGainTarget = 0.0f, layerGainStep = 0.0f;
    std::int64_t layerGainSteps = 0;

    float engineLevel = 0.0f;
    VI6* engine = nullptr;
};
} // namespace Olvex::J5M::VI6
