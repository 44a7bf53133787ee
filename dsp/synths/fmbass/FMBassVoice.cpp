#include "dsp/synths/fmbass/FMBassVoice.h"

#include "dsp/core/J5Random.h"
#include "dsp/synths/fmbass/FMBass.h"
#include "dsp/synths/fmbass/FMBassParameters.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
constexpr float twoPi = 6.2831853f;
constexpr int sineSize = 10000;

/** One cycle of 64/21 (u - 1.5 u^3 + 0.5 u^5), u = 2k/10000 - 1; built once, read-only after. */
struct SineTable10000
{
    float entries[sineSize];
    SineTable10000() noexcept
    {
        for (int k = 0; k < sineSize; ++k)
            entries[k] = SyncLfo::sineApprox(static_cast<float>(k) / static_cast<float>(sineSize));
    }
};

const SineTable10000& sineTable10000() noexcept
{
    static const SineTable10000 table;
    return table;
}

[[maybe_unused]] const bool sineTableBuilt = (sineTable10000(), true);
} // namespace

// Phase oscillator ----

void PhaseOscillator::init(float rate, float startPhase) noexcept
{
    sampleRate = rate;
    radiansPerHz = twoPi / rate;
    phaseRadians = startPhase * twoPi;
    lastIncrement = 0.0f;
}

float PhaseOscillator::step(float* wrapOut, float hz) noexcept
{
    frequency = hz;
    const float before = phaseRadians;
    const float inc = std::min(std::max(hz, 0.0f), sampleRate * 0.5f) * radiansPerHz;
    lastIncrement = inc;
    phaseRadians += inc;
    while (phaseRadians >= twoPi)
    {
        phaseRadians -= twoPi;
        if (wrapOut && inc > 0.0f)
            *wrapOut = phaseRadians / inc;
    }
    return before / twoPi;
}

float PhaseOscillator::tickSaw(float* wrapOut, float hz) noexcept { return 2.0f * step(wrapOut, hz) - 1.0f; }

float PhaseOscillator::tickTriangle(float* wrapOut, float hz) noexcept
{
    return (std::fabs(2.0f * step(wrapOut, hz) - 1.0f) - 0.5f) * 2.0f;
}

// Noise ----

void FMBassNoise::reset(std::int32_t newColour, float rate) noexcept
{
    colour = newColour;
    s1 = s2 = s3 = s4 = 0.0f;
    c1 = FMBass::onePole(10900.0f / rate);
    c2 = FMBass::onePole(2570.0f / rate);
    c3 = FMBass::onePole(414.0f / rate);
    c4 = FMBass::onePole(20000.0f / rate);
}

float FMBassNoise::next() noexcept
{
    const float w = randomBipolar();
    switch (colour)
    {
    case 0:
        s1 = 0.99765f * s1 + 0.099046f * w;
        s3 = 0.57f * s3 + 1.0526913f * w;
        s2 = 0.963f * s2 + 0.2965164f * w;
        return (s1 + s2 + s3 + 0.1848f * w) * 0.312f;
    case 1: return w;
    case 2:
        s1 += (w - s1) * c1;
        s3 += (w - s3) * c3;
        s2 += (w - s2) * c2;
        return (w - s1) * 2.0808096f + (w - s3) * 0.16313572f + (w - s2) * 0.34130466f + 0.13530478f * w;
    case 3:
        s4 += (w - s4) * c4;
        return (w - s4) * 5.8f;
    default: return 0.0f;
    }
}

// Voice ----

float FMBassVoice::sine(float phase) noexcept
{
    float p = phase + 0.5f;
    p -= std::floor(p);
    const float x = p * static_cast<float>(sineSize);
    int k = static_cast<int>(x);
    const float frac = x - static_cast<float>(k);
    k = k % sineSize;
    const int k1 = (k + 1) % sineSize;
    const float* t = sineTable10000().entries;
    return t[k] + (t[k1] - t[k]) * frac;
}

float FMBassVoice::shape(float x, float k) noexcept
{
    if (k == 1.0f)
        return x;
    return x > 0.0f ? 1.0f - std::pow(1.0f - x, k) : -(1.0f - std::pow(1.0f + x, k));
}

void FMBassVoice::setUnison(const J5NoteOn& ev) noexcept
{
    unisonIndex = owner->unisonOn ? std::min<int>(ev.index, 5) + 1 : 0;
    detuneOffset = detuneTable[unisonIndex];
}

