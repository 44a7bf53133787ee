#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/filters/Biquad.h"
#include "dsp/blocks/reverb/ReverbTank.h"
#include "dsp/effects/distortion/ProfiledDistortion.h"
#include "dsp/effects/dynamics/Compressor.h"
#include "dsp/effects/eq/ProfiledEQ.h"
#include "dsp/effects/frame/EffectFrame.h"
#include "dsp/effects/modulation/Chorus.h"
#include "dsp/effects/modulation/DoubleVibrato.h"
#include "dsp/effects/modulation/Flanger.h"
#include "dsp/effects/modulation/MultiChorus.h"
#include "dsp/effects/modulation/Phaser.h"
#include "dsp/effects/multi/EffectSwitch.h"
#include "dsp/effects/multi/VintageTremolo.h"
#include "dsp/effects/pitch/PitchShifter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Olvex::J5M
{
/** The synth multi-effect chain both versions share: distortion, two modulation slots, a pitch
    shifter feeding the reverb (or the delay and the reverb), a three-mode tempo-syncable delay
    with a shaped feedback path (low-pass, swept resonance, saturation, limiter, envelope-driven
    amount, automatic clear on transients), a reverb tank with a pre-delay, an equaliser on the
    delay and reverb signal, width and balance, a compressor with three routings, an
    envelope-driven dry/wet mix, an output equaliser (profiles or manual), output width, gain and
    a peak limiter.

    Rows are numbered here as in the second version (96 rows); a version whose table lacks some
    of them (ZadezIrodu) maps its own indices onto these through its Layout. Every call longer
    than the block is split into block-sized chunks by the frame, so the block buffers are never
    overrun. */
class SynthChain : public EffectFrame
{
public:
    /** The rows of the second version; the first version has all but the make-up, the high-mid
        band, the cuts and the ten stored rows. */
    enum Row : int
    {
        driveOn, distModel, distMasterDrive, distMix, distSplitHP, distSplitLP, distSmooth,
        mod1On, mod1Mode, mod1Rate, mod1Drift, mod1Stereo, mod1Depth,
        mod2On, mod2Mode, mod2Rate, mod2Mix, mod2Stereo, mod2Fdbk, mod2Depth,
        pitchOn, pitchInterval, pitchMode, pitchDepth, pitchPosition,
        delOn, tapModeRow, syncRow, timeRow, time2Row, tapWidth, feedbackRow, fdbkSetup, fdbkResetOn, fdbkResetThresh,
        revOn, spaceMode, spaceTime, spaceDamp, spacePreDel,
        envFdbkOn, envFdbk, envMixOn, envMix,
        wetEQOn, wetLow, wetHigh, wetHP, wetLP, balanceRow, widthRow,
        compOn, compAttack, compRelease, compDepth, compMakeUp, compRouting,
        delOutMix, revOutMix, combinedMixRow,
        eqOn, eqMode, eqDepth, eqLowGain, eqLowFreq, eqMidGain, eqMidFreq, eqMidQ, eqHiMidGain, eqHiMidFreq, eqHiMidQ,
        eqHighGain, eqHighFreq, eqLowCut, eqHighCut,
        outWidth, outGain, outLimit,
        ott01, ott10 = ott01 + 9,
        fdbkHP, fdbkLP, fdbkFilterReso, fdbkResoFreq, fdbkLFO, fdbkLFORate, fdbkDist, fdbkComp,
        rowCount
    };

    /** What differs between the versions. */
    struct Layout
    {
        const ParameterRow* table;  ///< the version's own table
        int exposedCount;           ///< getCount(0)
        int count;                  ///< getCount(1)
        const int* toRow;           ///< the version's index -> Row
        const int* toIndex;         ///< Row -> the version's index, -1 where it has none
        bool fourBandEQ;            ///< the manual EQ has the high-mid band and the cuts
        bool meters;                ///< input and output peak meters ('imtl' .. 'omtr', 'envF')
        std::int32_t clearKey;      ///< the numeric setData key that clears the lines
    };

    SynthChain(xvDSP_Parent* parent, xvStreamInfo* info, const Layout& layout);
    ~SynthChain() override;

    /** Sizes the lines and block buffers (only when their sizes change), prepares the embedded
        effects, applies every row in order and resets the state. A null record is a reset that
        keeps the sizes. */
    bool setStreamInfo(xvStreamInfo* info) override;
    /** As the frame's, and a call of 0 frames still runs the clear request and the tail
        bookkeeping (nothing is written). */
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** Samples per beat from the stream information; marks the delay times changed when synced. */
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    /** The layout's clear key requests a clear of the delay and pre-delay lines (done at the start
        of the next process) and answers true; every other key answers false. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    /** All sound off (0xB0 0x78) requests the same clear as the clear key; every event answers 1. */
    int processEvent(const xvEvent* event) noexcept override;
    /** Main thread: the pitch shifter's idle, then the distortion's, then the base's. */
    void idle() override;
    [[nodiscard]] std::int64_t getCount(int which) const noexcept override;
    /** True for the rows whose value type follows the instance's state. */
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override;
    /** The row with the value type of the instance's current modes. */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    // Read by tests ----
    [[nodiscard]] PitchShifter& pitchShifter() noexcept { return pitch; }
    [[nodiscard]] const EffectSwitch& effectSwitch(int k) const noexcept { return switches[k]; }
    [[nodiscard]] J5Effect& manualEQ() noexcept { return *manualEq; }
    [[nodiscard]] ReverbTank& reverbTank() noexcept { return tank; }
    [[nodiscard]] bool isLimiterOn() const noexcept { return limiterOn; }
    [[nodiscard]] float getLimiterThreshold() const noexcept { return limiterThreshold; }
    [[nodiscard]] bool isSynced() const noexcept { return sync; }
    [[nodiscard]] float getLowShelfTarget() const noexcept { return lowShelfTarget; }
    [[nodiscard]] float getHighShelfTarget() const noexcept { return highShelfTarget; }
    [[nodiscard]] float getMakeUpTarget() const noexcept { return depthMakeUp * makeUpGain; }
    [[nodiscard]] float getMakeUp() const noexcept { return makeUp.current; }
    [[nodiscard]] float getFeedbackTarget() const noexcept { return feedbackTarget; }
    [[nodiscard]] float getPitchWetGain() const noexcept { return pitchWet; }
    [[nodiscard]] float getSamplesPerBeat() const noexcept { return samplesPerBeatValue; }
    [[nodiscard]] std::int32_t getDelayLength() const noexcept { return lineLength; }
    /** Targets of the feedback tap and the two output taps, in samples. */
    [[nodiscard]] std::int64_t getTapTarget(int k) const noexcept { return tapTarget[k]; }
    [[nodiscard]] bool isClearRequested() const noexcept { return clearRequested; }
    /** Delay line samples (left line), for tests of the clear. */
    [[nodiscard]] float delayLineSample(std::int32_t i) const noexcept { return delayLine[0][static_cast<std::size_t>(i)]; }

    /** The embedded effects in the order they run in the switches: distortion, vibrato, tremolo,
        chorus, multi-chorus, phaser, flanger, profile EQ, manual EQ. */
    static constexpr int switchCount = 9;

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    // Row handling (SynthChain.cpp) ----
    void applyRow(int row, float v) noexcept;
    /** setParameter of the version's index of row, with its stored value, when the version has it. */
    void reapply(int row) noexcept;
    [[nodiscard]] bool has(int row) const noexcept { return layout.toIndex[row] >= 0; }
    [[nodiscard]] float stored(int row) const noexcept;
    void updateRowTypes() noexcept;
    void pitchUpdate() noexcept;
    void reverbTimeStep() noexcept;
    void compressorGains() noexcept;
    void updateDelayTimes() noexcept;
    [[nodiscard]] double tapTime(float n) const noexcept;
    /** Halves a synced time while it does not fit; the halving stops after a fixed count. */
    [[nodiscard]] double fitSynced(double t, double spare) const noexcept;
    void snapSmoothed() noexcept;
    /** The combined dry and wet gains from the combined mix alone (no envelope). */
    void settleCombinedMix() noexcept;

    // Signal path (SynthChainProcess.cpp) ----
    void delaySection(std::int64_t n, const float* inL, const float* inR) noexcept;
    void reverbSection(std::int64_t n, float* outL, float* outR) noexcept;
    void endOfBlock(std::int64_t n, float* outL, float* outR, std::uint64_t* flags) noexcept;

    const Layout& layout;
    std::unique_ptr<ParameterRow[]> rows; ///< this instance's table: the state-dependent types change

    // Embedded effects, constructed in this order ----
    Compressor feedbackLimiter;
    Compressor outputCompressor;
    PitchShifter pitch;
    ProfiledDistortion distortion;
    DoubleVibrato vibrato;
    VintageTremolo tremolo;
    Chorus chorus;
    MultiChorus multiChorus;
    Phaser phaser;
    Flanger flanger;
    ProfiledEQ profileEq;
    std::unique_ptr<EffectFrame> manualEq; ///< ThreeBandEQ or FourBandEQ
    EffectSwitch switches[switchCount];

    /** Row indices of the embedded effects, found by id at construction. */
    struct MemberRows
    {
        std::int64_t distModel, distMasterDrive, distMix, distSplitHP, distSplitLP, distSmooth, distOversample, distVary,
            distDepthOffset;
        std::int64_t vibFlutterRate, vibWowRate, vibDrift, vibStereo, vibDepth, vibWowFluttBal;
        std::int64_t tremRate, tremDepth, tremMode, tremShape;
        std::int64_t chorusRate, chorusDepth, chorusFeedback, chorusLfoPhase, chorusMix;
        std::int64_t multiRate, multiDepth, multiWidth, multiMix;
        std::int64_t phaserRate, phaserDepth, phaserFeedback, phaserOffset, phaserMix;
        std::int64_t flangerRate, flangerDepth, flangerFeedback, flangerLfoPhase, flangerMix;
        std::int64_t eqDepth, eqProfile;
        std::int64_t manual[12]; ///< rows 63 to 74 in order (-1 where the manual EQ lacks one)
        std::int64_t shift, pitchModeRow;
    } member{};

    // Buffers ----
    std::vector<float> delayLine[2], preDelayLine[2];
    std::int32_t lineLength = 0, preDelayLength = 0;
    std::int64_t bufferLength = -1; ///< the block buffers' length; -1 before the first sizing
    std::vector<float> work[2], pitched[2], scratch[2], delayDry[2], delayOut[2], reverb[2], envelopeBuffer;
    float* scratchPointers[2] = {nullptr, nullptr};

    // Filters ----
    Biquad peak;                  ///< the swept resonance of the feedback path
    Biquad feedbackHP;            ///< one-pole high-pass, gliding
    float feedbackLPCoefficient = 0.0f, feedbackLPBlend = 1.0f, feedbackLPState[2] = {};
    Biquad transientHP;           ///< one-pole high-pass at 800 Hz
    Biquad lowShelf, highShelf, hpOutgoing, hpCurrent, wetLowpass;
    ReverbTank tank;

    // Smoothed values (current values; targets beside) ----
    BlockGlide width, tapGain[4], balanceL, balanceR, delayDryGain, delayWetGain, revDryGain, revWetGain, makeUp, outputGain,
        outputWidth, lowShelfGain, highShelfGain, lowpassFrequency, wetBlend, feedbackAmount;
    float widthTarget = 1.0f, tapGainTarget[4] = {1.0f, 1.0f, 1.0f, 1.0f}, balanceLTarget = 0.5f, balanceRTarget = 0.5f,
          delayDryTarget = 1.0f, delayWetTarget = 0.0f, revDryTarget = 1.0f, revWetTarget = 0.0f, outputGainTarget = 1.0f,
          outputWidthTarget = 1.0f, lowShelfTarget = 1.0f, highShelfTarget = 1.0f, lowpassTarget = 20000.0f, wetBlendTarget = 0.0f,
          feedbackTarget = 0.0f;

    // Scalar state ----
    int mod1ModeIndex = 0, mod2ModeIndex = 0, eqModeIndex = 0, tapMode = 0, setupIndex = 0, reverbMode = 0, interval = 0;
    bool sync = false, pitchToDelay = false, autoClear = false, compIsOn = false, limiterOn = false;
    float samplesPerBeatValue = 0.0f;
    std::int64_t tapTarget[3] = {}, tapCurrent[3] = {}, tapOutgoing[3] = {};
    std::int64_t preDelayTarget = 0, preDelayCurrent = 0, preDelayOutgoing = 0;
    std::int64_t clearHoldTime = 0;
    float reverbTime = 0.5f;
    float pitchOnFactor = 0.0f, pitchDepthEffective = 0.0f, pitchWet = 0.0f, pitchDry = 1.0f;
    float delayOnFactor = 0.0f, reverbOnFactor = 0.0f, envFdbkFactor = 0.0f, envMixFactor = 0.0f;
    float envFdbkDepth = 0.0f, envMixDepth = 0.0f;
    float clearThreshold = 3.0f;
    float compDepthValue = 0.0f, inputGain = 1.0f, attenuation = 1.0f, depthMakeUp = 1.0f, makeUpGain = 1.0f;
    MakeUpOnset makeUpOnset;
    int routing = 0;
    float limiterThreshold = 1.0f, limiterEnvelope = 0.0f, limiterRelease = 0.0f;
    float combinedMix = 0.5f, eqDepthValue = 1.0f;
    float hpFrequency = 20.0f;
    float hpRenewedFrequency = 20.0f; ///< the wet high-pass's frequency at its last renewal
    double hpHistory[2][4] = {}; ///< per channel the wet high-pass's last two inputs and outputs
    /** The wet high-pass's direct-form state in double, [outgoing, current][channel][w1, w2]: in float its
        rounding sounded 53 dB under a 45 Hz tone at 48 kHz and 32 dB under it at 192 kHz. */
    double hpState[2][2][2] = {};
    float resonance = 1.0f, resonancePosition = 0.5f, sweepDepth = 0.0f, saturationLevel = 4.0f, limiterScale = 4.0f;
    double sweepIncrement = 0.0, signedSweepIncrement = 0.0, sweepPhase = 0.0;
    float lastResonanceFrequency = 0.0f, lastResonance = 0.0f;
    bool clearRequested = false, timesChanged = false;

    // Signal-path state ----
    float startFade = 0.0f; ///< the feedback path's fade-in after the reset
    std::int32_t writePosition = 0, preDelayWrite = 0;
    float tapFade = 0.0f, preDelayFade = 0.0f, crossfadeIncrement = 0.0f;
    float hpPosition = 0.0f, hpIncrement = 1.0f;
    FrameGrid controlGrid; ///< the resonance sweep's ticks, on the frames rendered since the reset
    float heldLevel = 0.0f, envelope = 0.0f, envAttack = 0.0f, envRelease = 0.0f;
    float transientHold = 1.0f, transientFast = 0.0f, transientSlow = 0.0f;
    float fastCoefficient = 0.0f, slowCoefficient = 0.0f, holdRelease = 0.0f;
    // Read by getData from the user-interface side; written once per event or block.
    std::atomic<float> triggerValue{0.0f};
    std::atomic<int> triggerReads{0};
    std::atomic<float> publishedEnvelope{0.0f};
    float gateTarget = 1.0f, gateCurrent = 1.0f, gateCoefficient = 0.0f;
    std::int64_t gateHold = 0;
    float sideEnvelope = 0.0f, sideAttack = 0.0f, sideRelease = 0.0f;
    float combinedDry = 1.0f, combinedWet = 0.0f, mixCoefficient = 0.0f;
    PeakMeter meters[4]; ///< input left, input right, output left, output right
    float answer = 0.0f; ///< the float getData points to
};
} // namespace Olvex::J5M
