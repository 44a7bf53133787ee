#include "ParametricEQ.h"

#include "dsp/core/Decibels.h"
#include "dsp/core/J5PartQueries.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString offOnType("Off|On");
const xvParameterTypeString slopeType("6 dB|12 dB|18 dB|24 dB");
const xvParameterTypeString bandType("Shelf|Bell");
const xvParameterTypeCutBoost cutBoost20("%+.1f", "dB", -20.0f, 20.0f);
const xvParameterTypeCutBoost cutBoost12("%+.1f", "dB", -12.0f, 12.0f);
const xvParameterTypeCutBoost cutBoost18("%+.1f", "dB", -18.0f, 18.0f);
const xvParameterTypeExp hz20to8000("Hz", nullptr, 20.0f, 8000.0f);
const xvParameterTypeExp hz20to1000("Hz", nullptr, 20.0f, 1000.0f);
const xvParameterTypeExp hz40to8000("Hz", nullptr, 40.0f, 8000.0f);
const xvParameterTypeExp hz120to16000("Hz", nullptr, 120.0f, 16000.0f);
const xvParameterTypeExp hz40to16000("Hz", nullptr, 40.0f, 16000.0f);
const xvParameterTypeExp hz1200to20000("Hz", nullptr, 1200.0f, 20000.0f);
const xvParameterTypeExp hz120to20000("Hz", nullptr, 120.0f, 20000.0f);
const xvParameterTypeExp shelfQ("", "%.2f", 0.4f, 2.0f);
const xvParameterTypeExp bellQ("", "%.2f", 0.4f, 10.0f);

// The rows whose value type follows the instance: the table holds the shelf forms.
const ParameterRow lowGainShelfRow{"LowGain", "Low Gain", &cutBoost12, nullptr, 4, 0, 0.5f, 0};
const ParameterRow lowGainBellRow{"LowGain", "Low Gain", &cutBoost18, nullptr, 4, 0, 0.5f, 0};
const ParameterRow lowQShelfRow{"LowQ", "Low Q", &shelfQ, nullptr, 5, 0, 0.57f, 0};
const ParameterRow lowQBellRow{"LowQ", "Low Q", &bellQ, nullptr, 5, 0, 0.57f, 0};
const ParameterRow lowMidFreqRow{"LowMidFreq", "Low Mid Freq", &hz40to8000, nullptr, 8, 0, 0.3038f, 0};
const ParameterRow lowMidFreqReducedRow{"LowMidFreq", "Low Mid Freq", &hz40to16000, nullptr, 8, 0, 0.3038f, 0};
const ParameterRow highGainShelfRow{"HighGain", "High Gain", &cutBoost12, nullptr, 17, 0, 0.5f, 0};
const ParameterRow highGainBellRow{"HighGain", "High Gain", &cutBoost18, nullptr, 17, 0, 0.5f, 0};
const ParameterRow highQShelfRow{"HighQ", "High Q", &shelfQ, nullptr, 18, 0, 0.57f, 0};
const ParameterRow highQBellRow{"HighQ", "High Q", &bellQ, nullptr, 18, 0, 0.57f, 0};

