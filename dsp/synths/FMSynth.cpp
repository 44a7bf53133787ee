#include "FMSynth.h"

#include "dsp/core/NotePitch.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "platform/base/SevenBitValue.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeInt fmRatioType("%d", nullptr, 0, 32);
const xvParameterTypePercent fmPercentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterInfo fmSynthTable[] = {
    {"M1Ratio", "Mod1 Ratio", &fmRatioType, "Modulator 1 coarse tune", 0, 0, 0.05f, 0},
    {"M1Fine", "Mod1 Fine", &fmPercentType, "Modulator 1 fine tune", 1, 0, 0.0f, 0},
    {"M1Depth", "Mod1 Depth", &fmPercentType, "Modulator 1 level", 2, 0, 0.2f, 0},
    {"M1VelSens", "Mod1 Vel Sens", &fmPercentType, "Modulator 1 velocity to level", 3, 0, 0.5f, 0},
    {"M2Ratio", "Mod2 Ratio", &fmRatioType, "Modulator 2 coarse tune", 4, 0, 0.5f, 0},
    {"M2Fine", "Mod2 Fine", &fmPercentType, "Modulator 2 fine tune", 5, 0, 0.0f, 0},
    {"M2Depth", "Mod2 Depth", &fmPercentType, "Modulator 2 level", 6, 0, 0.5f, 0},
    {"M2VelSens", "Mod2 Vel Sens", &fmPercentType, "Modulator 2 velocity to level", 7, 0, 0.5f, 0},
};
constexpr float fmSilentAmp = 0.000001f;

/** Folds a phase into -1..1 by steps of 2; a non-finite phase restarts at 0. */
inline float foldPhase(float p) noexcept
{
    if (p >= -1.0f && p <= 1.0f)
        return p;
    if (!std::isfinite(p))
        return 0.0f;
    return p - 2.0f * std::floor((p + 1.0f) * 0.5f);
}
} // namespace

FMSynth::FMSynth(xvDSP_Parent* parentNode, xvStreamInfo* info) : xvDSP(parentNode, info)
{
    initParameters(fmSynthTable, 8, 8);
    applyRate();
    for (std::int64_t i = 0; i < 8; ++i)
        setParameter(i, getParameter(i));
    if (J5PatchHost* host = J5PatchHost::get(parentNode))
        attach(host);
}

FMSynth::~FMSynth() { releaseAllVoices(); }

bool FMSynth::setStreamInfo(xvStreamInfo* info)
{
    releaseAllVoices();
    xvDSP::setStreamInfo(info);
    applyRate();
    for (std::int64_t i = 0; i < totalCount; ++i)
        setParameter(i, getParameter(i));
    return true;
}

void FMSynth::applyRate() noexcept
{
    const float rate = streamRate(streamInfo);
    timeScale = rate < 44100.0f ? 44100.0f / rate : rate > 48000.0f ? 48000.0f / rate : 1.0f;
    modEnvFactor = timeScale == 1.0f ? 0.999f : std::pow(0.999f, timeScale);
    releaseDecay = timeScale == 1.0f ? 0.99f : std::pow(0.99f, timeScale);
}

void FMSynth::setParameter(std::int64_t index, float normalised) noexcept
{
    xvDSP::setParameter(index, normalised);
    auto ratio = [this](int coarse, int fine) {
        const float f = getParameter(fine);
        return static_cast<float>(fmRatioType.normalisedToIndex(getParameter(coarse))) + f * f;
    };
    switch (index)
    {
    case 0:
    case 1:
        mod1Ratio = ratio(0, 1);
        break;
    case 2:
        mod1Depth = normalised * normalised;
        break;
    case 4:
    case 5:
        mod2Ratio = ratio(4, 5);
        break;
    case 6:
        mod2Depth = normalised * normalised;
        break;
    default:
        break;
    }
    ++paramRevision;
}

int FMSynth::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    switch (event->type())
    {
    case 0x10:
    case 0x90:
        if (event->data2 > 0)
            noteOn(event->data1, event->data2);
        else
            noteOff(event->data1);
        return 1;
    case 0x20: // the library's own note stop releases like 0x80
    case 0x80:
        noteOff(event->data1);
        return 1;
    default:
        return 0;
    }
}

