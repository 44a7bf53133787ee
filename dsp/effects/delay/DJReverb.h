#pragma once

#include "dsp/blocks/filters/Biquad.h"
#include "dsp/blocks/filters/DjFilterBank.h"
#include "dsp/blocks/reverb/GlidingReverbTank.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** Tempo-aware DJ reverb of ten modes on one diffusing four-line tank: two plain reverbs, a
    beat-gated, a pumped and an LFO-swept reverb, a reverse reverb in beat-locked segments, a
    ducking reverb that sounds while the fader is down, and three freezes that slow the tail to
    a tape stop ("Drop", "TR Drop") or speed it up until it vanishes ("Rise"). The wet signal
    passes a half-beat echo and the DJ filter bank; "Fader" scales everything like a channel
    fader. The tank is the GlidingReverbTank block (the DJ reverb tank of the library). */
class DJReverb : public EffectFrame
{
public:
    enum Parameter
    {
        modeRow, on, depthRow, param1, param2, lphp, faderRow, count
    };
    enum Mode
    {
        classic1, classic2, chopped, pumping, lfo, reverse, ducking, drop, rise, trDrop, modeCount
    };

    DJReverb(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == on || index == param1 || index == param2; }
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    void applyModeSettings(bool immediate) noexcept;

    // Read by tests.
    [[nodiscard]] int getAppliedMode() const noexcept { return applied; }
    [[nodiscard]] bool isOn() const noexcept { return onFlag; }
    [[nodiscard]] bool isArmed() const noexcept { return armed; }
    [[nodiscard]] float getWetTarget() const noexcept { return wetTarget * wetGate; }
    [[nodiscard]] float getDryTarget() const noexcept { return dryTarget; }
    [[nodiscard]] float getOnLevelTarget() const noexcept { return onLevelTarget; }
    [[nodiscard]] std::int32_t getEchoDelay() const noexcept { return echoDelay; }
    [[nodiscard]] std::int32_t getRecorderLength() const noexcept { return recorderLength; }
    [[nodiscard]] std::int32_t getEchoLength() const noexcept { return echoLength; }
    [[nodiscard]] std::int32_t getReverseOffsetA() const noexcept { return offsetA; }
    [[nodiscard]] std::int32_t getReverseOffsetB() const noexcept { return offsetB; }
    [[nodiscard]] bool isDone() const noexcept { return done; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** Off and not armed, with the dry share at 1: only the tank's decaying tail differs from
        the input (switching off sets the echo mix to 0), and the frame waits for it to end. */
    [[nodiscard]] bool passesInputUnchanged() const noexcept override { return !onFlag && !armed && dryTarget == 1.0f && selected == applied; }

private:
    void designFilters() noexcept;
    void designHighpass() noexcept;
    void startFreeze() noexcept;
    void updateReversePositions(double beat) noexcept;
    [[nodiscard]] float pumpValue(double beat) const noexcept;
    [[nodiscard]] float recorderRead(const float* line) const noexcept;

    GlidingReverbTank tank;
    DjFilterBank filterBank;
    Biquad lowShelf{}, inputLowpass{}, highpass{}, sweptLowpass{};
    std::unique_ptr<float[]> recL, recR, echoL, echoR, blocks[4];
    std::int32_t recorderLength = 0, echoLength = 0;
    std::int64_t blockCapacity = 0;

    int applied = -1, selected = -1;
    bool setUp = false;
    float spb = 22050.0f, inverseSpb = 1.0f / 22050.0f;
    std::int32_t halfBeat = 11025;
    float param1Raw = 0.5f, depth = 0.0f, faderRaw = 1.0f;
    int chopIndex = 0, rateIndex = 0, timeIndex = 0, qIndex = 0;
    float onLevelTarget = 0.0f, onLevel = 0.0f, dryTarget = 1.0f, dry = 1.0f, wetTarget = 0.0f, wetGate = 1.0f, wet = 0.0f;
    float faderTarget = 1.0f, faderGain = 1.0f, echoFbTarget = 0.0f, echoFb = 0.0f, echoMixTarget = 0.0f, echoMix = 0.0f;
    float wetFadeTarget = 1.0f, wetFade = 1.0f, wetFadeCoef = 0.0f;
    float chop = 0.0f;
    bool gateEnabled = false;
    float gateLevel = 1.0f, attackCoef = 0.0f, releaseCoef = 0.0f;
    bool pumpEnabled = false;
    float pumpPeriod = 1.0f, pumpOffset = -0.5f, pumpDepth = 0.0f, pumpScale = 1.0f, pumpShape = 0.0f, pumpSmoothed = 1.0f,
          pumpCoef = 0.0f, lfoPumpAmount = 0.0f, freezePump = 0.0f;
    float lastSize = -1.0f;
    bool onFlag = false, armed = false;
    float beatPeriod = 1.0f, lastBeatPhase = -1.0f;
    float prevL = 0.0f, prevR = 0.0f, curL = 0.0f, curR = 0.0f, position = 1.0f, speed = 1.0f, speedBase = 1.0f, accumulator = 0.0f,
          accumulatorStep = 0.0f, f = 1.0f, e = 1.0f, gain = 1.0f, gainDecay = 1.0f, dropDecay = 1.0f, riseDecay = 1.0f;
    bool done = false, recorded = false;
    std::int32_t recordedLength = 0, recorderIndex = 0;
    std::int32_t lfoInterval = 1, lfoCountdown = 1;
    float lfoPhase = 0.0f, lfoIncrement = 0.0f, lfoDepth = 1.0f, lfoQ = 0.5f, qAmount = 0.5f, hpFrequency = 80.0f;
    std::int32_t offsetA = 0, offsetB = 0;
    float segmentLength = 0.0f, segment = 1.0f, segmentTarget = 1.0f, fadePosition = 1.0f;
    bool fading = false;
    std::int32_t delayTarget = 0, currentDelay = 0;
    std::int32_t echoWrite = 0, echoDelay = 0;
};
} // namespace Olvex::J5M
