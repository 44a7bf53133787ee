#include "Harmonizer.h"

#include "dsp/core/NotePitch.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypedB harmonizerThruType("%+.1f", "dB", -100.0f, 0.0f);
const xvParameterTypeString harmonizerModeType("Relative|Absolute");
const xvParameterTypeOnOff harmonizerOnOffType;
const xvParameterTypeFloat harmonizerFormantType("%+.2f", nullptr, -12.0f, 12.0f);
const xvParameterTypePercent harmonizerPercentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterInfo harmonizerTable[Harmonizer::parameterCount] = {
    {"Thru", "Thru", &harmonizerThruType, nullptr, 0, 0, 0.0f, 0},
    {"Mode", "Mode", &harmonizerModeType, nullptr, 1, 0, 0.0f, 0},
    {"Poly", "Polyphonic", &harmonizerOnOffType, nullptr, 2, 0, 0.0f, 0},
    {"Formant", "Formant", &harmonizerFormantType, nullptr, 3, 0, 0.5f, 0},
    {"KeyFormant", "Key>Formant", &harmonizerPercentType, nullptr, 4, 0, 1.0f, 0},
    {"Test", "Test", &harmonizerPercentType, nullptr, 5, 0, 0.0f, 0},
};
constexpr float ln2 = 0.693147181f;
constexpr float twoPi = 6.28318531f;
constexpr float voiceSilentGain = 0.0001f;
constexpr float dryGlideEpsilon = 0.0001f;
constexpr float outputFilterCoef = 1.35f; ///< above 1: a gentle lift of the highs the two-read average dulls
constexpr std::int32_t detectFrame = 85;
constexpr std::int32_t minimumHop = 43;
constexpr float minimumQuality = 0.1f;

float limitUnit(float v) noexcept { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; } // NaN -> 0
} // namespace

Harmonizer::Harmonizer(xvDSP_Parent* parentNode, xvStreamInfo* info) : xvDSP(parentNode, info)
{
    detectFilter.init();
    initParameters(harmonizerTable, parameterCount, parameterCount);
    if (J5PatchHost* host = J5PatchHost::get(parentNode))
        attach(host);
    bendRatio = 1.0f;
    testPhase = 0.0f;
    configure(streamRate(streamInfo, 48000.0f));
}

Harmonizer::~Harmonizer() { releaseAllVoices(); }

void Harmonizer::configure(float newRate)
{
    rate = newRate;
    const std::int32_t newRingSize = 2 * std::max(static_cast<std::int32_t>(rate), 64);
    if (newRingSize != ringSize || !inputRing)
    {
        // Room for a mirrored copy of the whole ring, so taps read linearly past its end.
        inputRing = std::make_unique<float[]>(2 * static_cast<std::size_t>(newRingSize) + 4);
        ringSize = newRingSize;
    }
    std::memset(inputRing.get(), 0, (2 * static_cast<std::size_t>(ringSize) + 4) * sizeof(float));
    writeIndex = ringSize;

    // Below 7200 Hz the decimation would be 0: keep it at 1.
    decim = std::max(1, static_cast<std::int32_t>(rate / 7200.0f));
    decimCountdown = 1;
    hop = minimumHop;
    hopCountdown = 1;
    detectFilter.init();
    detectFilter.setFrequency(1.0f / static_cast<float>(decim));
    period = rate / 1800.0f;
    const std::int32_t maxLag = std::max(8, static_cast<std::int32_t>(rate / (static_cast<float>(decim) * 95.0f)));
    const std::int32_t newLength = maxLag + detectFrame;
    if (newLength != detectLength || !detectRing)
    {
        detectRing = std::make_unique<float[]>(2 * static_cast<std::size_t>(newLength));
        detectLength = newLength;
        detector.setSize(detectFrame, maxLag);
    }
    std::memset(detectRing.get(), 0, 2 * static_cast<std::size_t>(detectLength) * sizeof(float));
    detectWrite = detectLength;
}

bool Harmonizer::setStreamInfo(xvStreamInfo* info)
{
    freeAllVoices();
    xvDSP::setStreamInfo(info);
    configure(streamRate(streamInfo, 48000.0f));
    for (std::int64_t i = 0; i < totalCount; ++i)
        setParameter(i, getParameter(i));
    dryRate = std::min(1.0f, 32.0f / rate); // a per-frame glide: the block size plays no part
    dryGain = dryTarget;
    return true;
}

void Harmonizer::setParameter(std::int64_t index, float normalised) noexcept
{
    const float v = limitUnit(normalised);
    xvDSP::setParameter(index, v);
    switch (index)
    {
    case thru:
        dryTarget = v * v;
        break;
    case formant:
        formantShift = (24.0f * v - 12.0f) * ln2 / 12.0f;
        break;
    case keyFormant:
        keyFormantAmount = v;
        break;
    case test:
        testInc = 4000.0f * v * v / rate;
        break;
    default:
        break; // "Mode" and "Poly" are only stored
    }
}

