#include "DJReverb.h"

#include "dsp/blocks/reverb/TankControls.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString modeList("Classic 1|Classic 2|Chopped|Pumping|LFO|Reverse|Ducking|Drop|Rise|TR Drop");
const xvParameterTypeOnOff onOffType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString param1Table("Time 1/32|Time 1/16|Time 1/8|Time 1/4|Time 1/3|Time 1/2|Time 3/4|Time 1|Time 3/2|Time 2|Time 3|Time 4");
const xvParameterTypeString param2Table("HP 1|HP 2|HP 3|HP 4|HP 5|HP 6|HP 7|HP 8|HP 9");
const xvParameterTypeFloat lphpType("%.1f", nullptr, -100.0f, 100.0f);
const xvParameterTypeString decayList("Dec 10%|Dec 20%|Dec 30%|Dec 40%|Dec 50%|Dec 60%|Dec 70%|Dec 80%|Dec 90%|Dec 100%");
const xvParameterTypeFloat unitType("%.1f", nullptr, 0.0f, 1.0f);
const xvParameterTypeString dashList("--");
const xvParameterTypeString chopList("Chop Off|Chop 1/32|Chop 1/16|Chop 1/8|Chop 1/4|Chop 1/3|Chop 1/2|Chop 3/4|Chop 1");
const xvParameterTypeString rateList("Rate 1/8|Rate 1/4|Rate 1/3|Rate 1/2|Rate 3/4|Rate 1|Rate 2|Rate 4");
const xvParameterTypeString offsetList("Offs -1/2|Offs -1/3|Offs -1/4|Offs -1/8|Offs -1/16|Offs 0|Offs 1/16|Offs 1/8|Offs 1/4|Offs 1/3|Offs 1/2");
const xvParameterTypeString qList("0.5|1.0|1.5|2.0|2.5|3.0|4.0|5.0|6.0");
const xvParameterTypeString pumpList("Pump 0|Pump 1|Pump 2|Pump 3|Pump 4|Pump 5|Pump 6|Pump 7|Pump 8|Pump 9|Pump 10");
const xvParameterTypeString reverseRateList("Rate 1/4|Rate 1/3|Rate 1/2|Rate 3/4|Rate 1|Rate 2|Rate 4");
const xvParameterTypeString delayList("Del 0ms|Del 10ms|Del 20ms|Del 30ms|Del 40ms|Del 50ms|Del 60ms|Del 70ms|Del 80ms|Del 90ms|Del 100ms");
const xvParameterTypeString freezeTimeList("Time 1/8|Time 1/4|Time 1/2|Time 1|Time 2|Time 4|Time 8|Time 16");
const xvParameterTypeString freezePumpList("Pump Off|Pump 1/8|Pump 1/4|Pump 1/3|Pump 1/2|Pump 3/4|Pump 1|Pump 2|Pump 4");
const xvParameterTypeExp sweepType("", nullptr, 300.0f, 20000.0f);
const xvParameterTypeExp lfoRateHz("Hz", nullptr, 1.0f, 30.0f);

const ParameterRow rows[DJReverb::count] = {
    {"Mode", "Mode", &modeList, nullptr, 0, 0, 0.0f, 0},     {"On", "On", &onOffType, nullptr, 1, 0, 0.0f, 0},
    {"Depth", "Depth", &percentType, nullptr, 2, 0, 0.0f, 0}, {"Param1", "Param1", &param1Table, nullptr, 3, 0, 0.5f, 0},
    {"Param2", "Param2", &param2Table, nullptr, 4, 0, 0.0f, 0}, {"LPHP", "LP/HP", &lphpType, nullptr, 5, 0, 0.5f, 0},
    {"Fader", "Fader", &percentType, nullptr, 6, 0, 1.0f, 0},
};
#define V3_ROW(name, index, type) ParameterRow{name, name, type, nullptr, index, 0, rows[index].defaultValue, 0}
const ParameterRow param1Rows[] = {V3_ROW("Param1", 3, &decayList),      V3_ROW("Param1", 3, &unitType), V3_ROW("Param1", 3, &chopList),
                                   V3_ROW("Param1", 3, &rateList),       V3_ROW("Param1", 3, &qList),    V3_ROW("Param1", 3, &reverseRateList),
                                   V3_ROW("Param1", 3, &freezeTimeList)};
