#include "dsp/synths/modernanalog/ModernAnalogV2OscillatorUnit.h"

#include "dsp/core/J5Random.h"

#include <array>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
using Unit = ModernAnalogV2OscillatorUnit;
using Waves = ModernAnalogV2Waveforms;

// 2^x over x = -10..+10 for exponential FM.
std::array<float, 32769> buildExp2() noexcept
{
    std::array<float, 32769> t{};
    for (int i = 0; i <= 32768; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<float>(std::exp2(-10.0 + 20.0 * i / 32768.0));
    return t;
}
const std::array<float, 32769> exp2Table = buildExp2();

// Hann window over one main cycle, for fading in the "Harm" waveform.
std::array<float, 1024> buildHann() noexcept
{
    std::array<float, 1024> t{};
    for (int i = 0; i < 1024; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / 1024.0));
    return t;
}
const std::array<float, 1024> hannTable = buildHann();

inline float frac(float x) noexcept { return x - std::floor(x); }
} // namespace

const float Unit::decimator2[8] = {0.21932212f, 0.39054409f, -0.14116994f, 0.029676897f,
                                   0.013112199f, -0.020121576f, 0.020860927f, -0.0078059612f};
const float Unit::decimator4[24] = {
    0.18970871f, 0.099994831f, -0.070212834f, 0.039067362f, -0.019720685f, 0.0089705773f,
    0.12559755f, 0.18648103f, -0.090808004f, 0.044148669f, -0.021277677f, 0.0070862821f,
    0.064974673f, 0.23513706f, -0.065787032f, 0.021501815f, -0.0082771573f, 0.0017517746f,
    0.024108829f, 0.23353206f, 0.0048982189f, -0.023603577f, 0.016102502f, -0.0091567757f};
const float Unit::decimator4At48k[24] = {
    0.17147627f, 0.12660269f, -0.077955663f, 0.038956009f, -0.016257435f, 0.0054394808f,
    0.11017452f, 0.19910778f, -0.080464326f, 0.030874649f, -0.010354646f, 0.0010131251f,
    0.055517323f, 0.23197541f, -0.039813407f, -0.00027132209f, 0.0062004919f, -0.0048597851f,
    0.019985639f, 0.21907358f, 0.037048832f, -0.043729257f, 0.026804402f, -0.012524242f};

// Start ----

int ModernAnalogV2OscillatorUnit::start(const StartSettings& s) noexcept
{
    item = s.item < 0 ? 0 : (s.item > 19 ? 19 : s.item);
    isModel = item > 8;
    isStereoModel = item == 12 || item == 13 || item == 17 || item == 19;
    outputGain = (item >= 4 && item <= 6) || isModel ? 2.0f : 1.0f;
    switchPoint = item == 1 ? 0.25f : 0.5f;

    int n = s.oversampling >= 4 ? 4 : (s.oversampling >= 2 ? 2 : 1);
    if (item == 10 || item == 11)
        n = n > 1 ? n / 2 : 1;
    else if (isModel)
        n = 1;

    if (s.sampleRate != fs || n != N || s.noiseColour != noiseColour || decimatorTaps == nullptr)
    {
        fs = s.sampleRate;
        N = n;
        noiseColour = s.noiseColour;
        cSmooth = smoothingCoefficient(10.0f, fs);
        cDc = smoothingCoefficient(20.0f, fs);
        cDcInternal = smoothingCoefficient(20.0f, fs * static_cast<float>(N));
        cLp20000 = smoothingCoefficient(20000.0f, fs);
        cLp10900 = smoothingCoefficient(10900.0f, fs);
        cLp2570 = smoothingCoefficient(2570.0f, fs);
        cLp414 = smoothingCoefficient(414.0f, fs);
        if (N == 2)
            decimatorTaps = decimator2, decimatorL = 4, decimatorGain = 2.0f;
        else if (N == 4)
            decimatorTaps = fs == 48000.0f ? decimator4At48k : decimator4, decimatorL = 6, decimatorGain = 1.0f;
        else
            decimatorTaps = decimator2, decimatorL = 1, decimatorGain = 1.0f;
        writePosition = 0;
    }

    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 6; ++i)
            history[k][i] = ringHistory[k][i] = 0.0f;
    for (float& v : internal)
        v = 0.0f;
    internalDc = mainDc = ringLp = ringDc = subDc = noiseDc = 0.0f;
    pinkB[0] = pinkB[1] = pinkB[2] = lp10900 = lp2570 = lp414 = lp20000 = 0.0f;
    for (auto& w : subW)
        w[0] = w[1] = 0.0f;
    for (float& r : subRing)
        r = 0.0f;
    subRingIndex = 0;
    subSum = 0.0f;
    modelLeft = modelRight = 0.0f;

    if (isModel)
        bank.start(item - 9, fs * static_cast<float>(N), s.startPhase);
    else
    {
        mainState.reset();
        secondState.reset();
    }

    fmMode = s.fmMode;
    noiseOn = s.noise;
    postSineOn = s.postSine;
    startFrequency = s.startFrequency;
    phase = stretchedPhase = postPhase = modelPhase = s.startPhase;
    wrapped = true;
    prevAbove = phase > switchPoint;
    subShape = s.subShape;
    subStep = subShape == sine2 ? 0.25f : 0.5f;
    subLevel = 0.0f;
    subPosition = 0.0f;
    subSwitches = 0;
    pulseCount = 0;
    pulseTimer = -1.0f;
    clock = 0.0;
    firstUpdate = true;
    modelDirty = true;
    for (float& a : applied)
        a = -1.0f;
    fmApplied = -1.0f;
    return N;
}