#define V3_PEQ_TABLE(SWITCH, HINT)                                                                                                  \
    {                                                                                                                              \
        {"LowCutFreq", "Low Cut Freq", &hz20to8000, nullptr, 0, 0, 0.0f, 0},                                                      \
        {"LowCutType", "Low Cut Type", &slopeType, nullptr, 1, 0, 0.4f, HINT},                                                   \
        {"LowCutIn", "Low Cut", &SWITCH, nullptr, 2, 0, 0.0f, 0},                                                                 \
        {"LowFreq", "Low Freq", &hz20to1000, nullptr, 3, 0, 0.4114f, 0},                                                          \
        lowGainShelfRow, lowQShelfRow,                                                                                             \
        {"LowType", "Low Type", &bandType, nullptr, 6, 0, 0.0f, HINT},                                                           \
        {"LowIn", "Low", &SWITCH, nullptr, 7, 0, 1.0f, 0},                                                                        \
        lowMidFreqRow,                                                                                                             \
        {"LowMidGain", "Low Mid Gain", &cutBoost18, nullptr, 9, 0, 0.5f, 0},                                                      \
        {"LowMidQ", "Low Mid Q", &bellQ, nullptr, 10, 0, 0.2839f, 0},                                                             \
        {"LowMidIn", "Low Mid", &SWITCH, nullptr, 11, 0, 1.0f, 0},                                                                \
        {"HighMidFreq", "High Mid Freq", &hz120to16000, nullptr, 12, 0, 0.575f, 0},                                               \
        {"HighMidGain", "High Mid Gain", &cutBoost18, nullptr, 13, 0, 0.5f, 0},                                                   \
        {"HighMidQ", "High Mid Q", &bellQ, nullptr, 14, 0, 0.2839f, 0},                                                           \
        {"HighMidIn", "High Mid", &SWITCH, nullptr, 15, 0, 1.0f, 0},                                                              \
        {"HighFreq", "High Freq", &hz1200to20000, nullptr, 16, 0, 0.5721f, 0},                                                    \
        highGainShelfRow, highQShelfRow,                                                                                           \
        {"HighType", "High Type", &bandType, nullptr, 19, 0, 0.0f, HINT},                                                        \
        {"HighIn", "High", &SWITCH, nullptr, 20, 0, 1.0f, 0},                                                                     \
        {"HighCutFreq", "High Cut Freq", &hz120to20000, nullptr, 21, 0, 1.0f, 0},                                                 \
        {"HighCutType", "High Cut Type", &slopeType, nullptr, 22, 0, 0.4f, HINT},                                                \
        {"HighCutIn", "High Cut", &SWITCH, nullptr, 23, 0, 0.0f, 0},                                                              \
        {"Gain", "Output", &cutBoost20, nullptr, 24, 0, 0.5f, 0},                                                                 \
    }

const ParameterRow stereoTable[ParametricEQ::rowCount] = V3_PEQ_TABLE(offOnType, 2);

/** One slope row: the two sections' kinds (0: first order, 1: second order), whether the second
    runs, and their dampings. */
struct Slope
{
    bool secondOrderFirst;
    bool secondOn;
    float d1, d2;
};
// 6, 12, 18 and 24 dB/oct; 24 dB is a fourth-order Butterworth (2cos(pi/8), 2cos(3pi/8)).
constexpr Slope slopes[4] = {{false, false, 1.414f, 1.414f}, {true, false, 1.414f, 1.414f}, {false, true, 1.414f, 1.111f},
                             {true, true, 1.847759f, 0.765367f}};

bool isOn(float n) noexcept { return n >= 0.5f; }
} // namespace

// The five-channel table: "Out|In" switches and no style hints.
extern const ParameterRow parametricEQSurroundTable[ParametricEQ::rowCount];
const ParameterRow parametricEQSurroundTable[ParametricEQ::rowCount] = V3_PEQ_TABLE(outInType, 0);
#undef V3_PEQ_TABLE

ParametricEQ::ParametricEQ(xvDSP_Parent* parentNode, xvStreamInfo* info) : ParametricEQ(parentNode, info, stereoTable, false) {}

ParametricEQ::~ParametricEQ() = default;

ParametricEQ::ParametricEQ(xvDSP_Parent* parentNode, xvStreamInfo* info, const ParameterRow* rows, bool surroundForm)
    : EffectFrame(parentNode, info), surround(surroundForm), rowTable(rows), lowGainRow(&lowGainShelfRow), lowQRow(&lowQShelfRow),
      highGainRow(&highGainShelfRow), highQRow(&highQShelfRow), lowMidFreqRow(&Olvex::J5M::lowMidFreqRow)
{
    initParameters(rowTable, rowCount, rowCount);
}

const xvParameterInfo* ParametricEQ::getParameterInfo(std::int64_t index) const noexcept
{
    switch (index)
    {
    case lowGain: return lowGainRow.load(std::memory_order_acquire);
    case lowQ: return lowQRow.load(std::memory_order_acquire);
    case lowMidFreq: return lowMidFreqRow.load(std::memory_order_acquire);
    case highGain: return highGainRow.load(std::memory_order_acquire);
    case highQ: return highQRow.load(std::memory_order_acquire);
    default: return index >= 0 && index < rowCount ? &rowTable[index] : nullptr;
    }
}

