#include "SynthChain.h"

#include "SynthChainTables.h"
#include "dsp/core/Decibels.h"
#include "dsp/core/TimeConstants.h"
#include "dsp/core/xvEvent.h"
#include "dsp/effects/eq/FourBandEQ.h"
#include "dsp/effects/eq/ThreeBandEQ.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Olvex::J5M
{
using namespace SynthChainTables;

namespace
{
std::int64_t rowOf(const xvDSP& effect, const char* id) noexcept { return effect.findParameter(id, 0); }

/** Mix law: dry 1 and wet (2x)^2 up to one half, dry (2 - 2x)^2 and wet 1 above. */
void mixLaw(float x, float& dry, float& wet) noexcept
{
    if (x <= 0.5f)
    {
        dry = 1.0f;
        wet = 4.0f * x * x;
    }
    else
    {
        dry = (2.0f - 2.0f * x) * (2.0f - 2.0f * x);
        wet = 1.0f;
    }
}

void sizeBuffer(std::vector<float>& b, std::size_t n)
{
    if (b.size() != n)
        std::vector<float>(n).swap(b);
    else
        std::fill(b.begin(), b.end(), 0.0f);
}

/** Envelope depth of a bipolar row: 2 x^2 with the sign of x. */
float signedSquare(float x) noexcept { return x > 0.0f ? 2.0f * x * x : -2.0f * x * x; }

constexpr int maxHalvings = 64;
} // namespace

SynthChain::SynthChain(xvDSP_Parent* parentNode, xvStreamInfo* info, const Layout& chainLayout)
    : EffectFrame(parentNode, info), layout(chainLayout), rows(std::make_unique<ParameterRow[]>(static_cast<std::size_t>(chainLayout.count))),
      feedbackLimiter(this, info), outputCompressor(this, info), pitch(parentNode, info), distortion(parentNode, info),
      vibrato(parentNode, info), tremolo(parentNode, info), chorus(parentNode, info), multiChorus(parentNode, info),
      phaser(parentNode, info), flanger(parentNode, info), profileEq(parentNode, info)
{
    if (layout.fourBandEQ)
        manualEq = std::make_unique<FourBandEQ>(parentNode, info);
    else
        manualEq = std::make_unique<ThreeBandEQ>(parentNode, info);
    std::copy_n(layout.table, layout.count, rows.get());
    initParameters(rows.get(), layout.exposedCount, layout.count);

    xvDSP* const order[switchCount] = {&distortion, &vibrato, &tremolo, &chorus, &multiChorus, &phaser, &flanger, &profileEq, manualEq.get()};
    for (int k = 0; k < switchCount; ++k)
        switches[k].effect = order[k];

    MemberRows& m = member;
    m.distModel = rowOf(distortion, "DistModel");
    m.distMasterDrive = rowOf(distortion, "DistMasterDrive");
    m.distMix = rowOf(distortion, "DistMix");
    m.distSplitHP = rowOf(distortion, "DistSplitHP");
    m.distSplitLP = rowOf(distortion, "DistSplitLP");
    m.distSmooth = rowOf(distortion, "DistSmooth");
    m.distOversample = rowOf(distortion, "DistOversample");
    m.distVary = rowOf(distortion, "DistVary");
    m.distDepthOffset = rowOf(distortion, "DistDepthOffset");
    m.vibFlutterRate = rowOf(vibrato, "VibFlutterRate");
    m.vibWowRate = rowOf(vibrato, "VibWowRate");
    m.vibDrift = rowOf(vibrato, "VibDrift");
    m.vibStereo = rowOf(vibrato, "VibStereo");
    m.vibDepth = rowOf(vibrato, "VibDepth");
    m.vibWowFluttBal = rowOf(vibrato, "VibWowFluttBal");
    m.tremRate = rowOf(tremolo, "Rate");
    m.tremDepth = rowOf(tremolo, "Depth");
    m.tremMode = rowOf(tremolo, "Mode");
    m.tremShape = rowOf(tremolo, "Shape");
    m.chorusRate = rowOf(chorus, "Rate");
    m.chorusDepth = rowOf(chorus, "Depth");
    m.chorusFeedback = rowOf(chorus, "Feedback");
    m.chorusLfoPhase = rowOf(chorus, "LfoPhase");
    m.chorusMix = rowOf(chorus, "Mix");
    m.multiRate = rowOf(multiChorus, "Rate");
    m.multiDepth = rowOf(multiChorus, "Depth");
    m.multiWidth = rowOf(multiChorus, "Width");
    m.multiMix = rowOf(multiChorus, "Mix");
    m.phaserRate = rowOf(phaser, "Rate");
    m.phaserDepth = rowOf(phaser, "Depth");
    m.phaserFeedback = rowOf(phaser, "Feedback");
    m.phaserOffset = rowOf(phaser, "Offset");
    m.phaserMix = rowOf(phaser, "Mix");
    m.flangerRate = rowOf(flanger, "Rate");
    m.flangerDepth = rowOf(flanger, "Depth");
    m.flangerFeedback = rowOf(flanger, "Feedback");
    m.flangerLfoPhase = rowOf(flanger, "LfoPhase");
    m.flangerMix = rowOf(flanger, "Mix");
    m.eqDepth = rowOf(profileEq, "EQDepth");
    m.eqProfile = rowOf(profileEq, "EQProfile");
    const char* const manualIds[12] = {"LowGain", "LowFreq", "MidGain", "MidFreq", "MidQ", "HiMidGain",
                                       "HiMidFreq", "HiMidQ", "HighGain", "HighFreq", "LowCut", "HighCut"};
    for (int k = 0; k < 12; ++k)
        m.manual[k] = rowOf(*manualEq, manualIds[k]);
    m.shift = rowOf(pitch, "Shift");
    m.pitchModeRow = rowOf(pitch, "Mode");
}

SynthChain::~SynthChain() = default;

std::int64_t SynthChain::getCount(int which) const noexcept { return which == 0 ? layout.exposedCount : layout.count; }

float SynthChain::stored(int row) const noexcept
{
    const int index = layout.toIndex[row];
    return index >= 0 ? value(index) : 0.0f;
}

void SynthChain::reapply(int row) noexcept
{
    const int index = layout.toIndex[row];
    if (index >= 0)
        setParameter(index, value(index));
}

void SynthChain::parameterChanged(std::int64_t index, float v) noexcept
{
    if (index >= 0 && index < layout.count)
        applyRow(layout.toRow[index], v);
}

// Row effects ----

void SynthChain::applyRow(int row, float v) noexcept
{
    const float fs = sampleRate;
    const float inverseFs = fs > 0.0f ? 1.0f / fs : 0.0f;
    const auto indexOf = [this, row](float n) { return rows[static_cast<std::size_t>(layout.toIndex[row])].type->normalisedToIndex(n); };
    const MemberRows& m = member;
    switch (row)
    {
    case driveOn: switches[0].targetOn = v > 0.5f; break;
    case distModel: distortion.setParameter(m.distModel, v); break;
    case distMasterDrive: distortion.setParameter(m.distMasterDrive, v); break;
    case distMix: distortion.setParameter(m.distMix, v); break;
    case distSplitHP: distortion.setParameter(m.distSplitHP, v); break;
    case distSplitLP: distortion.setParameter(m.distSplitLP, v); break;
    case distSmooth: distortion.setParameter(m.distSmooth, v); break;
    case mod1On:
    case mod1Mode:
    {
        const int mode = rows[static_cast<std::size_t>(layout.toIndex[mod1Mode])].type->normalisedToIndex(stored(mod1Mode));
        const bool on = stored(mod1On) > 0.5f;
        mod1ModeIndex = mode;
        switches[1].targetOn = on && mode < 2;
        switches[2].targetOn = on && mode > 1;
        vibrato.setParameter(m.vibWowFluttBal, mode == 1 ? 1.0f : 0.0f);
        tremolo.setParameter(m.tremMode, mode == 3 ? 1.0f : 0.0f);
        updateRowTypes();
        reapply(mod1Drift);
        reapply(mod1Rate);
        reapply(mod1Stereo);
        break;
    }
    case mod1Rate:
        vibrato.setParameter(m.vibFlutterRate, v);
        vibrato.setParameter(m.vibWowRate, v);
        tremolo.setParameter(m.tremRate, v);
        break;
    case mod1Drift: vibrato.setParameter(m.vibDrift, v); break;
    case mod1Stereo: vibrato.setParameter(m.vibStereo, v); break;
    case mod1Depth:
        vibrato.setParameter(m.vibDepth, v);
        tremolo.setParameter(m.tremDepth, v);
        break;
    case mod2On:
    case mod2Mode:
    {
        const int mode = rows[static_cast<std::size_t>(layout.toIndex[mod2Mode])].type->normalisedToIndex(stored(mod2Mode));
        const bool on = stored(mod2On) > 0.5f;
        mod2ModeIndex = mode;
        for (int k = 0; k < 4; ++k)
            switches[3 + k].targetOn = on && mode == k;
        updateRowTypes();
        reapply(mod2Fdbk);
        break;
    }
    case mod2Rate:
        chorus.setParameter(m.chorusRate, v);
        multiChorus.setParameter(m.multiRate, v);
        phaser.setParameter(m.phaserRate, v);
        flanger.setParameter(m.flangerRate, v);
        break;
    case mod2Mix:
        chorus.setParameter(m.chorusMix, v);
        multiChorus.setParameter(m.multiMix, v);
        phaser.setParameter(m.phaserMix, v);
        flanger.setParameter(m.flangerMix, v);
        break;
    case mod2Stereo:
    {
        const float w = 0.5f * v + 0.5f;
        chorus.setParameter(m.chorusLfoPhase, w);
        multiChorus.setParameter(m.multiWidth, v);
        phaser.setParameter(m.phaserOffset, w);
        flanger.setParameter(m.flangerLfoPhase, w);
        break;
    }
    case mod2Fdbk: // the multi-chorus has no feedback
        chorus.setParameter(m.chorusFeedback, v);
        phaser.setParameter(m.phaserFeedback, v);
        flanger.setParameter(m.flangerFeedback, 0.5f * v + 0.5f);
        break;
    case mod2Depth:
        chorus.setParameter(m.chorusDepth, v);
        multiChorus.setParameter(m.multiDepth, v);
        phaser.setParameter(m.phaserDepth, v);
        flanger.setParameter(m.flangerDepth, v);
        break;
    case pitchOn:
        pitchOnFactor = v > 0.5f ? 1.0f : 0.0f;
        reapply(pitchDepth);
        break;
    case pitchInterval:
        interval = std::clamp(indexOf(v), 0, 7);
        pitchUpdate();
        break;
    case pitchMode: pitch.setParameter(m.pitchModeRow, static_cast<float>(indexOf(v)) * 0.25f); break;
    case pitchDepth:
        pitchDepthEffective = v * pitchOnFactor;
        pitchUpdate();
        break;
    case pitchPosition: pitchToDelay = v > 0.5f; break;
    case delOn:
        delayOnFactor = v > 0.5f ? 1.0f : 0.0f;
        reapply(delOutMix);
        break;
    case tapModeRow:
        tapMode = indexOf(v);
        updateRowTypes();
        reapply(timeRow);
        reapply(time2Row);
        clearRequested = true;
        break;
    case syncRow:
        sync = v >= 0.5f; // at least one half, where the other switches need more
        updateRowTypes();
        reapply(timeRow);
        reapply(time2Row);
        break;
    case timeRow:
    case time2Row:
    case tapWidth: timesChanged = true; break;
    case feedbackRow: feedbackTarget = feedbackSetups[setupIndex].scale * 1.5f * v; break;
    case fdbkSetup:
    {
        setupIndex = std::clamp(indexOf(v), 0, 23);
        for (int k = 0; k < 8; ++k)
            if (has(fdbkHP + k))
                setParameter(layout.toIndex[fdbkHP + k], feedbackSetups[setupIndex].rows[k]);
        reapply(feedbackRow);
        if (observer)
            for (int k = 0; k < 8; ++k)
                if (const int index = layout.toIndex[fdbkHP + k]; index >= 0)
                    observer->notify(this, xvObserver::parameterSet, index, nullptr, 0, value(index));
        break;
    }
    case fdbkResetOn: autoClear = v > 0.5f; break;
    case fdbkResetThresh: clearThreshold = 4.0f * v * v + 1.0f; break;
    case revOn:
        reverbOnFactor = v > 0.5f ? 1.0f : 0.0f;
        reapply(revOutMix);
        break;
    case spaceMode:
    {
        reverbMode = std::clamp(indexOf(v), 0, 7);
        const ReverbMode& r = reverbModes[reverbMode];
        tank.setDensity(r.decay);
        tank.setSize(r.size);
        tank.setAmbience(r.diffusion); // the tank's diffusion
        tank.setTimeLow(r.balance);    // its first balance
        // The damping bands split at 8.8 and 16.5 kHz at every rate (the tank takes fractions of
        // the Nyquist frequency; these are 0.4 and 0.75 of 44.1 kHz's).
        const float toRate = 44100.0f / std::max(sampleRate, 1.0f);
        tank.setFreqHigh(0.4f * toRate); // high damping
        tank.setFreqLow(0.75f * toRate); // low damping
        reverbTimeStep();
        break;
    }
    case spaceTime:
        reverbTime = v;
        reverbTimeStep();
        break;
    case spaceDamp: tank.setTimeHigh(1.0f - v); break; // the tank's second balance
    case spacePreDel: preDelayTarget = lengthToSamples(static_cast<double>(preDelayType.normalisedToValue(v)) * fs * 0.001, std::max(0, preDelayLength - 1)); break;
    case envFdbkOn:
        envFdbkFactor = v > 0.5f ? 1.0f : 0.0f;
        reapply(envFdbk);
        break;
    case envFdbk: envFdbkDepth = signedSquare((2.0f * v - 1.0f) * envFdbkFactor); break;
    case envMixOn:
        envMixFactor = v > 0.5f ? 1.0f : 0.0f;
        reapply(envMix);
        break;
    case envMix: envMixDepth = signedSquare((2.0f * v - 1.0f) * envMixFactor); break;
    case wetEQOn: wetBlendTarget = v > 0.5f ? 1.0f : 0.0f; break;
    case wetLow: lowShelfTarget = gainOfDecibelsByProduct(shelfType.normalisedToValue(v)); break;
    case wetHigh: highShelfTarget = gainOfDecibelsByProduct(shelfType.normalisedToValue(v)); break;
    case wetHP: hpFrequency = wetHPType.normalisedToValue(v); break;
    case wetLP: lowpassTarget = wetLPType.normalisedToValue(v); break;
    case balanceRow:
    {
        const float b = (v - v * v) * 0.82843f;
        balanceLTarget = (1.0f - v + b) * 0.5f;
        balanceRTarget = (v + b) * 0.5f;
        break;
    }
    case widthRow: widthTarget = v; break;
    case compOn:
        compIsOn = v > 0.5f;
        reapply(compDepth);
        reapply(compMakeUp);
        break;
    case compAttack: outputCompressor.setParameter(Compressor::attack, 0.7f * v + 0.1f); break;
    case compRelease: outputCompressor.setParameter(Compressor::release, 0.4f * v + 0.4f); break;
    case compDepth:
        compDepthValue = (compIsOn ? 1.0f : 0.0f) * v;
        compressorGains();
        break;
    case compMakeUp: makeUpGain = compIsOn ? gainOfDecibelsByProduct(cutBoostType.normalisedToValue(v)) : 1.0f; break;
    case compRouting:
        routing = std::clamp(indexOf(v), 0, 2);
        compressorGains();
        break;
    case delOutMix: mixLaw(v * delayOnFactor, delayDryTarget, delayWetTarget); break;
    case revOutMix: mixLaw(v * reverbOnFactor, revDryTarget, revWetTarget); break;
    case combinedMixRow: combinedMix = v; break;
    case eqOn:
    case eqMode:
    {
        const bool on = stored(eqOn) > 0.5f;
        eqModeIndex = rows[static_cast<std::size_t>(layout.toIndex[eqMode])].type->normalisedToIndex(stored(eqMode));
        switches[7].targetOn = on && eqModeIndex > 0;
        switches[8].targetOn = on && eqModeIndex == 0;
        profileEq.setParameter(m.eqProfile, static_cast<float>(eqModeIndex) * 0.032258f);
        updateRowTypes();
        if (row == eqMode)
            for (int r = eqLowGain; r <= eqHighCut; ++r)
                reapply(r);
        break;
    }
    case eqDepth:
        eqDepthValue = v;
        profileEq.setParameter(m.eqDepth, v);
        for (int r : {eqLowGain, eqMidGain, eqHiMidGain, eqHighGain})
            reapply(r);
        break;
    case eqLowGain:
    case eqMidGain:
    case eqHiMidGain:
    case eqHighGain: manualEq->setParameter(m.manual[row - eqLowGain], (v - 0.5f) * eqDepthValue + 0.5f); break;
    case eqLowFreq:
    case eqMidFreq:
    case eqMidQ:
    case eqHiMidFreq:
    case eqHiMidQ:
    case eqHighFreq:
    case eqLowCut:
    case eqHighCut: manualEq->setParameter(m.manual[row - eqLowGain], v); break;
    case outWidth: outputWidthTarget = v; break;
    case outGain: outputGainTarget = v * v; break;
    case outLimit:
        limiterThreshold = gainOfDecibelsByProduct(limitType.normalisedToValue(v) - 0.05f);
        limiterOn = v < 1.0f;
        break;
    case fdbkHP:
        feedbackHP.setOnePoleHighpass(false, wetHPType.normalisedToValue(v), fs);
        break;
    case fdbkLP:
    {
        const float f = wetLPType.normalisedToValue(v);
        feedbackLPCoefficient = onePoleCoefficient(std::min(0.5f, f * inverseFs));
        feedbackLPBlend = f <= 6000.0f ? 1.0f : f <= 12000.0f ? 1.0f - 0.5f * (f - 6000.0f) / 6000.0f : 0.5f - 0.5f * (f - 12000.0f) / 8000.0f;
        break;
    }
    case fdbkFilterReso: resonance = 3.0f * v * v + 1.0f; break;
    case fdbkResoFreq: resonancePosition = v; break;
    case fdbkLFO: sweepDepth = 0.5f * v * v; break;
    case fdbkLFORate:
        sweepIncrement = static_cast<float>(static_cast<double>(sweepRateType.normalisedToValue(v)) * (2.0 * controlGrid.period()) * 0.001 * inverseFs);
        break;
    case fdbkDist: saturationLevel = (1.0f - v) * (1.0f - v) * 3.95f + 0.05f; break;
    case fdbkComp: limiterScale = (1.0f - v) * 3.95f + 0.05f; break;
    default: break; // the stored rows OTT01 .. OTT10
    }
}

void SynthChain::pitchUpdate() noexcept
{
    pitch.setParameter(member.shift, static_cast<float>(intervalSemitones[interval]) * 0.020833334f + 0.5f);
    pitchWet = pitchDepthEffective;
    pitchDry = 1.0f - pitchDepthEffective;
}

void SynthChain::reverbTimeStep() noexcept
{
    const float t = reverbTime;
    tank.setTime(t + (1.0f - t) * std::min(1.0f, 4.0f * t) * reverbModes[reverbMode].timeScale);
}

void SynthChain::compressorGains() noexcept
{
    const float g = -60.0f * compDepthValue;
    attenuation = gainOfDecibelsByProduct(g);
    inputGain = 1.0f / attenuation;
    const auto makeUpFor = [g](float headroom) {
        if (g + headroom >= 0.0f)
            return 1.0f;
        const float u = 1.0f - gainOfDecibelsByProduct(g + headroom);
        return 1.0f / (1.0f - u * u);
    };
    depthMakeUp = routing == 1 ? std::min(12.0f, makeUpFor(12.0f)) : makeUpFor(8.0f);
}

// Value types of the state-dependent rows ----

void SynthChain::updateRowTypes() noexcept
{
    const auto setType = [this](int row, const xvParameterType* type) {
        if (const int index = layout.toIndex[row]; index >= 0)
            rows[static_cast<std::size_t>(index)].type = type;
    };
    const bool vibratoMode = mod1ModeIndex < 2;
    setType(mod1Rate, mod1ModeIndex == 0 ? static_cast<const xvParameterType*>(&flutterRateType)
                      : mod1ModeIndex == 1 ? static_cast<const xvParameterType*>(&wowRateType)
                                           : static_cast<const xvParameterType*>(&lfoRateType));
    setType(mod1Drift, vibratoMode ? static_cast<const xvParameterType*>(&percentType) : &dashType);
    setType(mod1Stereo, vibratoMode ? static_cast<const xvParameterType*>(&percentType) : &dashType);
    setType(mod2Fdbk, mod2ModeIndex == 1 ? static_cast<const xvParameterType*>(&dashType) : &percentType);
    const xvParameterType* time = sync ? static_cast<const xvParameterType*>(&divisionType) : &delayTimeType;
    setType(timeRow, time);
    setType(time2Row, tapMode == 0 ? static_cast<const xvParameterType*>(&spreadType) : tapMode == 1 ? time : &dashType);
    const bool manual = eqModeIndex == 0;
    for (int r = eqLowGain; r <= eqHighCut; ++r)
        setType(r, manual ? layout.table[layout.toIndex[r] >= 0 ? layout.toIndex[r] : 0].type : &dashType);
}

bool SynthChain::isTempoSyncable(std::int64_t index) const noexcept
{
    if (index < 0 || index >= layout.count)
        return false;
    const int row = layout.toRow[index];
    return row == mod1Rate || row == mod1Drift || row == mod1Stereo || row == mod2Fdbk || row == timeRow || row == time2Row ||
           (row >= eqLowGain && row <= eqHighCut);
}

const xvParameterInfo* SynthChain::getParameterInfo(std::int64_t index) const noexcept
{
    return index >= 0 && index < layout.count ? &rows[static_cast<std::size_t>(index)] : nullptr;
}

// Delay times ----

double SynthChain::tapTime(float n) const noexcept
{
    if (!sync)
        return framesOfMilliseconds(1.0 + 3999.0 * static_cast<double>(n) * n, sampleRate);
    const int i = std::min(19, static_cast<int>(19.0f * n + 0.5f));
    return static_cast<double>(divisionBeats[i] * samplesPerBeatValue);
}

double SynthChain::fitSynced(double t, double spare) const noexcept
{
    if (lineLength <= 0)
        return t;
    for (int k = 0; k < maxHalvings && static_cast<double>(lineLength) < std::trunc(t + spare); ++k)
        t = static_cast<double>(static_cast<float>(t) * 0.5f);
    return std::min(t, static_cast<double>(lineLength - 1));
}

void SynthChain::updateDelayTimes() noexcept
{
    timesChanged = false;
    const float w = stored(tapWidth);
    const float fs = sampleRate;
    const auto whole = [](double t) { return static_cast<std::int64_t>(std::clamp(t, -1.0e9, 1.0e9)); };
    switch (tapMode)
    {
    case 0: // Single: two output taps spread around the feedback tap
    {
        double t = tapTime(stored(timeRow));
        if (sync)
            t = fitSynced(t, 0.05 * fs + 0.5);
        const double spread = framesOfMilliseconds(spreadType.normalisedToValue(stored(time2Row)) * 0.5, fs);
        tapTarget[0] = whole(t);
        tapTarget[1] = whole(t - spread);
        tapTarget[2] = whole(t + spread);
        break;
    }
    case 1: // Dual
    {
        double t1 = tapTime(stored(timeRow)), t2 = tapTime(stored(time2Row));
        if (sync)
        {
            t1 = fitSynced(t1, 0.0);
            t2 = fitSynced(t2, 0.0);
        }
        tapTarget[0] = tapTarget[1] = whole(t1);
        tapTarget[2] = whole(t2);
        break;
    }
    case 2: // Cross
    {
        double t = tapTime(stored(timeRow));
        if (sync)
            t = fitSynced(t, 0.0);
        tapTarget[0] = tapTarget[1] = whole(t);
        tapTarget[2] = 0;
        break;
    }
    default: return;
    }
    // Every read stays inside the line, whatever the tempo gave.
    const std::int64_t limit = std::max(0, lineLength - 1);
    for (auto& t : tapTarget)
        t = std::clamp<std::int64_t>(t, -limit, limit);
    tapGainTarget[0] = 1.0f;
    if (tapMode == 2)
    {
        tapGainTarget[1] = 1.0f;
        tapGainTarget[2] = tapGainTarget[3] = 0.0f;
    }
    else
    {
        tapGainTarget[1] = tapGainTarget[2] = 1.0f - w;
        tapGainTarget[3] = 1.0f;
    }
    clearHoldTime = tapTarget[0];
}

void SynthChain::tempoChanged(std::int32_t, double) noexcept
{
    // Tempo 0 gives 0 samples per beat (every synced tap at 0 samples); a tempo that gives no
    // usable number takes the frame's sanitised tempo.
    const double spb = streamInfo ? streamInfo->samplesPerBeat : 0.0;
    samplesPerBeatValue = std::isfinite(spb) && spb >= 0.0 ? static_cast<float>(std::min(spb, 1.0e12)) : static_cast<float>(samplesPerBeat());
    if (sync)
        timesChanged = true;
}

// Keyed data, events and idle ----

bool SynthChain::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != layout.clearKey)
        return false;
    clearRequested = true;
    return true;
}

