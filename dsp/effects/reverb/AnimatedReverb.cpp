#include "AnimatedReverb.h"

#include "dsp/blocks/reverb/TankControls.h"

#include "dsp/core/Decibels.h"
#include "dsp/core/TimeConstants.h"
#include "dsp/effects/dynamics/Compressor.h"
#include "dsp/effects/pitch/PitchShifter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeOnOff onOffType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeString pitchAlgoList("Default|Notes|Bass|Perc|Chords|Textures");
const xvParameterTypeString pitchModeList("Oct High|Oct Low|Minor|Minor Low|Major|Major Low|Fifth|Fifth Low|Detune|Detune High|Detune Low");
const xvParameterTypeString spaceModeList("Dense|Gritty|Loose|Roomy|Boxy|Cramped|Tiny|Nano");
const xvParameterTypeSquared preDelayType("%.0f", "ms", 0.0f, 250.0f);
const xvParameterTypeFloat eqGainType("%.1f", "dB", -12.0f, 12.0f);
const xvParameterTypeExp highPassType("Hz", "%.0f", 20.0f, 6000.0f);
const xvParameterTypeExp lowPassType("Hz", "%.0f", 200.0f, 20000.0f);
const xvParameterTypeExp modRateType("Hz", "%.1f", 0.1f, 10.0f);
const xvParameterTypeString modStagesList("1|2|3|4|5|6|7|All|All (inv)");
const xvParameterTypeString delayNoteList("32|16T|32D|16|8T|16D|8|4T|8D|1|2T|4D|2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4");
const xvParameterTypeExp delayFreeType("ms", "%.1f", 1.0f, 4000.0f);
const xvParameterTypeString delayRoutingList("Dry|Pitched|Reverb|Reverb Ani.|Mix");
const xvParameterTypeString aniModeList("Rect 1|Rect 2|Saw 1|Saw 2|Exp 1|Exp 2|Tri 1|Tri 2|Sine 1|Sine 2|Pump 1|Pump 2|Pump 3|Pump 4|Pump 5|"
                                        "Pump 6|Trance 1|Trance 2|Trance 3|Trance 4");
const xvParameterTypeString rateNoteList("4 Bars|3 Bars|2 Bars|1.5 Bars|Bar|3/4|5/8|2/4|1/4D|1/2T|1/4|1/8D|1/4T|1/8|1/16D|1/8T|1/16|"
                                         "1/32D|1/16T|1/32");
const xvParameterTypeExp aniRateFreeType("Hz", "%.1f", 0.1f, 20.0f);
const xvParameterTypeString colourList("Higher|High|Low|Lower");
const xvParameterTypeString lfoTargetList("Pitch Depth|Mod Rate|Mod Depth|Ani. Depth|Ani. Balance|Ani. Rate");
const xvParameterTypeExp lfoRateFreeType("Hz", "%.1f", 0.1f, 2.0f);
const xvParameterTypeString lfoModeList("LFO (Free)|LFO (Sync)|LFO (Trig)|Env (Trig)");
const AnimatedReverb::xvParameterTypeCompAttack compAttackType;
const AnimatedReverb::xvParameterTypeCompRelease compReleaseType;
const xvParameterTypeString compRoutingList("Mix|Sidechain|Reverb");
const xvParameterTypedB outputType("%+.1f", "dB", -100.0f, 12.0f);

