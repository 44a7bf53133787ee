#include "AlgorithmicReverb.h"

#include "dsp/blocks/reverb/TankControls.h"
#include "dsp/core/Decibels.h"
#include "dsp/effects/dynamics/Compressor.h"
#include "dsp/effects/eq/FourBandEQ.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeSquared preDelayType("%.0f", "ms", 0.0f, 250.0f);
const xvParameterTypeString syncedPreDelayType("0|1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4");
constexpr double syncedBeats[11] = {0.0, 0.125, 1.0 / 6.0, 0.1875, 0.25, 1.0 / 3.0, 0.375, 0.5, 2.0 / 3.0, 0.75, 1.0};
const xvParameterTypeOnOff onOffType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypedB levelType("%+.1f", "dB", -100.0f, 0.0f);
const xvParameterTypeString erTypeList(StereoEarlyReflections::typeNames);
const xvParameterTypeFloat erScaleType("%.2f", "%", -50.0f, 400.0f);
const xvParameterTypeString sizeType("XXXS|XXS|XS|S|M|L|XL|XXL|XXXL");
const xvParameterTypeSquared lowDampingType("%.0f", "Hz", 10.0f, 2000.0f);
const xvParameterTypeSquared highDampingType("%.0f", "Hz", 500.0f, 30000.0f);
const xvParameterTypeCutBoost eqGainType("%+.1f", "dB", -15.0f, 15.0f);
const xvParameterTypeExp eqLowFreqType("Hz", nullptr, 20.0f, 1000.0f);
const xvParameterTypeExp eqMidFreqType("Hz", nullptr, 40.0f, 16000.0f);
const xvParameterTypeExp eqHighFreqType("Hz", nullptr, 2000.0f, 20000.0f);
const xvParameterTypeExp eqLowCutType("Hz", nullptr, 10.0f, 1000.0f);
const xvParameterTypeExp eqHighCutType("Hz", nullptr, 200.0f, 20000.0f);
const xvParameterTypeQ qType;
const xvParameterTypeFloat thresholdType("%.1f", "dB", -40.0f, 0.0f);
const xvParameterTypeFloat compGainType("%.2f", nullptr, 0.0f, 30.0f);
const xvParameterTypeSquared unitDelayType("%.1f", "m", 1.0f, 500.0f);
const xvParameterTypeFloat unitRatioType("%.4f", "", 0.0117371f, 0.431788f);

enum Index : std::int64_t
{
    preDelay,
    sync,
    inputWidthIndex,
    erInputDry,
    erInputPreDel,
    erType,
    erScale,
    inputDry,
    inputPreDel,
    inputER,
    size,
    globalFeedback,
    apTap,
    apInternalFeedback,
    apHighpass,
    apLowpass,
    globalLowpass,
    modOn,
    modDepth,
    modRate,
    tailMix,
    width,
    mix,
    eqOn,
    eqFirst = 24,
    eqLast = 35,
    compOn = 36,
    compThreshold,
    compOutput,
    unitFirst = 39,
    count = 51
};