const ParameterRow param2Rows[] = {V3_ROW("Param2", 4, &dashList), V3_ROW("Param2", 4, &offsetList), V3_ROW("Param2", 4, &pumpList),
                                   V3_ROW("Param2", 4, &delayList), V3_ROW("Param2", 4, &freezePumpList)};
#undef V3_ROW
const int param1Of[DJReverb::modeCount] = {0, 1, 2, 3, 4, 5, 2, 6, 6, 6};
const int param2Of[DJReverb::modeCount] = {0, 0, 0, 1, 2, 3, 0, 4, 4, 4};

const float chopLengths[9] = {0, 1.0f / 32, 1.0f / 16, 1.0f / 8, 0.25f, 1.0f / 3, 0.5f, 0.75f, 1};
const float rates[8] = {0.125f, 0.25f, 1.0f / 3, 0.5f, 0.75f, 1, 2, 4};
const float timeFactors[8] = {0.12f, 0.2f, 0.3f, 0.7f, 1, 2, 4, 8};
const float qAmounts[9] = {0.5f, 1, 1.5f, 2, 2.5f, 3, 4, 5, 6};
const float pumpOffsets[11] = {-0.5f, -1.0f / 3, -0.25f, -0.125f, -0.0625f, 0, 0.0625f, 0.125f, 0.25f, 1.0f / 3, 0.5f};
const float pumpCurve[17] = {1.0f, 0, 0.02f, 0.04f, 0.06f, 0.09f, 0.13f, 0.2f, 0.29f, 0.46f, 0.57f, 0.64f, 0.8f, 0.9f, 0.95f, 1.0f, 1.0f};

int itemIndex(int items, float n) noexcept
{
    return std::clamp(static_cast<int>(static_cast<float>(items - 1) * n + 0.5f), 0, items - 1);
}
} // namespace

DJReverb::DJReverb(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    filterBank.init();
    initParameters(rows, count, count);
}

const xvParameterInfo* DJReverb::getParameterInfo(std::int64_t index) const noexcept
{
    if (selected < 0) // no mode chosen yet: the table's rows
        return xvDSP::getParameterInfo(index);
    const int m = std::min(selected, modeCount - 1);
    if (index == param1)
        return &param1Rows[param1Of[m]];
    if (index == param2)
        return &param2Rows[param2Of[m]];
    return xvDSP::getParameterInfo(index);
}

void DJReverb::tempoChanged(std::int32_t, double) noexcept
{
    spb = static_cast<float>(samplesPerBeat());
    inverseSpb = spb > 0.0f ? 1.0f / spb : 0.0f;
    halfBeat = static_cast<std::int32_t>(0.5f * spb);
}

void DJReverb::designHighpass() noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    highpass.setHighpass(false, applied == lfo ? hpFrequency : 80.0f, 1.3f, 1.0f, fs);
}

void DJReverb::designFilters() noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    designHighpass();
    lowShelf.setBassShelf(false, 240.0f, std::pow(10.0f, -0.4f), 1.0f, 1.0f, fs);
    inputLowpass.setOnePoleLowpass(false, 3000.0f, fs);
}

void DJReverb::startFreeze() noexcept
{
    lastBeatPhase = -1.0f;
    recorderIndex = 0;
    gain = gainDecay = 1.0f;
    position = 0.5f;
    speed = speedBase = 1.0f;
    accumulator = 0.0f;
    accumulatorStep = (e - 1.0f) / f;
    done = recorded = false;
}

