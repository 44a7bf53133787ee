#include "VocalCords.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/NotePitch.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "platform/base/SevenBitValue.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString cordsModeType("Poly|Mono");
const xvParameterTypeInt cordsOctaveType("%+d", nullptr, -2, 2);
const xvParameterTypePercent cordsPercentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeExp cordsVibRateType("Hz", nullptr, 2.75f, 11.0f);
const xvParameterTypeBiPercent cordsBiPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterInfo cordsTable[VocalCords::parameterCount] = {
    {"Mono", "Mode", &cordsModeType, nullptr, 0, 0, 0.0f, 0},
    {"Octave", "Octave", &cordsOctaveType, nullptr, 1, 0, 0.5f, 0},
    {"Scoop", "Pitch Scoop", &cordsPercentType, nullptr, 2, 0, 0.5f, 0},
    {"Jitter", "Pitch Jitter", &cordsPercentType, nullptr, 3, 0, 0.5f, 0},
    {"VibRate", "Vib Rate", &cordsVibRateType, nullptr, 4, 0, 0.5f, 0},
    {"VibDepth", "Vib Depth", &cordsPercentType, nullptr, 5, 0, 0.2f, 0},
    {"VibAT", "AT>Vib", &cordsPercentType, nullptr, 6, 0, 0.4f, 0},
    {"Bright", "Bright", &cordsPercentType, nullptr, 7, 0, 0.5f, 0},
    {"KeyBright", "Key>Bright", &cordsBiPercentType, nullptr, 8, 0, 0.5f, 0},
    {"VelBright", "Vel>Bright", &cordsPercentType, nullptr, 9, 0, 1.0f, 0},
    {"VelLevel", "Vel>Level", &cordsPercentType, nullptr, 10, 0, 0.25f, 0},
    {"Breath", "Breath", &cordsPercentType, nullptr, 11, 0, 0.5f, 0},
    {"Buzz", "Buzz", &cordsPercentType, nullptr, 12, 0, 0.5f, 0},
    {"Nose", "Nose", &cordsBiPercentType, nullptr, 13, 0, 0.5f, 0},
    {"Body", "Body", &cordsBiPercentType, nullptr, 14, 0, 0.5f, 0},
};
constexpr float pi = 3.14159265f;
constexpr float twoPi = 6.28318531f;
constexpr float noiseUnit = 4.656612873e-10f; // 2^-31
constexpr float middleC = 261.62558f;
constexpr float silentLevel = 0.000001f;
constexpr float quickRelease = 0.01f;
constexpr std::int32_t controlPeriod = 32;
constexpr float maxResonanceCoef = 1.0f;
/** The buzz is let through in the last quarter of each glottal period (the open phase). */
constexpr float buzzWindow = 0.25f;

float limitUnit(float v) noexcept { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; } // NaN -> 0

/** The band-limited impulse: a sinc low-passed at 0.93 of Nyquist under a Hann window, tap k of
    phase j centred at k + j/64 - 8, each phase scaled so its 16 taps sum to 0.975. */
struct PulseTable
{
    float taps[VocalCords::pulseTaps][VocalCords::pulsePhases + 1];
    PulseTable() noexcept
    {
        constexpr double cutoff = 0.93;
        for (int j = 0; j <= VocalCords::pulsePhases; ++j)
        {
            double sum = 0.0;
            for (int k = 0; k < VocalCords::pulseTaps; ++k)
            {
                const double t = k + j / 64.0 - 8.0;
                const double x = cutoff * t * 3.14159265358979;
                const double sinc = std::fabs(x) < 1e-9 ? 1.0 : std::sin(x) / x;
                const double window = 0.5 + 0.5 * std::cos(3.14159265358979 * t / 8.5);
                taps[k][j] = static_cast<float>(cutoff * sinc * window);
                sum += taps[k][j];
            }
            for (int k = 0; k < VocalCords::pulseTaps; ++k)
                taps[k][j] = static_cast<float>(taps[k][j] * 0.975 / sum);
        }
    }
};
const PulseTable pulseTable;
} // namespace