#define V3_UNIT_ROWS(k, i)                                                                                                           \
    {"AP_Delay" #k, "AP_Delay" #k, &unitDelayType, nullptr, i, 0, 0.5f, 0},                                                          \
        {"AP_DelayMin" #k, "AP_DelayMin" #k, &unitRatioType, nullptr, i + 1, 0, 0.5f, 0},                                            \
        {"AP_Level" #k, "AP_Level" #k, &percentType, nullptr, i + 2, 0, 1.0f, 0}

const ParameterRow rows[] = {
    {"PreDelay", "Pre-Delay", &preDelayType, nullptr, 0, 0, 0.0f, 0},
    {"Sync", "Sync", &onOffType, nullptr, 1, 0, 0.0f, 0},
    {"InputWidth", "Input Width", &percentType, nullptr, 2, 0, 1.0f, 0},
    {"ERInputDry", "ER Input Direct", &levelType, nullptr, 3, 0, 0.0f, 0},
    {"ERInputPreDel", "ER Input Pre-Del", &levelType, nullptr, 4, 0, 1.0f, 0},
    {"ERType", "ER Type", &erTypeList, nullptr, 5, 0, 0.5f, 0},
    {"ERScale", "ER Scale", &erScaleType, nullptr, 6, 0, 0.1111f, 0},
    {"InputDry", "Tail Input Direct", &levelType, nullptr, 7, 0, 0.0f, 0},
    {"InputPreDel", "Tail Input Pre-Del", &levelType, nullptr, 8, 0, 1.0f, 0},
    {"InputER", "Tail Input ER", &levelType, nullptr, 9, 0, 0.0f, 0},
    {"Size", "Room Size", &sizeType, nullptr, 10, 0, 0.5f, 0},
    {"GlobalFdbk", "Decay", &percentType, nullptr, 11, 0, 0.3f, 0},
    {"APTap", "Tail Distance", &percentType, nullptr, 12, 0, 0.5f, 0},
    {"APInternalFdbk", "Tail Density", &percentType, nullptr, 13, 0, 1.0f, 0},
    {"APHPFreq", "Tail Low Damping", &lowDampingType, nullptr, 14, 0, 0.1f, 0},
    {"APLPFreq", "Tail Early Damping", &highDampingType, nullptr, 15, 0, 1.0f, 0},
    {"GlobalLP", "Tail Late Damping", &highDampingType, nullptr, 16, 0, 1.0f, 0},
    {"ModOn", "Mod On", &onOffType, nullptr, 17, 0, 0.0f, 0},
    {"ModDepth", "Mod Depth", &percentType, nullptr, 18, 0, 0.5f, 0},
    {"ModRate", "Mod Rate", &percentType, nullptr, 19, 0, 0.5f, 0},
    {"TailMix", "ER/Tail Mix", &percentType, nullptr, 20, 0, 0.7f, 0},
    {"Width", "Width", &percentType, nullptr, 21, 0, 1.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 22, 0, 0.3f, 0},
    {"EQOn", "EQ On", &onOffType, nullptr, 23, 0, 0.0f, 0},
    {"LowGain", "EQ Low Gain", &eqGainType, nullptr, 24, 0, 0.5f, 0},
    {"LowFreq", "EQ Low Freq", &eqLowFreqType, nullptr, 25, 0, 0.5f, 0},
    {"MidGain", "EQ Mid Gain", &eqGainType, nullptr, 26, 0, 0.5f, 0},
    {"MidFreq", "EQ Mid Freq", &eqMidFreqType, nullptr, 27, 0, 0.5f, 0},
    {"MidQ", "EQ Mid Q", &qType, nullptr, 28, 0, 0.5f, 0},
    {"HiMidGain", "EQ High Mid Gain", &eqGainType, nullptr, 29, 0, 0.5f, 0},
    {"HiMidFreq", "EQ High Mid Freq", &eqMidFreqType, nullptr, 30, 0, 0.5f, 0},
    {"HiMidQ", "EQ High Mid Q", &qType, nullptr, 31, 0, 0.5f, 0},
    {"HighGain", "EQ High Gain", &eqGainType, nullptr, 32, 0, 0.5f, 0},
    {"HighFreq", "EQ High Freq", &eqHighFreqType, nullptr, 33, 0, 0.5f, 0},
    {"LowCut", "EQ Low Cut", &eqLowCutType, nullptr, 34, 0, 0.0f, 0},
    {"HighCut", "EQ Hig hCut", &eqHighCutType, nullptr, 35, 0, 1.0f, 0},
    {"CompOn", "Comp On", &onOffType, nullptr, 36, 0, 0.0f, 0},
    {"CompThreshold", "Comp Threshold", &thresholdType, nullptr, 37, 0, 0.5f, 0},
    {"CompOutput", "Comp Gain", &compGainType, nullptr, 38, 0, 0.5f, 0},
    V3_UNIT_ROWS(1, 39),
    V3_UNIT_ROWS(2, 42),
    V3_UNIT_ROWS(3, 45),
    V3_UNIT_ROWS(4, 48),
};
#undef V3_UNIT_ROWS

struct RoomSize
{
    float factor;
    float delay[4];
    float ratio[4];
};
const RoomSize roomSizes[9] = {
    {0.35f, {38.7f, 64.5f, 66.8f, 54.8f}, {0.0327f, 0.0243f, 0.0285f, 0.0243f}},
    {0.5f, {38.7f, 64.5f, 66.8f, 54.8f}, {0.0327f, 0.0243f, 0.0285f, 0.0243f}},
    {0.7f, {38.7f, 64.5f, 66.8f, 54.8f}, {0.0327f, 0.0243f, 0.0285f, 0.0243f}},
    {0.95f, {49.8f, 69.1f, 76.3f, 46.8f}, {0.0789f, 0.0348f, 0.0327f, 0.0768f}},
    {1.2f, {49.8f, 69.1f, 73.8f, 46.8f}, {0.0873f, 0.0348f, 0.0327f, 0.0768f}},
    {1.45f, {49.8f, 69.1f, 73.8f, 46.8f}, {0.0747f, 0.0348f, 0.0327f, 0.0768f}},
    {1.8f, {49.8f, 69.1f, 73.8f, 46.8f}, {0.0747f, 0.0348f, 0.0327f, 0.0768f}},
    {2.4f, {49.8f, 69.1f, 73.8f, 46.8f}, {0.0747f, 0.0348f, 0.0327f, 0.0768f}},
    {3.3f, {49.8f, 69.1f, 73.8f, 46.8f}, {0.0747f, 0.0348f, 0.0327f, 0.0768f}},
};

float curve(float x) noexcept { return TankControls::ambienceGain(x); }
} // namespace

AlgorithmicReverb::AlgorithmicReverb(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    eq = std::make_unique<FourBandEQ>(this, info);
    compressor = std::make_unique<Compressor>(this, info);
    vibratoA = std::make_unique<DoubleVibrato>(this, info);
    vibratoB = std::make_unique<DoubleVibrato>(this, info);
    for (DoubleVibrato* v : {vibratoA.get(), vibratoB.get()})
        v->setData(fourCC("exfr"), nullptr, 0);
    eqSwitch.effect = eq.get();
    compSwitch.effect = compressor.get();
    syncedRow = rows[preDelay];
    syncedRow.type = &syncedPreDelayType;
    initParameters(rows, exposedRows, count);
}

AlgorithmicReverb::~AlgorithmicReverb() = default;

const xvParameterInfo* AlgorithmicReverb::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == preDelay && synced)
        return &syncedRow;
    return xvDSP::getParameterInfo(index);
}