void FMBassVoice::noteOn(const J5NoteOn& ev) noexcept
{
    FMBass& e = *owner;
    const int held = e.getHeldNotes().count();
    const bool legatoGlide = held >= 2 && (e.monoLegato || e.unisonOn);
    controlGrid.reset(e.controlPeriod);
    kickDone = false;
    kickPending = true;
    kickFading = false;
    kickOn = e.kickOn;
    setUnison(ev);
    amShape = e.amShape;
    fundPhase = subPhase = octPhase = 0.0f;
    const float v = static_cast<float>(std::max<int>(1, ev.velocity));
    const float x = 0.0048664f * v;
    velocityCurve = x * (1.0f + x);
    velocityNorm = (v - 1.0f) / 126.0f;
    velocityAmp = 1.0f - e.veloToAmp + velocityCurve * e.veloToAmp;
    velocityFm = 1.0f - e.veloToFm + velocityCurve * e.veloToFm;
    firstSample = true;
    noiseLeft.reset(e.noiseColour, e.sampleRate);
    noiseRight.reset(e.noiseColour, e.sampleRate);
    noiseStereo = e.noiseStereo;
    voiceRate = e.sampleRate;
    amOscillator.init(voiceRate, 0.0f);
    ladderLeft.setMode(e.filterMode);
    ladderRight.setMode(e.filterMode);
    resonanceCoefficient = FMBass::onePole(1.0f / voiceRate);
    smoothedResonance = e.resonance;
    notePitch = static_cast<float>(static_cast<int>(ev.key) + e.transpose - 84) * semitone;
    glidePitch = (e.glideMode == 2 || (e.glideMode == 1 && legatoGlide)) ? e.lastNotePitch : notePitch;
    e.lastNotePitch = notePitch;
    smoothedCutoff = e.cutoff;
    frequency = std::exp(glidePitch + e.logPitchOffset) * voiceRate;
    amLowpass.setLowpass(true, std::min(20000.0f, std::exp2(9.0f * std::min(1.0f, e.amSoftness + e.amEnvDepth)) * frequency),
                         voiceRate);
    dcBlocker.setHighpass(true, 20.0f, voiceRate);
    envDest = e.envDest;
    veloDest = e.veloDest;
    lfoDest = e.lfoDest;
    randDest = e.randDest;
    const FMBass::EnvelopeCoefficients* sets[6] = {&e.fmEnv, &e.ampEnv, &e.amEnv, &e.distEnv, &e.filterEnv, &e.noiseEnv};
    for (int k = 0; k < 6; ++k)
    {
        FMBassEnvelope& env = envelopes[k];
        env.value = 1e-6f;
        env.threshold = 1.0f;
        env.target = 1.5f;
        env.coefficient = &sets[k]->attack;
        env.decayCoefficient = &sets[k]->decay;
        env.sustain = k == 5 ? nullptr : &sets[k]->sustain;
    }
    // The AM envelope has no attack: it decays from 1 toward 0.
    envelopes[2].value = 1.0f;
    envelopes[2].threshold = 999.9f;
    envelopes[2].target = 0.0f;
    envelopes[2].coefficient = &e.amEnv.decay;
    pitchEnvStage = 0;
    pitchEnvProgress = 0.0f;
    pitchEnvValue = 0.0f;
    const double position = e.songPosition();
    const int trigger = e.lfoSettings.triggerMode();
    // The pool's in-use list holds the unison records, never engine voices: a voice that copies
    // takes the engine-level LFO.
    if (trigger == 0 || !(held == 1 || trigger == 2))
        lfoValue = lfo.startFrom(e.lfoState);
    else
        lfoValue = lfo.start(e.lfoSettings, held == 1, false, e.sampleRate, e.streamCopy.tempo, position);
    randomValue = random.start(e.randomSettings, held == 1, false, e.sampleRate / static_cast<float>(controlGrid.period()),
                               e.streamCopy.tempo, position);
    fundSmoothed = e.fundLevel;
    subSmoothed = e.subLevel;
    octSmoothed = e.octLevel;
    gainSmoothed = e.masterGain * e.expression;
    const float kick = (e.veloToKick * velocityCurve * velocityCurve + 1.0f - e.veloToKick) * e.kickLevel;
    kickAmp = 2.0f * kick;
    kickCurve = kick < 0.1f ? (0.1f - kick) * 10.0f : 0.0f;
    amPower = 1.0f / (10.0f * e.amSoftness + 1.0f);
    amPowerCoefficient = FMBass::onePole(20.0f / e.sampleRate);
    lastOutput[0] = lastOutput[1] = 0.0f;
}

