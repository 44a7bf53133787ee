#include "dsp/synths/fmbass/FMBass.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/synths/fmbass/FMBassParameters.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
FMBass::FMBass(xvDSP_Parent* parentNode, xvStreamInfo* info) : J5VeskSynth<12ul, 6ul>(parentNode, info, fmBassVoiceCost)
{
    std::copy(FMBassParameters::rows(), FMBassParameters::rows() + parameterCount, parameterTable);
    transpose = 0;
    lfoSettings.reset();
    randomSettings.reset();
    auto* unison = static_cast<UnisonVoiceManager<12ul, 6ul>*>(activePool);
    for (int i = 0; i < voiceCount; ++i)
    {
        voices[i].owner = this;
        embeddedPool.voices[i] = &voices[i];
    }
    (void)unison;
    getKeyPressureQueue().setEnabled(false);
    getChannelPressureQueue().setEnabled(false);
    randomWarmUp();
    initParameters(parameterTable, parameterCount, parameterCount);
    patchHost = J5PatchHost::get(parentNode);
}

FMBass::~FMBass() = default;

float FMBass::onePole(float x) noexcept { return ((x * x - x) * 17.7f + 6.2831853f) * x; }

float FMBass::attackCoefficient(float seconds) const noexcept
{
    // Never above 1: an attack at or below a sample's length jumps.
    const float x = seconds > 0.0f ? 1.0f / (6.25f * seconds * sampleRate) : 1.0f;
    return std::min(1.0f, onePole(std::min(x, 0.5f)));
}

float FMBass::decayCoefficient(float v) const noexcept
{
    const float x = 2.0f * v - 1.0f;
    return 1.0f - std::exp(-std::exp(5.7564626f * (1.0f - x * std::fabs(x))) * decayBase);
}

double FMBass::songPosition() const noexcept { return streamCopy.songPosition - streamCopy.barStart; }

bool FMBass::setStreamInfo(xvStreamInfo* info)
{
    // The node's part only: sounding voices, queues and held notes stay as they are.
    xvDSP::setStreamInfo(info);
    if (streamInfo)
        streamCopy.copyFrom(*streamInfo);
    const xvStreamInfo* s = streamInfo;
    beatsPerSample = s ? s->beatsPerSample : 0.0;
    tempo = s ? s->tempo : 120.0;
    sampleRate = streamRate(s);
    sampleTime = 1.0f / sampleRate;
    modWheel = 0.0f;
    bendSemitones = 0.0f;
    declickFactor = declickDecay(sampleRate); // the template's declick, for the new rate
    decayBase = 1.0f / (44.1f * sampleRate);
    logPitchOffset = std::log(523.25116f * sampleTime);
    amEnv.release = noiseEnv.release = distEnv.release = 1.0f - std::exp(-decayBase);
    killCoefficient = 1.0f - std::exp(-99999.97f * decayBase);
    controlPeriod = std::max(1, static_cast<int>(sampleRate * 32.0f / 44100.0f));
    levelRamp = std::min(1.0f, 32.0f * sampleTime); // per frame, whatever the host's block size
    for (int i = 0; i < parameterCount; ++i)
        parameterChanged(i, getParameter(i));
    lfoState.start(lfoSettings, true, false, sampleRate, 120.0, 0.0);
    randomSettings.setValue(1, 0.5f);
    randomSettings.setValue(4, 1.0f);
    resetAllControllers();
    return true;
}

const xvParameterInfo* FMBass::getParameterInfo(std::int64_t index) const noexcept
{
    return index >= 0 && index < parameterCount ? &parameterTable[index] : nullptr;
}

void FMBass::controllerChange(const J5MIDICC& ev) noexcept
{
    const float d = Tolvane::unitOfSevenBits(ev.value);
    if (ev.controller == 11)
        expression = d * d;
    else if (ev.controller == 1)
        modWheel = d;
}

void FMBass::resetAllControllers() noexcept
{
    modWheel = 0.0f;
    bendSemitones = 0.0f;
    expression = 1.0f;
}

void FMBass::pitchBend(const J5Pitch& ev) noexcept
{
    const float b = ev.position;
    bendSemitones = b * static_cast<float>(b > 0.0f ? ev.rangeUp : ev.rangeDown);
}

