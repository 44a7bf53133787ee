#include "TranceGate.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeInt patternType("%d", nullptr, 1, 32);
const xvParameterTypeString rateType("1/2 dotted|1/4 dotted|1/8 dotted|1/16 dotted|1/32 dotted|1/2 note|1/4 note|1/8 note|1/16 note|"
                                     "1/32 note|1/2 triplet|1/4 triplet|1/8 triplet|1/16 triplet|1/32 triplet");
constexpr float stepsPerBeatTable[] = {1.0f / 3.0f, 2.0f / 3.0f, 4.0f / 3.0f, 8.0f / 3.0f, 16.0f / 3.0f, 0.5f, 1.0f, 2.0f,
                                       4.0f,        8.0f,        0.75f,       1.5f,        3.0f,         6.0f, 12.0f};
const xvParameterTypeFloat swingType("%.1f", "%", 50.0f, 66.67f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString filterType("Off|LP|BP|HP|Phaser");
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeString lfoType("Random|2 steps|3 steps|4 steps|5 steps|6 steps|7 steps|8 steps|9 steps|10 steps|11 steps|12 steps|"
                                    "16 steps|24 steps|32 steps|48 steps|64 steps|96 steps|128 steps|192 steps|256 steps");
constexpr int lfoStepTable[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256};

#define V3_PATTERN_SLOT(n) {"Pattern" #n, nullptr, nullptr, nullptr, 12 + (n), 0, 0.0f, 0}

const ParameterRow rows[TranceGate::totalCount] = {
    {"Pattern", "Pattern", &patternType, nullptr, 0, 0, 0.0f, 2},
    {"Rate", "Rate", &rateType, nullptr, 1, 0, 0.58f, 2},
    {"Swing", "Swing", &swingType, nullptr, 2, 0, 0.0f, 0},
    {"Attack", "Attack", &percentType, nullptr, 3, 0, 0.25f, 0},
    {"Gate", "Hold", &percentType, nullptr, 4, 0, 0.5f, 0},
    {"Release", "Release", &percentType, nullptr, 5, 0, 0.25f, 0},
    {"FilterMode", "Filter Mode", &filterType, nullptr, 6, 0, 0.25f, 2},
    {"Cutoff", "Cutoff", &biPercentType, nullptr, 7, 0, 0.5f, 0},
    {"Reso", "Resonance", &biPercentType, nullptr, 8, 0, 0.5f, 0},
    {"EnvMod", "Env Mod", &biPercentType, nullptr, 9, 0, 0.5f, 0},
    {"LfoMod", "LFO Mod", &percentType, nullptr, 10, 0, 0.0f, 0},
    {"LfoSteps", "LFO Wave", &lfoType, nullptr, 11, 0, 0.0f, 2},
    {"Mix", "Mix", &percentType, nullptr, 12, 0, 1.0f, 0},
    V3_PATTERN_SLOT(1),  V3_PATTERN_SLOT(2),  V3_PATTERN_SLOT(3),  V3_PATTERN_SLOT(4),  V3_PATTERN_SLOT(5),  V3_PATTERN_SLOT(6),
    V3_PATTERN_SLOT(7),  V3_PATTERN_SLOT(8),  V3_PATTERN_SLOT(9),  V3_PATTERN_SLOT(10), V3_PATTERN_SLOT(11), V3_PATTERN_SLOT(12),
    V3_PATTERN_SLOT(13), V3_PATTERN_SLOT(14), V3_PATTERN_SLOT(15), V3_PATTERN_SLOT(16), V3_PATTERN_SLOT(17), V3_PATTERN_SLOT(18),
    V3_PATTERN_SLOT(19), V3_PATTERN_SLOT(20), V3_PATTERN_SLOT(21), V3_PATTERN_SLOT(22), V3_PATTERN_SLOT(23), V3_PATTERN_SLOT(24),
    V3_PATTERN_SLOT(25), V3_PATTERN_SLOT(26), V3_PATTERN_SLOT(27), V3_PATTERN_SLOT(28), V3_PATTERN_SLOT(29), V3_PATTERN_SLOT(30),
    V3_PATTERN_SLOT(31), V3_PATTERN_SLOT(32),
};
#undef V3_PATTERN_SLOT

constexpr float twoPi = 6.2831853f;
} // namespace