float VocalCords::pulseTap(int k, int j) noexcept
{
    if (k < 0 || k >= pulseTaps || j < 0 || j > pulsePhases)
        return 0.0f;
    return pulseTable.taps[k][j];
}

VocalCords::VocalCords(xvDSP_Parent* parentNode, xvStreamInfo* info) : xvDSP(parentNode, info)
{
    randomWarmUp();
    initParameters(cordsTable, parameterCount, parameterCount);
    if (J5PatchHost* host = J5PatchHost::get(parentNode))
        attach(host);
    recipRate = 1.0f / rate();
    aspK = onePoleCoef(2800.0f * recipRate);
    for (std::int64_t i = 0; i < parameterCount; ++i)
        setParameter(i, getParameter(i));
}

VocalCords::~VocalCords() { releaseAllVoices(); }

float VocalCords::rate() const noexcept
{
    return streamRate(streamInfo, 48000.0f);
}

bool VocalCords::setStreamInfo(xvStreamInfo* info)
{
    xvDSP::setStreamInfo(info);
    freeAllVoices();
    heldStack.clear();
    sustain = false;
    recipRate = 1.0f / rate();
    aspK = onePoleCoef(2800.0f * recipRate);
    for (std::int64_t i = 0; i < totalCount; ++i)
        setParameter(i, getParameter(i));
    return true;
}

void VocalCords::setParameter(std::int64_t index, float normalised) noexcept
{
    const float v = limitUnit(normalised);
    xvDSP::setParameter(index, v);
    switch (index)
    {
    case monoParam: mono = v > 0.5f; break;
    case octaveParam: octave = static_cast<int>(std::lround(v * 4.0f)) - 2; break;
    case scoopParam: scoop = std::exp(-0.03f * v); break;
    case jitterParam: jitter = 0.7f * v * v * v; break;
    case vibRateParam: vibInc = 2.75f * std::pow(4.0f, v) * twoPi * static_cast<float>(controlPeriod) * recipRate; break;
    case vibDepthParam: vibDepth = 0.06f * v * v; break;
    case vibAtParam: atVibDepth = 0.06f * v * v; break;
    case brightParam: bright = 2.0f * v; break;
    case keyBrightParam: keyBright = (v - 1.0f) * 0.1155f; break;
    case velBrightParam: velBright = 3.0f * v; break;
    case velLevelParam: velLevel = 1.3f * v - 0.3f; break;
    case breathParam: breathScale = (0.06f * v * v + 1e-6f) * noiseUnit; break;
    case buzzParam: buzzScale = (0.12f * v * v + 1e-6f) * noiseUnit; break;
    case noseParam: nose = 0.7f * v - 0.5f; break;
    case bodyParam: body = onePoleCoef(std::exp(6.4f - 2.2f * v) * recipRate); break;
    default: break;
    }
    ++paramRevision;
}

// Events ----

int VocalCords::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    const int type = event->type();
    if (type < 0x10 || type >= 0xE0)
        return 0;
    switch (type)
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
        noteOff(*event);
        return 1;
    case 0xB0:
        if (event->data1 == 64)
        {
            const bool down = event->data2 >= 64;
            if (sustain && !down)
                for (J5Voice* v = voices; v; v = v->nextOfUser)
                    if (v->state == 2)
                        releaseAtOnce(*static_cast<VoiceOfCords*>(v));
            sustain = down;
        }
        else if (event->data1 == 120 || event->data1 == 123)
        {
            for (J5Voice* v = voices; v; v = v->nextOfUser)
                releaseAtOnce(*static_cast<VoiceOfCords*>(v));
            heldStack.clear();
        }
        else if (event->data1 == 121)
        {
            aftertouch = 0.0f;
            xvEvent pedalUp;
            pedalUp.kind = 0xB0;
            pedalUp.data1 = 64;
            pedalUp.data2 = 0;
            processEvent(&pedalUp);
            ++paramRevision;
        }
        return 1;
    case 0xD0:
        aftertouch = Tolvane::unitOfSevenBits(event->data1);
        ++paramRevision;
        return 1;
    default:
        return 0;
    }
}