const void* SynthChain::getData(std::int32_t key, std::int64_t* outSize)
{
    const auto answerWith = [this, outSize](float v) -> const void* {
        answer = v;
        if (outSize)
            *outSize = sizeof(float);
        return &answer;
    };
    const auto readTrigger = [this]() {
        const float v = triggerValue.load(std::memory_order_relaxed);
        if (triggerReads.load(std::memory_order_relaxed) > 0 && triggerReads.fetch_sub(1, std::memory_order_relaxed) == 1)
            triggerValue.store(0.0f, std::memory_order_relaxed);
        return v;
    };
    if (layout.meters)
    {
        const std::int32_t meterKeys[4] = {fourCC("imtl"), fourCC("imtr"), fourCC("omtl"), fourCC("omtr")};
        for (int k = 0; k < 4; ++k)
            if (key == meterKeys[k])
                return answerWith(meters[k].read());
        if (key == fourCC("envF"))
            return answerWith(publishedEnvelope.load(std::memory_order_relaxed));
        if (key == fourCC("trig"))
            return answerWith(readTrigger());
    }
    else
    {
        if (key == fourCC("omtl"))
            return answerWith(publishedEnvelope.load(std::memory_order_relaxed));
        if (key == fourCC("omtr") || key == fourCC("trig") || key == 1100)
            return answerWith(readTrigger());
    }
    if (outSize)
        *outSize = 0;
    return nullptr;
}