TranceGate::TranceGate(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, primaryCount, totalCount);
    patternRow = rows[0];
    patternRow.type = &TranceGatePatternStore::nameListType(); // the built-in set is loaded
    publishedGroove.publish(std::make_unique<GrooveOffset>());
}

const xvParameterInfo* TranceGate::getParameterInfo(std::int64_t index) const noexcept
{
    return index == pattern ? &patternRow : EffectFrame::getParameterInfo(index);
}

void TranceGate::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case pattern:
    {
        const int p = std::clamp(patternType.normalisedToIndex(n) - 1, 0, 31);
        if (p != selected.load(std::memory_order_relaxed))
        {
            selected.store(p, std::memory_order_relaxed);
            store.countChange();
        }
        break;
    }
    case rateIndex: stepsPerBeat = stepsPerBeatTable[std::clamp(rateType.normalisedToIndex(n), 0, 14)]; break;
    case swing: swingAmount = n * 0.1666667f; break;
    case attack: attackFactor = std::exp(6.9f * (1.0f - n) * (1.0f - n)); break;
    case gate: holdBias = 2.0f * n - 1.0f; break;
    case release:
    {
        const float x = n < 0.1f ? 4.0f * n - 0.3f : n;
        releaseCoefficient = sampleRate > 0.0f ? decayOfRate(std::exp(6.3f - 6.3f * x), sampleRate) : 0.0f;
        break;
    }
    case filterMode: mode = std::clamp(filterType.normalisedToIndex(n), 0, 4); break;
    case cutoff: cutoffOffset = (24.0f * std::fabs(n - 0.5f) + 4.0f) * (n - 0.5f); break;
    case resonance: dampingBias = 1.0f - 2.0f * n; break;
    case envMod: envModDepth = 3.0f * (n - 0.5f); break;
    case lfoMod: lfoDepth = 4.0f * n * n; break;
    case lfoSteps: lfoStepCount = lfoStepTable[std::clamp(lfoType.normalisedToIndex(n), 0, 20)]; break;
    case mix: mixTarget = n; break;
    default: break; // pattern data slots only store
    }
}

void TranceGate::clearFilters() noexcept
{
    svfCur = svfPrev = Svf{};
    phaserCur = phaserPrev = Phaser{};
    previousInput[0] = previousInput[1] = 0.0f;
}

bool TranceGate::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    if (streamInfo != nullptr)
        groove.setBeatsPerBar(streamInfo->beatsPerBar);
    attackRamp = phaseIncrement = stepPhase = 1.0f;
    cur = prev = StepValues{};
    clearFilters();
    phaserBase = sampleRate > 0.0f ? std::log(628.318542f / sampleRate) : 0.0f;
    energy = 1e-8f;
    for (std::int64_t i = 0; i < primaryCount; ++i)
        setParameter(i, value(i));
    currentStep.store(0, std::memory_order_relaxed);
    mixGlide.snap(mixTarget);
    return true;
}

void TranceGate::tempoChanged(std::int32_t mask, double) noexcept
{
    if ((mask & xvTempoChange::barLength) && streamInfo != nullptr)
        groove.setBeatsPerBar(streamInfo->beatsPerBar);
}

void TranceGate::idle()
{
    xvDSP::idle();
    if (--idleCountdown > 0)
        return;
    idleCountdown = 10;
    if (parent == nullptr)
        return;
    std::int64_t size = 0;
    const auto* record = static_cast<const float*>(parent->getData(fourCC("grve"), &size));
    if (record == nullptr || size < static_cast<std::int64_t>(16 * sizeof(float)))
        return;
    auto next = std::make_unique<GrooveOffset>();
    next->setOffsets(record);
    publishedGroove.publish(std::move(next));
    grooveVersion.fetch_add(1, std::memory_order_release);
}

bool TranceGate::setData(std::int32_t key, const void* data, std::int64_t size)
{
    return store.setData(key, data, size, selected.load(std::memory_order_relaxed));
}

