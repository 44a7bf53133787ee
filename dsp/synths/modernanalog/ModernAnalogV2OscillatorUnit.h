#pragma once

#include "dsp/synths/modernanalog/ModernAnalogV2Waveforms.h"
#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#include <cstdint>

namespace Olvex::J5M
{
/** One oscillator of a ModernAnalogV2 voice: the main waveform (items 0-8 band-limited, 9-19 from
    the model bank) run 1, 2 or 4 times oversampled and decimated, with FM from the other unit,
    hard/soft sync, a sub-oscillator, noise, a post sine and (second unit) ring modulation. The
    synth reaches it as ModernAnalogV2::OscillatorUnit. */
class ModernAnalogV2OscillatorUnit
{
public:
    using Waves = ModernAnalogV2Waveforms;

    enum SubShape : std::int32_t { squr1 = 0, pulse1, squr2, pulse2, sine1, sine2 };
    enum NoiseColour : std::int32_t { pink = 0, white, blue, violet };

    /** The per-note settings of start. */
    struct StartSettings
    {
        int oversampling = 1;   ///< 1, 2 or 4 ("Auto" is 4)
        int item = 0;           ///< 0..19
        int subShape = squr1;
        int fmMode = 0;         ///< 0 off, 1 linear, 2 exponential
        bool noise = false;
        float sampleRate = 48000.0f;
        float startPhase = 0.0f;     ///< 0..1
        float startFrequency = 440.0f; ///< Hz, handed to the models as p7
        int noiseColour = pink;
        bool postSine = false;
    };

    /** Wrap report of a master unit: internal index of its (last) wrap in this output sample, or
        -1, and the phase after it. */
    struct SyncReport
    {
        int index = -1;
        float phase = 0.0f;
    };

    struct Outputs
    {
        float mono = 0.0f, left = 0.0f, right = 0.0f, sub = 0.0f, noise = 0.0f, postSine = 0.0f, ring = 0.0f;
    };

    /** Prepares the unit for a note; answers the effective oversampling. */
    int start(const StartSettings& s) noexcept;

    // Per control tick ----
    void setP1(float v) noexcept { setP(0, v); }
    void setP2(float v) noexcept { setP(1, v); }
    void setP3(float v) noexcept { setP(2, v); }
    void setP4(float v) noexcept { setP(3, v); }
    void setP5(float v) noexcept { setP(4, v); }
    void setP6(float v) noexcept { setP(5, v); }
    /** FM depth 0..1 ("O2 FM") and offset ("FM2Offset"). */
    void setFm(float depth, float offset) noexcept;
    /** Soft-sync amount 0..1: the slave follows the master's wrap once its phase reaches
        (1 - (1 - x)^3) x 0.995. */
    void setSoftSync(float amount) noexcept;
    /** Sub low-pass cut-off in Hz. */
    void setSubCutoff(float hz) noexcept;
    /** Ring low-pass cut-off in Hz (second unit). */
    void setRingCutoff(float hz) noexcept;

    /** One output sample at f Hz. master: the other unit's wrap report when this unit is a sync
        slave, null for a master; report: where a master writes its wrap (may be null).
        fmSource: the other unit's internal samples (FM on), ringPartner: the other unit's
        internal samples for ring modulation (null: no ring). */
    void render(float frequencyHz, const SyncReport* master, SyncReport* report, const float* fmSource,
                const float* ringPartner, Outputs& out) noexcept;

    /** The DC-blocked internal samples of the latest output sample (FM source, ring partner). */
    [[nodiscard]] const float* internalSamples() const noexcept { return internal; }
    [[nodiscard]] int getOversampling() const noexcept { return N; }
    [[nodiscard]] float getLastIncrement() const noexcept { return lastIncrement; }
    [[nodiscard]] float getLastFrequency() const noexcept { return lastFrequency; }
    [[nodiscard]] float getPhase() const noexcept { return phase; }