std::int32_t AlgorithmicReverb::syncedPreDelay(float n) const noexcept
{
    if (!streamInfo)
        return 0;
    const double length = syncedBeats[syncedPreDelayType.normalisedToIndex(n)] * samplesPerBeat();
    return static_cast<std::int32_t>(lengthToSamples(length, std::max(0, preDelayLength - 1)));
}

void AlgorithmicReverb::parameterChanged(std::int64_t index, float v) noexcept
{
    if (index >= eqFirst && index <= eqLast)
    {
        eq->setParameter(index - eqFirst, v);
        eqCurveReady.store(true, std::memory_order_release);
        return;
    }
    if (index >= unitFirst && index < count)
    {
        const auto unit = static_cast<int>((index - unitFirst) / 3);
        switch ((index - unitFirst) % 3)
        {
        case 0:
            unitDelay[unit] = unitDelayType.normalisedToValue(v) / 343.2f;
            unitsChanged = true;
            break;
        case 1:
            unitRatio[unit] = unitRatioType.normalisedToValue(v);
            unitsChanged = true;
            break;
        default: unitLevel[unit] = v * v; break;
        }
        return;
    }
    switch (index)
    {
    case preDelay:
        if (synced)
            preDelayTarget = syncedPreDelay(v);
        else
            preDelayTarget = static_cast<std::int32_t>(
                lengthToSamples(preDelayType.normalisedToValue(v) * sampleRate * 0.001, std::max(0, preDelayLength - 1)));
        break;
    case sync:
        synced = v > 0.5f;
        setParameter(preDelay, value(preDelay));
        break;
    case inputWidthIndex: inputWidth.target = v; break;
    case erInputDry: erDirect.target = v * v; break;
    case erInputPreDel: erDelayed.target = v * v; break;
    case erType: early.setType(erTypeList.normalisedToIndex(v)); break;
    case erScale: // below 32 kHz, as long as set on the reflections' lines sized at 32 kHz
        early.setLength(TankControls::belowFloor(erScaleType.normalisedToValue(v) * 0.01f + 1.0f, TankControls::floorShare(sampleRate)));
        break;
    case inputDry: tailDirect.target = v * v; break;
    case inputPreDel: tailDelayed.target = v * v; break;
    case inputER: tailER.target = v * v; break;
    case size:
    {
        const RoomSize& room = roomSizes[sizeType.normalisedToIndex(v)];
        sizeFactor = room.factor;
        for (int k = 0; k < 4; ++k)
        {
            const std::int64_t row = unitFirst + 3 * k;
            setParameter(row, std::sqrt((room.delay[k] - 1.0f) / 499.0f));
            setParameter(row + 1, (room.ratio[k] - 0.0117371f) / (0.431788f - 0.0117371f));
            setParameter(row + 2, 1.0f);
        }
        unitsChanged = true;
        break;
    }
    case globalFeedback: decay = v <= 0.5f ? 1.4f * v : 0.7f + (v - 0.5f) * 0.6f; break;
    case apTap: tailDistance.target = 6.0f * v + 2.0f; break;
    case apInternalFeedback:
        for (AlgorithmicTank& u : units)
            u.setAllpassCoefficients(0.7f * v, 0.3f * v);
        break;
    case apHighpass:
        for (AlgorithmicTank& u : units)
            u.setHighpassFrequency(lowDampingType.normalisedToValue(v));
        lowDampingHz.store(lowDampingType.normalisedToValue(v), std::memory_order_relaxed);
        dampingMoved();
        break;
    case apLowpass:
        for (AlgorithmicTank& u : units)
            u.setLowpassFrequency(highDampingType.normalisedToValue(v));
        earlyDampingHz.store(highDampingType.normalisedToValue(v), std::memory_order_relaxed);
        dampingMoved();
        break;
    case globalLowpass:
        lateDampingFrequency = highDampingType.normalisedToValue(v);
        designLateDamping(false);
        lateDampingHz.store(lateDampingFrequency, std::memory_order_relaxed);
        dampingMoved();
        break;
    case modOn: modulationOn.target = v > 0.5f ? 1.0f : 0.0f; break;
    case modDepth:
        for (J5Effect* vib : {vibratoA.get(), vibratoB.get()})
            if (vib)
                vib->setParameter(0, v);
        break;
    case modRate:
        if (vibratoA)
            vibratoA->setParameter(2, 0.9f * v);
        if (vibratoB)
            vibratoB->setParameter(2, v);
        break;
    case tailMix:
        erGain.target = curve(v);
        tailGain.target = curve(1.0f - v);
        break;
    case width: outputWidth.target = v; break;
    case mix:
        dry.target = 1.0f - v * v;
        wet.target = 1.0f - (1.0f - v) * (1.0f - v);
        break;
    case eqOn: eqSwitch.targetOn = v > 0.5f; break;
    case compOn: compSwitch.targetOn = v > 0.5f; break;
    case compThreshold: compressor->setParameter(Compressor::threshold, v); break;
    case compOutput: compressor->setFixedOutputGain(gainOfDecibelsByProduct(compGainType.normalisedToValue(v))); break;
    default: break;
    }
}

