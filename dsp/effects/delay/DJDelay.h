#pragma once

#include "dsp/blocks/filters/Biquad.h"
#include "dsp/blocks/filters/DjFilterBank.h"
#include "dsp/effects/dynamics/Compressor.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** Tempo-locked DJ delay of seventeen modes: echoes, sweeping and ducking echoes, echo-outs, a
    spiralling feedback, a gliding tape-style "Helix", and loop players that repeat, pitch-step,
    slow down or roll a captured stretch of the input. "On" engages (most modes at the next
    beat or grid boundary); the "TR-" modes are armed by "On" and triggered by pulling "Fader"
    below 1 %. The wet signal passes the DJ filter bank before it joins the dry signal.

    The loop players' schedulers fire an event once a head has reached or passed its position,
    so a head that jumps past an event still fires it. */
class DJDelay : public EffectFrame
{
public:
    enum Parameter
    {
        modeRow, on, depthRow, param1, param2, lphp, filterResonance, faderRow, count
    };
    enum Mode
    {
        echo, timeSweep, duckingEcho, echoOut, fillOut, spiral, duckDown, scaleDown, scaleRide, helix, helixOut, roll, trEcho, trHPEcho,
        trDuckDown, trTimeSweep, trHelix, modeCount
    };

    DJDelay(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    void applyModeGains() noexcept;
    void applyModeTime() noexcept;
    void applyModeFilter(bool clear) noexcept;
    void faderTrigger(float value) noexcept;

    /** True when a head at head has reached or passed an event at event (events below 0 mean
        "finished" and "stopped" and are never reached). */
    [[nodiscard]] static bool eventReached(std::int64_t head, std::int64_t event) noexcept { return event >= 0 && head >= event; }

    // Read by tests.
    [[nodiscard]] int getAppliedMode() const noexcept { return applied; }
    [[nodiscard]] bool isEngaged() const noexcept { return engaged; }
    [[nodiscard]] bool isWaiting() const noexcept { return waiting; }
    [[nodiscard]] bool isArmed() const noexcept { return armed; }
    [[nodiscard]] bool isTriggered() const noexcept { return triggered; }
    [[nodiscard]] std::int32_t getTargetLength() const noexcept { return targetLength; }
    [[nodiscard]] float getWetTarget() const noexcept { return target[wet]; }
    [[nodiscard]] float getDryTarget() const noexcept { return target[dry]; }
    [[nodiscard]] float getFeedbackTarget() const noexcept { return target[feedback]; }
    [[nodiscard]] float getSendTarget() const noexcept { return target[send]; }
    [[nodiscard]] float getWet() const noexcept { return current[wet]; }
    [[nodiscard]] float getLevel() const noexcept { return level; }
    [[nodiscard]] float getSliceLevel() const noexcept { return levelA; }
    [[nodiscard]] int getEventCount() const noexcept { return eventCount; }
    [[nodiscard]] float getRateOffset() const noexcept { return rateA; }
    [[nodiscard]] std::int64_t getNextEvent() const noexcept { return nextEvent; }
    [[nodiscard]] int getStepCounter() const noexcept { return stepCounter; }
    [[nodiscard]] float getSpeed() const noexcept { return speed; }
    [[nodiscard]] float getTimeUnit() const noexcept { return timeUnit; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** Idle in an echo mode, sending nothing, with the dry and fader gains settled at 1 and every
        cell of the line written below quietLevel since: the output is the input, and the line
        (known silent) only needs its write position and length crossfade kept moving. */
    [[nodiscard]] bool passesInputUnchanged() const noexcept override;
    [[nodiscard]] bool resumesExactly() const noexcept override { return true; }
    void passThroughChunk(float* const* in, std::int64_t frames, std::int64_t offset) noexcept override;

private:
    /** Largest line value that still counts as silence. */
    static constexpr float quietLevel = 1e-7f;

    enum Gain
    {
        send, wet, dry, feedback, faderGain, gainCount
    };

    [[nodiscard]] bool isTrigger(int m) const noexcept { return m > 11; }
    [[nodiscard]] static bool waitsForGrid(int m) noexcept;
    [[nodiscard]] static bool waitsOnUnit(int m) noexcept;
    [[nodiscard]] static bool isLoopPlayer(int m) noexcept;
    void engage() noexcept;
    void startLoop() noexcept;
    [[nodiscard]] float readHead(const float* line, std::int64_t position, float fraction) const noexcept;
    [[nodiscard]] std::int64_t wrapLine(std::int64_t p) const noexcept;
    void renderEchoFrame(float inL, float inR, float& tapL, float& tapR) noexcept;
    void renderHelixFrame(float inL, float inR, float& tapL, float& tapR) noexcept;
    void renderPitchStepFrame(float inL, float inR, float& tapL, float& tapR) noexcept;
    void renderPatternFrame(float inL, float inR, float& tapL, float& tapR) noexcept;
    void renderHelixOutFrame(float inL, float inR, float& tapL, float& tapR) noexcept;
    void renderRollFrame(float inL, float inR, float& tapL, float& tapR, double blockPosition) noexcept;
    void pitchStepScheduler() noexcept;
    void patternScheduler() noexcept;
    void slowDownScheduler() noexcept;
    void rollScheduler() noexcept;
    void record(float l, float r) noexcept;
    /** One frame of the length crossfade, which cycles whether or not the lengths differ. */
    void advanceLengthCrossfade() noexcept
    {
        lengthCrossfade += crossfadeRate;
        if (lengthCrossfade > 1.0f)
        {
            lengthCrossfade = 0.0f;
            oldLength = currentLength;
            currentLength = targetLength;
        }
    }
    void openGateB(float threshold) noexcept;

    Compressor compressor;
    DjFilterBank filterBank;
    Biquad highpass{};          ///< Spiral's input high-pass and TR-HPEcho's feedback high-pass
    Biquad spiralHigh{}, spiralLow{};

    std::unique_ptr<float[]> lineL, lineR;
    std::int32_t lineLength = 0;
    std::unique_ptr<float[]> blockBuffers[4];
    std::int64_t blockCapacity = 0;

    int applied = -1, selected = -1;
    bool inReapply = false;
    float spb = 22050.0f, capturedSpb = 22050.0f, tempoValue = 120.0f;
    std::int32_t write = 0, loopStart = 0;
    float writePeak = 0.0f;       ///< largest magnitude recorded in the current block
    std::int64_t quietFrames = 0; ///< frames in a row recorded below quietLevel
    std::int32_t targetLength = 0, currentLength = 0, oldLength = 0;
    float lengthCrossfade = 0.0f, helixLength = 0.0f, helixSlew = 0.35f;
    float target[gainCount] = {}, current[gainCount] = {};
    float depth = 0.0f, fader = 1.0f, param2Float = 0.0f, baseFeedback = 0.7f;
    int t12 = 0, t11 = 1, t8b = 0, t5 = 0, t7 = 0, t9 = 0, t8a = 0, pattern = 0;
    int n9 = 0, r3 = 0, bars = 1, s4 = 0, s5 = 0, scaleLength = 7, rideLength = 6;
    float param2Ms = 2.0f;
    bool engaged = false, waiting = false, unitWait = false, firstFrame = false;
    float elapsed = 0.0f, previousGridPhase = -1.0f;
    bool armed = false, triggered = false;
    float timeUnit = 0.5f, quantise = 1.0f;
    float sweepIndex = 0.0f, sweepStep = 1.0f, sweepLength = 0.0f, endFeedback = 0.5f;
    bool sweepFinished = false;
    float previousEighth = -1.0f;
    float boost = 0.0f, boostTarget = 0.0f, boostCoef = 0.0f;
    std::int32_t quietCount = 99999999, quietLimit = 1;
    float hpSweepPosition = 0.0f, hpLastPosition = -1.0f, hpSweepIncrement = 0.0f;
    float previousWetTarget = 0.0f, previousDryTarget = 1.0f, dryRamp = 0.0f, wetRamp = 0.0f;
    bool helixRelease = false, directParam2 = false;
    float crossfadeRate = 0.0f;

    // Loop players
    std::int64_t unitStart = 0, restartPoint = 0, headA = 0, headB = 0;
    float headFade = 1.0f, headFadeStep = 0.0f;
    std::int64_t nextEvent = -2;
    int stepCounter = -1;
    float level = 1.0f, levelSmoothed = 1.0f, stepGain = 1.0f, stepGainSmoothed = 1.0f;
    float patternGlide = 0.05f; ///< the smoothing of those two per frame (0.05 at 44.1 kHz)
    float noteGate = 1.0f, noteGateStep = 0.0f;
    std::int64_t noteGateClose = -2;
    float gateCloseFraction = 1.0f;
    float gateB = 1.0f, gateBStep = 0.0f;
    std::int64_t gateBClose = -2;
    float rateA = 0.0f, rateB = 0.0f, fracA = 0.0f, fracB = 0.0f;
    float pitchFade = 1.0f, pitchFadeStep = 0.0f, levelA = 1.0f, levelB = 1.0f, levelDecay = 0.87f;
    float stepLength = 0.25f, stepsPerUnit = 4.0f;
    int scalePosition = 0;
    float speed = 1.0f, speedTarget = 0.25f, speedFactor = 0.7f, levelDecayPerFrame = 1.0f, tenthPerSecond = 1.0f;
    std::int32_t framesToRecord = -1;
    std::int64_t helixOutRecorded = 0;
    bool rolling = false;
    float unitAtEngage = 0.5f;
    int eventCount = 0; ///< scheduler events since the last engage
};
} // namespace Olvex::J5M