const void* TranceGate::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key == 46)
    {
        stepCopy = currentStep.load(std::memory_order_relaxed);
        if (outSize)
            *outSize = 4;
        return &stepCopy;
    }
    return store.getData(key, outSize, selected.load(std::memory_order_relaxed));
}

void TranceGate::startStep(std::int64_t frame) noexcept
{
    prev = cur;
    svfPrev = svfCur;
    phaserPrev = phaserCur;
    svfCur = Svf{};
    phaserCur = Phaser{};

    const float e = phaseIncrement * energy;
    logEnergy = e > 1e-4f ? std::log(e) + 9.21034f : 0.0f;

    // Position on the step grid; the reference position of the transport is 0.
    const double perBeat = samplesPerBeat();
    double t = streamInfo != nullptr ? chunkSongPosition() : 0.0;
    if (!std::isfinite(t))
        t = 0.0;
    t += static_cast<double>(frame) / perBeat;
    const double grid = std::clamp((0.05 + t) * stepsPerBeat, -1e15, 1e15);
    std::int64_t g = static_cast<std::int64_t>(grid);
    if (t < 0.0)
        g -= 1;
    stepNumber = g;
    const double h = static_cast<double>(g + 1) / stepsPerBeat;

    if (grooveVersion.load(std::memory_order_acquire) != grooveSeen)
    {
        grooveSeen = grooveVersion.load(std::memory_order_acquire);
        const auto reader = publishedGroove.read();
        if (reader)
            std::copy(std::begin(reader->offsets), std::end(reader->offsets), groove.offsets);
    }
    const double o = groove.getOffset(h);
    const float swingScale = (g & 1) ? 1.0f + swingAmount : 1.0f - swingAmount;
    float increment = static_cast<float>(swingScale / ((o + h - t) * perBeat));
    if (!(increment > 0.0f) || !std::isfinite(increment))
        increment = 0.01f; // a step end already passed
    phaseIncrement = increment;
    stepPhase = 0.0f;
    attackRamp = 0.0f;

    const TranceGatePatternStore::Slot slot = store.readSlot(selected.load(std::memory_order_relaxed), g);
    currentStep.store(slot.index, std::memory_order_relaxed);
    cur.holdFraction = holdBias < 0.0f ? slot.hold * (holdBias + 1.0f) : slot.hold + (1.0f - slot.hold) * holdBias;
    const float dampingValue = dampingBias < 0.0f ? slot.damping * (dampingBias + 1.0f) : slot.damping + (1.0f - slot.damping) * dampingBias;
    cur.level = 4.0f * slot.level * (1.0f - (slot.pan - 0.5f) * (slot.pan - 0.5f));
    cur.pan = slot.pan;

    float lfo;
    if (lfoStepCount > 0)
    {
        std::int64_t k = g % lfoStepCount;
        if (k < 0)
            k += lfoStepCount;
        lfo = -std::cos(twoPi * static_cast<float>(k) / static_cast<float>(lfoStepCount));
    }
    else
        lfo = randomBipolar();
    const float f = cutoffOffset + 6.9f * slot.cutoff + envModDepth * logEnergy + lfoDepth * lfo;
    frequencyExponent = f;
    energy = 0.0f;

    const float k = std::exp(phaserBase + f - 1.9f);
    cur.allpass = std::max(-0.99f, 1.0f - k);
    cur.feedback = (dampingValue - 1.0f) * 0.9f * std::max(0.0f, 1.0f - 0.1f * (f - 3.9f) * (f - 3.9f));
    cur.blend = 0.5f - 0.175f * cur.feedback;

    const float ef = std::exp(f);
    float m = 1.4f - 1.33f * (1.0f - dampingValue * dampingValue);
    if (ef < 1.0f)
        m += 1.0f - ef;
    float fc = (ef < 1.0f ? 100.0f : 100.0f * ef) * inverseSampleRate;
    const float limit = 1.95f - 0.8f * m;
    if (fc > limit)
    {
        const float over = fc - limit;
        if (mode == highPass)
            cur.level /= 1.0f + over;
        m += (0.74f - m) * std::min(1.0f, over);
        fc = std::min(fc, 1.95f - 0.8f * m);
    }
    cur.svfF = fc;
    cur.svfM = m;
}

