#pragma once

#include "dsp/blocks/filters/Biquad.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>
#include <string>

#include <array>
#include <cstdint>

namespace Olvex::J5M
{
/** Stereo distortion whose character comes from nine built-in models ("Amp Classic" ..
    "Digital"). A model is a profile of 53 values written into rows 8-60; they configure three
    shaper stages in series, a shelving equaliser around stage 3, DC blocking, output filters and
    gains. The primary rows choose depth, a slow random depth wobble, the model, the mix, the
    input band that is distorted (the rest passes dry) and a smoothing low-pass.

    A model change fades the effect out over 0.2 s, passes two whole blocks dry while the new
    profile is written (observers see 53 row changes), then fades back in over 0.2 s.

    Row 71 "DistWriteAction" captures the current rows 8-60 as a profile text when it rises above
    0.5 (once until it falls again; preparation's re-application never captures). The capture
    is taken where the row is set, on any thread; the next idle call (main thread) writes it as
    profileFileName into the export folder the parent offers (J5ExportFolder), whole or not at
    all. Without an export folder nothing is written. */
class ProfiledDistortion : public EffectFrame
{
public:
    static constexpr int rowCount = 72;
    static constexpr int primaryRows = 7;
    static constexpr int modelCount = 9;
    static constexpr int firstProfileRow = 8;
    static constexpr int profileRows = 53; ///< rows 8..60
    static constexpr int sineTableSize = 10000;
    /** The name of the profile capture in the export folder. */
    static constexpr const char* profileFileName = "ProfiledDistortionData.txt";

    /** Per-stage channel memory: modes 3 and 4 keep their filter states here. */
    struct ChannelState
    {
        float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };

    /** One shaper stage ("Tube1", "Tube2", "Tube3"). */
    struct Stage
    {
        // settings
        bool on = false;
        int mode = 0;          ///< 0..7, "BiTube" .. "Diodes"; stages 1 and 2 stay 0
        float drive = 0.0f;    ///< 0..1
        float soft = 0.0f;     ///< 0..1
        bool softOff = true;   ///< soft < 0.01
        float biasTarget = 0.0f; ///< -1..1
        float vcExp = 101.0f;  ///< volume-compensation exponent (1 - n)^3 x 100 + 1
        float vcThresh = 1.0f; ///< compensation threshold, linear
        float outVol = 1.0f;   ///< n^2
        bool lpOn = false;
        float lpFreq = 20000.0f; ///< Hz
        // knee
        float k1 = 0.0f, k2 = 0.0f, k3 = 0.0f;
        float kw = 0.0f;     ///< knee width soft^2, 0 when off
        float kScale = 1.0f; ///< 1 + 2 kw
        // gains: targets and the running values that glide toward them
        float gA = 1.0f, gB = 1.0f, gOut = 1.0f;
        float runA = 1.0f, runB = 1.0f, runOut = 1.0f;
        bool glide = false;
        // running bias
        float bias = 0.0f;
        float biasNorm = 1.0f; ///< 1 / (|bias| + 1)
        float v[2] = {0.0f, 0.0f}; ///< "Diodes" output level per channel
        Biquad lowpass;            ///< output low-pass, stereo
    };