namespace
{
/** A first-order low-pass at f, or above 20 kHz the 20 kHz one opened toward flat by
    (f - 20000) / 10000: the design of the units' early damping and of the late damping. */
void designOpeningLowpass(Biquad& b, bool clear, float f, float fs) noexcept
{
    if (f < 20000.0f)
        b.setFirstOrderLowpass(clear, f, fs);
    else
    {
        b.setFirstOrderLowpass(clear, 20000.0f, fs);
        b.blendTowardFlat(std::clamp((f - 20000.0f) / 10000.0f, 0.0f, 1.0f));
    }
}
} // namespace

void AlgorithmicReverb::designLateDamping(bool clear) noexcept
{
    designOpeningLowpass(lateA, clear, lateDampingFrequency, sampleRate);
    designOpeningLowpass(lateB, clear, lateDampingFrequency, sampleRate);
}

std::uint64_t AlgorithmicReverb::packNormalisation(std::uint32_t generation, float value) noexcept
{
    return (static_cast<std::uint64_t>(generation) << 32) | std::bit_cast<std::uint32_t>(value);
}

float AlgorithmicReverb::normalisationValue(std::uint64_t packed) noexcept
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(packed));
}

void AlgorithmicReverb::dampingMoved() noexcept
{
    std::uint64_t current = normalisation.load(std::memory_order_relaxed);
    std::uint64_t next = 0;
    do
        next = packNormalisation(static_cast<std::uint32_t>(current >> 32) + 1u, std::min(normalisationValue(current), 1.0f));
    while (!normalisation.compare_exchange_weak(current, next, std::memory_order_acq_rel, std::memory_order_relaxed));
    dampingChanged.store(true, std::memory_order_release);
}