int SynthChain::processEvent(const xvEvent* event) noexcept
{
    if (event && event->kind == 0xB0 && event->data1 == 0x78)
        clearRequested = true;
    return 1;
}

void SynthChain::idle()
{
    pitch.idle();
    distortion.idle();
    xvDSP::idle();
}

// Preparation ----

void SynthChain::settleCombinedMix() noexcept
{
    if (delayOnFactor == 0.0f && reverbOnFactor == 0.0f)
    {
        combinedDry = 1.0f;
        combinedWet = 0.0f;
    }
    else
        mixLaw(combinedMix, combinedDry, combinedWet);
}

void SynthChain::snapSmoothed() noexcept
{
    width.snap(widthTarget);
    for (int k = 0; k < 4; ++k)
        tapGain[k].snap(tapGainTarget[k]);
    balanceL.snap(balanceLTarget);
    balanceR.snap(balanceRTarget);
    delayDryGain.snap(delayDryTarget);
    delayWetGain.snap(delayWetTarget);
    revDryGain.snap(revDryTarget);
    revWetGain.snap(revWetTarget);
    makeUp.snap(depthMakeUp * makeUpGain);
    makeUpOnset.restart(sampleRate);
    outputGain.snap(outputGainTarget);
    outputWidth.snap(outputWidthTarget);
    lowShelfGain.snap(lowShelfTarget);
    highShelfGain.snap(highShelfTarget);
    lowpassFrequency.snap(lowpassTarget);
    wetBlend.snap(wetBlendTarget);
}