const ParameterRow rows[] = {
    {"PitchOn", "Pitch On", &onOffType, nullptr, 0, 0, 1.0f, 0},
    {"PitchAlgo", "Pitch Algorithm", &pitchAlgoList, nullptr, 1, 0, 0.0f, 0},
    {"PitchMode", "Pitch Mode", &pitchModeList, nullptr, 2, 0, 0.0f, 0},
    {"PitchDepth", "Pitch Depth", &percentType, nullptr, 3, 0, 0.15f, 0},
    {"SpaceMode", "Space Mode", &spaceModeList, nullptr, 4, 0, 0.0f, 0},
    {"SpaceDamp", "Space Damp", &biPercentType, nullptr, 5, 0, 0.5f, 0},
    {"SpaceTime", "Space Time", &percentType, nullptr, 6, 0, 0.6f, 0},
    {"SpacePreDel", "Space Pre-Del", &preDelayType, nullptr, 7, 0, 0.0f, 0},
    {"Low", "EQ Low", &eqGainType, nullptr, 8, 0, 0.5f, 0},
    {"High", "EQ High", &eqGainType, nullptr, 9, 0, 0.5f, 0},
    {"HP", "High Pass", &highPassType, nullptr, 10, 0, 0.0f, 0},
    {"LP", "Low Pass", &lowPassType, nullptr, 11, 0, 1.0f, 0},
    {"RevModOn", "Mod On", &onOffType, nullptr, 12, 0, 1.0f, 0},
    {"RevModRate", "Mod Rate", &modRateType, nullptr, 13, 0, 0.5f, 0},
    {"RevModDepth", "Mod Depth", &percentType, nullptr, 14, 0, 0.0f, 0},
    {"RevModStages", "Mod Stages", &modStagesList, nullptr, 15, 0, 0.9f, 0},
    {"DelayOn", "Delay On", &onOffType, nullptr, 16, 0, 1.0f, 0},
    {"DelayTime", "Delay Time", &delayNoteList, nullptr, 17, 0, 0.4f, 0},
    {"DelayFdbk", "Delay Fdbk", &percentType, nullptr, 18, 0, 0.5f, 0},
    {"DelayMix", "Delay Mix", &percentType, nullptr, 19, 0, 0.25f, 0},
    {"DelaySync", "Delay Sync", &onOffType, nullptr, 20, 0, 0.0f, 0},
    {"DelayRouting", "Delay Input", &delayRoutingList, nullptr, 21, 0, 0.5f, 0},
    {"DelayCross", "Delay Cross", &onOffType, nullptr, 22, 0, 0.0f, 0},
    {"AniOn", "Animation On", &onOffType, nullptr, 23, 0, 1.0f, 0},
    {"AniMode", "Animation Mode", &aniModeList, nullptr, 24, 0, 0.4f, 0},
    {"AniInv", "Animation Inv", &onOffType, nullptr, 25, 0, 0.0f, 0},
    {"AniRate", "Animation Rate", &rateNoteList, nullptr, 26, 0, 1.0f, 0},
    {"AniSync", "Animation Sync", &onOffType, nullptr, 27, 0, 0.0f, 0},
    {"AniDepth", "Animation Depth", &percentType, nullptr, 28, 0, 0.6f, 0},
    {"AniColour", "Animation Color", &colourList, nullptr, 29, 0, 0.0f, 0},
    {"AniBalance", "Animation Balance", &biPercentType, nullptr, 30, 0, 0.5f, 0},
    {"AniSmooth", "Animation Smooth", &percentType, nullptr, 31, 0, 0.5f, 0},
    {"LFOOn", "LFO On", &onOffType, nullptr, 32, 0, 1.0f, 0},
    {"LFOTarget", "LFO Target 1", &lfoTargetList, nullptr, 33, 0, 1.0f, 0},
    {"LFOTarget2", "LFO Target 2", &lfoTargetList, nullptr, 34, 0, 0.0f, 0},
    {"LFODepth", "LFO Depth 1", &percentType, nullptr, 35, 0, 0.8f, 0},
    {"LFODepth2", "LFO Depth 2", &percentType, nullptr, 36, 0, 0.0f, 0},
    {"LFOInv", "LFO Inv 1", &onOffType, nullptr, 37, 0, 1.0f, 0},
    {"LFOInv2", "LFO Inv 2", &onOffType, nullptr, 38, 0, 0.0f, 0},
    {"LFORate", "LFO Rate", &rateNoteList, nullptr, 39, 0, 0.11f, 0},
    {"LFOSync", "LFO Notes", &onOffType, nullptr, 40, 0, 0.0f, 0},
    {"LFOMode", "LFO Trigger", &lfoModeList, nullptr, 41, 0, 1.0f, 0},
    {"LFOTriggerThresh", "LFO Thresh", &percentType, nullptr, 42, 0, 0.5f, 0},
    {"CompOn", "Comp On", &onOffType, nullptr, 43, 0, 1.0f, 0},
    {"CompAttack", "Comp Attack", &compAttackType, nullptr, 44, 0, 0.3f, 0},
    {"CompRelease", "Comp Release", &compReleaseType, nullptr, 45, 0, 0.5f, 0},
    {"CompDepth", "Comp Depth", &percentType, nullptr, 46, 0, 0.6f, 0},
    {"CompRouting", "Comp Routing", &compRoutingList, nullptr, 47, 0, 0.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 48, 0, 0.4f, 0},
    {"Width", "Width", &percentType, nullptr, 49, 0, 1.0f, 0},
    {"Output", "Output", &outputType, nullptr, 50, 0, 0.5f, 0},
};
static_assert(std::size(rows) == AnimatedReverb::parameterCount);