void DJReverb::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case modeRow:
        selected = itemIndex(modeCount, n);
        if (selected != applied)
        {
            if (setUp || applied < 0)
            {
                applied = selected;
                applyModeSettings(setUp);
                designFilters();
            }
            else
                setParameter(on, 0.0f);
        }
        setParameter(param1, value(param1));
        setParameter(param2, value(param2));
        break;
    case on:
        if (n > 0.0f && selected != applied)
        {
            setParameter(on, 0.0f); // refused while a mode change waits
            break;
        }
        if (applied == drop || applied == rise)
        {
            if (n > 0.5f)
            {
                armed = true;
                lastBeatPhase = -1.0f;
            }
            else
            {
                onFlag = armed = false;
                applyModeSettings(false);
                tank.setSampleRate(sampleRate > 0.0f ? sampleRate : 44100.0f);
            }
            break;
        }
        onFlag = n > 0.5f;
        if (onFlag)
        {
            echoDelay = std::clamp(halfBeat, 1, std::max(1, echoLength - 1));
            if (applied == trDrop)
                startFreeze();
        }
        applyModeSettings(true);
        break;
    case depthRow:
        depth = n;
        applyModeSettings(false);
        break;
    case param1:
    {
        param1Raw = n;
        chopIndex = itemIndex(9, n);
        rateIndex = itemIndex(8, n);
        timeIndex = itemIndex(8, n);
        qIndex = itemIndex(9, n);
        chop = chopLengths[chopIndex];
        segmentTarget = rates[itemIndex(7, n) + 1];
        const float t = timeFactors[timeIndex];
        f = std::max(1.0f, spb * t);
        e = std::exp2(-1.0f / f);
        speedBase = 1.0f;
        accumulator = 0.0f;
        accumulatorStep = (e - 1.0f) / f;
        riseDecay = std::pow(0.1f, 1.0f / (0.5f * f));
        dropDecay = std::pow(0.1f, 1.0f / (std::max(2.0f, 0.3f * t * 60.0f / static_cast<float>(tempo())) * std::max(1.0f, sampleRate)));
        if (selected == pumping)
            pumpPeriod = rates[rateIndex];
        qAmount = qAmounts[qIndex];
        applyModeSettings(false);
        break;
    }
    case param2:
    {
        if (selected != pumping)
            pumpPeriod = rates[itemIndex(8, n)];
        const int i11 = itemIndex(11, n);
        lfoPumpAmount = 0.1f * static_cast<float>(i11);
        pumpOffset = selected == pumping ? pumpOffsets[i11] : 0.0f;
        delayTarget = static_cast<std::int32_t>(static_cast<float>(i11) * 0.01f * sampleRate);
        if (selected == drop || selected == rise || selected == trDrop)
        {
            const int i9 = itemIndex(9, n);
            pumpPeriod = i9 > 0 ? rates[i9 - 1] : 1.0f;
            freezePump = i9 > 0 ? 1.0f : 0.0f;
        }
        applyModeSettings(false);
        designHighpass();
        break;
    }
    case lphp: filterBank.setPosition(n); break;
    case faderRow:
        faderRaw = n;
        faderTarget = n * n;
        applyModeSettings(false);
        break;
    default: break;
    }
}