// Setters ----

void ModernAnalogV2OscillatorUnit::setP(int i, float v) noexcept
{
    if (isModel)
    {
        if (target[i] != v)
            modelDirty = true;
        target[i] = current[i] = v;
        return;
    }
    if (i == 4)
    {
        target[4] = 1.0f - (1.0f - v) * (1.0f - v);
        target[6] = 1.0f;
        if (firstUpdate)
            current[6] = 1.0f;
        return;
    }
    target[i] = v;
    if (i == 5 && firstUpdate)
        current[5] = v;
}

void ModernAnalogV2OscillatorUnit::setFm(float depth, float offset) noexcept
{
    fmDepthTarget = depth;
    fmOffset = offset;
}

void ModernAnalogV2OscillatorUnit::setSoftSync(float amount) noexcept
{
    const float a = 1.0f - amount;
    syncThreshold = (1.0f - a * a * a) * 0.995f;
}

void ModernAnalogV2OscillatorUnit::setSubCutoff(float hz) noexcept
{
    if (fs <= 0.0f || (hz == subCutoff && !firstUpdate))
        return;
    subCutoff = hz;
    // Held below half the rate: the 20 kHz top of the range lies past it at 22.05 and 32 kHz,
    // where the section's poles would leave the unit circle.
    const float w = 2.0f * static_cast<float>(M_PI) * std::fmin(hz, 0.49f * fs) / fs;
    const float cw = std::cos(w);
    const float alpha = std::sin(w) / 1.4f;
    const float norm = 1.0f / (1.0f + alpha);
    sb0 = sb2 = (1.0f - cw) * 0.5f * norm;
    sb1 = (1.0f - cw) * norm;
    sa1 = -2.0f * cw * norm;
    sa2 = (1.0f - alpha) * norm;
}

void ModernAnalogV2OscillatorUnit::setRingCutoff(float hz) noexcept
{
    if (fs > 0.0f)
        cRing = smoothingCoefficient(hz, fs);
}

// Controls ----

