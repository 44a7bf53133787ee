#include "AutoTune.h"

#include "dsp/core/Denormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeExp retuneType("ms", "%.0f", 1.0f, 1000.0f);
const xvParameterTypeString detectionType("Unworried|Default|Selective|Picky|Blind");
const xvParameterTypeString rangeType("Very Low|Low|Mid|High|Very High");
const xvParameterTypeString keyType("A|A#|B|C|C#|D|D#|E|F|F#|G|G#");
const xvParameterTypeString scaleType("Major|Minor|Harm Min|Melo Min|Dorian|Phrygian|Lydian|Mixo|Locrian|Chromatic|Penta|Maj Triad|Min Triad|Root");
const xvParameterTypeFloat referenceType("%.1f", "Hz", 420.0f, 460.0f);

const ParameterRow rows[] = {
    {"RetuneTime", "Retune Time", &retuneType, nullptr, 0, 0, 0.5f, 0},
    {"Detection", "Detection", &detectionType, nullptr, 1, 0, 0.33f, 0},
    {"Range", "Voice Range", &rangeType, nullptr, 2, 0, 0.5f, 0},
    {"Key", "Key", &keyType, nullptr, 3, 0, 0.0f, 0},
    {"Scale", "Scale", &scaleType, nullptr, 4, 0, 0.08f, 0},
    {"Reference", "Reference", &referenceType, nullptr, 5, 0, 0.5f, 0},
};

constexpr float rangeLow[] = {55.0f, 72.0f, 108.0f, 144.0f, 205.0f};
constexpr float rangeHigh[] = {300.0f, 400.0f, 600.0f, 800.0f, 1100.0f};

constexpr int scaleOffsets[14][12] = {
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0},        // Major
    {0, 1, 0, 0, -1, 0, 1, 0, 0, -1, 0, -1},     // Minor
    {0, 1, 0, 0, -1, 0, 1, 0, 0, -1, 1, 0},      // Harm Min
    {0, 1, 0, 0, -1, 0, 1, 0, 1, 0, 1, 0},       // Melo Min
    {0, 1, 0, 0, -1, 0, 1, 0, 1, 0, 0, -1},      // Dorian
    {0, 0, -1, 0, -1, 0, 1, 0, 0, -1, 0, -1},    // Phrygian
    {0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0},        // Lydian
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, -1},       // Mixo
    {0, 0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1},   // Locrian
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},        // Chromatic
    {0, -1, 1, 0, -1, 0, 1, 0, -1, -2, 0, -1},   // Penta
    {0, -1, -2, 1, 0, -1, 1, 0, -1, -2, 2, 1},   // Maj Triad
    {0, -1, 1, 0, -1, 2, 1, 0, -1, -2, 2, 1},    // Min Triad
    {0, -1, -2, -3, -4, -5, -6, 5, 4, 3, 2, 1},  // Root
};
const char* const noteNames[12] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
} // namespace

AutoTune::AutoTune(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, parameterCount, parameterCount);
}

void AutoTune::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case retuneTime:
    {
        retuneMs = retuneType.normalisedToValue(n);
        const float t = retuneMs;
        mappedRetuneMs = t < 5.0f ? t : t < 20.0f ? 5.0f * (t - 5.0f) + 5.0f : t < 80.0f ? 80.0f : t;
        break;
    }
    case detection: voice.setDetection(detectionType.normalisedToIndex(n)); break;
    case range:
        rangeIndex.store(std::clamp(rangeType.normalisedToIndex(n), 0, 4), std::memory_order_relaxed);
        rangeChanged.store(true, std::memory_order_release);
        break;
    case key: keyIndex = std::clamp(keyType.normalisedToIndex(n), 0, 11); break;
    case scale: scaleIndex = std::clamp(scaleType.normalisedToIndex(n), 0, 13); break;
    case reference: referenceHz = referenceType.normalisedToValue(n); break;
    default: break;
    }
}

void AutoTune::resetState() noexcept
{
    shelf.setTrebleShelf(true, 8000.0f, 1.224f, 0.7f, 1.0f, sampleRate);
    inputWrite = decimatedWrite = 0;
    std::fill(std::begin(group), std::end(group), 0.0f);
    groupCount = 0;
    highPassA = highPassB = decimationY1 = decimationY2 = 0.0f;
    shownCorrection.store(0.0f, std::memory_order_relaxed);
    correction = 0.0f;
    timeLocked = 0.0f;
    maximumStep = 2.0f;
    voice.attach(0, this, inputRing.get(), decimatedRing.get(), inputSize, decimatedSize);
}

bool AutoTune::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    inputWrite = 0;
    if (info != nullptr || !inputRing)
    {
        voice.prepare(true, sampleRate, 0.0f);
        inputSize = std::max(8, static_cast<int>(0.1f * sampleRate));
        if (inputSize + 2 != inputCapacity)
        {
            inputRing = std::make_unique<float[]>(static_cast<std::size_t>(inputSize + 2));
            inputCapacity = inputSize + 2;
        }
        tailLength = inputSize;
        decimatedSize = std::max(2, inputSize / 4);
        if (decimatedSize + 2 != decimatedCapacity)
        {
            decimatedRing = std::make_unique<float[]>(static_cast<std::size_t>(decimatedSize + 2));
            decimatedCapacity = decimatedSize + 2;
        }
        decimationCoefficient = onePoleCoefficient(1200.0f / (0.25f * sampleRate));
        highPassCoefficient = onePoleCoefficient(25.0f * inverseSampleRate);
        reapplyParameters();
    }
    else
        voice.prepare(false, sampleRate, 0.0f);
    std::memset(inputRing.get(), 0, sizeof(float) * static_cast<std::size_t>(inputCapacity));
    std::memset(decimatedRing.get(), 0, sizeof(float) * static_cast<std::size_t>(decimatedCapacity));
    resetState();
    return true;
}