void DJReverb::applyModeSettings(bool immediate) noexcept
{
    const float d = depth, p = param1Raw, fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    lfoCountdown = 1;
    onLevelTarget = onFlag ? 1.0f : 0.0f;
    float w = d < 0.5f ? 1.5f * d : 0.10000002f * (d - 0.5f) + 0.75f;
    wetGate = 1.0f;
    dryTarget = onFlag && d > 0.5f ? 1.0f - 2.0f * (d - 0.5f) : 1.0f;
    beatPeriod = 1.0f;
    pumpShape = 0.0f;
    pumpScale = 1.0f;
    wetFadeTarget = 1.0f;
    echoFbTarget = echoMixTarget = 0.0f;
    float s = 0.5f, g = 0.5f;
    switch (applied)
    {
    case classic1:
    {
        const float h = p < 0.5f ? 1.3f * p : 0.5f * (p - 0.5f) + 0.65f;
        s = std::min(0.35f, 0.2f + 0.3f * h);
        g = h;
        break;
    }
    case classic2:
        s = p;
        g = d <= 0.5f ? 0.5f * d + 0.25f : 0.9f * (d - 0.5f) + 0.5f;
        break;
    case reverse:
        s = 0.2f;
        g = d <= 0.5f ? 0.5f : 0.5f - 0.6f * (d - 0.5f);
        break;
    case ducking:
        g = d <= 0.5f ? 0.75f : 0.75f + 0.5f * (d - 0.5f);
        break;
    case drop:
    case trDrop: s = 0.7f; break;
    case rise: s = 1.0f; break;
    default: break;
    }
    if (s != lastSize || setUp)
    {
        lastSize = s;
        // Below 32 kHz, as long as set on the tank's lines sized at 32 kHz.
        tank.setSize(immediate, TankControls::belowFloor(s, TankControls::floorShare(fs)));
    }
    if (chop != 0.0f)
    {
        attackCoef = onePoleCoefficient(std::min(0.5f, 0.2f / (chop * fs)));
        releaseCoef = onePoleCoefficient(std::min(0.5f, 0.2f / (0.7f * chop * fs)));
        gateEnabled = applied == chopped || applied == ducking;
    }
    else
    {
        attackCoef = releaseCoef = onePoleCoefficient(20.0f / fs);
        gateEnabled = false;
    }
    pumpEnabled = applied == pumping || applied == lfo || applied == drop || applied == rise || applied == trDrop;
    pumpDepth = 0.0f;
    const auto choppedDry = [&] { return onFlag && d > 0.5f ? std::max(0.0f, 1.0f - 4.0f * (d - 0.5f)) : 1.0f; };
    switch (applied)
    {
    case classic1: w *= 0.707945f; break;
    case classic2: w = d < 0.5f ? 1.5f * d * 0.707945f : 0.5309588f; break;
    case chopped:
        w = d < 0.5f ? 2.0f * d : 0.5999999f * (d - 0.5f) + 1.0f;
        dryTarget = choppedDry();
        if (d > 0.75f && chop != 0.0f)
            releaseCoef = onePoleCoefficient(std::min(0.5f, 0.2f * (20.0f * (d - 0.75f) + 1.0f) / (0.5f * chop * fs)));
        break;
    case pumping:
        w = d < 0.5f ? 1.8f * d : 0.20000005f * (d - 0.5f) + 0.9f;
        pumpDepth = d <= 0.5f ? 2.0f * d : 1.0f;
        pumpScale = 0.7f;
        dryTarget = choppedDry();
        if (d > 0.75f)
            pumpShape = 4.0f * (d - 0.75f);
        break;
    case lfo:
    {
        const float v = d < 0.7f ? std::min(0.7f, 2.0f * d) : d;
        w = v < 0.5f ? 1.5f * v : 0.10000002f * (v - 0.5f) + 0.75f;
        dryTarget = onFlag && v > 0.5f ? 1.0f - 2.0f * (v - 0.5f) : 1.0f;
        lfoDepth = 1.0f;
        const float u = std::max(0.0f, 2.0f * (d - 0.5f));
        const float r = lfoRateHz.normalisedToValue(u);
        lfoIncrement = 2.0f * r / (0.03125f * fs);
        lfoQ = qAmount * u + 0.5f;
        hpFrequency = 250.0f * u * u + 250.0f;
        highpass.setHighpass(false, hpFrequency, 1.3f, 1.0f, fs);
        pumpDepth = lfoPumpAmount;
        pumpPeriod = 1.0f;
        break;
    }
    case ducking:
        if (faderRaw > 0.05f || !onFlag)
        {
            dryTarget = 1.0f;
            wetTarget = 0.0f;
            onLevelTarget = 1.0f;
            tank.setTime(0.0f);
            return;
        }
        {
            const bool chopping = chop != 0.0f;
            w = d < 0.5f ? (chopping ? 2.6f : 1.6f) * d : (chopping ? 1.3f : 0.8f);
            dryTarget = 0.0f;
            onLevelTarget = 0.0f;
        }
        break;
    case drop:
    case rise:
    case trDrop:
        pumpDepth = freezePump;
        if (onFlag)
        {
            echoFbTarget = 0.6f;
            echoMixTarget = 0.5f;
            wetFadeTarget = 1.0f;
            dryTarget = d < 0.5f ? 1.0f : 1.0f - 2.0f * (d - 0.5f);
            wetTarget = d < 0.5f ? 1.2f * d : 0.6f;
            tank.setTime(1.0f);
        }
        else
        {
            wetTarget = 0.0f;
            onLevelTarget = 1.0f;
            tank.setTime(0.7f);
            wetFadeTarget = 0.0f;
        }
        return;
    default: break;
    }
    wetTarget = w;
    tank.setTime(g);
}