void ModernAnalogV2OscillatorUnit::selectWaveform() noexcept
{
    const float p1 = current[0];
    const bool plain = p1 >= 1.0f;
    switch (item)
    {
    case 0:
        waveCoefs.setCurve(p1);
        mainWave = plain ? &Waves::plainSaw : &Waves::curvedSaw;
        secondWave = &Waves::plainSaw;
        break;
    case 1:
        waveCoefs.w = p1 * 0.5f;
        mainWave = plain ? &Waves::plainSquare : &Waves::widthSquare;
        secondWave = &Waves::plainSquare;
        break;
    case 2:
        waveCoefs.w = p1;
        mainWave = secondWave = &Waves::pulse;
        break;
    case 3:
        waveCoefs.w = p1;
        mainWave = secondWave = &Waves::sawPlusPulse;
        break;
    case 4:
    case 5:
    case 6:
        waveCoefs.w = p1;
        mainState.multiplier = secondState.multiplier = static_cast<float>(item - 2);
        mainWave = secondWave = &Waves::sawTimesPulse;
        break;
    case 7:
        waveCoefs.setCurve(p1);
        mainWave = plain ? &Waves::plainTriangle : &Waves::curvedTriangle;
        secondWave = &Waves::plainTriangle;
        break;
    default:
    {
        const float a = 1.0f - p1;
        const float c = 400.0f - 399.0f * (1.0f - a * a * a);
        if (c > 1.01f)
        {
            waveCoefs.setStretch(c);
            mainWave = &Waves::stretchedSine;
        }
        else
            mainWave = &Waves::plainSine;
        secondWave = &Waves::plainSine;
        break;
    }
    }
}

void ModernAnalogV2OscillatorUnit::updateControls() noexcept
{
    for (int i = 0; i < 7; ++i)
    {
        const float d = target[i] - current[i];
        current[i] = std::fabs(d) < 1e-4f ? target[i] : current[i] + d * cSmooth;
    }
    {
        const float d = fmDepthTarget - fmDepth;
        fmDepth = std::fabs(d) < 1e-4f ? fmDepthTarget : fmDepth + d * cSmooth;
    }
    if (fmDepth != fmApplied)
    {
        fmApplied = fmDepth;
        linDepth = 15.0f * fmDepth * fmDepth;
        expDepth = 8.0f * fmDepth * fmDepth;
    }
    if (isModel)
        return;
    const bool first = firstUpdate;
    if (first || current[4] != applied[4] || current[6] != applied[6])
    {
        applied[4] = current[4];
        applied[6] = current[6];
        if (current[4] < 0.01f)
            clip = &Waves::noClip;
        else
        {
            stageCoefs.setClip(current[4], current[6]);
            clip = &Waves::softClip;
        }
    }
    if (first || current[1] != applied[1])
    {
        applied[1] = current[1];
        const float x = std::fabs(current[1] - 0.5f) * 2.0f;
        const float s = x * x * x * x * 100.0f + 1.0f;
        if (s > 1.01f)
        {
            stageCoefs.setStretch(s);
            stretch = current[1] < 0.5f ? &Waves::stretchRise : &Waves::stretchFall;
        }
        else
            stretch = &Waves::noStretch;
    }
    if (first || current[0] != applied[0])
    {
        applied[0] = current[0];
        selectWaveform();
    }
    if (first || current[2] != applied[2] || current[3] != applied[3])
    {
        applied[2] = current[2];
        applied[3] = current[3];
        harmRatio = 31.0f * current[2] * current[2] + 1.0f;
        harmAmount = current[2] < 0.2f ? 5.0f * current[2] * 2.0f * current[3] : 2.0f * current[3];
    }
    if (first || current[5] != applied[5])
    {
        applied[5] = current[5];
        if (current[5] > 0.0f)
        {
            stageCoefs.setQuantise(current[5]);
            quant = &Waves::quantise;
        }
        else
            quant = &Waves::noQuantise;
    }
}

// Rendering ----

float ModernAnalogV2OscillatorUnit::decimate(const float* x, float (*hist)[6]) noexcept
{
    if (N == 1)
        return x[0];
    const int L = decimatorL;
    float sum = 0.0f;
    for (int k = 0; k < N; ++k)
    {
        hist[k][writePosition] = x[k];
        for (int i = 0; i < L; ++i)
        {
            int at = writePosition - i;
            at += at < 0 ? L : 0;
            sum += decimatorTaps[k * L + i] * hist[k][at];
        }
    }
    return decimatorGain * sum;
}