void FMSynth::noteOn(int n, int velocity) noexcept
{
    FMSynthVoice* v = allocateVoiceAs<FMSynthVoice>();
    if (!v)
        return;
    const float rate = streamRate(streamInfo);
    v->engine = this;
    v->seenRevision = !paramRevision;
    v->carrierPhase = v->mod1Phase = v->mod2Phase = 0.0f;
    v->carrierInc = ratioOfSemitones(static_cast<float>(n) - 69.0f) * 880.0f / rate;
    const float k = ratioOfSemitones(static_cast<float>(n) - 60.0f);
    const float vf = static_cast<float>(velocity);
    const float e = (vf * vf - 1.0f) * 6.2e-5f - 0.5f;
    v->keyScale1 = (getParameter(3) * e + 0.5f) * k;
    v->keyScale2 = (getParameter(7) * e + 0.5f) * k;
    const float v127 = Tolvane::unitOfSevenBits(velocity);
    v->modEnv = v127 * v127;
    v->amp = v127 * v127;
    v->ampDecay = 1.0f;
    v->note = n;
}

void FMSynth::noteOff(int n) noexcept
{
    for (J5Voice* v = voices; v; v = v->nextOfUser)
        if (v->note == n)
            static_cast<FMSynthVoice*>(v)->ampDecay = releaseDecay;
}

void FMSynth::renderVoice(FMSynthVoice& v, float* left, float* right, std::int64_t frames) noexcept
{
    if (v.seenRevision != paramRevision)
    {
        v.seenRevision = paramRevision;
        v.mod1Inc = mod1Ratio * v.carrierInc;
        if (mod1Ratio == 0.0f)
            v.mod1Phase = 0.0f;
        v.mod1Level = mod1Depth * v.keyScale1 * timeScale;
        v.mod2Inc = mod2Ratio * v.carrierInc;
        if (mod2Ratio == 0.0f)
            v.mod2Phase = 0.0f;
        v.mod2Level = mod2Depth * v.keyScale2 * timeScale;
    }
    float cp = v.carrierPhase, m1 = v.mod1Phase, m2 = v.mod2Phase, env = v.modEnv, amp = v.amp, s = 0.0f;
    const float ci = v.carrierInc, i1 = v.mod1Inc, i2 = v.mod2Inc, l1 = v.mod1Level, l2 = v.mod2Level, decay = v.ampDecay;
    const float envFactor = modEnvFactor;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        m1 = foldPhase(m1 + i1);
        m2 = foldPhase(m2 + i2);
        const float o1 = (m1 - m1 * m1 * m1) * l1;
        const float o2 = (m2 - m2 * m2 * m2) * l2 * env;
        cp = foldPhase(cp + ci + o1 + o2);
        env *= envFactor;
        const float a = amp;
        amp *= decay;
        s = (cp + cp * cp * cp * (0.5f * cp * cp - 1.5f)) * a;
        left[i] += s;
        right[i] += s;
        // Silent from the next frame on: the voice ends here, whatever the call's length.
        if (amp <= fmSilentAmp)
            break;
    }
    v.carrierPhase = cp;
    v.mod1Phase = m1;
    v.mod2Phase = m2;
    v.modEnv = env;
    v.amp = amp;
    v.lastOutputLeft = v.lastOutputRight = s;
    v.stealLevel = v.priority + amp;
}

void FMSynth::process(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (voices && flags)
        *flags &= ~xvProcessFlags::outputSilent;
    if (!out || !out[0] || !out[1] || frames <= 0 || offset < 0)
        return;
    for (J5Voice** link = &voices; *link;)
    {
        auto* v = static_cast<FMSynthVoice*>(*link);
        renderVoice(*v, out[0] + offset, out[1] + offset, frames);
        if (v->amp <= fmSilentAmp)
        {
            *link = v->nextOfUser;
            v->nextOfUser = nullptr;
            returnVoice(v);
            continue;
        }
        link = &v->nextOfUser;
    }
}
} // namespace Olvex::J5M