bool DJReverb::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    tank.setSampleRate(fs);
    tank.clear();
    tank.lowBand.reset(); // the band filters keep their states through clear
    tank.highBand.reset();
    const auto rec = std::max<std::int32_t>(16, static_cast<std::int32_t>(5.0f * fs));
    const auto echo = std::max<std::int32_t>(16, static_cast<std::int32_t>(2.5f * fs));
    if (rec != recorderLength || !recL)
    {
        recL = std::make_unique<float[]>(static_cast<std::size_t>(rec));
        recR = std::make_unique<float[]>(static_cast<std::size_t>(rec));
        recorderLength = rec;
    }
    else
    {
        std::fill_n(recL.get(), recorderLength, 0.0f);
        std::fill_n(recR.get(), recorderLength, 0.0f);
    }
    if (echo != echoLength || !echoL)
    {
        echoL = std::make_unique<float[]>(static_cast<std::size_t>(echo));
        echoR = std::make_unique<float[]>(static_cast<std::size_t>(echo));
        echoLength = echo;
    }
    else
    {
        std::fill_n(echoL.get(), echoLength, 0.0f);
        std::fill_n(echoR.get(), echoLength, 0.0f);
    }
    const std::int64_t capacity = std::max<std::int64_t>(streamInfo ? streamInfo->blockSize : 0, chunkLimit());
    if (capacity != blockCapacity || !blocks[0])
    {
        for (auto& b : blocks)
            b = std::make_unique<float[]>(static_cast<std::size_t>(capacity));
        blockCapacity = capacity;
    }
    echoWrite = recorderIndex = 0;
    // The half beat known before this call; a tempo below 12 BPM is held inside the echo line.
    echoDelay = std::clamp(halfBeat, 1, echoLength - 1);
    filterBank.setSampleRate(fs);
    filterBank.setResonance(0.0f);
    filterBank.setBypassed(false);
    filterBank.setKeepGain(false);
    tempoChanged(0, 0.0);
    setUp = true;
    reapplyParameters();
    setUp = false;
    currentDelay = delayTarget;
    tank.setDensity(1.0f);
    tank.setAmbience(1.0f);
    tank.setTimeHigh(0.5f);
    tank.setTimeLow(0.5f);
    tank.setFreqHigh(0.5f);
    tank.setFreqLow(0.75f);
    attackCoef = onePoleCoefficient(20.0f / fs);
    onLevel = onLevelTarget;
    dry = dryTarget;
    wet = wetTarget * wetGate;
    faderGain = faderTarget;
    wetFadeTarget = wetFade = 1.0f;
    // An effect that is on glides its wet to 0 in the first block, until the next set-up.
    wetGate = onFlag ? 0.0f : 1.0f;
    gateLevel = 1.0f;
    for (Biquad* b : {&lowShelf, &inputLowpass, &highpass, &sweptLowpass})
        b->setSampleRate(fs);
    prevL = prevR = curL = curR = 0.0f;
    position = speed = 1.0f;
    gain = gainDecay = 1.0f;
    lfoInterval = std::max<std::int32_t>(1, static_cast<std::int32_t>(fs * 0.0007f));
    lfoPhase = 0.0f;
    segment = segmentTarget;
    segmentLength = segmentTarget * spb;
    fading = false;
    wetFadeCoef = onePoleCoefficient(1.0f / fs);
    pumpCoef = onePoleCoefficient(50.0f / fs);
    pumpSmoothed = 1.0f;
    tempoChanged(0, 0.0);
    return true;
}

float DJReverb::pumpValue(double beat) const noexcept
{
    const double period = pumpPeriod > 0.0f ? pumpPeriod : 1.0;
    double x = beat - static_cast<double>(pumpOffset) * period;
    x = std::fmod(x, period);
    if (x < 0.0)
        x += period; // a count-in's negative positions come into one period first
    x = x / period * 16.0;
    const int k = std::clamp(static_cast<int>(x), 0, 15);
    const auto a = static_cast<float>(x - k);
    const float q = pumpCurve[k] * (1.0f - a) + pumpCurve[k + 1] * a;
    return 1.0f - pumpDepth + ((1.0f - pumpShape) * q + pumpShape * q * q) * pumpScale * pumpDepth;
}