void ModernAnalogV2OscillatorUnit::addSubStep(float age, float jump) noexcept
{
    const auto& table = Waves::bandLimitedImpulseTable();
    float f = (age < 0.0f ? 0.0f : (age > 1.0f ? 1.0f : age)) * 64.0f;
    int j = static_cast<int>(f);
    float g = f - static_cast<float>(j);
    if (j >= 64)
        j = 63, g = 1.0f;
    for (int i = 0; i < 16; ++i)
    {
        const float a = table[static_cast<std::size_t>(j + 64 * i)];
        const float b = table[static_cast<std::size_t>(j + 64 * i + 1)];
        subRing[(subRingIndex + i) & 15] += (a + (b - a) * g) * jump;
    }
}

float ModernAnalogV2OscillatorUnit::renderSub(int switchIndex, bool wrappedThisSample) noexcept
{
    if (subShape == sine1 || subShape == sine2)
    {
        if (wrappedThisSample)
        {
            subPosition += subStep;
            if (subPosition > 0.9f)
                subPosition = 0.0f;
        }
        return readSine10000(subStep * phase + subPosition);
    }
    if (pulseTimer >= 0.0f)
    {
        if (pulseTimer < 1.0f)
        {
            addSubStep(1.0f - pulseTimer, -1.0f - subLevel);
            subLevel = -1.0f;
            pulseTimer = -1.0f;
            pulseCount = 0;
        }
        else
            pulseTimer -= 1.0f;
    }
    if (switchIndex >= 0)
    {
        const float age = 1.0f - static_cast<float>(switchIndex) / static_cast<float>(N);
        ++subSwitches;
        const bool counted = subShape == squr1 || subShape == pulse1 || (subSwitches & 1) == 0;
        if (counted && (subShape == squr1 || subShape == squr2))
        {
            const float next = subLevel > 0.0f ? -1.0f : 1.0f;
            addSubStep(age, next - subLevel);
            subLevel = next;
        }
        else if (counted && pulseTimer < 0.0f)
        {
            const double when = clock + static_cast<double>(switchIndex) / N;
            if (pulseCount == 0)
            {
                pulseFirstTime = when;
                pulseCount = 1;
            }
            else
            {
                addSubStep(age, 1.0f - subLevel);
                subLevel = 1.0f;
                pulseTimer = static_cast<float>((when - pulseFirstTime) * 0.5);
                pulseCount = 2;
            }
        }
    }
    const float out = subRing[subRingIndex];
    subRing[subRingIndex] = 0.0f;
    subRingIndex = (subRingIndex + 1) & 15;
    subSum += out;
    float x = subSum;
    for (auto& w : subW)
    {
        const float v = x - sa1 * w[0] - sa2 * w[1];
        x = sb0 * v + sb1 * w[0] + sb2 * w[1];
        w[1] = w[0];
        w[0] = v;
    }
    subDc += (x - subDc) * cDc;
    return x - subDc;
}

float ModernAnalogV2OscillatorUnit::renderNoise() noexcept
{
    const float w = randomBipolar();
    float out = w;
    switch (noiseColour)
    {
    case pink:
        pinkB[0] = 0.99765f * pinkB[0] + 0.099046f * w;
        pinkB[1] = 0.963f * pinkB[1] + 0.2965164f * w;
        pinkB[2] = 0.57f * pinkB[2] + 1.0526913f * w;
        out = (pinkB[0] + pinkB[1] + pinkB[2] + 0.1848f * w) * 0.312f;
        break;
    case blue:
        lp10900 += (w - lp10900) * cLp10900;
        lp2570 += (w - lp2570) * cLp2570;
        lp414 += (w - lp414) * cLp414;
        out = 0.13530478f * w + 0.16313572f * (w - lp414) + 0.34130466f * (w - lp2570) + 2.0808096f * (w - lp10900);
        break;
    case violet:
        lp20000 += (w - lp20000) * cLp20000;
        out = (w - lp20000) * 5.8f;
        break;
    default:
        break;
    }
    noiseDc += (out - noiseDc) * cDc;
    return out - noiseDc;
}