bool ParametricEQ::isTempoSyncable(std::int64_t index) const noexcept
{
    return !surround && (index == lowGain || index == lowQ || index == highGain || index == highQ);
}

float ParametricEQ::frequencyOf(std::int64_t index) const noexcept
{
    const float hz = getParameterInfo(index)->type->normalisedToValue(value(index));
    return 2.0f * hz * inverseSampleRate;
}

void ParametricEQ::setParameter(std::int64_t index, float normalised) noexcept
{
    if (!isValidIndex(index) || !std::isfinite(normalised))
        return;
    const float n = std::clamp(normalised, 0.0f, 1.0f);
    values[static_cast<std::size_t>(index)] = n;
    applyRow(index);
    forwardToShadow(index, n);
    if (!surround && (index == lowType || index == highType))
    {
        // The gain and Q rows changed their types: their owner reads them again first.
        const std::int64_t g = index == lowType ? lowGain : highGain;
        xvDSP::setParameter(g, value(g));
        xvDSP::setParameter(g + 1, value(g + 1));
    }
    xvDSP::setParameter(index, n);
}

void ParametricEQ::parameterChanged(std::int64_t index, float) noexcept { applyRow(index); }

void ParametricEQ::forwardToShadow(std::int64_t index, float n) noexcept
{
    if (!shadow)
        return;
    // The continuous rows take the value the patch reports for this part.
    switch (index)
    {
    case lowCutFreq: case lowFreq: case lowGain: case lowQ: case lowMidFreq: case lowMidGain: case lowMidQ:
    case highMidFreq: case highMidGain: case highMidQ: case highFreq: case highGain: case highQ: case highCutFreq:
        if (const J5PartQueries* patch = J5PartQueries::of(getParent()))
            if (const int part = patch->findPartOfNode(this); part >= 0)
                n = patch->getPartParameter(part, static_cast<std::int32_t>(index));
        break;
    default: break;
    }
    shadow->setParameter(index, n);
}

const void* ParametricEQ::shadowCurve(std::int64_t* outSize)
{
    if (!shadow)
    {
        if (!J5PartQueries::of(getParent()))
        {
            if (outSize)
                *outSize = 0;
            return nullptr; // no patch, no shadow
        }
        shadow = std::make_unique<ParametricEQ>(nullptr, streamInfo);
        shadow->setStreamInfo(streamInfo);
        shadow->setData(keyPointCount, &pointCount, 4);
        for (std::int64_t i = 0; i < rowCount; ++i)
            setParameter(i, value(i));
    }
    return shadow->getData(keyCurve, outSize);
}

void ParametricEQ::applyRow(std::int64_t index) noexcept
{
    if (index <= lowCutIn)
        applyCut(true);
    else if (index <= lowIn)
        applyShelfBand(true);
    else if (index <= lowMidIn)
        applyBell(lowMidBand, lowMidFreq);
    else if (index <= highMidIn)
        applyBell(highMidBand, highMidFreq);
    else if (index <= highIn)
        applyShelfBand(false);
    else if (index <= highCutIn)
        applyCut(false);
    else if (index == gain)
        output.setGain(cutBoost20.normalisedToValue(value(gain)));
}

void ParametricEQ::applyCut(bool low) noexcept
{
    const std::int64_t first = low ? lowCutFreq : highCutFreq;
    const float f = frequencyOf(first);
    const Slope& s = slopes[slopeType.normalisedToIndex(value(first + 1))];
    const bool on = isOn(value(first + 2));
    const int firstOrder = low ? EQFilter::highCut6 : EQFilter::lowCut6;
    const int secondOrder = low ? EQFilter::highCut12 : EQFilter::lowCut12;
    EQFilter* pair = &sections[low ? lowCut1 : highCut1];
    pair[0].setup(s.secondOrderFirst ? secondOrder : firstOrder, on, f, s.d1, 0.0f);
    pair[1].setup(secondOrder, on && s.secondOn, f, s.d2, 0.0f);
}

