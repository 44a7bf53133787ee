#include "ElectricPianoModel.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/NotePitch.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
constexpr float pianoSemitone = 0.0577622f;

/** The tine's sine-like shape on -1..1: zero at -1, 0 and 1, peak about 0.328 near 0.51. */
inline float tineShape(float w) noexcept
{
    const float w2 = w * w;
    return w * (1.0f - 1.5f * w2 + 0.5f * w2 * w2);
}

/** Brings a phase that passed 1 back into -1..1 (also after a step of more than one cycle). */
inline float wrapPhase(float p) noexcept
{
    if (p > 1.0f)
    {
        p -= 2.0f;
        if (p > 1.0f)
            p = std::fmod(p + 1.0f, 2.0f) - 1.0f;
    }
    return p;
}

/** The per-frame tine decay for note n with the engine's Decay and Dec Keytrack: higher notes
    decay faster. */
inline float followedDecay(float decay, float keytrack, int n, float fs) noexcept
{
    const float f = std::exp(std::exp(5.5f - 5.5f * decay) * (-0.3f / fs));
    return 1.0f - std::exp(static_cast<float>(n - 60) * 0.05f * keytrack) * (1.0f - f);
}
} // namespace

void ElectricPianoModel::startVoice(ElectricPianoVoice* v, int n, int vel, ElectricPianoModel* engine, std::int32_t delay) noexcept
{
    if (!v || !engine)
        return;
    const ElectricPianoModel& p = *engine;
    const float fs = p.rate();
    const float f = static_cast<float>(n - 69);
    v->started = 0;
    v->startDelay = std::max(delay, 0);
    v->note = n;
    v->engine = engine;
    // Clipper: nearly linear at PickupClip 0 (drive 0.1, compensation 10).
    v->drive = 20.0f * p.stored(Param::pickupClip) + 0.1f;
    v->compensation = v->drive > 4.0f ? 0.25f : 1.0f / v->drive;
    v->knee = v->threshold = 1.0f;
    v->c2 = -0.25f, v->c1 = 1.0f, v->c0 = 0.0f;
    v->pitchFactor = 1.0f;
    v->bendTarget = v->bend = p.pitchBend;
    // Tine and bell.
    v->tinePhase = 0.5f;
    v->tineIncrement = 880.0f * ratioOfSemitones(f) / fs;
    v->bellPhase = 0.0f;
    v->bellIncrement = 880.0f * std::exp((p.bellTuneKeytrack * f + static_cast<float>(p.bellTune)) * pianoSemitone) / fs;
    // Bell level over the keyboard.
    const float k = p.bellKeytrack;
    float m;
    if (k >= 0.0f)
        m = 1.0f - static_cast<float>(n - 24) * k * (n > 24 ? 2.0f : 0.5f) / 103.0f;
    else
        m = 1.0f + static_cast<float>(70 - n) / 70.0f * k * (n < 70 ? 2.0f : 0.5f);
    m = std::max(0.0f, m);
    const float r = m < 1.0f ? m * m : m;
    v->bellDirect = p.bellDirect * r;
    v->bellPickup = p.bellPickup * r;
    v->bellOn = v->bellDirect > 0.01f || v->bellPickup > 0.01f;
    // Velocity curve: 1.0 at 127.
    const float w = 0.0048664f * static_cast<float>(vel);
    const float c = (1.0f + w) * w;
    // Attack: hard (a peak from 1 to 5 falling back to 1) or soft (a linear ramp up to 0.2 s).
    const float u = p.attackShape * (1.0f - (1.0f - c) * p.attackVelocity);
    v->hardAttack = u >= 0.5f ? 1 : 0;
    if (v->hardAttack)
    {
        v->peak = (u - 0.5f) * 8.0f + 1.0f;
        v->peakDecay = p.peakDecay;
        v->softLevel = 1.0f;
        v->softStep = 0.0f;
    }
    else
    {
        v->peak = 1.0f;
        const float s = 2.0f * (0.5f - u);
        v->softLevel = v->softStep = 1.0f / (1.0f + 0.2f * fs * s * s * s * s);
    }
    const float q = 1.0f - p.noiseAttack;
    v->noiseRamp = v->noiseRampStep = 1.0f / (1.0f + 0.1f * fs * q * q * q * q);
    // Level: velocity moves the tine amplitude (the pickup's non-linearity, the tone) and the
    // level lifts soft notes back again.
    const float e = p.velocityToCharacter * c + (1.0f - p.velocityToCharacter) * 0.5f;
    v->velocityLevel = e > 0.0f ? (c * p.velocityToLevel + 1.0f - p.velocityToLevel) / e : 0.0f;
    v->levelTarget = v->outputLevel = 0.5f * p.expression * v->velocityLevel;
    v->tineAmp = e * e;
    // Decay.
    v->decayFactor = followedDecay(p.decay, p.stored(Param::decayKeytrack), n, fs);
    v->followDecay = true;
    v->bellAmp = 1.0f;
    v->bellDecay = p.bellDecay;
    // Pickup.
    const float g = p.pickupType;
    const float height = p.stored(Param::pickupHeight);
    const float distance = p.stored(Param::pickupDistance);
    const float hh = 0.07f * height * height;
    const float ii = (0.1f * distance * distance * distance + 0.002f) * std::exp(static_cast<float>(n - 48) * 0.15f * p.stored(Param::pickupKeytrack));
    v->staticWeight = (1.0f - g) * 0.2f * (ii + 0.01f);
    v->magneticWeight = (ii > 0.08f ? 0.35f * ii / 0.08f : 0.35f) * ii * g;
    v->offsetX = hh;
    v->offsetY = 0.7f * hh;
    v->widthX = ii;
    v->widthY = 0.25f * ii;
    v->meanX = -1.0f / (hh * hh + ii); // the magnetic response at rest
    v->meanY = 0.0f;
    // The running means follow at about 70 Hz whatever the rate (0.01 per frame at 44.1 kHz): a
    // fixed share per frame took more of the low notes away at higher rates (2.7 dB at 192 kHz).
    v->meanCoefficient = 441.0f / fs;
    // Noise.
    v->noiseLevel = p.noiseLevel;
    v->noiseOn = v->noiseLevel > 0.01f;
    if (v->noiseOn)
    {
        v->noiseCoefficient =
            std::min(1.0f, 880.0f * std::exp(3.3f * p.noiseFrequency + pianoSemitone * p.noiseKeytrack * f) / fs);
        v->noiseRandom = p.noiseRandom;
        v->noiseAmp = 1.0f;
        v->noiseDecay = p.noiseDecay;
        v->noiseState1 = v->noiseState2 = 0.0f;
        v->randomPhase = 0.0f;
        v->randomGain = v->noiseRandom > 0.0f ? randomUnipolar() * v->noiseRandom + 1.0f - v->noiseRandom : 1.0f;
        v->randomRate = 20.0f / fs;
    }
    v->levelRate = 1.0f / (0.005f * fs);
}