int Harmonizer::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    switch (event->type())
    {
    case 0x10:
        noteOn(*event);
        return 1;
    case 0x30:
    {
        const float ratio = ratioOfSemitones(event->bendSemitones());
        bendRatio = std::isfinite(ratio) ? ratio : 1.0f;
        return 1;
    }
    case 0x20: // the library's own note stop releases like 0x80
    case 0x80:
    case 0x90:
        releaseKey(event->data1);
        return 1;
    case 0xB0:
        if (event->data1 == 120 || event->data1 == 123)
            for (J5Voice* v = voices; v; v = v->nextOfUser)
                releaseForSteal(v);
        return 1;
    default:
        return 0;
    }
}

void Harmonizer::noteOn(const xvEvent& e) noexcept
{
    HarmonyVoice* v = allocateVoiceAs<HarmonyVoice>();
    if (!v)
        return;
    const float n = static_cast<float>(e.data1) + static_cast<float>(e.intAt(8)) + e.floatAt(12);
    v->engine = this;
    v->note = e.data1;
    v->pitchRatio = 0.5f * ratioOfSemitones(n - 60.0f);
    if (!std::isfinite(v->pitchRatio))
        v->pitchRatio = 0.5f;
    v->tapA = v->tapB = v->grainStart = writeIndex < ringSize ? writeIndex : 0;
    v->tapAFrac = v->tapBFrac = v->grainFrac = 0.0f;
    v->splicePhase = 0.0f;
    v->filterState[0] = v->filterState[1] = 0.0f;
    v->gainTarget = 0.5f * static_cast<float>(e.data2) / 127.0f;
    v->gain = 0.0f;
    v->gainRate = 500.0f / rate;
}

void Harmonizer::releaseKey(int key) noexcept
{
    for (J5Voice* v = voices; v; v = v->nextOfUser)
        if (v->note == key)
            releaseForSteal(v);
}

void Harmonizer::releaseForSteal(J5Voice* voice) noexcept
{
    if (!voice)
        return;
    voice->state = 1;
    static_cast<HarmonyVoice*>(voice)->gainTarget = 0.0f;
}

void Harmonizer::stealVoice(J5Voice* voice, float*) noexcept
{
    if (voice && owns(voice))
        releaseForSteal(voice);
}

// Rendering ----

void Harmonizer::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!out || !out[0] || !out[1] || frames <= 0 || offset < 0 || !inputRing || !detectRing)
        return;
    float* inputs[2] = {nullptr, nullptr};
    if (in && in[0] && in[1])
    {
        inputs[0] = in[0] + offset;
        inputs[1] = in[1] + offset;
    }
    for (std::int64_t done = 0; done < frames;)
    {
        const std::int64_t n = std::min(maxChunk, frames - done);
        float* chunkIn[2] = {inputs[0] ? inputs[0] + done : nullptr, inputs[1] ? inputs[1] + done : nullptr};
        processChunk(chunkIn, out[0] + offset + done, out[1] + offset + done, n, flags);
        done += n;
    }
}

void Harmonizer::processChunk(float* const* in, float* left, float* right, std::int64_t frames, std::uint64_t* flags) noexcept
{
    const bool haveInput = in[0] != nullptr;
    if (testInc > 0.0f)
    {
        if (haveInput)
            for (std::int64_t i = 0; i < frames; ++i)
            {
                const float s = 0.25f * std::sin(twoPi * testPhase);
                in[0][i] = in[1][i] = s;
                testPhase += testInc;
                testPhase -= std::floor(testPhase);
            }
        if (flags)
            *flags &= ~xvProcessFlags::inputSilent;
    }

    if (std::fabs(dryTarget - dryGain) < dryGlideEpsilon)
        dryGain = dryTarget;

    if (voices && flags)
        *flags &= ~xvProcessFlags::outputSilent;
    // The voices render up to each frame that tracks the pitch, then the tracked period applies
    // from the next frame on, so the pitch they follow steps on the input's own frames.
    const std::int32_t maxLag = detectLength - detectFrame;
    for (std::int64_t first = 0; first < frames;)
    {
        std::int64_t i = first;
        bool detect = false;
        for (; i < frames && !detect; ++i)
        {
            // A missing input plays as silence; a test tone without an input buffer is generated here.
            float l = 0.0f, r = 0.0f;
            if (haveInput)
            {
                l = in[0][i];
                r = in[1][i];
            }
            else if (testInc > 0.0f)
            {
                l = r = 0.25f * std::sin(twoPi * testPhase);
                testPhase += testInc;
                testPhase -= std::floor(testPhase);
            }
            writeIndex -= 2;
            if (writeIndex < 0)
            {
                std::memcpy(inputRing.get() + ringSize, inputRing.get(), static_cast<std::size_t>(ringSize) * sizeof(float));
                writeIndex += ringSize;
            }
            inputRing[writeIndex] = l;
            inputRing[writeIndex + 1] = r;
            left[i] = dryGain * l;
            right[i] = dryGain * r;
            if (dryGain != dryTarget)
            {
                dryGain += (dryTarget - dryGain) * dryRate;
                if (std::fabs(dryTarget - dryGain) < dryGlideEpsilon)
                    dryGain = dryTarget;
            }

            const double filtered = detectFilter.process((r * 0.8f + l + 1e-8f) * 0.5f);
            if (--decimCountdown <= 0)
            {
                decimCountdown = decim;
                if (--detectWrite < 0)
                    detectWrite += detectLength;
                detectRing[detectWrite] = detectRing[detectWrite + detectLength] = static_cast<float>(filtered);
                if (--hopCountdown <= 0)
                {
                    hopCountdown = hop;
                    detect = true;
                }
            }
        }
        renderVoices(left + first, right + first, i - first, detect);
        if (detect)
        {
            float quality = 0.0f;
            const float lag = detector.detectPeriod(detectRing.get() + detectWrite, 3, maxLag - 1, &quality);
            if (quality > minimumQuality && lag >= 3.0f)
            {
                period = static_cast<float>(decim) * lag;
                hop = std::max(minimumHop, static_cast<std::int32_t>(lag));
            }
        }
        first = i;
    }
    if (flags && !(*flags & xvProcessFlags::inputSilent) && dryTarget + dryGain > 0.0f)
        *flags &= ~xvProcessFlags::outputSilent;
}