struct SpaceMode
{
    float density, size, diffusion, balanceA, k;
};
constexpr SpaceMode spaceModes[8] = {
    {1.0f, 0.9f, 1.0f, 0.5f, 0.2f},  {0.35f, 0.85f, 1.0f, 0.5f, 0.2f}, {0.0f, 0.8f, 1.0f, 0.5f, 0.2f},
    {0.4f, 0.42f, 0.45f, 0.5f, 0.4f}, {0.5f, 0.25f, 0.5f, 0.47f, 0.7f}, {0.65f, 0.2f, 0.35f, 0.5f, 0.7f},
    {1.0f, 0.08f, 0.0f, 0.54f, 0.85f}, {0.1f, 0.08f, 0.0f, 0.54f, 0.85f},
};

struct Colour
{
    float highPassHz, highPassQ, lowPassHz, lowPassQ, shelfHz, shelfQ, shelfDb, shelfOutputDb;
};
constexpr Colour colours[4] = {
    {1000.0f, 0.4f, 11000.0f, 0.3f, 1600.0f, 0.7f, 9.0f, 0.0f},
    {800.0f, 0.4f, 20000.0f, 0.3f, 600.0f, 1.2f, 9.0f, -12.0f},
    {200.0f, 0.4f, 20000.0f, 0.3f, 3000.0f, 2.0f, -9.0f, 0.0f},
    {300.0f, 0.4f, 3000.0f, 0.3f, 1500.0f, 0.7f, -6.0f, 3.0f},
};

/** Semitones of shifter A and B in the interval modes. */
constexpr float intervals[8][2] = {{12, 24}, {-12, -24}, {3, 15}, {-9, 3}, {4, 16}, {-8, 4}, {7, 19}, {-5, 7}};

/** Twice the delay note lengths in beats; the length is value x 0.5 x samples per beat. */
constexpr float delayNotes[20] = {0.25f, 0.33333334f, 0.375f, 0.5f, 0.6666667f, 0.75f, 1.0f, 1.3333334f, 1.5f, 2.0f,
                                  2.6666667f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 10.0f, 12.0f, 16.0f};
/** Periods in beats of the rate notes. */
constexpr float rateNotes[20] = {16.0f, 12.0f, 8.0f, 6.0f, 4.0f, 3.0f, 2.5f, 2.0f, 1.5f, 4.0f / 3.0f,
                                 1.0f, 0.75f, 2.0f / 3.0f, 0.5f, 0.375f, 1.0f / 3.0f, 0.25f, 0.1875f, 1.0f / 6.0f, 0.125f};

constexpr int animationShapes[20][2] = {{0, 1},  {12, 13}, {4, 5},  {14, 15}, {8, 9},  {8, 5},  {6, 7},
                                        {6, 9},  {10, 11}, {10, 9}, {3, 2},   {4, 2},  {8, 2},  {14, 2},
                                        {0, 2},  {12, 2},  {8, 16}, {12, 16}, {10, 16}, {4, 16}};

// Breakpoint curves (phase, value), phase ascending from 0 to 1.
constexpr float squareCurve[][2] = {{0, 1}, {0.4999f, 1}, {0.5f, 0}, {0.9999f, 0}, {1, 1}};
constexpr float pumpCurve[][2] = {{0, 1},        {0.0625f, 0.125f}, {0.125f, 0},     {0.1875f, 0.03f}, {0.25f, 0.07f}, {0.3125f, 0.12f},
                                  {0.375f, 0.18f}, {0.4375f, 0.25f}, {0.5f, 0.34f},  {0.5625f, 0.5f},  {0.625f, 0.8f}, {0.6875f, 0.95f},
                                  {0.75f, 0.98f},  {0.8125f, 0.99f}, {0.875f, 1},     {0.9375f, 1},     {1, 1}};