int ElectricPianoModel::renderVoice(ElectricPianoVoice* v, float* left, float* right, std::int64_t frames, const float* noiseA,
                                    const float* noiseB) noexcept
{
    if (!v || !v->engine)
        return 0;
    const ElectricPianoModel& p = *v->engine;
    // 1. Start delay.
    if (v->startDelay > frames)
    {
        v->startDelay -= static_cast<std::int32_t>(frames);
        return 1;
    }
    if (v->startDelay > 0)
    {
        v->lastOutputLeft = v->lastOutputRight = 0.0f;
        left += v->startDelay;
        right += v->startDelay;
        noiseA += 4 * v->startDelay;
        noiseB += 4 * v->startDelay;
        frames -= v->startDelay;
        v->startDelay = 0;
    }
    const float fs = p.rate();
    // 2-5. Block settings.
    if (v->followDecay)
        v->decayFactor = followedDecay(p.decay, p.stored(Param::decayKeytrack), v->note, fs);
    v->bendTarget = p.pitchBend * v->pitchFactor;
    const float o = p.bellTuneKeytrack;
    if ((1.0f - o + o * v->bendTarget) * v->bellIncrement > 1.0f)
        v->bellOn = false; // the bent bell would pass half the rate: off for good
    v->levelTarget = 0.5f * p.expression * v->velocityLevel;

    // 6. Frames.
    float tinePhase = v->tinePhase, tineAmp = v->tineAmp, bend = v->bend, level = v->outputLevel;
    const float bendTarget = v->bendTarget, levelTarget = v->levelTarget, levelRate = v->levelRate;
    const float tineIncrement = v->tineIncrement, decayFactor = v->decayFactor;
    const bool bellOn = v->bellOn, noiseOn = v->noiseOn, hard = v->hardAttack != 0;
    float outL = 0.0f, outR = 0.0f;
    for (std::int64_t k = 0; k < frames; ++k)
    {
        const float u = tineAmp;
        // The bend glide takes its target once within 1e-5, at the frame, so calls of any
        // length give the same phases.
        if (std::fabs(bendTarget - bend) < 1e-5f)
            bend = bendTarget;
        bend += (bendTarget - bend) * levelRate;
        level += (levelTarget - level) * levelRate;
        float b = 0.0f;
        if (bellOn)
        {
            v->bellPhase = wrapPhase(v->bellPhase + (1.0f - o + o * bend) * v->bellIncrement);
            b = tineShape(v->bellPhase) * v->bellAmp * u;
        }
        float na = 0.0f, nb = 0.0f;
        if (noiseOn)
        {
            v->randomPhase += v->randomRate;
            if (v->randomPhase > 1.0f)
            {
                v->randomPhase -= 1.0f;
                // Without randomness the gain stays 1 and no value is drawn: the shared noise
                // then alone decides the sequence, whatever the span lengths.
                if (v->noiseRandom > 0.0f)
                    v->randomGain = randomUnipolar() * v->noiseRandom + 1.0f - v->noiseRandom;
            }
            v->noiseState1 += (noiseA[4 * k] - v->noiseState1) * v->noiseCoefficient;
            v->noiseState2 += (noiseB[4 * k] - v->noiseState2) * v->noiseCoefficient;
            const float g = u * v->noiseAmp * v->noiseRamp * v->noiseLevel * v->randomGain;
            na = v->noiseState1 * g;
            nb = v->noiseState2 * g;
        }
        // Tine: the motion toward the pickup, then its side motion a quarter period later.
        tinePhase = wrapPhase(tinePhase + tineIncrement * bend);
        const float y = tineShape(tinePhase) * u + v->bellPickup * b;
        tineAmp = u * decayFactor;
        if (bellOn)
            v->bellAmp *= v->bellDecay;
        if (noiseOn)
        {
            v->noiseAmp *= v->noiseDecay;
            v->noiseCoefficient *= v->noiseDecay; // the noise darkens as it fades
        }
        float e, w8, w2;
        if (hard)
        {
            e = v->peak;
            if (v->peak > 1.0f)
                v->peak *= v->peakDecay;
            w8 = 0.8f, w2 = 0.2f;
        }
        else
        {
            if (v->softLevel < 1.0f)
                v->softLevel += v->softStep;
            e = v->softLevel;
            w8 = 0.8f * e, w2 = 0.2f * e;
        }
        if (v->noiseRamp < 1.0f)
            v->noiseRamp += v->noiseRampStep;
        const float x = tineShape(wrapPhase(tinePhase + 0.5f)) * tineAmp + v->bellPickup * b;
        // Pickup: magnetic and electrostatic responses with their running means removed.
        const float ox = v->offsetX + x, oy = v->offsetY + y;
        const float rx = -1.0f / (ox * ox + v->widthX) - v->meanX;
        const float ry = x / (oy * oy + v->widthY) - v->meanY;
        v->meanX += v->meanCoefficient * rx;
        v->meanY += v->meanCoefficient * ry;
        const float pickup = (v->magneticWeight * rx + v->staticWeight * ry) * e;
        // Clipper.
        const float a = pickup * v->drive;
        const float m = std::fabs(a);
        float clipped;
        if (m > 2.0f)
            clipped = a > 0.0f ? 1.0f : -1.0f;
        else
            clipped = (a > 0.0f ? 1.0f : a < 0.0f ? -1.0f : 0.0f) * ((v->c2 * m + v->c1) * m + v->c0);
        const float q = clipped * v->compensation;
        const float mix = b * e * v->bellDirect + q;
        outL = (na * w8 + nb * w2 + mix) * level;
        outR = (nb * w8 + na * w2 + mix) * level;
        left[k] += outL;
        right[k] += outR;
        // The voice ends at the frame its tine has died away, not at the end of the call.
        if (tineAmp <= 1e-6f)
            break;
    }
    v->tinePhase = tinePhase;
    v->tineAmp = tineAmp;
    v->bend = bend;
    v->outputLevel = level;
    if (frames > 0)
    {
        v->lastOutputLeft = outL;
        v->lastOutputRight = outR;
    }
    // 7. Levels for stealing, and the parts that have faded.
    v->stealLevel = v->priority + tineAmp;
    v->level = v->state < 2 ? 0.5f * tineAmp : tineAmp;
    if (v->noiseAmp < 1e-6f)
    {
        v->noiseAmp = 0.0f;
        v->noiseOn = false;
    }
    if (v->bellAmp < 1e-6f)
    {
        v->bellAmp = 0.0f;
        v->bellOn = false;
    }
    // 8. Alive while the tine still moves.
    return tineAmp > 1e-6f ? 1 : 0;
}
} // namespace Olvex::J5M