void Harmonizer::renderVoices(float* left, float* right, std::int64_t frames, bool release) noexcept
{
    for (J5Voice** link = &voices; *link;)
    {
        auto* v = static_cast<HarmonyVoice*>(*link);
        renderVoice(*v, left, right, frames, writeIndex);
        if (release && v->gain <= voiceSilentGain)
        {
            *link = v->nextOfUser;
            v->nextOfUser = nullptr;
            returnVoice(v);
            continue;
        }
        link = &v->nextOfUser;
    }
}

void Harmonizer::readTap(std::int32_t& index, float& frac, float r, float& l, float& rr) const noexcept
{
    for (int read = 0; read < 2; ++read)
    {
        const float* p = inputRing.get() + index;
        l += p[0] + (p[2] - p[0]) * frac;
        rr += p[1] + (p[3] - p[1]) * frac;
        frac += r;
        while (frac >= 1.0f)
        {
            frac -= 1.0f;
            index += 2;
            if (index >= ringSize)
                index = 0;
        }
    }
}

void Harmonizer::renderVoice(HarmonyVoice& v, float* left, float* right, std::int64_t frames, std::int32_t endWrite) noexcept
{
    const float target = v.state >= 2 ? v.gainTarget : 0.0f;
    float r = 0.5f * std::exp((static_cast<float>(v.note) - 60.0f) * keyFormantAmount * ln2 / 12.0f + formantShift);
    if (!(r < 64.0f))
        r = 64.0f; // bounds the fraction loop for absurd keys and shifts
    const float spliceInc = v.pitchRatio * bendRatio * 2.0f / period;
    float s0 = v.filterState[0], s1 = v.filterState[1], gain = v.gain, outL = 0.0f, outR = 0.0f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        float aL = 0.0f, aR = 0.0f, bL = 0.0f, bR = 0.0f;
        readTap(v.tapA, v.tapAFrac, r, aL, aR);
        readTap(v.tapB, v.tapBFrac, r, bL, bR);
        v.splicePhase += spliceInc;
        const float yL = aL + (bL - aL) * v.splicePhase;
        const float yR = aR + (bR - aR) * v.splicePhase;
        if (v.splicePhase >= 1.0f)
        {
            v.splicePhase -= 1.0f;
            if (v.splicePhase >= 1.0f)
                v.splicePhase = 0.0f;
            v.tapA = v.tapB;
            v.tapAFrac = v.tapBFrac;
            // Move the grain start toward the live input by whole periods, staying behind this frame.
            std::int32_t w = endWrite + 2 * static_cast<std::int32_t>(frames - 1 - i);
            w %= ringSize;
            const std::int32_t distance = ((v.grainStart - w) % ringSize + ringSize) % ringSize;
            const double age = 0.5 * static_cast<double>(distance) + static_cast<double>(v.grainFrac);
            const double periods = std::floor(age / static_cast<double>(period));
            const double newAge = std::max(0.0, age - periods * static_cast<double>(period));
            const double whole = std::floor(newAge);
            v.grainStart = static_cast<std::int32_t>((w + 2 * static_cast<std::int64_t>(whole)) % ringSize);
            v.grainFrac = static_cast<float>(newAge - whole);
            if (v.grainFrac >= 1.0f)
                v.grainFrac = 0.0f;
            v.tapB = v.grainStart;
            v.tapBFrac = v.grainFrac;
        }
        gain += (target - gain) * v.gainRate;
        s0 += outputFilterCoef * (yL + 1e-8f - s0);
        s1 += outputFilterCoef * (yR + 1e-8f - s1);
        outL = s0 * gain;
        outR = s1 * gain;
        left[i] += outL;
        right[i] += outR;
    }
    v.filterState[0] = s0;
    v.filterState[1] = s1;
    v.gain = gain;
    v.lastOutputLeft = outL;
    v.lastOutputRight = outR;
    v.stealLevel = static_cast<float>(v.state) + v.priority + gain;
}
} // namespace Olvex::J5M