void DJReverb::updateReversePositions(double beat) noexcept
{
    const double s = segment > 0.0f ? segment : 1.0f;
    double xb = std::fmod(beat, s);
    if (xb < 0.0)
        xb += s;
    const auto x = static_cast<float>(xb / s);
    // Every offset stays inside the recorder, whatever the segment length and tempo.
    const std::int32_t limit = recorderLength - 1;
    const auto offsetOf = [&](float fraction) {
        return std::clamp(2 * static_cast<std::int32_t>(segmentLength * fraction) + currentDelay, 0, limit);
    };
    if (segment != segmentTarget && x < 0.5f && fadePosition == 1.0f)
    {
        currentDelay = delayTarget;
        fading = true;
        segment = segmentTarget;
        segmentLength = spb * segmentTarget;
        offsetB = offsetA;
        fadePosition = 0.0f;
    }
    else if (fading)
    {
        offsetB = std::min(offsetB + 2, limit);
        fadePosition += 0.001f;
        offsetA = offsetOf(x);
        if (fadePosition > 1.0f)
        {
            fadePosition = 1.0f;
            fading = false;
        }
    }
    else
    {
        offsetA = offsetOf(x);
        if (x < 0.05f)
        {
            currentDelay = delayTarget;
            offsetB = std::min(offsetB + 2, limit);
            fadePosition = 20.0f * x;
        }
        else
        {
            offsetB = offsetA;
            fadePosition = 1.0f;
        }
    }
}

float DJReverb::recorderRead(const float* line) const noexcept
{
    const std::int32_t n = recorderLength;
    const auto at = [&](std::int32_t o) { return line[(recorderIndex + n - std::clamp(o, 0, n - 1)) % n]; };
    return (1.0f - fadePosition) * at(offsetB) + fadePosition * at(offsetA);
}