void ParametricEQ::applyShelfBand(bool low) noexcept
{
    const std::int64_t freqRow = low ? lowFreq : highFreq;
    const bool bell = bandType.normalisedToIndex(value(freqRow + 3)) == 1;
    std::atomic<const ParameterRow*>& gainRow = low ? lowGainRow : highGainRow;
    std::atomic<const ParameterRow*>& qRow = low ? lowQRow : highQRow;
    if (low)
    {
        gainRow.store(bell ? &lowGainBellRow : &lowGainShelfRow, std::memory_order_release);
        qRow.store(bell ? &lowQBellRow : &lowQShelfRow, std::memory_order_release);
    }
    else
    {
        gainRow.store(bell ? &highGainBellRow : &highGainShelfRow, std::memory_order_release);
        qRow.store(bell ? &highQBellRow : &highQShelfRow, std::memory_order_release);
    }
    const float g = gainRow.load(std::memory_order_relaxed)->type->normalisedToValue(value(freqRow + 1));
    const float q = qRow.load(std::memory_order_relaxed)->type->normalisedToValue(value(freqRow + 2));
    const int type = bell ? EQFilter::bell : (low ? EQFilter::lowShelf : EQFilter::highShelf);
    sections[low ? lowBand : highBand].setup(type, isOn(value(freqRow + 4)), frequencyOf(freqRow), 1.0f / q, g);
}

void ParametricEQ::applyBell(int sectionIndex, std::int64_t firstRow) noexcept
{
    const float g = cutBoost18.normalisedToValue(value(firstRow + 1));
    const float q = bellQ.normalisedToValue(value(firstRow + 2));
    sections[sectionIndex].setup(EQFilter::bell, isOn(value(firstRow + 3)), frequencyOf(firstRow), 1.0f / q, g);
}

void ParametricEQ::setGlide(bool on) noexcept
{
    output.smoothed = on;
    for (EQFilter& s : sections)
        s.smoothed = on;
}

bool ParametricEQ::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    output.setSampleRate(sampleRate);
    for (EQFilter& s : sections)
        s.setSampleRate(sampleRate);
    setGlide(false);
    for (std::int64_t i = 0; i < rowCount; ++i)
        setParameter(i, value(i));
    setGlide(true);
    if (shadow)
        shadow->setStreamInfo(info);
    std::fill(std::begin(curve), std::end(curve), 0.0f);
    peakLeft.store(0.0f, std::memory_order_relaxed);
    peakRight.store(0.0f, std::memory_order_relaxed);
    lastLeft = lastRight = 0.0f;
    return true;
}

bool ParametricEQ::anyChangePending(bool reducedSet) const noexcept
{
    const auto pending = [](const EQFilter& s) { return s.changeCounter != s.seenCounter || s.isCrossfading(); };
    if (reducedSet)
        return pending(sections[lowBand]) || pending(sections[lowMidBand]) || pending(sections[highBand]);
    if (output.changeCounter != output.seenCounter || output.crossfadeLevel > 0.0f)
        return true;
    return std::any_of(std::begin(sections), std::end(sections), pending);
}

bool ParametricEQ::skipSilentBlock(std::uint64_t* flags, std::int64_t frames, bool reducedSet) noexcept
{
    if (!(*flags & xvProcessFlags::inputSilent))
        silenceCountdown = tailLength;
    else if (silenceCountdown > 0)
        silenceCountdown -= frames;
    else
    {
        *flags |= xvProcessFlags::outputSilent;
        peakLeft.store(0.0f, std::memory_order_relaxed);
        peakRight.store(0.0f, std::memory_order_relaxed);
        if (!anyChangePending(reducedSet))
            return true; // nothing glides: the outputs stay untouched
    }
    *flags &= ~xvProcessFlags::outputSilent;
    return false;
}

void ParametricEQ::renderChannels(float** in, float** out, int channels, std::int64_t frames, std::int64_t offset) noexcept
{
    float* buffers[EQFilter::maxChannels];
    for (int c = 0; c < channels; ++c)
    {
        buffers[c] = out[c] + offset;
        if (in[c] != out[c])
            std::copy_n(in[c] + offset, frames, buffers[c]);
    }
    output.process(buffers, channels, frames);
    for (EQFilter& s : sections)
        s.process(buffers, channels, frames);
}