constexpr float rampCurve[][2] = {{0, 1}, {0.9999f, 0}, {1, 1}};
constexpr float triangleCurve[][2] = {{0, 1}, {0.5f, 0}, {1, 1}};
constexpr float expCurve[][2] = {{0, 1},       {0.05f, 0.76f}, {0.1f, 0.63f}, {0.2f, 0.51f}, {0.3f, 0.4f}, {0.4f, 0.31f}, {0.5f, 0.23f},
                                 {0.6f, 0.165f}, {0.7f, 0.11f}, {0.8f, 0.07f}, {0.9f, 0.03f}, {0.9999f, 0}, {1, 1}};
constexpr float quarterCurve[][2] = {{0, 1}, {0.2499f, 1}, {0.25f, 0}, {0.9999f, 0}, {1, 1}};
constexpr float halfRampCurve[][2] = {{0, 1}, {0.5f, 0}, {0.9999f, 0}, {1, 1}};
constexpr float tranceCurve[][2] = {{0, 1},       {0.1245f, 1}, {0.1255f, 0}, {0.2495f, 0}, {0.2505f, 1},
                                    {0.3745f, 1}, {0.3755f, 0}, {0.4995f, 0}, {0.5005f, 1}, {1, 1}};

/** Raised cosine, 1 at phase 0.1 and 0 at 0.6, at phases 0, 0.05, .. 1. */
const std::array<std::array<float, 2>, 21> cosineCurve = [] {
    std::array<std::array<float, 2>, 21> c{};
    for (int i = 0; i < 21; ++i)
    {
        const float phase = 0.05f * static_cast<float>(i);
        c[static_cast<std::size_t>(i)] = {phase, 0.5f + 0.5f * std::cos(6.2831855f * (phase - 0.1f))};
    }
    return c;
}();

struct Curve
{
    const float (*points)[2];
    int count;
};
template <std::size_t n>
constexpr Curve curveOf(const float (&p)[n][2])
{
    return {p, static_cast<int>(n)};
}
const Curve curves[9] = {curveOf(squareCurve),   curveOf(pumpCurve),
                         curveOf(rampCurve),     curveOf(triangleCurve),
                         curveOf(expCurve),      {reinterpret_cast<const float(*)[2]>(cosineCurve.data()), 21},
                         curveOf(quarterCurve),  curveOf(halfRampCurve),
                         curveOf(tranceCurve)};

float exp2Range(float a, float b, float v) noexcept { return a * std::pow(b / a, v); }
} // namespace

float AnimatedReverb::xvParameterTypeCompAttack::normalisedToValue(float n) const noexcept
{
    return 1e-5f * 1000.0f * std::exp(n * 0.82525f * 9.2103405f);
}

float AnimatedReverb::xvParameterTypeCompRelease::normalisedToValue(float n) const noexcept
{
    return 0.01f * 1000.0f * std::exp((0.46580002f * n + 0.3335f) * 6.9077554f);
}

float AnimatedReverb::shapeValue(int shape, float phase) noexcept
{
    shape = std::clamp(shape, 0, 17);
    const bool odd = (shape & 1) != 0;
    if (!(phase < 1.0f))
        return odd ? 0.0f : 1.0f;
    phase = std::max(phase, 0.0f);
    const Curve& c = curves[shape / 2];
    int k = 0;
    while (k + 2 < c.count && c.points[k + 1][0] <= phase)
        ++k;
    const float p0 = c.points[k][0], p1 = c.points[k + 1][0];
    const float v0 = c.points[k][1], v1 = c.points[k + 1][1];
    const float v = p1 > p0 ? v0 + (v1 - v0) * (phase - p0) / (p1 - p0) : v0;
    return odd ? 1.0f - v : v;
}

AnimatedReverb::AnimatedReverb(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    shifterA = std::make_unique<PitchShifter>(this, info);
    shifterB = std::make_unique<PitchShifter>(this, info);
    compressor = std::make_unique<Compressor>(this, info);
    freeDelayRow = rows[delayTime];
    freeDelayRow.type = &delayFreeType;
    freeAniRateRow = rows[aniRate];
    freeAniRateRow.type = &aniRateFreeType;
    freeLfoRateRow = rows[lfoRate];
    freeLfoRateRow.type = &lfoRateFreeType;
    initParameters(rows, parameterCount, parameterCount);
}