void DJReverb::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!recL || !echoL || frames > blockCapacity)
        return;
    const std::uint64_t startFlags = *flags;
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    if (selected != applied && !onFlag)
    {
        applied = selected;
        wetFade = 1.0f;
        applyModeSettings(false);
        designFilters();
    }
    // The frame's tail rule while idle: a reverb that is on or armed renders every block.
    if (*flags & xvProcessFlags::inputSilent)
    {
        if (silenceCountdown <= 0 && !onFlag && !armed)
        {
            *flags |= xvProcessFlags::outputSilent;
            return;
        }
        silenceCountdown -= frames;
    }
    else
        silenceCountdown = tailLength;
    const float smoothing = smoothingFactor;
    const double songPosition = streamInfo && std::isfinite(chunkSongPosition()) ? chunkSongPosition() : 0.0;
    float* const wetL = blocks[0].get();
    float* const wetR = blocks[1].get();
    float* const dryL = blocks[2].get();
    float* const dryR = blocks[3].get();
    const std::int32_t echoN = echoLength;
    const std::int32_t delay = std::clamp(echoDelay, 1, echoN - 1);
    for (std::int64_t i = 0; i < frames; ++i)
    {
        // The glides step per frame from where they stand.
        glideFrame(onLevel, onLevelTarget, smoothing);
        glideFrame(dry, dryTarget, smoothing);
        glideFrame(wet, wetTarget * wetGate, smoothing);
        glideFrame(faderGain, faderTarget, smoothing);
        glideFrame(echoMix, echoMixTarget, smoothing);
        glideFrame(echoFb, echoFbTarget, smoothing);
        const double beat = songPosition + static_cast<double>(i) * inverseSpb;
        if (armed)
        {
            auto phase = static_cast<float>(std::fmod(beat, static_cast<double>(beatPeriod)));
            if (phase < 0.0f)
                phase += beatPeriod;
            if (phase < 0.5f * beatPeriod && lastBeatPhase > 0.5f * beatPeriod)
            {
                onFlag = true;
                armed = false;
                startFreeze();
                applyModeSettings(false);
            }
            lastBeatPhase = phase;
        }
        const float xL = in[0][offset + i] * faderGain, xR = in[1][offset + i] * faderGain;
        float l, r;
        lowShelf.processStereo(&l, &r, xL, xR);
        inputLowpass.processOnePoleStereo(&l, &r, l, r);
        float yL = 0.0f, yR = 0.0f, width = 0.65f;
        const auto pumpStep = [&] { pumpSmoothed += ((pumpEnabled ? pumpValue(beat) : 1.0f) - pumpSmoothed) * pumpCoef; };
        switch (applied)
        {
        case lfo:
        {
            if (--lfoCountdown <= 0)
            {
                lfoCountdown = lfoInterval;
                lfoPhase += lfoIncrement;
                if (lfoPhase > 2.0f)
                    lfoPhase -= 2.0f;
                const float tri = lfoPhase < 1.0f ? 2.0f * lfoPhase - 1.0f : 1.0f - 2.0f * (lfoPhase - 1.0f);
                sweptLowpass.setLowpass(false, sweepType.normalisedToValue(0.5f * lfoDepth * tri + 0.5f), lfoQ, 1.0f, fs);
            }
            l *= onLevel;
            r *= onLevel;
            tank.process(&l, &r);
            highpass.processStereoSmoothed(&l, &r, l, r);
            sweptLowpass.processStereo(&l, &r, l, r);
            pumpStep();
            yL = l * pumpSmoothed;
            yR = r * pumpSmoothed;
            break;
        }
        case reverse:
        {
            l *= onLevel;
            r *= onLevel;
            tank.process(&l, &r);
            recL[recorderIndex] = l;
            recR[recorderIndex] = r;
            updateReversePositions(beat);
            yL = recorderRead(recL.get());
            yR = recorderRead(recR.get());
            recorderIndex = (recorderIndex + 1) % recorderLength;
            highpass.processStereoSmoothed(&yL, &yR, yL, yR);
            break;
        }
        case drop:
        case trDrop:
        case rise:
        {
            wetFade += (wetFadeTarget - wetFade) * wetFadeCoef;
            if (!onFlag)
            {
                l *= onLevel;
                r *= onLevel;
                tank.process(&l, &r);
            }
            else if (!done)
            {
                position += speed;
                if (applied == rise)
                    width = std::max(0.0f, 0.8f - 0.4f * speed);
                if (applied != rise)
                {
                    for (int guard = 0; position > 1.0f && guard < 64; ++guard)
                    {
                        prevL = curL;
                        prevR = curR;
                        curL = curR = 0.0f;
                        tank.process(&curL, &curR);
                        position -= 1.0f;
                    }
                    if (speedBase + accumulator > 0.0f)
                    {
                        speed *= speedBase + accumulator;
                        accumulator += accumulatorStep;
                    }
                    if (speed < 0.25f)
                        gainDecay = dropDecay;
                    yL = prevL * (1.0f - position) + curL * position;
                    yR = prevR * (1.0f - position) + curR * position;
                }
                else if (recorded)
                {
                    if (recorderIndex <= 499)
                    {
                        float sumL = 0.0f, sumR = 0.0f;
                        int n = 0;
                        for (; position > 1.0f && n < 64; ++n)
                        {
                            prevL = curL;
                            prevR = curR;
                            float a = 0.0f, b = 0.0f;
                            tank.processOneLine(&a, &b);
                            sumL += a;
                            sumR += b;
                            position -= 1.0f;
                        }
                        if (n > 0)
                        {
                            curL = sumL / static_cast<float>(n);
                            curR = sumR / static_cast<float>(n);
                        }
                        const float a = static_cast<float>(recorderIndex) / 500.0f;
                        const std::int32_t k = std::min(recorderIndex, recordedLength > 0 ? recordedLength - 1 : 0);
                        yL = recL[k] * a + (prevL * (1.0f - position) + curL * position) * (1.0f - a);
                        yR = recR[k] * a + (prevR * (1.0f - position) + curR * position) * (1.0f - a);
                        ++recorderIndex;
                    }
                    else if (recorderIndex < recordedLength)
                    {
                        // Plays at double speed and never past what was recorded.
                        yL = recL[recorderIndex];
                        yR = recR[recorderIndex];
                        recorderIndex += 2;
                    }
                }
                else
                {
                    float sumL = 0.0f, sumR = 0.0f;
                    int n = 0;
                    // Rise runs several tank frames per output frame as the speed climbs.
                    for (; position > 1.0f && n < 64; ++n)
                    {
                        prevL = curL;
                        prevR = curR;
                        float a = 0.0f, b = 0.0f;
                        if (speed < 2.0f)
                            tank.processTwoLine(&a, &b, speed < 1.5f ? 0.0f : 2.0f * (speed - 1.5f));
                        else
                            tank.processOneLine(&a, &b);
                        sumL += a;
                        sumR += b;
                        position -= 1.0f;
                    }
                    if (n > 0)
                    {
                        curL = sumL / static_cast<float>(n);
                        curR = sumR / static_cast<float>(n);
                    }
                    if (speed >= 2.0f && recorderIndex < recorderLength)
                    {
                        recL[recorderIndex] = curL;
                        recR[recorderIndex] = curR;
                        ++recorderIndex;
                    }
                    else if (speed < 2.0f)
                        recorderIndex = 0;
                    if (speed < 4.0f && speedBase + accumulator > 0.0f)
                    {
                        speed /= speedBase + accumulator;
                        accumulator += accumulatorStep;
                    }
                    if (speed > 3.0f)
                        gainDecay = riseDecay;
                    if (speed > 4.0f || recorderIndex >= recorderLength)
                    {
                        recorded = true;
                        recordedLength = recorderIndex;
                        recorderIndex = 0;
                    }
                    yL = prevL * (1.0f - position) + curL * position;
                    yR = prevR * (1.0f - position) + curR * position;
                }
                pumpStep();
                yL *= gain * (applied == rise ? pumpSmoothed : 1.0f);
                yR *= gain * (applied == rise ? pumpSmoothed : 1.0f);
                if (applied != rise)
                {
                    yL *= pumpSmoothed;
                    yR *= pumpSmoothed;
                }
                gain *= gainDecay;
                if (gain < 5e-4f)
                {
                    gain = 0.0f;
                    gainDecay = 1.0f;
                    done = true;
                }
            }
            break;
        }
        default:
        {
            l *= onLevel;
            r *= onLevel;
            tank.process(&l, &r);
            highpass.processStereoSmoothed(&l, &r, l, r);
            float gateTarget = 1.0f;
            if (gateEnabled && chop > 0.0f)
            {
                double x = std::fmod(beat, static_cast<double>(chop));
                if (x < 0.0)
                    x += chop;
                float g = static_cast<float>(x / chop) + 0.15f;
                if (g > 1.0f)
                    g -= 1.0f;
                gateTarget = g < 0.5f ? 1.0f : 0.0f;
            }
            gateLevel += (gateTarget - gateLevel) * (gateLevel > gateTarget ? releaseCoef : attackCoef);
            pumpStep();
            yL = l * gateLevel * pumpSmoothed;
            yR = r * gateLevel * pumpSmoothed;
            break;
        }
        }
        const float m = (yL + yR) * 0.5f, q = (yL - yR) * 0.5f * width;
        float outL = m + q, outR = m - q;
        std::int32_t readIndex = echoWrite - delay;
        if (readIndex < 0)
            readIndex += echoN;
        const float eL = echoL[readIndex], eR = echoR[readIndex];
        echoL[echoWrite] = outL + echoFb * eL;
        echoR[echoWrite] = outR + echoFb * eR;
        if (++echoWrite >= echoN)
            echoWrite = 0;
        outL += echoMix * eL;
        outR += echoMix * eR;
        const float w = wetFade * wet;
        wetL[i] = w * outL;
        wetR[i] = w * outR;
        const float d = std::max(dry, 1.0f - wetFade);
        dryL[i] = xL * d;
        dryR[i] = xR * d;
    }
    float* wetBuffers[2] = {wetL, wetR};
    filterBank.process(wetBuffers, wetBuffers, frames);
    for (std::int64_t i = 0; i < frames; ++i)
    {
        out[0][offset + i] = wetL[i] + dryL[i];
        out[1][offset + i] = wetR[i] + dryR[i];
    }
    *flags &= ~xvProcessFlags::outputSilent;
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M