void AlgorithmicReverb::computeNormalisation() noexcept
{
    const std::uint64_t before = normalisation.load(std::memory_order_acquire);
    // Filters of its own, designed from the published frequencies: idle runs beside process and
    // setParameter, so the sweep never reads the live sections.
    const float fs = sweepRate.load(std::memory_order_relaxed);
    Biquad early{}, low{}, late{};
    designOpeningLowpass(early, true, earlyDampingHz.load(std::memory_order_relaxed), fs);
    low.setFirstOrderHighpass(true, lowDampingHz.load(std::memory_order_relaxed), fs);
    designOpeningLowpass(late, true, lateDampingHz.load(std::memory_order_relaxed), fs);
    float largest = 0.0f;
    const float limit = 0.499f * fs;
    for (float f = 1.0f; f < limit; f *= 1.1f)
    {
        const float fn = f / fs;
        largest = std::max(largest, early.magnitudeAt(fn) * low.magnitudeAt(fn) * late.magnitudeAt(fn));
    }
    // Only for the generation the sweep started in: a later change keeps its safe gain and its
    // raised flag, and the next idle sweeps again.
    std::uint64_t expected = before;
    normalisation.compare_exchange_strong(expected, packNormalisation(static_cast<std::uint32_t>(before >> 32), largest > 0.0f ? 1.0f / largest : 1.0f),
                                          std::memory_order_acq_rel, std::memory_order_acquire);
}

void AlgorithmicReverb::idle()
{
    if (dampingChanged.exchange(false, std::memory_order_acq_rel))
        computeNormalisation();
}

void AlgorithmicReverb::placeTaps() noexcept
{
    for (int k = 0; k < 4; ++k)
        units[k].setTapPositions(sizeFactor * unitDelay[k], unitRatio[k]);
}

void AlgorithmicReverb::tempoChanged(std::int32_t, double) noexcept
{
    if (synced)
        preDelayTarget = syncedPreDelay(value(preDelay));
}

bool AlgorithmicReverb::isDataReady(std::int32_t key)
{
    return key == fourCC("eqcv") ? eqCurveReady.load(std::memory_order_acquire) : true;
}

const void* AlgorithmicReverb::getData(std::int32_t key, std::int64_t* outSize)
{
    PeakMeter* meter = nullptr;
    if (key == fourCC("imtl"))
        meter = &inputMeter[0];
    else if (key == fourCC("imtr"))
        meter = &inputMeter[1];
    else if (key == fourCC("omtl"))
        meter = &outputMeter[0];
    else if (key == fourCC("omtr"))
        meter = &outputMeter[1];
    if (meter)
    {
        meterValue = meter->read();
        if (outSize)
            *outSize = 4;
        return &meterValue;
    }
    if (key == fourCC("eqcv"))
    {
        eqCurveReady.store(false, std::memory_order_release);
        return eq->getData(key, outSize);
    }
    if (key == fourCC("rmet"))
        return compressor->getData(key, outSize);
    if (outSize)
        *outSize = 0;
    return nullptr;
}