bool SynthChain::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = sampleRate;
    if (!info)
    {
        feedbackLimiter.setStreamInfo(nullptr);
        outputCompressor.setStreamInfo(nullptr);
        pitch.setStreamInfo(nullptr);
        distortion.setStreamInfo(nullptr);
        clearRequested = true;
    }
    else
    {
        lineLength = static_cast<std::int32_t>(4.05f * fs) + 1;
        for (auto& line : delayLine)
            sizeBuffer(line, static_cast<std::size_t>(lineLength));
        preDelayLength = static_cast<std::int32_t>(0.25f * fs) + 1;
        for (auto& line : preDelayLine)
            sizeBuffer(line, static_cast<std::size_t>(preDelayLength));
        // The block buffers hold one chunk: the frame never hands renderBlock more.
        if (chunkLimit() != bufferLength)
        {
            bufferLength = chunkLimit();
            const auto n = static_cast<std::size_t>(bufferLength);
            for (int c = 0; c < 2; ++c)
                for (auto* b : {&work[c], &pitched[c], &scratch[c], &delayDry[c], &delayOut[c], &reverb[c]})
                    sizeBuffer(*b, n);
            sizeBuffer(envelopeBuffer, n);
        }
        tailLength = static_cast<std::int64_t>(4.0f * fs);
        startFade = 0.0f;
        if (fs > 0.0f)
        {
            limiterEnvelope = 0.0f;
            limiterRelease = timeConstantCoefficient(0.1f, fs);
            crossfadeIncrement = 1.0f / (0.08f * fs);
        }
        feedbackLimiter.setStreamInfo(info);
        feedbackLimiter.setParameter(Compressor::threshold, 1.0f);
        feedbackLimiter.setParameter(Compressor::attack, 0.0f);
        feedbackLimiter.setParameter(Compressor::release, 0.4f);
        feedbackLimiter.setParameter(Compressor::ratio, 0.7f);
        pitch.setStreamInfo(info);
        outputCompressor.setStreamInfo(info);
        outputCompressor.setParameter(Compressor::ratio, 1.0f);
        outputCompressor.setParameter(Compressor::output, 0.5f);
        outputCompressor.setParameter(Compressor::threshold, 1.0f);
        outputCompressor.setParameter(Compressor::attack, 0.3f);
        outputCompressor.setParameter(Compressor::knee, 0.2f);
    }
    for (int c = 0; c < 2; ++c)
        scratchPointers[c] = scratch[c].data();
    for (EffectSwitch& s : switches)
        s.prepare(info, scratchPointers, fs);
    distortion.setParameter(member.distOversample, 0.0f);
    distortion.setParameter(member.distVary, 0.0f);
    distortion.setParameter(member.distDepthOffset, 1.0f);
    tremolo.setParameter(member.tremShape, 0.0f);

    const float inverseFs = fs > 0.0f ? 1.0f / fs : 0.0f;
    envRelease = onePoleCoefficient(inverseFs / (1.5f * 0.8326f));
    envAttack = onePoleCoefficient(std::min(0.5f, 30.0f * inverseFs));
    tempoChanged(xvTempoChange::tempo, 0.0);
    controlGrid.reset(static_cast<std::int32_t>(fs * 0.0007f));
    tank.setSampleRate(fs);
    tank.lowBand.reset();
    tank.highBand.reset();
    // Rows apply at once here; later size and density changes go through the tank's fade.
    tank.changeFade.deferring.store(false, std::memory_order_release);
    reapplyParameters();
    tank.changeFade.arm();
    updateDelayTimes();
    feedbackAmount.snap(feedbackTarget);
    snapSmoothed();
    for (int k = 0; k < 3; ++k)
        tapOutgoing[k] = tapCurrent[k] = tapTarget[k];
    preDelayOutgoing = preDelayCurrent = preDelayTarget;

    lowShelf.setBassShelf(true, 800.0f, lowShelfTarget, 0.25f, 1.0f, fs);
    highShelf.setTrebleShelf(true, 5000.0f, highShelfTarget, 0.25f, 1.0f, fs);
    hpOutgoing.setHighpass(true, hpFrequency, 0.7f, 1.0f, fs);
    hpCurrent = hpOutgoing;
    hpRenewedFrequency = hpFrequency;
    std::fill(&hpHistory[0][0], &hpHistory[0][0] + 8, 0.0);
    std::fill(&hpState[0][0][0], &hpState[0][0][0] + 8, 0.0);
    hpPosition = 0.0f;
    hpIncrement = fs > 0.0f ? 1.0f / (0.01f * fs) : 1.0f;
    wetLowpass.setOnePoleLowpass(true, lowpassTarget, fs);

    fastCoefficient = fs > 0.0f ? coefficientOfRate(403.4288f, fs) : 1.0f;
    slowCoefficient = fs > 0.0f ? coefficientOfRate(95.58347f, fs) : 1.0f;
    holdRelease = fs > 0.0f ? coefficientOfRate(11.023172f, fs) : 1.0f;
    transientHP.setOnePoleHighpass(true, 800.0f, fs);
    // The hold starts at 0: from 1 the fast follower would overtake the slow one at once and
    // fire a clear on the silence after every preparation.
    transientHold = 0.0f;
    transientFast = transientSlow = 0.0f;
    triggerValue.store(0.0f, std::memory_order_relaxed);
    triggerReads.store(0, std::memory_order_relaxed);

    gateTarget = gateCurrent = 1.0f;
    mixCoefficient = onePoleCoefficient(std::min(0.5f, 50.0f * inverseFs));
    gateCoefficient = onePoleCoefficient(std::min(0.5f, 200.0f * inverseFs));
    gateHold = 0;
    tapFade = preDelayFade = 0.0f;
    writePosition = preDelayWrite = 0;
    sweepPhase = 0.0;
    signedSweepIncrement = sweepIncrement;

    lastResonanceFrequency = 100.0f * std::pow(100.0f, resonancePosition);
    lastResonance = resonance;
    peak.setPeak(true, lastResonanceFrequency, std::sqrt(resonance), 0.8f, 1.0f, fs);
    // Immediate coefficient until the high-pass row is set again.
    feedbackHP.setSampleRate(0.0f);
    feedbackLPState[0] = feedbackLPState[1] = 0.0f;
    heldLevel = envelope = 0.0f;
    publishedEnvelope.store(0.0f, std::memory_order_relaxed);
    sideRelease = fs > 0.0f ? coefficientOfRate(66.68632f, fs) : 1.0f;
    sideAttack = fs > 0.0f ? coefficientOfRate(148.41316f, fs) : 1.0f;
    sideEnvelope = 0.0f;

    settleCombinedMix();
    tank.clear();
    for (PeakMeter& meter : meters)
        meter.clear();
    return true;
}
} // namespace Olvex::J5M