void VocalCords::setTarget(VoiceOfCords& v, int key, int velocity) const noexcept
{
    v.note = key;
    v.semis = static_cast<float>(key + 12 * octave - 60);
    const float vel = Tolvane::unitOfSevenBits(velocity);
    v.vel2 = vel * vel;
    v.targetInc = ratioOfSemitones(v.semis) * middleC * recipRate;
    v.envTarget = (velLevel * 0.2f + 0.3f) * ((v.vel2 - 1.0f) * velLevel + 1.0f);
    v.seenRevision = paramRevision - 1; // the brightness follows the new key
}

void VocalCords::noteOn(const xvEvent& e) noexcept
{
    if (mono)
    {
        heldStack.push(&e);
        if (voices)
        {
            auto& v = *static_cast<VoiceOfCords*>(voices);
            setTarget(v, e.data1, e.data2);
            v.state = 4;
            return;
        }
    }
    const std::int32_t count = heldStack.count();
    VoiceOfCords* v = allocateVoiceAs<VoiceOfCords>();
    if (!v)
        return;
    v->engine = this;
    setTarget(*v, e.data1, e.data2);
    for (float& p : v->pulseRing)
        p = 0.0f;
    v->ringPos = 0;
    v->pulseCountdown = 0.0f;
    v->p1 = 0.0f;
    v->p2 = scoop * scoop * v->targetInc; // the note starts below its pitch
    v->vibPhase = 6.0f * randomUnipolar() - 3.0f;
    v->flow = v->tilt = v->aspState = v->r1 = v->lastIn = 0.0f;
    v->tiltCoef = 0.0f;
    // The resonance recursion is stable only for w below about 1.24: below 12 kHz rates it stays
    // at 1 (a lower resonance) instead of blowing up.
    v->w = std::fmin(12000.0f * recipRate, maxResonanceCoef);
    v->aspK = aspK;
    v->envRate = (count == 1 ? 2000.0f : 100.0f) * recipRate;
    v->controlGrid.reset(controlPeriod);
    noiseState = noiseState * 747796405u + 2891336453u;
    v->noise = noiseState;
}

void VocalCords::releaseAtOnce(VoiceOfCords& v) const noexcept
{
    v.state = 1;
    v.targetInc *= scoop;
    v.envRate = quickRelease;
    v.envTarget = 0.0f;
}

void VocalCords::noteOff(const xvEvent& e) noexcept
{
    const int key = e.data1;
    const xvEvent* fallback = heldStack.release(key);
    const bool atOnce = e.type() == 0x80 && e.data2 == 128;
    for (J5Voice* raw = voices; raw; raw = raw->nextOfUser)
    {
        auto& v = *static_cast<VoiceOfCords*>(raw);
        if (v.note != key || v.state == 1)
            continue;
        if (atOnce)
            releaseAtOnce(v);
        else if (sustain)
            v.state = 2;
        else if (mono && fallback)
            setTarget(v, fallback->data1, fallback->data2);
        else
        {
            v.state = 1;
            v.targetInc *= scoop; // the release fall
            v.envTarget = 0.0f;
        }
    }
}

void VocalCords::stealVoice(J5Voice* voice, float*) noexcept
{
    if (voice && owns(voice))
        releaseAtOnce(*static_cast<VoiceOfCords*>(voice));
}

// Rendering ----

void VocalCords::refresh(VoiceOfCords& v) const noexcept
{
    v.seenRevision = paramRevision;
    v.bodyCoef = body;
    v.noseGain = nose;
    v.breath = breathScale;
    v.buzz = buzzScale;
    v.vibInc = vibInc;
    v.jitterAmt = jitter;
    v.depth = vibDepth + (atVibDepth - vibDepth) * aftertouch;
    const float f = std::fmax(0.5f, std::exp(bright + keyBright * v.semis + velBright * (v.vel2 - 1.0f))) * v.targetInc;
    v.tiltTarget = f < 0.5f ? onePoleCoef(f) : 0.929f;
    if (v.tiltCoef == 0.0f)
        v.tiltCoef = v.tiltTarget;
}