bool AlgorithmicReverb::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    sweepRate.store(sampleRate, std::memory_order_relaxed);
    compressor->setParameter(Compressor::ratio, 0.9f);
    compressor->setParameter(Compressor::attack, 0.0f);
    compressor->setParameter(Compressor::release, 0.8f);
    for (J5Effect* v : {vibratoA.get(), vibratoB.get()})
        if (v)
            v->setParameter(0, 0.5f);
    const std::int64_t frames = chunkLimit();
    // assign keeps the storage when the length is unchanged: no allocation on a plain reset.
    bufferFrames = frames;
    for (int c = 0; c < 2; ++c)
    {
        scratch[c].assign(static_cast<std::size_t>(frames), 0.0f);
        widened[c].assign(static_cast<std::size_t>(frames) + 1, 0.0f);
        delayed[c].assign(static_cast<std::size_t>(frames) + 1, 0.0f);
        erPair[c].assign(static_cast<std::size_t>(frames) + 1, 0.0f);
        scratchPointers[c] = scratch[c].data();
    }
    eqSwitch.prepare(info, scratchPointers, sampleRate);
    compSwitch.prepare(info, scratchPointers, sampleRate);
    tailLength = static_cast<std::int64_t>(sampleRate * 100.0f);
    preDelayLength = std::max(1, static_cast<std::int32_t>(sampleRate * 1.01f));
    for (auto& line : preDelayLine)
        line.assign(static_cast<std::size_t>(preDelayLength), 0.0f);
    preDelayWrite = 0;
    for (J5Effect* v : {vibratoA.get(), vibratoB.get()})
        if (v)
            v->setStreamInfo(info);
    early.setSampleRate(true, sampleRate);
    for (AlgorithmicTank& u : units)
        u.setSampleRate(sampleRate);
    early.changeFade.deferring.store(false, std::memory_order_release);
    // The exposed rows only: the units' rows follow from "Room Size".
    for (std::int64_t i = 0; i < exposedRows; ++i)
        setParameter(i, value(i));
    early.active = early.left.enabled;
    early.changeFade.arm();
    for (Smooth* s : {&dry, &wet, &outputWidth, &tailDistance, &inputWidth, &tailDirect, &tailER, &tailDelayed, &erDirect, &erDelayed,
                      &tailGain, &erGain})
        s->snap();
    unitsChanged = false;
    placeTaps();
    dampingChanged.store(false, std::memory_order_release);
    computeNormalisation();
    tapGrid.reset();
    tapCoefficient = onePoleCoefficient(160.0f / sampleRate);
    std::fill(std::begin(feedback), std::end(feedback), 0.0f);
    denormalBias = 1e-18f;
    designLateDamping(true);
    preDelayFade = 0.0f;
    preDelayPrevious = preDelayCurrent = preDelayTarget;
    preDelayStep = 1.0f / (0.01f * sampleRate);
    modulationOn.snap();
    for (PeakMeter* m : {&inputMeter[0], &inputMeter[1], &outputMeter[0], &outputMeter[1]})
        m->clear();
    return true;
}

void AlgorithmicReverb::vibrate(DoubleVibrato* vibrato, float& a, float& b) noexcept
{
    vibrato->processFrameFlutter(&a, &b);
}