AnimatedReverb::~AnimatedReverb() = default;

const xvParameterInfo* AnimatedReverb::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == delayTime && !delaySynced)
        return &freeDelayRow;
    if (index == aniRate && !aniSynced)
        return &freeAniRateRow;
    if (index == lfoRate && !lfoSynced)
        return &freeLfoRateRow;
    return xvDSP::getParameterInfo(index);
}

void AnimatedReverb::parameterChanged(std::int64_t index, float v) noexcept
{
    const float on = v > 0.5f ? 1.0f : 0.0f;
    switch (index)
    {
    case pitchOn:
        pitchOnFactor = on;
        setParameter(pitchDepth, value(pitchDepth));
        break;
    case pitchAlgo:
    {
        const int i = pitchAlgoList.normalisedToIndex(v);
        for (PitchShifter* s : {shifterA.get(), shifterB.get()})
            s->setData(fourCC(i == 0 ? "revb" : "nrvb"), nullptr, 0);
        if (i > 0)
            for (PitchShifter* s : {shifterA.get(), shifterB.get()})
                s->setParameter(PitchShifter::mode, static_cast<float>(i - 1) * 0.25f);
        break;
    }
    case pitchMode: pitchModeIndex = pitchModeList.normalisedToIndex(v); break;
    case pitchDepth: pitchDepthValue = pitchOnFactor * v; break;
    case spaceMode:
    {
        spaceModeIndex = spaceModeList.normalisedToIndex(v);
        const SpaceMode& m = spaceModes[spaceModeIndex];
        tank.setDensity(m.density);
        tank.setSize(TankControls::belowFloor(m.size, TankControls::floorShare(sampleRate))); // lines sized at 32 kHz or more
        tank.setAmbience(m.diffusion);
        tank.setTimeLow(m.balanceA);
        // The damping bands split at 8.8 and 16.5 kHz at every rate (the tank takes fractions of
        // the Nyquist frequency; these are 0.4 and 0.75 of 44.1 kHz's).
        const float toRate = 44100.0f / std::max(sampleRate, 1.0f);
        tank.setFreqHigh(0.4f * toRate);
        tank.setFreqLow(0.75f * toRate);
        setParameter(spaceTime, value(spaceTime));
        break;
    }
    case spaceDamp: tank.setTimeHigh(1.0f - v); break;
    case spaceTime:
    {
        spaceTimeSetting = v;
        const float k = spaceModes[spaceModeIndex].k;
        tank.setTime(v + (1.0f - v) * std::min(1.0f, 4.0f * v) * k);
        break;
    }
    case spacePreDel:
        preDelayTarget = static_cast<std::int32_t>(
            lengthToSamples(preDelayType.normalisedToValue(v) * sampleRate * 0.001, std::max(0, preDelayLength - 1)));
        break;
    case eqLow: eqLowGain.target = gainOfDecibelsByProduct(eqGainType.normalisedToValue(v)); break;
    case eqHigh: eqHighGain.target = gainOfDecibelsByProduct(eqGainType.normalisedToValue(v)); break;
    case highPass: highPassHz = highPassType.normalisedToValue(v); break;
    case lowPass: lowPassHz.target = lowPassType.normalisedToValue(v); break;
    case modOn:
        modOnFactor = on;
        setParameter(modDepth, value(modDepth));
        break;
    case modRate: modRateSetting = v; break;
    case modDepth: modDepthValue = modOnFactor * v; break;
    case modStages: tank.setModulatedLines(modStagesList.normalisedToIndex(v)); break;
    case delayOn:
        delayOnFactor = on;
        setParameter(delayMix, value(delayMix));
        break;
    case delayTime:
        delayFreeMs = delayFreeType.normalisedToValue(v);
        delaySyncedValue = delayNotes[delayNoteList.normalisedToIndex(v)];
        updateDelayLength();
        break;
    case delayFeedback: delayFeedbackValue.target = 0.999f * v + 0.001f; break;
    case delayMix:
    {
        const float u = delayOnFactor * v;
        delayDry.target = u < 0.5f ? 1.0f : 2.0f * (1.0f - u);
        delayWet.target = u < 0.5f ? 2.0f * u : 1.0f;
        break;
    }
    case delaySync:
        delaySynced = v > 0.5f;
        setParameter(delayTime, value(delayTime));
        break;
    case delayRouting: routing = delayRoutingList.normalisedToIndex(v); break;
    case delayCross: delayCrossed = v > 0.5f; break;
    case aniOn:
        aniOnFactor = on;
        setParameter(aniDepth, value(aniDepth));
        break;
    case aniMode:
    {
        const int* pair = animationShapes[aniModeList.normalisedToIndex(v)];
        shapeA = aniInverted ? pair[1] : pair[0];
        shapeB = aniInverted ? pair[0] : pair[1];
        break;
    }
    case aniInv:
        aniInverted = v > 0.5f;
        setParameter(aniMode, value(aniMode));
        break;
    case aniRate: aniRateSetting = v; break;
    case aniSync:
        setParameter(aniRate, value(aniRate));
        aniSynced = v > 0.5f;
        break;
    case aniDepth: aniDepthValue = aniOnFactor * v; break;
    case aniColour:
        colourIndex = colourList.normalisedToIndex(v);
        aniColourChanged = true;
        break;
    case aniBalance: aniBalanceSetting = v; break;
    case aniSmooth: aniSmoothing = onePoleCoefficient(500.0f * std::exp(-5.521461f * v) * inverseSampleRate); break;
    case lfoOn:
        lfoOnFactor = on;
        setParameter(lfoDepth1, value(lfoDepth1));
        setParameter(lfoDepth2, value(lfoDepth2));
        break;
    case lfoTarget1:
    case lfoTarget2: lfoTargetIndex[index - lfoTarget1] = lfoTargetList.normalisedToIndex(v); break;
    case lfoDepth1:
    case lfoDepth2: lfoDepthValue[index - lfoDepth1] = v * v * lfoOnFactor; break;
    case lfoInv1:
    case lfoInv2: lfoSign[index - lfoInv1] = v > 0.5f ? -1.0f : 1.0f; break;
    case lfoRate:
        lfoDivision = rateNotes[rateNoteList.normalisedToIndex(v)];
        lfoPeriod = sampleRate / lfoRateFreeType.normalisedToValue(v);
        lfoFreeStep = lfoPeriod > 0.0f ? 1.0f / lfoPeriod : 0.0f;
        break;
    case lfoSync:
        lfoSynced = v > 0.5f;
        setParameter(lfoRate, value(lfoRate));
        break;
    case lfoMode: lfoModeIndex = lfoModeList.normalisedToIndex(v); break;
    case lfoThreshold: triggerThreshold = 4.0f * v * v + 1.0f; break;
    case compOn:
        compOnFactor = on;
        setParameter(compDepth, value(compDepth));
        break;
    case compAttack: compressor->setParameter(Compressor::attack, 0.7f * v + 0.1f); break;
    case compRelease: compressor->setParameter(Compressor::release, 0.4f * v + 0.4f); break;
    case compDepth:
        compDepthValue = compOnFactor * v;
        updateCompressorGains();
        break;
    case compRouting:
        compRoutingIndex = compRoutingList.normalisedToIndex(v);
        updateCompressorGains();
        break;
    case mix: mixGain.target = v * v; break;
    case width: widthGain.target = v; break;
    case output: outputGain.target = 4.0f * v * v; break;
    default: break;
    }
}