    ProfiledDistortion(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** Writes a pending profile capture (main thread). */
    void idle() override;
    /** The text of a capture: values[0..52] as rows 8-60 are written in the profile table,
        "0.245f, " ("0.f, " for exactly 0 and "1.f, " for exactly 1), ten to a line. */
    [[nodiscard]] static std::string profileText(const float* values);

    /** One sample through a stage by its mode; ch 0 or 1 (mid and side in the "Vinyl" path). */
    [[nodiscard]] float shapeStage(Stage& stage, ChannelState& state, int ch, float x) noexcept;
    /** Stage 3 on a stereo pair, oversampled 2x (interpolated half-sample plus sample) when active. */
    void processStage3(float& left, float& right) noexcept;
    /** Knee coefficients from the stage's soft value. */
    static void updateSoftKnee(Stage& stage) noexcept;
    /** Gain targets of a stage from the depth share. */
    static void updateStageGains(Stage& stage, float share) noexcept;
    /** Rows 8-60 := the model's profile (0..8), through setParameter. */
    void applyProfile(int model) noexcept;

    /** The profile values of a model (53 values for rows 8-60); model is limited to 0..8. */
    [[nodiscard]] static const float* profile(int model) noexcept;
    /** The periodic sine-like table read at u (period 4): non-finite u reads as 0, and any finite u
        indexes inside the table. */
    [[nodiscard]] static float tableLookup(float u) noexcept;
    [[nodiscard]] static const std::array<float, sineTableSize>& sineTable() noexcept;

    // Inspection, for tests and hosts ----
    [[nodiscard]] int getSwitchState() const noexcept { return switchState; }
    [[nodiscard]] int getAppliedModel() const noexcept { return appliedModel; }
    [[nodiscard]] int getRequestedModel() const noexcept { return requestedModel; }
    [[nodiscard]] float getFadeGain() const noexcept { return fadeGain; }
    [[nodiscard]] int getControlPeriod() const noexcept { return controlPeriod; }
    [[nodiscard]] float getControlDepth() const noexcept { return depthSmoothed; }
    [[nodiscard]] float getBypassTarget() const noexcept { return bypassTarget; }
    [[nodiscard]] float getHighpassTarget() const noexcept { return highpassTarget; }
    [[nodiscard]] const Stage& stage(int i) const noexcept { return stages[static_cast<std::size_t>(i)]; }
    [[nodiscard]] bool isOversampling() const noexcept { return oversampleActive; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** At depth 0 or mix 0, with no model switch under way, the input passes unchanged. */
    [[nodiscard]] bool passesInputUnchanged() const noexcept override
    {
        return (depthTarget == 0.0f || mix == 0.0f) && switchState == 0 && holdCountdown == 0 && appliedModel == requestedModel;
    }

private:
    void controlTick(float depthTarget, float link) noexcept;
    /** One frame of the variation's countdown and draws and of the stages' gain glides. */
    void varyFrame(float fs) noexcept;
    /** The silent frames of a skipped call: the control path without the audio. */
    void silentBlock(std::int64_t frames, float linkDivisor) noexcept;
    void updateLowShelves(bool clear) noexcept;
    void updateHighShelves(bool clear) noexcept;
    void designStageLowpass(Stage& stage, bool clear) noexcept;
    [[nodiscard]] float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }
    [[nodiscard]] static bool oversamplingAllowedFor(int model) noexcept { return model != 3 && model != 4 && model != 7; }

    // profile capture (row 71)
    bool writeLatch = true;              ///< the row was above 0.5 when last set
    float capture[profileRows] = {};     ///< rows 8-60 at the capture
    std::atomic<bool> capturePending{false};

    // model switching
    int requestedModel = 0;
    int appliedModel = 0;
    int switchState = 0; ///< 0 idle, 1 fading out, 2 holding dry, 4 fading in (the profile is written on the frame the hold ends)
    int holdCountdown = 0;
    static constexpr int holdFrames = 2; ///< frames passed through dry between a model's fade-out and the next one's profile
    float fadeGain = 1.0f;
    float fadeStep = 0.0f;
    float fadeUnit = 0.0f; ///< 1 / (0.2 fs)

    // depth
    float depthOffset = 1.0f;
    float depthTarget = 0.0f;    ///< DT
    float varyAmount = 0.0f;     ///< V
    float varyMultiplier = 1.0f; ///< M
    float varyTarget = 0.0f;     ///< DV
    float depthSmoothed = 0.0f;  ///< dS, at the control rate
    float depthRamped = 0.0f;    ///< dR, per sample
    float shelfLink = 1.0f;
    float masterLink = 0.0f;

    // control timing
    int controlPeriod = 1; ///< N frames, at least 1
    int controlCountdown = 1;
    int varyCountdown = 1;
    float cCtl = 0.0f;
    float cGain = 0.0f;

    // input band and smoothing
    float highpassTarget = 30.0f, highpassCurrent = 30.0f;
    float bypassTarget = 1.0f, bypass = 1.0f;
    float lowpassTarget = 20000.0f, lowpassCurrent = 20000.0f;
    Biquad inputHighpass, inputLowpass;
    float smoothTarget = 1.0f, smoothCoefficient = 1.0f;
    float smoothState[2] = {0.0f, 0.0f};

    // output
    float mix = 1.0f;
    float outputGain = 1.0f;
    float cAdd = 0.0f, addGain = 0.0f;
    float addState[2] = {0.0f, 0.0f};

    // coefficients and DC, tone states
    float cDC = 0.0f, c3 = 0.0f, cDiff = 0.0f, leak = 1.0f, cTone = 0.0f;
    float dcState[3][2] = {};
    float toneState[2] = {0.0f, 0.0f};

    // stage-3 equaliser
    float preLowFreq = 100.0f, preLowGainDb = 0.0f, preLowQ = 0.5f;
    float preHighFreq = 10000.0f, preHighGain = 1.0f, preHighQ = 0.27f;
    float postLowFreq = 2000.0f, postLowGainDb = 0.0f, postLowQ = 0.27f;
    float postHighFreq = 10000.0f, postHighGain = 1.0f, postHighQ = 0.27f;
    Biquad preLowShelf, preHighShelf, postHighShelf, postLowShelf, diodeHighpass;
    float outputLowpassQ = 0.7f;

    // "Diodes" path
    float envelope[2] = {1e-8f, 1e-8f};
    float envCoefficient[2] = {0.0f, 0.0f};
    float diodeSmooth[2] = {0.0f, 0.0f};
    float diodeSmoothCoefficient = 0.0f;

    // oversampling
    bool oversampleSwitch = true;
    bool oversampleAllowed = true;
    bool oversampleActive = false;
    float previousInput[2] = {0.0f, 0.0f};

    bool highShelvesDirty = false, lowShelvesDirty = true, driveDirty = true, kneeDirty = false;
    bool sineStereo = false;

    std::array<Stage, 3> stages;
    ChannelState channelStates[3][2];
};
} // namespace Olvex::J5M