void FMBassVoice::legatoNoteOn(const J5NoteOn& ev) noexcept
{
    setUnison(ev);
    notePitch = static_cast<float>(static_cast<int>(ev.key) + owner->transpose - 84) * semitone;
    if (owner->glideMode == 0)
        glidePitch = notePitch;
    frequency = std::exp(glidePitch + owner->logPitchOffset) * voiceRate;
}

void FMBassVoice::noteOff(const J5NoteOn&) noexcept
{
    FMBass& e = *owner;
    const float* releases[6] = {&e.fmEnv.release, &e.ampEnv.release, &e.amEnv.release,
                                &e.distEnv.release, &e.filterEnv.release, &e.noiseEnv.release};
    for (int k = 0; k < 6; ++k)
    {
        envelopes[k].target = 0.0f;
        envelopes[k].coefficient = releases[k];
    }
    pitchEnvReleaseStart = pitchEnvValue;
    pitchEnvStage = 2;
    pitchEnvProgress = 0.0f;
}

void FMBassVoice::kill() noexcept
{
    envelopes[1].target = 0.0f;
    envelopes[1].coefficient = &owner->killCoefficient;
}

void FMBassVoice::pitchEnvelopeTick() noexcept
{
    const FMBass::PitchEnvelope& p = owner->pitchEnv;
    switch (pitchEnvStage)
    {
    case 0:
        pitchEnvProgress += 1.0f / p.initTime;
        pitchEnvValue = (1.0f - pitchEnvProgress) * p.initLevel;
        if (pitchEnvProgress >= 1.0f)
        {
            pitchEnvStage = 1;
            pitchEnvProgress = 0.0f;
        }
        break;
    case 1:
        if (p.slopeTime >= 30000.0f)
            pitchEnvValue = 0.0f;
        else
        {
            const float d = 0.075f * std::exp(pitchEnvProgress);
            pitchEnvValue = p.slopeDown ? 0.075f - d : d - 0.075f;
            if (pitchEnvProgress < 20.0f)
                pitchEnvProgress += 1.0f / p.slopeTime;
        }
        break;
    default:
        if (p.releaseTime < 10000.0f)
        {
            const float d = 0.075f * std::exp(pitchEnvProgress);
            pitchEnvValue = p.releaseDown ? pitchEnvReleaseStart - d + 0.075f : pitchEnvReleaseStart + d - 0.075f;
            if (pitchEnvProgress < 20.0f)
                pitchEnvProgress += 1.0f / p.releaseTime;
        }
        break;
    }
}

void FMBassVoice::restartHarmonics() noexcept
{
    const FMBass& e = *owner;
    const float e0 = envelopes[0].value;
    const float a = e.harm1 * (veloDest == 0 ? velocityFm : 1.0f);
    const float b = e.harm2 * (veloDest == 1 ? velocityFm : 1.0f);
    auto mod = [&](int dest) noexcept {
        return (envDest == dest ? e0 * e.fmEnvDepth : 0.0f) + (lfoDest == dest ? lfoValue * e.lfoFmDepth : 0.0f) +
               (randDest == dest ? randomValue * e.randFmDepth : 0.0f);
    };
    harmPhaseA = harmPhaseB = 0.0f;
    harmStartA = FMBassParameters::harmonicHz(a);
    harmStartB = FMBassParameters::harmonicHz(a + mod(0));
    harmTargetA = FMBassParameters::harmonicHz(b);
    harmTargetB = FMBassParameters::harmonicHz(b + mod(1));
    harmFreqA = harmStartA;
    harmFreqB = harmStartB;
}