void AnimatedReverb::updateCompressorGains() noexcept
{
    const float d = -60.0f * compDepthValue;
    compPostGain = gainOfDecibelsByProduct(d);
    compPreGain = 1.0f / compPostGain;
    const float z = d + (compRoutingIndex == compSidechain ? 12.0f : 8.0f);
    if (z < 0.0f)
    {
        const float g = gainOfDecibelsByProduct(z);
        const float m = 1.0f / (1.0f - (1.0f - g) * (1.0f - g));
        makeUp.target = compRoutingIndex == compSidechain ? std::min(12.0f, m) : m;
    }
    else
        makeUp.target = 1.0f;
}

void AnimatedReverb::updateTempoCache() noexcept
{
    // The frame's tempo is never 0, negative or non-finite: a host tempo of 0 gives 120 BPM
    // instead of an infinite beat length.
    const double bpm = tempo();
    const double fs = std::max(1.0f, sampleRate);
    beatsPerSampleCache = static_cast<float>(bpm / (fs * 60.0));
    samplesPerBeatCache = 1.0f / beatsPerSampleCache;
    tempoCache = static_cast<float>(bpm);
}

void AnimatedReverb::updateDelayLength() noexcept
{
    const double length = delaySynced ? static_cast<double>(delaySyncedValue) * 0.5 * samplesPerBeatCache
                                      : framesOfMilliseconds(static_cast<double>(delayFreeMs), sampleRate);
    // Converted through lengthToSamples, so a non-finite or huge length never reaches the int
    // conversion; then halved until it fits and held within 1 .. the line.
    std::int64_t target = lengthToSamples(length, std::int64_t{1} << 40);
    const std::int64_t line = std::max(1, delayLength);
    while (target > line)
        target /= 2;
    delayTargetLength = static_cast<std::int32_t>(std::clamp<std::int64_t>(target, 1, line));
}