void AlgorithmicReverb::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (unitsChanged)
    {
        unitsChanged = false;
        placeTaps();
    }
    const std::uint64_t startFlags = *flags;
    if (silenceTail(flags, frames))
    {
        for (PeakMeter* m : {&inputMeter[0], &inputMeter[1], &outputMeter[0], &outputMeter[1]})
            m->clear();
        return;
    }
    const int n = static_cast<int>(frames);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    for (Smooth* s : {&dry, &wet, &inputWidth, &outputWidth, &tailDirect, &tailER, &tailDelayed, &erDirect, &erDelayed, &erGain,
                      &tailGain, &modulationOn})
        s->begin(smoothingFactor);

    float peakIn[2] = {};
    for (int i = 0; i < n; ++i)
    {
        peakIn[0] = std::max(peakIn[0], std::fabs(inL[i]));
        peakIn[1] = std::max(peakIn[1], std::fabs(inR[i]));
        const float w = inputWidth.advance();
        const float m = inL[i] + inR[i], s = inL[i] - inR[i];
        widened[0][i] = (m + w * s) * 0.5f;
        widened[1][i] = (m - w * s) * 0.5f;
        // Pre-delay: a 10 ms crossfade from the previous length to the current one.
        for (int c = 0; c < 2; ++c)
        {
            std::vector<float>& line = preDelayLine[c];
            line[static_cast<std::size_t>(preDelayWrite)] = widened[c][i];
            const auto at = [&](std::int32_t d) { return line[static_cast<std::size_t>((preDelayWrite - d + preDelayLength) % preDelayLength)]; };
            delayed[c][i] = at(preDelayPrevious) * (1.0f - preDelayFade) + at(preDelayCurrent) * preDelayFade;
        }
        preDelayFade += preDelayStep;
        if (preDelayFade > 1.0f)
        {
            preDelayPrevious = preDelayCurrent;
            preDelayCurrent = preDelayTarget;
            preDelayFade = 0.0f;
        }
        if (++preDelayWrite >= preDelayLength)
            preDelayWrite = 0;
        const float ed = erDirect.advance(), ep = erDelayed.advance();
        erPair[0][i] = ed * widened[0][i] + ep * delayed[0][i];
        erPair[1][i] = ed * widened[1][i] + ep * delayed[1][i];
    }
    inputMeter[0].raise(peakIn[0]);
    inputMeter[1].raise(peakIn[1]);
    // The reflections' change fade acts at the end of each run (its start, silent point and
    // end), so while a change is under way they run a frame at a time and those steps fall on
    // the same frames whatever the host's calls; once idle the rest of the block runs at once.
    for (int done = 0; done < n;)
    {
        const int run = early.changeFade.isIdle() ? n - done : 1;
        float* l = erPair[0].data() + done;
        float* r = erPair[1].data() + done;
        early.process(l, r, l, r, run);
        done += run;
    }

    const float g = normalisationValue(normalisation.load(std::memory_order_acquire)) * 0.7071f * decay;
    for (int i = 0; i < n; ++i)
    {
        if (tapGrid.frameStartsCell())
        {
            tailDistance.current += (tailDistance.target - tailDistance.current) * tapCoefficient;
            for (AlgorithmicTank& u : units)
                u.setOutputTap(tailDistance.current);
        }
        const float ow = outputWidth.advance(), td = tailDirect.advance(), te = tailER.advance(), tp = tailDelayed.advance();
        const float tg = tailGain.advance(), eg = erGain.advance(), mo = modulationOn.advance();
        // A bias of +-1e-18 (far below -300 dB) keeps the long, slowly decaying tail off
        // subnormal numbers when the host leaves flush-to-zero off.
        denormalBias = -denormalBias;
        const float tL = td * widened[0][i] + te * erPair[0][i] + tp * delayed[0][i] + denormalBias;
        const float tR = td * widened[1][i] + te * erPair[1][i] + tp * delayed[1][i] + denormalBias;
        float o[4], t[4];
        units[0].process(tL + feedback[0], o[0], t[0]);
        units[1].process(tL + feedback[1], o[1], t[1]);
        units[2].process(tR + feedback[2], o[2], t[2]);
        units[3].process(tR + feedback[3], o[3], t[3]);
        const float u[4] = {g * (o[0] - o[1]), g * (o[2] - o[3]), -g * (o[2] + o[3]), g * (o[0] + o[1])};
        float fb[4] = {u[0], u[1], u[2], u[3]};
        vibrate(vibratoA.get(), fb[0], fb[1]);
        vibrate(vibratoB.get(), fb[2], fb[3]);
        for (int k = 0; k < 4; ++k)
            fb[k] = mo * fb[k] + (1.0f - mo) * u[k];
        lateA.processFirstOrderStereo(&fb[0], &fb[1], fb[0], fb[1]);
        lateB.processFirstOrderStereo(&fb[2], &fb[3], fb[2], fb[3]);
        std::copy(fb, fb + 4, feedback);
        const float l = eg * erPair[0][i] + tg * (unitLevel[0] * t[0] + unitLevel[1] * t[1]);
        const float r = eg * erPair[1][i] + tg * (unitLevel[2] * t[2] + unitLevel[3] * t[3]);
        const float m = l + r, s = l - r;
        erPair[0][i] = (m + ow * s) * 0.5f;
        erPair[1][i] = (m - ow * s) * 0.5f;
    }
    float* wetPair[2] = {erPair[0].data(), erPair[1].data()};
    std::uint64_t innerFlags = 0;
    eqSwitch.process(wetPair, wetPair, n, &innerFlags, 0);
    innerFlags = 0;
    compSwitch.process(wetPair, wetPair, n, &innerFlags, 0);

    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float peakOut[2] = {};
    for (int i = 0; i < n; ++i)
    {
        const float d = dry.advance(), w = wet.advance();
        outL[i] = d * inL[i] + w * erPair[0][i];
        outR[i] = d * inR[i] + w * erPair[1][i];
        peakOut[0] = std::max(peakOut[0], std::fabs(outL[i]));
        peakOut[1] = std::max(peakOut[1], std::fabs(outR[i]));
    }
    outputMeter[0].raise(peakOut[0]);
    outputMeter[1].raise(peakOut[1]);
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M