bool FMBassVoice::render(float* left, float* right, std::int64_t frames) noexcept
{
    FMBass& e = *owner;
    // Per call: the targets, pan and glide target. The levels and the cutoff glide per frame,
    // so the calls' lengths leave the samples alone.
    const float rampFactor = e.levelRamp;
    auto ramp = [rampFactor](float& current, float target) noexcept {
        const float step = (target - current) * rampFactor;
        if (std::fabs(step) <= 1e-6f)
            current = target;
        else
            current += step;
    };
    const float fundTarget = e.fundLevel, subTarget = e.subLevel, octTarget = e.octLevel;
    const float gainTarget = e.masterGain * e.expression;
    const float q = e.unisonSpread * panTable[unisonIndex] + 0.5f;
    panLeft = q > 0.5f ? 1.0f - 2.0f * (q - 0.5f) : 1.0f;
    panRight = q < 0.5f ? 2.0f * q : 1.0f;
    if (unisonIndex != 0)
    {
        panLeft *= e.unisonGain;
        panRight *= e.unisonGain;
    }
    const float glideTarget = notePitch + e.unisonDetune * semitone * detuneOffset;
    const float cutoffScale = 0.990099f * 1000.0f * e.sampleTime;
    const double position = e.songPosition();
    const double beatsPerSample = e.streamCopy.beatsPerSample;

    const auto sounding = [this] {
        return envelopes[1].value > 1e-6f || std::fabs(dcBlocker.state[0]) >= 1e-6f || std::fabs(dcBlocker.state[1]) >= 1e-6f;
    };
    bool alive = true;
    float oL = 0.0f, oR = 0.0f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        ramp(fundSmoothed, fundTarget);
        ramp(subSmoothed, subTarget);
        ramp(octSmoothed, octTarget);
        ramp(gainSmoothed, gainTarget);
        if (controlGrid.frameStartsCell())
        {
            randomValue = random.tick(position + static_cast<double>(i) * beatsPerSample, e.streamCopy.tempo);
            pitchEnvelopeTick();
        }
        smoothedResonance += (e.resonance - smoothedResonance) * resonanceCoefficient;
        for (FMBassEnvelope& env : envelopes)
        {
            env.value += (env.target - env.value) * *env.coefficient;
            if (env.value > env.threshold)
            {
                env.value = env.threshold;
                env.threshold = 999.9f;
                env.coefficient = env.decayCoefficient;
                env.target = env.sustain ? *env.sustain : 0.0f;
            }
        }
        const float e0 = envelopes[0].value, e1 = envelopes[1].value, e2 = envelopes[2].value;
        const float e3 = envelopes[3].value, e4 = envelopes[4].value, e5 = envelopes[5].value;
        lfoValue = lfo.tick(e.streamCopy.tempo);
        if (e.lfoByModWheel)
            lfoValue *= e.modWheel;
        glidePitch += (glideTarget - glidePitch) * e.glideCoefficient;
        frequency = std::exp(pitchEnvValue * 2.7725887f + glidePitch + e.bendSemitones * semitone +
                             lfoValue * e.vibratoDepth * 0.6931472f + e.logPitchOffset) *
                    voiceRate;
        const float g = std::min(1.0f, e2 * e.amEnvDepth + e.amSoftness);
        amLowpass.setLowpass(false, std::min(20000.0f, std::exp2(9.0f * g) * frequency), voiceRate);
        const float kt = frequency / 65.41f - 1.0f;

        float b = 0.0f, l = 0.0f, f0 = 0.0f, fsub = 0.0f, f1 = 0.0f;
        const float distK = std::min(1.0f, e3 * e.distortion);
        if (kickOn && !kickDone)
        {
            if (kickPending)
            {
                kickPending = false;
                kickFading = true;
                const float j = e.harm1 * (veloDest == 0 ? velocityFm : 1.0f) + (envDest == 0 ? e0 * e.fmEnvDepth : 0.0f);
                const float f = FMBassParameters::harmonicHz(j);
                float s = std::min(16000.0f, (kt * e.kickKeytrack + 1.0f) * e.kickFreq);
                if (s == f)
                    s = 1.0001f * f;
                kickEndFreq = f;
                kickOctaves = std::log2(s / f);
                kickOctavesPerSample = kickOctaves / e.kickLength;
                kickCount = 0.0f;
                kickRatio = std::exp2(kickOctaves);
                const float lambda = (kickOctaves / e.kickLength) * 0.6931472f;
                kickPhaseScale = 1.0f / lambda;
                const float cycles = f / voiceRate * (kickRatio - 1.0f) / lambda;
                kickPhaseStart = 1.0f - (cycles - std::floor(cycles));
                harmPhaseA = kickPhaseStart;
            }
            const float s = 0.99f * sine(harmPhaseA);
            l = e.distKickIn ? shape(s, distK * distK * 100.0f + 1.0f) : s;
            // The exact integral of the exponential sweep, so it ends on a whole cycle.
            harmPhaseA = kickEndFreq / voiceRate * (kickRatio - std::exp2(kickOctaves - kickOctavesPerSample * kickCount)) *
                             kickPhaseScale +
                         kickPhaseStart;
            kickCount += 1.0f;
            const float r = kickCount / e.kickLength;
            const float rr = (1.0f - r) * kickAmp + r;
            b = (kickCurve * rr + 1.0f - kickCurve) * rr;
            if (kickCount >= e.kickLength)
                kickDone = true;
        }
        else
        {
            const float inc = frequency / voiceRate;
            bool fundWrapped = false;
            fundPhase += inc;
            if (fundPhase >= 1.0f)
            {
                fundPhase -= 1.0f;
                fundWrapped = true;
            }
            subPhase += inc * 0.5f;
            if (subPhase >= 1.0f)
                subPhase -= 1.0f;
            octPhase += inc * 2.0f;
            if (octPhase >= 1.0f)
                octPhase -= 1.0f;
            f0 = sine(fundPhase);
            f1 = sine(octPhase);
            fsub = sine(subPhase);
            float wrapped = -1.0f;
            amPower += (1.0f / (10.0f * g + 1.0f) - amPower) * amPowerCoefficient;
            switch (amShape)
            {
            case 0:
            {
                const float s = amOscillator.tickSaw(&wrapped, frequency);
                const float o = 1.0f - (s + 1.0f) * 0.5f;
                b = o * (amLowpass.processSmoothed(o) + 1.0f - o);
                break;
            }
            case 1:
                b = f0;
                if (fundPhase < 0.25f)
                    b = std::pow(std::max(b, 0.0f), amPower);
                wrapped = fundWrapped ? 1.0f : -1.0f;
                break;
            default:
            {
                const float p = amOscillator.phase();
                const float t = amOscillator.tickTriangle(&wrapped, frequency);
                b = 1.0f - (t + 1.0f) * 0.5f;
                if (p < 0.5f)
                    b = std::pow(std::max(b, 0.0f), amPower);
                break;
            }
            }
            if (kickFading && kickOn)
            {
                const float m = std::min(1.0f, 2.0f * fundPhase);
                b = b * m + 1.0f - m;
            }
            if (wrapped >= 0.0f || firstSample)
            {
                if (firstSample)
                    firstSample = false;
                else
                    kickFading = false;
                restartHarmonics();
            }
            const float k = distK * distK * 100.0f + 1.0f;
            const float vA = shape(0.99f * sine(harmPhaseA), k);
            const float uB = shape(0.99f * sine(harmPhaseB), k);
            const float track = 1.0f + kt * e.harmKeytrack;
            const float fA = std::min(16000.0f, track * harmFreqA);
            const float fB = std::min(16000.0f, track * harmFreqB);
            const float hi = std::max(fA, fB);
            const float r = hi > 0.0f ? std::min(fA, fB) / hi : 1.0f;
            harmPhaseA += fA / voiceRate;
            if (harmPhaseA >= 1.0f)
                harmPhaseA -= 1.0f;
            harmPhaseB += fB / voiceRate;
            if (harmPhaseB >= 1.0f)
                harmPhaseB -= 1.0f;
            harmFreqA += (harmTargetA - harmFreqA) * e.harmSlope;
            harmFreqB += (harmTargetB - harmFreqB) * e.harmSlope;
            l = vA * r + uB * (1.0f - r);
        }
        const float x = b * l + fundSmoothed * f0 + subSmoothed * fsub + octSmoothed * f1;

        const float nL = noiseLeft.next();
        const float nR = noiseStereo ? noiseRight.next() : nL;
        const float n = e5 * e.noiseLevel;

        const float dc = smoothedCutoff - e.cutoff;
        smoothedCutoff += (e.cutoff - smoothedCutoff) * ((dc * dc * dc * dc + 0.01f) * cutoffScale);
        const float c = smoothedCutoff + (velocityNorm - 1.0f) * e.veloToFilter;
        const float fc = std::exp(std::max(0.0f, c) * 7.6009f + 2.9957323f + e4 * e.filterEnvAmount + lfoValue * e.lfoFilterDepth +
                                  randomValue * e.randFilterDepth + glidePitch * e.filterKeytrack);
        const float gc = std::min(0.49f, fc * e.sampleTime);
        ladderLeft.setCoefficients(gc, smoothedResonance);
        ladderRight.setCoefficients(gc, smoothedResonance);
        const float yL = ladderLeft.process((nL * n + x) * 0.3f);
        const float yR = ladderRight.process((nR * n + x) * 0.3f);
        const float common = velocityAmp * gainSmoothed * e1;
        dcBlocker.processStereo(&oL, &oR, panLeft * common * yL, panRight * common * yR);
        left[i] += oL;
        right[i] += oR;
        // Once the envelope is down the DC blocker still puts out minus its state: the voice
        // ends when that tail is below 1e-6 too, at the frame (not at the call's end), so the
        // call lengths leave the samples alone.
        if (!sounding())
        {
            alive = false;
            break;
        }
    }
    lastOutput[0] = oL;
    lastOutput[1] = oR;
    voiceLevel = envelopes[1].value + (keyHeld ? 1.0f : 0.0f);
    return alive;
}
} // namespace Olvex::J5M