    /** Polyphase decimator coefficients: N = 2 (4 taps per phase), N = 4 (6 taps) for 48 kHz and
        for every other rate. */
    static const float decimator2[8];
    static const float decimator4[24];
    static const float decimator4At48k[24];

private:
    void setP(int i, float v) noexcept;
    void updateControls() noexcept;
    void selectWaveform() noexcept;
    float decimate(const float* x, float (*hist)[6]) noexcept;
    void addSubStep(float fraction, float jump) noexcept;
    float renderSub(int switchIndex, bool wrappedThisSample) noexcept;
    float renderNoise() noexcept;

    // Set-up ----
    int item = 0;
    bool isModel = false, isStereoModel = false;
    float outputGain = 1.0f, switchPoint = 0.5f;
    float fs = 0.0f;
    int N = 1;
    int noiseColour = -1;
    int fmMode = 0;
    bool noiseOn = false, postSineOn = false;
    float startFrequency = 440.0f;

    // Cached one-pole coefficients ----
    float cSmooth = 0.0f, cDc = 0.0f, cDcInternal = 0.0f, cLp20000 = 0.0f, cLp10900 = 0.0f, cLp2570 = 0.0f,
          cLp414 = 0.0f, cRing = 1.0f;
    const float* decimatorTaps = nullptr;
    int decimatorL = 1;
    float decimatorGain = 1.0f;

    // Phases ----
    float phase = 0.0f, stretchedPhase = 0.0f, postPhase = 0.0f, modelPhase = 0.0f;
    bool wrapped = true;
    bool prevAbove = false; ///< the phase was above the sub switching point at the previous internal sample

    // Parameters: targets, smoothed values and the values last applied ----
    float target[7] = {}, current[7] = {}, applied[7] = {}; ///< P1..P6 and the clip companion
    bool firstUpdate = true, modelDirty = false;
    float fmDepthTarget = 0.0f, fmDepth = 0.0f, fmApplied = -1.0f, fmOffset = 0.0f, linDepth = 0.0f,
          expDepth = 0.0f;
    float syncThreshold = 0.995f;
    float harmRatio = 1.0f, harmAmount = 0.0f;

    // Routines and their blocks ----
    Waves::WaveRoutine mainWave = &Waves::plainSaw, secondWave = &Waves::plainSaw;
    Waves::StretchRoutine stretch = &Waves::noStretch;
    Waves::SampleStage clip = &Waves::noClip, quant = &Waves::noQuantise;
    Waves::Coefficients waveCoefs, stageCoefs;
    Waves::WaveState mainState, secondState;
    OscillatorModelBank bank;

    // Sub-oscillator ----
    int subShape = squr1;
    float subLevel = 0.0f, subStep = 0.5f, subPosition = 0.0f;
    int subSwitches = 0, pulseCount = 0;
    double pulseFirstTime = 0.0;
    float pulseTimer = -1.0f;
    float subRing[16] = {};
    int subRingIndex = 0;
    float subSum = 0.0f;
    float sb0 = 0.0f, sb1 = 0.0f, sb2 = 0.0f, sa1 = 0.0f, sa2 = 0.0f, subCutoff = -1.0f;
    float subW[2][2] = {};
    float subDc = 0.0f;
    double clock = 0.0; ///< output samples since start

    // Noise ----
    float pinkB[3] = {}, lp10900 = 0.0f, lp2570 = 0.0f, lp414 = 0.0f, lp20000 = 0.0f, noiseDc = 0.0f;

    // Decimation and ring ----
    float internal[4] = {};
    float history[4][6] = {}, ringHistory[4][6] = {};
    int writePosition = 0;
    float internalDc = 0.0f, mainDc = 0.0f, ringLp = 0.0f, ringDc = 0.0f;
    float modelLeft = 0.0f, modelRight = 0.0f;
    float lastIncrement = 0.0f, lastFrequency = 0.0f;
};
} // namespace Olvex::J5M