float AutoTune::correctPitch(int, bool locked, float f, float periodMs)
{
    if (!locked || !(f > 0.0f) || !std::isfinite(f))
    {
        noteIndex.store(-1, std::memory_order_relaxed);
        shownCorrection.store(0.0f, std::memory_order_relaxed);
        previousTarget = -100.0f;
        timeLocked = 0.0f;
        correction *= 0.5f;
        return f;
    }
    const float p = std::log(f / referenceHz) / 0.0577623099f + 120.0f;
    const auto i = static_cast<int>(p);
    const float frac = p - static_cast<float>(i);
    const bool up = frac > 0.5f;
    const float d = up ? frac - 1.0f : frac;
    const int n = (((i + (up ? 1 : 0)) % 12) + 12) % 12;
    const int k = (n - keyIndex + 12) % 12;
    const int* offsets = scaleOffsets[scaleIndex];
    const auto o1 = static_cast<float>(offsets[k]);
    const int k2 = d < 0.0f ? (k + 11) % 12 : (k + 1) % 12;
    const float o2 = static_cast<float>(offsets[k2] + (d < 0.0f ? -1 : 1));
    float m = o1 - d, q = o2 - d;
    if (previousTarget != -100.0f)
    {
        // Hysteresis: the side of the previous target wins a near tie by 0.2 semitone.
        if (previousTarget < 0.0f)
        {
            if (m < 0.0f)
                m = std::min(0.0f, m + 0.2f);
            if (q < 0.0f)
                q = std::min(0.0f, q + 0.2f);
        }
        else if (previousTarget > 0.0f)
        {
            if (m > 0.0f)
                m = std::max(0.0f, m - 0.2f);
            if (q > 0.0f)
                q = std::max(0.0f, q - 0.2f);
        }
    }
    const float h = (std::fabs(m) > std::fabs(q) ? o2 : o1) - d;
    noteIndex.store(((static_cast<int>(std::lround(p + h)) % 12) + 12) % 12, std::memory_order_relaxed);
    previousTarget = h;

    const float u = std::min(1.0f, timeLocked / 200.0f);
    const float tau = 0.5f * ((1.0f - u) * retuneMs + u * mappedRetuneMs);
    const float delta = h - correction;
    float step = delta / tau * periodMs;
    if (delta > 0.0f)
        step = std::min(delta, step);
    else if (delta < 0.0f)
        step = std::max(delta, step);
    step = std::clamp(step, -maximumStep, maximumStep);
    correction += step;
    timeLocked += periodMs;
    shownCorrection.store(correction, std::memory_order_relaxed);
    return f * std::pow(1.05946314f, correction);
}

void AutoTune::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (rangeChanged.exchange(false, std::memory_order_acquire))
    {
        const int r = rangeIndex.load(std::memory_order_relaxed);
        voice.setRange(rangeLow[r], rangeHigh[r]);
        voice.resetSearchBounds();
    }
    if (silenceTail(flags, frames))
        return;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float m = 0.5f * (inL[i] + inR[i]);
        highPassA += (m - highPassA) * highPassCoefficient;
        const float m1 = m - highPassA;
        highPassB += (m1 - highPassB) * highPassCoefficient;
        const float x = m1 - highPassB;
        if (--inputWrite < 0)
            inputWrite = inputSize - 1;
        inputRing[static_cast<std::size_t>(inputWrite)] = x;
        group[groupCount++] = x;
        if (groupCount == 4)
        {
            const float s = group[0] + group[1] + group[2] + group[3];
            const float v = std::fabs(s) < 1e-8f ? 0.0f : s * 0.25f;
            decimationY1 += (v - decimationY1) * decimationCoefficient;
            decimationY2 += (decimationY1 - decimationY2) * decimationCoefficient;
            flushTiny(decimationY1, 1e-8f);
            flushTiny(decimationY2, 1e-8f);
            if (--decimatedWrite < 0)
                decimatedWrite = decimatedSize - 1;
            decimatedRing[static_cast<std::size_t>(decimatedWrite)] = decimationY2;
            groupCount = 0;
        }
        float v = voice.processSample(inputWrite, decimatedWrite);
        flushTiny(v); // grains of a decayed input replay it below any audible level
        const float y = shelf.processSample(v);
        outL[i] = y;
        outR[i] = y;
    }
    // The input high-pass decays through silence; flushed before it turns subnormal.
    flushTiny(highPassA);
    flushTiny(highPassB);
    if (std::fabs(shelf.w1L) < 1e-15f && std::fabs(shelf.w2L) < 1e-15f)
        shelf.w1L = shelf.w2L = 0.0f;
}

const void* AutoTune::getData(std::int32_t k, std::int64_t* outSize)
{
    if (k == fourCC("tune"))
    {
        tuneCopy = std::clamp(shownCorrection.load(std::memory_order_relaxed), -1.0f, 1.0f);
        if (outSize)
            *outSize = 4;
        return &tuneCopy;
    }
    if (k == fourCC("note"))
    {
        const int n = noteIndex.load(std::memory_order_relaxed);
        std::strncpy(noteText, n >= 0 && n < 12 ? noteNames[n] : "-", sizeof noteText - 1);
        if (outSize)
            *outSize = static_cast<std::int64_t>(std::strlen(noteText));
        return noteText;
    }
    return EffectFrame::getData(k, outSize);
}
} // namespace Olvex::J5M