void VocalCords::renderVoice(VoiceOfCords& v, float* left, float* right, std::int64_t frames) noexcept
{
    if (v.seenRevision != paramRevision)
        refresh(v);
    float y = 0.0f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (v.controlGrid.frameStartsCell())
        {
            const float p = v.targetInc * bendRatio;
            v.vibPhase += v.vibInc;
            if (v.vibPhase > pi)
                v.vibPhase -= twoPi;
            const float phi = v.vibPhase;
            const float vib = (phi - 0.101324f * phi * phi * phi) * v.depth * p;
            v.noise = v.noise * 1664525u + 1013904223u;
            const float jit = (static_cast<float>(v.noise >> 8) * 5.9604645e-8f - 0.5f) * v.jitterAmt * p;
            const float t = p + vib + jit;
            v.p1 += (t - 0.7f * v.p1 - v.p2) * v.vibInc;
            v.p2 += v.p1 * v.vibInc;
            v.tiltCoef += (v.tiltTarget - v.tiltCoef) * v.vibInc;
        }
        // Glottal pulse at its sub-sample position.
        const float inc = v.p2 > 1e-7f ? (v.p2 < 0.5f ? v.p2 : 0.5f) : 1e-7f;
        v.pulseCountdown -= inc;
        if (v.pulseCountdown < 0.0f)
        {
            float x = -64.0f * v.pulseCountdown / inc;
            x = x < 0.0f ? 0.0f : (x > 63.999f ? 63.999f : x);
            const int j = static_cast<int>(x);
            const float frac = x - static_cast<float>(j);
            for (int k = 0; k < pulseTaps; ++k)
            {
                const float a = pulseTable.taps[k][j];
                v.pulseRing[(v.ringPos + k) & (pulseTaps - 1)] += a + (pulseTable.taps[k][j + 1] - a) * frac;
            }
            v.pulseCountdown += 1.0f;
            if (v.pulseCountdown < 0.0f)
                v.pulseCountdown = 0.0f;
        }
        const float g = v.pulseRing[v.ringPos];
        v.pulseRing[v.ringPos] = 0.0f;
        v.ringPos = (v.ringPos + 1) & (pulseTaps - 1);
        v.flow = g - inc + (1.0f - inc) * v.flow;
        v.tilt += (v.flow - v.tilt) * v.tiltCoef;
        v.noise = v.noise * 1664525u + 1013904223u;
        const float r = static_cast<float>(v.noise >> 1);
        const float n = (v.pulseCountdown < buzzWindow ? v.buzz + v.breath : v.breath) * r;
        v.aspState += (n - v.aspState - v.tilt) * v.aspK;
        const float a = n - v.aspState;
        v.r1 += v.w * v.r2;
        v.r2 += (v.lastIn + v.tilt - v.r1 - v.r2) * v.w;
        v.lastIn = v.tilt;
        const float x = v.noseGain * v.r2 - v.bodyState + a;
        v.bodyState += v.bodyCoef * x;
        y = x * v.env;
        left[i] += y;
        right[i] += y;
        v.env += (v.envTarget - v.env) * v.envRate;
        // The voice ends at the frame its level falls silent, not at the call's end.
        if (!(v.env + v.envTarget > silentLevel))
            break;
    }
    v.lastOutputLeft = v.lastOutputRight = y;
    v.stealLevel = static_cast<float>(v.state) + v.priority + v.env;
}

void VocalCords::process(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!out || !out[0] || !out[1] || frames <= 0 || offset < 0)
        return;
    if (voices && flags)
        *flags &= ~xvProcessFlags::outputSilent;
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    for (J5Voice** link = &voices; *link;)
    {
        auto* v = static_cast<VoiceOfCords*>(*link);
        renderVoice(*v, left, right, frames);
        if (!(v->env + v->envTarget > silentLevel))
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