void FMBass::applyTempo() noexcept
{
    if (streamInfo)
    {
        beatsPerSample = streamInfo->beatsPerSample;
        tempo = streamInfo->tempo;
    }
}

bool FMBass::renderVoices(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept
{
    (void)in;
    for (std::int64_t i = 0; i < frames; ++i)
        lfoState.tick(tempo);
    bool any = false;
    for (std::uint64_t i = 0; i < activePool->count; ++i)
    {
        J5VeskSynthVoiceBase* v = activePool->voices[i];
        if (v->finished)
            continue;
        any = true;
        if (!v->render(out[0] + offset, out[1] + offset, frames))
            v->finished = true;
    }
    return any;
}

void FMBass::applyPolyphony() noexcept
{
    const std::int32_t i = parameterTable[78].type->normalisedToIndex(getParameter(78));
    std::int64_t p = i == 0 ? 1 : i;
    if (unisonOn)
        p = std::max<std::int64_t>(1, p / unisonCount);
    polyphony = p;
    const auto n = static_cast<std::int64_t>(activePool->count);
    for (std::int64_t k = 0; k < n - p; ++k)
    {
        J5VeskSynthVoiceBase* v = findQuietestVoice(false);
        if (!v)
            break;
        v->killing = true;
        v->kill();
    }
    monoLegato = i == 0;
    monoFallback = p == 1;
}

void FMBass::parameterChanged(std::int64_t index, float v) noexcept
{
    if (index < 0 || index >= parameterCount)
        return;
    xvDSP::setParameter(index, v);
    if (index >= 53 && index <= 57)
    {
        lfoSettings.setValue(static_cast<int>(index - 53), v);
        if (const xvParameterType* t = lfoSettings.parameterType(1))
            parameterTable[54].type = t;
        return;
    }
    if (index > 83)
        return;
    const xvParameterType* type = parameterTable[index].type;
    const std::int32_t i = type ? type->normalisedToIndex(v) : 0;
    const float t = type ? type->normalisedToValue(v) : v;
    switch (index)
    {
    case 0: harm1 = v; break;
    case 1: harm2 = v; break;
    case 2: harmSlope = onePole(FMBassParameters::harmSlopeHz(v) / sampleRate); break;
    case 3: harmKeytrack = v; break;
    case 4: amShape = i; break;
    case 5: amSoftness = v; break;
    case 6: amEnv.decay = v > 0.995f ? 0.0f : decayCoefficient(v); break;
    case 7: amEnvDepth = v; break;
    case 8: distortion = v; break;
    case 9: distEnv.attack = attackCoefficient(t); break;
    case 10: distEnv.decay = decayCoefficient(v); break;
    case 11: distEnv.sustain = v; break;
    case 12: distKickIn = v > 0.5f; break;
    case 13: noiseLevel = v * v; break;
    case 14: noiseEnv.attack = attackCoefficient(t); break;
    case 15: noiseEnv.decay = decayCoefficient(v); break;
    case 16: noiseColour = i; break;
    case 17: noiseStereo = v > 0.0f; break;
    case 18: subLevel = 2.0f * v * v; break;
    case 19: fundLevel = 2.0f * v * v; break;
    case 20: octLevel = 2.0f * v * v; break;
    case 21: kickOn = v > 0.5f; break;
    case 22: kickLength = std::max(1.0f, t * sampleRate); break;
    case 23: kickFreq = t; break;
    case 24: kickLevel = v; break;
    case 25: kickKeytrack = v; break;
    case 26: filterMode = i; break;
    case 27: cutoff = v; break;
    case 28: resonance = v; break;
    case 29:
    {
        const float u = std::fabs(2.0f * v - 1.0f);
        filterEnvAmount = (v < 0.5f ? -1.0f : 1.0f) * (u * u * u * u + u) * 3.8004501f;
        break;
    }
    case 30: filterKeytrack = v; break;
    case 31:
        fmEnvOn = v > 0.5f;
        parameterChanged(36, getParameter(36));
        break;
    case 32: fmEnv.attack = attackCoefficient(t); break;
    case 33: fmEnv.decay = decayCoefficient(v); break;
    case 34: fmEnv.sustain = v * v; break;
    case 35: fmEnv.release = decayCoefficient(v); break;
    case 36: fmEnvDepth = fmEnvOn ? 2.0f * v - 1.0f : 0.0f; break;
    case 37: envDest = i; break;
    case 38: ampEnv.attack = attackCoefficient(t); break;
    case 39: ampEnv.decay = decayCoefficient(v); break;
    case 40: ampEnv.sustain = v * v; break;
    case 41: ampEnv.release = decayCoefficient(v); break;
    case 42: filterEnv.attack = attackCoefficient(t); break;
    case 43: filterEnv.decay = decayCoefficient(v); break;
    case 44: filterEnv.sustain = v; break;
    case 45: filterEnv.release = decayCoefficient(v); break;
    case 46: pitchEnv.initLevel = 2.0f * v - 1.0f; break;
    case 47: pitchEnv.initTime = 0.1f + 5000.0f * v * v; break;
    case 48:
    {
        const float u = std::fabs(2.0f * v - 1.0f);
        pitchEnv.slopeTime = (1.0f - u) * (1.0f - u) * 30000.0f + 100.0f;
        pitchEnv.slopeDown = v < 0.5f;
        break;
    }
    case 49:
    {
        const float u = std::fabs(2.0f * v - 1.0f);
        pitchEnv.releaseTime = (1.0f - u) * (1.0f - u) * 10000.0f + 20.0f;
        pitchEnv.releaseDown = v < 0.5f;
        break;
    }
    case 50: vibratoDepth = v * v; break;
    case 51: lfoFmDepth = v * v; break;
    case 52: lfoFilterDepth = (v * v * v * v + v) * 2.5f; break;
    case 58: lfoDest = i; break;
    case 59: lfoByModWheel = v > 0.5f; break;
    case 60: veloToAmp = v; break;
    case 61: veloToFm = v; break;
    case 62: veloToFilter = v; break;
    case 63: veloToKick = v; break;
    case 64: veloDest = i; break;
    case 65:
        randomSettings.setValue(0, v);
        parameterChanged(66, getParameter(66));
        break;
    case 66:
        randomSettings.setValue(2, v);
        if (const xvParameterType* rt = randomSettings.parameterType(2))
            parameterTable[66].type = rt;
        break;
    case 67: randomSettings.setValue(5, v); break;
    case 68: randomSettings.setValue(6, v); break;
    case 69: randomSettings.setValue(3, v); break;
    case 70: randFilterDepth = (v * v * v * v + v) * 2.5f; break;
    case 71: randFmDepth = v * v; break;
    case 72: randDest = i; break;
    case 73: glideCoefficient = t > 0.0f ? 1.0f - std::exp(-3.5f / (t * sampleRate)) : 1.0f; break;
    case 74: glideMode = i; break;
    case 75:
    case 76:
        if (patchHost)
            patchHost->setPatchParameter(index == 76 ? J5PatchHost::bendRangeUpParameter : J5PatchHost::bendRangeDownParameter, v);
        break;
    case 77: transpose = i; break;
    case 78: applyPolyphony(); break;
    case 79:
        unisonOn = v > 0.5f;
        setUnisonCount(unisonOn ? unisonCount : 1);
        applyPolyphony();
        break;
    case 80:
        unisonCount = 2 * i + 2;
        unisonGain = unisonCount == 2 ? 1.0f : (unisonCount == 4 ? 0.6f : 0.36f);
        parameterChanged(79, getParameter(79));
        break;
    case 81: unisonDetune = v; break;
    case 82: unisonSpread = v; break;
    case 83: masterGain = 4.0f * v * v; break;
    default: break;
    }
}
} // namespace Olvex::J5M

#include "dsp/synths/fmbass/FMBassFactory.h"

namespace Olvex::J5M
{
xvDSP* createFMBass(xvDSP_Parent* parent, xvStreamInfo* info) { return new FMBass(parent, info); }

void fmBassReleaseStep(xvDSP* node, std::int64_t frames) noexcept { static_cast<FMBass*>(node)->releaseFinishedVoices(frames); }

std::int64_t fmBassActiveVoices(const xvDSP* node) noexcept
{
    return static_cast<std::int64_t>(static_cast<const FMBass*>(node)->activeVoiceCount());
}
} // namespace Olvex::J5M