float TranceGate::runSvf(Svf& s, int side, float x, float previous, float f, float m, int filter) noexcept
{
    float v, high;
    if (side == 0)
    {
        v = previous - m * s.b[0] - s.w[0];
        s.b[0] += f * (x + v + 1e-8f);
        s.w[0] += f * s.b[0];
        high = v + previous;
    }
    else
    {
        v = previous - m * s.b[1] - s.w[1] + x;
        s.b[1] += f * (v + 1e-8f);
        s.w[1] += f * s.b[1];
        high = v;
    }
    return filter == lowPass ? s.w[side] : filter == bandPass ? s.b[side] : high;
}

float TranceGate::runPhaser(Phaser& p, int side, float x, float a, float feedback, float blend) noexcept
{
    float u = x - feedback * p.y[side][5];
    float inputBefore = p.input[side];
    p.input[side] = u;
    for (int k = 0; k < 6; ++k)
    {
        const float yBefore = p.y[side][k];
        const float y = a * (yBefore - u) + inputBefore;
        inputBefore = yBefore;
        p.y[side][k] = y;
        u = y;
    }
    return x + blend * (u - x);
}

void TranceGate::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        // The clock keeps its place through silence.
        mixGlide.snap(mixTarget);
        for (std::int64_t i = 0; i < frames; ++i)
        {
            stepPhase += phaseIncrement;
            attackRamp += phaseIncrement * attackFactor;
            if (stepPhase > 1.0f)
                startStep(i);
            prev.level = prev.level * releaseCoefficient + 1e-8f;
            if (stepPhase > cur.holdFraction)
                cur.level = cur.level * releaseCoefficient + 1e-8f;
        }
        clearFilters();
        return;
    }
    mixGlide.begin(mixTarget, smoothingFactor);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        float x[2] = {inL[i], inR[i]};
        if (mode == phaser)
        {
            x[0] += 1e-8f;
            x[1] += 1e-8f;
        }
        stepPhase += phaseIncrement;
        attackRamp += phaseIncrement * attackFactor;
        float attackValue;
        if (stepPhase > 1.0f)
        {
            startStep(i);
            attackValue = 0.0f;
        }
        else
            attackValue = std::min(1.0f, attackRamp);
        energy += x[0] * x[0] + x[1] * x[1];
        prev.level = prev.level * releaseCoefficient + 1e-8f;
        const float oldGain = (1.0f - stepPhase) * prev.level;
        if (stepPhase > cur.holdFraction)
            cur.level = cur.level * releaseCoefficient + 1e-8f;
        const float newGain = attackValue * cur.level;
        const float oldWeight[2] = {1.0f - prev.pan, prev.pan};
        const float newWeight[2] = {1.0f - cur.pan, cur.pan};
        const float m = mixGlide.advance();
        float y[2];
        for (int side = 0; side < 2; ++side)
        {
            const float a = oldWeight[side] * oldGain, b = newWeight[side] * newGain;
            switch (mode)
            {
            case off: y[side] = x[side] * (1.0f + m * (a + b - 1.0f)); break;
            case phaser:
            {
                const float oldOut = runPhaser(phaserPrev, side, x[side], prev.allpass, prev.feedback, prev.blend);
                const float newOut = runPhaser(phaserCur, side, x[side], cur.allpass, cur.feedback, cur.blend);
                y[side] = x[side] + m * (a * oldOut + b * newOut - x[side]);
                break;
            }
            default:
            {
                const float oldOut = runSvf(svfPrev, side, x[side], previousInput[side], prev.svfF, prev.svfM, mode);
                const float newOut = runSvf(svfCur, side, x[side], previousInput[side], cur.svfF, cur.svfM, mode);
                previousInput[side] = x[side];
                y[side] = x[side] + m * (0.5f * (a * oldOut + b * newOut) - x[side]);
                break;
            }
            }
        }
        outL[i] = y[0];
        outR[i] = y[1];
    }
    if (mode == off)
        clearFilters();
    else if (mode == phaser)
    {
        svfCur = svfPrev = Svf{};
        previousInput[0] = previousInput[1] = 0.0f;
    }
    else
        phaserCur = phaserPrev = Phaser{};
}
} // namespace Olvex::J5M