void AnimatedReverb::tempoChanged(std::int32_t, double) noexcept
{
    updateTempoCache();
    updateDelayLength();
}

void AnimatedReverb::idle()
{
    shifterA->idle();
    shifterB->idle();
    compressor->idle();
    xvDSP::idle();
}

const void* AnimatedReverb::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key == fourCC("omtl") || key == fourCC("omtr"))
        dataValue = outputMeter[key == fourCC("omtl") ? 0 : 1].read();
    else if (key == fourCC("plck"))
    {
        const float r = onsetRatio.load(std::memory_order_relaxed);
        onsetRatio.store(r * 0.5f, std::memory_order_relaxed);
        dataValue = r < 1.0f ? 0.0f : (r > 5.0f ? 1.0f : std::sqrt((r - 1.0f) * 0.25f));
    }
    else if (key == fourCC("trig"))
    {
        dataValue = triggerIndicator.load(std::memory_order_acquire);
        std::int32_t hold = triggerHold.load(std::memory_order_acquire);
        while (hold > 0 && !triggerHold.compare_exchange_weak(hold, hold - 1, std::memory_order_acq_rel))
        {
        }
        if (hold == 1)
            triggerIndicator.store(0.0f, std::memory_order_release);
    }
    else
    {
        if (outSize)
            *outSize = 0;
        return nullptr;
    }
    if (outSize)
        *outSize = 4;
    return &dataValue;
}

// Block-rate modulation ----

void AnimatedReverb::sendShift(int shifter, float semitones) noexcept
{
    const float x = semitones / 48.0f + 0.5f;
    if (std::fabs(x - sentShift[shifter]) > 0.001041667f)
    {
        (shifter == 0 ? shifterA : shifterB)->setParameter(PitchShifter::shift, x);
        sentShift[shifter] = x;
    }
}

void AnimatedReverb::updatePitch(float d) noexcept
{
    cutoffTarget[0] = cutoffTarget[1] = 20000.0f;
    if (pitchModeIndex < 8)
    {
        sendShift(0, intervals[pitchModeIndex][0]);
        sendShift(1, intervals[pitchModeIndex][1]);
        const auto open = [](float e) {
            const float m = e > 0.25f ? std::min(1.0f, 4.0f * (e - 0.25f)) : 0.0f;
            return 18000.0f * m * m + 2000.0f;
        };
        if (d > 0.5f)
        {
            const float e = 2.0f * (d - 0.5f);
            pitchDry.target = 0.0f;
            pitchA.target = 1.0f - e;
            pitchB.target = e;
            cutoffTarget[1] = open(e);
        }
        else
        {
            const float e = 2.0f * d;
            pitchDry.target = 1.0f - e;
            pitchA.target = e;
            pitchB.target = 0.0f;
            cutoffTarget[0] = open(e);
            cutoffTarget[1] = 2000.0f;
        }
        return;
    }
    const float g = 0.5f * d;
    if (pitchModeIndex == 8)
    {
        pitchDry.target = 0.0f;
        pitchA.target = pitchB.target = 0.7f;
        sendShift(0, -g);
        sendShift(1, g);
        return;
    }
    const float e = std::max(0.0f, 1.0f - 4.0f * d);
    const float base = pitchModeIndex == 9 ? 12.0f : -12.0f;
    pitchDry.target = e;
    pitchA.target = pitchB.target = 0.7f * (1.0f - e);
    sendShift(0, base - g);
    sendShift(1, base + g);
}