void ParametricEQ::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (reduced)
    {
        // The owner hands the same buffers as input and output: only the output is filtered.
        if (skipSilentBlock(flags, frames, true))
            return;
        float* buffers[2] = {out[0] + offset, out[1] + offset};
        for (int s : {lowBand, lowMidBand, highBand})
            sections[s].process(buffers, 2, frames);
        return;
    }
    if (skipSilentBlock(flags, frames, false))
        return;
    renderChannels(in, out, 2, frames, offset);
    if (meterActive.load(std::memory_order_relaxed))
    {
        float l = peakLeft.load(std::memory_order_relaxed), r = peakRight.load(std::memory_order_relaxed);
        const float* outL = out[0] + offset;
        const float* outR = out[1] + offset;
        for (std::int64_t i = 0; i < frames; ++i)
        {
            l = std::max(l, std::fabs(outL[i]));
            r = std::max(r, std::fabs(outR[i]));
        }
        peakLeft.store(l, std::memory_order_relaxed);
        peakRight.store(r, std::memory_order_relaxed);
    }
}

bool ParametricEQ::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key == keyPointCount)
    {
        if (!data || size < 4)
            return false;
        std::int32_t n = 0;
        std::memcpy(&n, data, sizeof n);
        if (n < 1 || n > maxPoints)
            return false;
        pointCount = n;
        return true;
    }
    if (key == keyReducedMode && !surround)
    {
        lowMidFreqRow.store(&lowMidFreqReducedRow, std::memory_order_release);
        setParameter(lowMidFreq, value(lowMidFreq));
        reduced = true;
        return true;
    }
    return false;
}

const float* ParametricEQ::computeCurve(std::int64_t* outSize) noexcept
{
    const std::int32_t n = pointCount;
    const std::int64_t m = std::clamp<std::int64_t>(n - 1, 10, maxPoints - 1);
    const double fs = sampleRate > 0.0f ? sampleRate : 44100.0;
    const double hi = std::min(20000.0, 0.4995 * fs);
    const double lo = 20.0 > hi ? hi : 20.0;
    const double x0 = lo * 2.0 / fs;
    const double r = std::exp(std::log((2.0 * hi / fs) / x0) / static_cast<double>(m));
    double x = x0;
    for (std::int64_t k = 0; k <= m; ++k, x *= r)
        points[k] = static_cast<float>(x);
    if (!sections[0].getMagnitudes(points, product, m))
        std::fill_n(product, m + 1, 1.0f);
    for (int s = 1; s < sectionCount; ++s)
        if (sections[s].getMagnitudes(points, magnitudes, m))
            for (std::int64_t k = 0; k <= m; ++k)
                product[k] *= magnitudes[k];
    for (std::int64_t k = 0; k <= m; ++k)
        curve[k] = decibelsOfGain(std::max(product[k], 1e-15f));
    if (outSize)
        *outSize = 4 * static_cast<std::int64_t>(n - 1);
    return curve;
}

float ParametricEQ::curveFrequency(std::int64_t k) const noexcept
{
    if (k < 0 || k >= maxPoints)
        return 0.0f;
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    return points[k] * 0.5f * fs;
}

const void* ParametricEQ::getData(std::int32_t key, std::int64_t* outSize)
{
    const void* result = nullptr;
    std::int64_t size = 0;
    if (key == keyPointCount)
    {
        result = &pointCount;
        size = 4;
    }
    else if (key == keyCurve)
        result = computeCurve(&size);
    else if (key == keyShadowCurve)
        result = shadowCurve(&size);
    else if (!surround && (key == fourCC("omtl") || key == fourCC("omtr")))
    {
        meterActive.store(true, std::memory_order_relaxed);
        std::atomic<float>& peak = key == fourCC("omtl") ? peakLeft : peakRight;
        const float v = peak.load(std::memory_order_relaxed);
        (key == fourCC("omtl") ? lastLeft : lastRight) = v;
        peak.store(0.5f * v, std::memory_order_relaxed);
        const double db = 20.0 * std::log10(static_cast<double>(v * 0.8f) * 0.25);
        meterReading = static_cast<float>(1.0 + std::max(-100.0, db) / 100.0);
        result = &meterReading;
        size = 4;
    }
    if (outSize)
        *outSize = result ? size : 0;
    return result;
}
} // namespace Olvex::J5M