void ModernAnalogV2OscillatorUnit::render(float f, const SyncReport* master, SyncReport* report, const float* fmSource,
                                          const float* ringPartner, Outputs& out) noexcept
{
    if (report)
        report->index = -1;
    if (fs <= 0.0f) // never started: silence rather than a division by a zero rate
    {
        out = Outputs{};
        return;
    }
    updateControls();
    const float internalRate = fs * static_cast<float>(N);
    const float startPhase = phase;
    int switchIndex = -1;
    float raw[4];
    for (int k = 0; k < N; ++k)
    {
        float freq = f;
        if (fmMode != 0 && fmSource)
        {
            const float m = fmSource[k] + fmOffset;
            if (fmMode == 1)
                freq = f * (m * linDepth + 1.0f);
            else
            {
                int idx = static_cast<int>((m * expDepth + 10.0f) / 20.0f * 32768.0f);
                idx = idx < 0 ? 0 : (idx > 32768 ? 32768 : idx);
                freq = f * exp2Table[static_cast<std::size_t>(idx)];
            }
            freq = freq < 1.0f ? 1.0f : (freq > 20000.0f ? 20000.0f : freq);
        }
        const float inc = freq / internalRate;
        lastIncrement = inc;
        lastFrequency = freq;

        float sample;
        if (isModel)
        {
            if (modelDirty)
            {
                bank.setControls(firstUpdate, current[0], current[1], current[2], current[3], current[4], current[5],
                                 startFrequency);
                modelDirty = false;
            }
            sample = bank.render(freq, &modelLeft, &modelRight);
            modelPhase = frac(modelPhase + inc);
        }
        else
        {
            float sp = stretch(stageCoefs, phase);
            if (!wrapped && sp < stretchedPhase)
                sp = stretchedPhase;
            stretchedPhase = sp;
            wrapped = false;
            sample = mainWave(mainState, waveCoefs, sp, inc);
            clip(sample, stageCoefs);
            if (harmAmount > 0.0f)
            {
                int h = static_cast<int>(1024.0f * phase);
                h = h < 0 ? 0 : (h > 1023 ? 1023 : h);
                sample += harmAmount * hannTable[static_cast<std::size_t>(h)] *
                          secondWave(secondState, waveCoefs, frac(harmRatio * phase), inc * harmRatio);
            }
            quant(sample, stageCoefs);
        }
        raw[k] = sample;

        const bool above = phase > switchPoint;
        if (above && !prevAbove)
            switchIndex = k;
        prevAbove = above;

        phase += inc;
        if (phase >= 1.0f)
        {
            phase -= std::floor(phase);
            wrapped = true;
            if (!master && report)
            {
                report->index = k;
                report->phase = phase;
            }
            prevAbove = false;
        }
        if (master && !isModel && master->index == k && phase >= syncThreshold)
        {
            phase = master->phase;
            wrapped = true;
            prevAbove = phase > switchPoint;
        }
    }
    const bool wrappedThisSample = phase < startPhase;

    for (int k = 0; k < N; ++k)
    {
        internalDc += (raw[k] - internalDc) * cDcInternal;
        internal[k] = raw[k] - internalDc;
    }
    const float decimated = decimate(internal, history);
    float ring = 0.0f;
    if (ringPartner)
    {
        float product[4];
        for (int k = 0; k < N; ++k)
            product[k] = internal[k] * ringPartner[k];
        ringLp += (decimate(product, ringHistory) - ringLp) * cRing;
        ringDc += (ringLp - ringDc) * cDc;
        ring = ringLp - ringDc;
    }
    if (N > 1)
        writePosition = writePosition + 1 == decimatorL ? 0 : writePosition + 1;

    const float main = outputGain * decimated;
    mainDc += (main - mainDc) * cDc;
    out.mono = main - mainDc;
    if (isStereoModel)
    {
        out.left = modelLeft;
        out.right = modelRight;
    }
    else
    {
        out.left = out.mono;
        out.right = -out.mono;
    }
    out.sub = renderSub(switchIndex, wrappedThisSample);
    out.noise = noiseOn ? renderNoise() : 0.0f;
    if (postSineOn)
    {
        out.postSine = readSine10000(postPhase);
        postPhase = frac(postPhase + f / fs);
    }
    else
        out.postSine = 0.0f;
    out.ring = ring;
    clock += 1.0;
    firstUpdate = false;
}
} // namespace Olvex::J5M