void AnimatedReverb::modulate(double position) noexcept
{
    const auto p = static_cast<float>(position);
    float phase = lfoPhase;
    if (lfoModeIndex == lfoSyncedMode)
    {
        phase = lfoSynced ? std::fmod(p, lfoDivision) / lfoDivision : std::fmod(p * samplesPerBeatCache, lfoPeriod) / lfoPeriod;
        if (phase < 0.0f)
            phase += 1.0f;
        if (!std::isfinite(phase))
            phase = 0.0f;
    }
    float w = phase;
    if (lfoModeIndex != envelopeTriggered)
    {
        const float tri = phase < 0.5f ? 2.0f * phase : 1.0f - 2.0f * (phase - 0.5f);
        const float s = 2.0f * (tri - 0.5f);
        w = s > 0.0f ? 1.0f - (1.0f - s) * (1.0f - s) : (s + 1.0f) * (s + 1.0f) - 1.0f;
    }
    lfoWave = w;
    const auto sectionOn = [this](int target) {
        switch (target)
        {
        case targetPitchDepth: return pitchOnFactor != 0.0f;
        case targetModRate:
        case targetModDepth: return modOnFactor != 0.0f;
        default: return aniOnFactor != 0.0f;
        }
    };
    const auto modulated = [&](int target, float base) {
        if (!sectionOn(target))
            return base;
        const float wave = target == targetModRate && lfoModeIndex != envelopeTriggered ? (w + 1.0f) * 0.5f : w;
        float v = base;
        if (lfoTargetIndex[0] == target)
        {
            v += lfoSign[0] * lfoDepthValue[0] * wave;
            v = target == targetModRate ? std::min(v, 1.0f) : std::clamp(v, 0.0f, 1.0f);
        }
        if (lfoTargetIndex[1] == target)
            v = std::clamp(v + lfoSign[1] * lfoDepthValue[1] * wave, 0.0f, 1.0f);
        return v;
    };

    const float depth = modulated(targetAniDepth, aniDepthValue);
    shapeADepth = depth;
    shapeBDepth = std::min(1.0f, 1.5f * depth);

    const float rate = modulated(targetAniRate, aniRateSetting);
    aniDivision = rateNotes[rateNoteList.normalisedToIndex(rate)];
    const float f = exp2Range(0.1f, 20.0f, rate);
    aniFreeStep = f * inverseSampleRate;
    songLocked = aniSynced && !(lfoTargetIndex[0] == targetAniRate && (lfoModeIndex == lfoTriggered || lfoModeIndex == envelopeTriggered));

    const float balance = modulated(targetAniBalance, aniBalanceSetting);
    if (balance < 0.5f)
    {
        plainWeight.target = 1.0f;
        colourWeight.target = 2.0f * balance;
    }
    else
    {
        colourWeight.target = 1.0f;
        plainWeight.target = 2.0f * (1.0f - balance);
        if (shapeADepth < 0.5f)
            plainWeight.target = plainWeight.target * (1.0f - 2.0f * (0.5f - shapeADepth)) + 2.0f * (0.5f - shapeADepth);
    }

    const float modDepthNow = modulated(targetModDepth, modDepthValue);
    const float modRateNow = modulated(targetModRate, modRateSetting);
    tank.setModulation(exp2Range(0.1f, 10.0f, modRateNow), 0.01f * modDepthNow * modDepthNow);

    updatePitch(modulated(targetPitchDepth, pitchDepthValue));
}

void AnimatedReverb::designColour(bool clear) noexcept
{
    const Colour& c = colours[colourIndex];
    colourHighPass.setHighpass(clear, c.highPassHz, c.highPassQ, 1.0f, sampleRate);
    colourLowPass.setLowpass(clear, c.lowPassHz, c.lowPassQ, 1.0f, sampleRate);
    colourShelf.setTrebleShelf(clear, c.shelfHz, gainOfDecibels(c.shelfDb), c.shelfQ, gainOfDecibels(c.shelfOutputDb),
                               sampleRate);
}
} // namespace Olvex::J5M
