// The AnaloguePoly voice: start, retake, release and the per-sample signal path. The control tick
// is in AnaloguePolyVoiceModulation.cpp.

#include "AnaloguePolyVoice.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/NotePitch.h"
#include "dsp/synths/analoguepoly/AnaloguePoly.h"

#include "dsp/synths/analoguepoly/AnaloguePolyConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
using namespace AnaloguePolyConstants;

namespace
{

/** The Osc 2 clipper: linear to 0.9, a quadratic knee to 1.1, then flat at 1. */
inline float kneeClip(float u) noexcept
{
    const float a = std::fabs(u);
    if (a <= 0.9f)
        return u;
    const float v = a <= 1.1f ? (-2.5f * a + 5.5f) * a - 2.025f : 1.0f;
    return u < 0.0f ? -v : v;
}

/** The resonant section's saturation: (0.5 - t^2 / 24) t with t = |v + 1| - |v - 1|. */
inline float resonantClip(float v) noexcept
{
    const float t = std::fabs(v + 1.0f) - std::fabs(v - 1.0f);
    return (0.5f - t * t * (1.0f / 24.0f)) * t;
}
} // namespace


// Start, retake, release ----

void AnaloguePolyVoice::applyVelocity(int velocity) noexcept
{
    const float x = static_cast<float>(velocity) * 0.0048664f;
    velocityCurve = x * (1.0f + x);
    velocityOffset = 5.0f * static_cast<float>(velocity) / 127.0f - 5.0f;
}

float AnaloguePolyVoice::weightedAmpLevel() const noexcept
{
    const AnaloguePolySettings& E = engine->settings();
    const float A = E.volumeAmp;
    const float a = E.velocityAmp[0] * A * velocityCurve + (1.0f - E.velocityAmp[0]) * A;
    return E.velocityAmp[1] * a * velocityCurve + (1.0f - E.velocityAmp[1]) * a;
}

void AnaloguePolyVoice::setDelayLength(const xvEvent& event) noexcept
{
    const AnaloguePolySettings& E = engine->settings();
    const float n = static_cast<float>(note + event.intAt(8)) - 9.0f + event.floatAt(12);
    float d = E.fs * 4.0f / (27.5f * ratioOfSemitones(n));
    const float low = 500.0f * E.fs / 44100.0f, high = 4000.0f * E.fs / 44100.0f;
    if (!std::isfinite(d) || d <= 0.0f)
        d = low;
    while (d < low)
        d *= 2.0f;
    while (d > high)
        d *= 0.5f;
    delayLength = std::min(d, static_cast<float>(doublingLength - 2));
    halfDelay = delayLength * 0.5f;
}

void AnaloguePolyVoice::startLfos() noexcept
{
    const AnaloguePolySettings& E = engine->settings();
    const xvStreamInfo* info = engine->getStreamInfo();
    for (int k = 0; k < 2; ++k)
    {
        Lfo& l = lfo[k];
        const AnaloguePoly::LfoReference& ref = engine->lfoReference[k];
        l.sync = E.lfoSync[k];
        if (l.sync && info)
        {
            const double b = E.lfoBeats[k];
            l.phase = static_cast<float>(2.0 * std::fmod(info->songPosition - info->barStart, b) / b) - 1.0f;
        }
        else
            l.phase = ref.phase - 1.0f;
        l.driftCountdown = ref.driftCountdown;
        l.driftNext = ref.driftNext;
        l.driftPrevious = ref.driftPrevious;
        l.driftCounter = ref.driftCounter;
        l.shape = E.lfoShape[k];
    }
}

void AnaloguePolyVoice::startFades() noexcept
{
    const AnaloguePolySettings& E = engine->settings();
    for (int k = 0; k < 2; ++k)
    {
        const float f = E.lfoFade[k];
        Fade& fd = fade[k];
        if (f >= 0.495f && f <= 0.505f)
            fd = {false, 1.0f, 0.0f, 1.0f};
        else if (f < 0.495f)
        {
            const float len = (k == 0 ? 40.0f : 80.0f) * f * f;
            fd = {true, 1.0f, len > 0.0f ? std::max(-0.001f / len, -1.0f) : -1.0f, 0.0f};
        }
        else
            fd = {true, 0.0f, std::min(0.001f / (20.0f * (2.0f * f - 1.0f)), 1.0f), 1.0f};
    }
}

void AnaloguePolyVoice::startEnv3() noexcept
{
    const AnaloguePolySettings& E = engine->settings();
    env3Stage = E.env3Time == 0.0f ? 1 : 0;
    env3Time = 0.0f;
    env3Destination = E.env3Destination;
    std::fill(std::begin(env3), std::end(env3), 0.0f);
}

void AnaloguePolyVoice::start(const xvEvent& event, AnaloguePoly* owner, std::int32_t delay, float glideSource) noexcept
{
    engine = owner;
    if (!engine)
        return;
    const AnaloguePolySettings& E = engine->settings();
    started = 0;
    retakePending = 0;
    random.seed(owner->nextVoiceSeed());
    startDelay = std::max(delay, 0);
    retakeDelay = 0;
    samplesPerTick = std::max(1, static_cast<int>(E.fs * 0.001f));
    r = 1.0f / static_cast<float>(samplesPerTick);
    mixerRampFraction = 0.2f * r;
    pressure = 0.0f;
    applyVelocity(event.data2);

    // Osc 2 EQ.
    eqRampCounter = 0;
    firstEqDesign = true;
    eqState[0] = eqState[1] = 0.0f;
    std::fill(std::begin(eqSteps), std::end(eqSteps), 0.0f);
    eqDrive = E.eqDrive;
    eqModulation = 0.0f;
    eqGain = eqGainTarget = 1.0f;
    clipPrevious = dcOsc2 = 0.0f;

    note = event.data1;
    firstTick = true;
    ticksCountdown = 1;
    halfRateCountdown = 1;
    doubling = E.doubling;
    width = E.width;

    const float wheel = engine->getModWheel();
    shape1 = E.osc1Shape + velocityCurve * (E.velocityShape1[0] + E.velocityShape1[1]) + wheel * E.wheelShape1;
    shape2 = E.osc2Shape + velocityCurve * (E.velocityShape2[0] + E.velocityShape2[1]) + wheel * E.wheelShape2;
    shapeSub = E.subShape;
    envShape1 = E.osc1EnvShape;
    envShape2 = E.osc2EnvShape;
    osc1Offset = E.osc1Pitch;
    osc2Offset = E.osc2Pitch;
    filterEnvAmount = E.filterEnvAmount;
    keytrack = E.keytrack;
    slope = E.slope;
    modAmount = E.modAmount;
    lfo2Amount = E.lfo2Amount;
    wheelTerm = wheel * 7.6009026f * E.wheelCutoff;
    pressureTerm = 0.0f;

    osc1.init();
    quadBank.init();
    sub.init();
    osc2.init();
    osc1.setShape(shape1);
    quadBank.setShape(shape1);
    sub.setShape(shapeSub);
    osc2.setShape(shape2);
    for (int i = 1; i < 5; ++i)
        quadIncrements[i] = 0.5f;
    previousModulator = modulator = 0.0f;

    targetPitch = (static_cast<float>(note - 60 + event.intAt(8)) + event.floatAt(12)) * semitone;
    if (!std::isfinite(targetPitch))
        targetPitch = 0.0f;
    currentPitch = glideSource > -1000.0f ? glideSource : targetPitch;

    startFades();

    bend = engine->getBend();
    mixOsc1 = {E.level1, 0.0f, E.level1};
    mixOsc2 = {E.level2, 0.0f, E.level2};
    mixRing = {E.levelRing, 0.0f, E.levelRing};
    mixSub = {E.levelSub, 0.0f, E.levelSub};
    mixerLowpass = 0.0f;
    mixerCoefficient = 3000.0f * E.inverseFs;
    mixerClip = {1.0f, 0.0f, 0.5f};
    mixDrive = E.mixDrive;
    mixAsymmetry = E.mixAsymmetry;
    cutoff = E.cutoff;
    std::fill(std::begin(poles), std::end(poles), 0.0f);
    band = low = 0.0f;
    ampClip = {-1.0f, 0.1f, 0.4f};
    dcCoefficient = 100.0f * E.inverseFs;
    dcOut = 0.0f;
    env1 = {1e-6f, 1.0f, 1.5f, Stage::attack};
    env2 = {1e-6f, 1.0f, 1.5f, Stage::attack};

    const float s = E.env3Start;
    env3Level = s * std::fabs(s);
    startEnv3();
    std::fill(std::begin(modVector), std::end(modVector), 0.0f);
    std::fill(std::begin(sources), std::end(sources), 0.0f);
    smoothedLfo1Depth = E.lfo1Depth;

    ampLevel = weightedAmpLevel();
    noteGain = event.floatAt(16);
    if (!std::isfinite(noteGain))
        noteGain = 0.0f;
    amp = {};
    pan = 0.5f;
    ampShapeLowpass = 0.0f;
    ampShapeCoefficient = 4398.23f * E.inverseFs;
    ampShape = E.ampShape;
    shapeCurve = (ampShape <= 0.5f ? 1.0f : 2.0f - 2.0f * ampShape) * (25.0f / 12.0f);

    startLfos();

    if (doubling)
    {
        ratio = E.doublingRatio;
        setDelayLength(event);
        crossfade = 0.0f;
        crossfading = false;
        std::fill(std::begin(line), std::end(line), 0.0f);
        writeIndex = 0;
        readPosition = secondPosition = lag = 0.0f;
        crossfadeStep = 1.0f / (E.fs * 0.25f);
    }
    state = 4;
}

void AnaloguePolyVoice::retake(const xvEvent& event, std::int32_t delay, bool retrigger) noexcept
{
    if (!engine)
        return;
    retakeDelay = std::max(delay, 0);
    if (retakeDelay > 0)
    {
        retakeEvent = event;
        retakeRetrigger = retrigger;
        return;
    }
    const AnaloguePolySettings& E = engine->settings();
    retakePending = 0;
    started = 0;
    note = event.data1;
    ticksCountdown = 1;
    samplesPerTick = std::max(1, static_cast<int>(E.fs * 0.001f));
    r = 1.0f / static_cast<float>(samplesPerTick);
    mixerRampFraction = 0.2f * r;
    halfRateCountdown = 1;

    targetPitch = (static_cast<float>(note - 60 + event.intAt(8)) + event.floatAt(12)) * semitone;
    if (!std::isfinite(targetPitch))
        targetPitch = 0.0f;
    if (retrigger && !E.glideAll)
        currentPitch = targetPitch;

    bend = engine->getBend();
    applyVelocity(event.data2);
    if (doubling)
        setDelayLength(event);
    ampLevel = weightedAmpLevel();
    state = 4;
    if (!retrigger)
        return;

    for (Envelope* env : {&env1, &env2})
    {
        if (env->level <= 1.0f)
            *env = {env->level, 1.0f, 1.5f, Stage::attack};
        else
            *env = {env->level, 999.9f, E.env[env == &env1 ? 0 : 1].sustain, Stage::decay};
    }
    env3Level = E.env3Start;
    startEnv3();
    std::fill(std::begin(modVector), std::end(modVector), 0.0f);
    startLfos();
    for (int k = 0; k < 2; ++k)
        lfo[k].sampleHoldIndex = engine->lfoReference[k].sampleHoldIndex;
    startFades();
}

void AnaloguePolyVoice::release() noexcept
{
    if (state <= 0)
        return;
    startStamp = -1; // queued start records for this voice become stale
    env1.target = 0.0f;
    env1.stage = Stage::release;
    env2.target = 0.0f;
    env2.stage = Stage::release;
    state = 1;
    env3Stage = 2;
    env3Time = 0.0f;
    env3LevelAtRelease = env3Level;
}

void AnaloguePolyVoice::kill() noexcept
{
    startStamp = -1;
    state = 0;
    env2.target = 0.0f;
    env2.stage = Stage::fastRelease;
}

// Rendering ----

float AnaloguePolyVoice::readLine(float position) const noexcept
{
    const int i = static_cast<int>(position);
    const float f = position - static_cast<float>(i);
    return (1.0f - f) * line[i] + f * line[i + 1];
}

void AnaloguePolyVoice::designEq(float frequency, float gain, float* out) const noexcept
{
    const float w = twoPi * frequency * engine->settings().inverseFs;
    const float sn = std::sin(w), cs = std::cos(w);
    const float alpha = sn / 10.0f; // Q = 5
    const float A = std::sqrt(gain);
    const float n = 1.0f + alpha / A;
    out[0] = (1.0f + alpha * A) / n;
    out[1] = -2.0f * cs / n;
    out[2] = (1.0f - alpha * A) / n;
    out[3] = out[1];
    out[4] = (1.0f - alpha / A) / n;
}

void AnaloguePolyVoice::snapToTargets() noexcept
{
    const AnaloguePolySettings& E = engine->settings();
    auto snap = [](float& x, float target) {
        if (std::fabs(x - target) < 1e-6f)
            x = target;
    };
    if (std::fabs(bend) < 1e-6f && engine->getBend() == 0.0f)
        bend = 0.0f;
    snap(currentPitch, targetPitch);
    snap(envShape1, E.osc1EnvShape);
    snap(envShape2, E.osc2EnvShape);
    snap(osc1Offset, E.osc1Pitch);
    snap(osc2Offset, E.osc2Pitch);
    snap(filterEnvAmount, E.filterEnvAmount);
    snap(keytrack, E.keytrack);
    snap(wheelTerm, engine->getModWheel() * 7.6009026f * E.wheelCutoff);
    snap(modAmount, E.modAmount);
    snap(lfo2Amount, E.lfo2Amount);
    snap(width, E.width);
    for (int k = 0; k < 2; ++k)
    {
        Envelope& env = k == 0 ? env1 : env2;
        if (env.peakLimit > 1.0f && env.target > 0.0f)
            env.target = E.env[k].sustain;
    }
    lfo1EffectiveDepth = std::min(1.0f, pressure * E.pressureLfoDepth + engine->getModWheel() * E.wheelLfoDepth + smoothedLfo1Depth);
    // Silent oscillators end the amp envelope; a tiny DC tail no longer holds the voice.
    if (!firstTick && increment1 + increment2 < 1e-6f)
        env2.stage = Stage::fixed;
    if (std::fabs(dcOut) < 1e-8f)
        dcOut = 0.0f;
}

bool AnaloguePolyVoice::render(float* left, float* right, std::int64_t frames) noexcept
{
    if (!engine)
        return false;
    if (startDelay > frames)
    {
        startDelay -= static_cast<std::int32_t>(frames);
        return true;
    }
    if (startDelay > 0)
    {
        lastOutputLeft = lastOutputRight = 0.0f;
        left += startDelay;
        right += startDelay;
        frames -= startDelay;
        startDelay = 0;
    }
    const AnaloguePolySettings& E = engine->settings();

    const bool audioRate = (E.modSource == 3 || E.modSource == 4) && std::fabs(engine->getParameter(56) - 0.5f) > 0.005f;
    const bool followEq = audioRate && (E.modDestination == 1 || E.modDestination == 5);
    // The settings hold still during a call: read the ones the sample loop uses once.
    const float eqSmoothing = E.eqSmoothing, eqKeytrack = E.eqKeytrack, eqDriveTarget = E.eqDrive;
    const float eqDriveSmoothing = E.eqDriveSmoothing;
    const std::int32_t modDestination = E.modDestination;
    const bool quadOn = E.quad, syncOn = E.sync, sourceOsc2 = E.modSource == 4;

    // Outputs gather in a local chunk first: stores to the caller's buffers could alias the
    // voice's own state and would make the loop reload it every sample.
    constexpr std::int64_t chunk = 64;
    float chunkLeft[chunk], chunkRight[chunk];
    bool ended = false;
    for (std::int64_t start = 0; start < frames && !ended; start += chunk)
    {
        std::int64_t count = std::min(chunk, frames - start);
        for (std::int64_t i = 0; i < count; ++i)
        {
            const float n = random.unipolar() - 0.5f;
            if (--ticksCountdown <= 0)
            {
                // On the tick grid counted from the start, so every call size gives the same
                // samples: smoothed copies close to their targets take them, and a voice that
                // has died away ends here.
                if (!firstTick && env2.level + std::fabs(dcOut) < 1e-6f)
                {
                    ended = true;
                    count = i;
                    break;
                }
                snapToTargets();
                controlTick();
                ticksCountdown = samplesPerTick;
            }

            // 1. Osc 2 EQ: smoothed frequency (keytracked), gain and drive; coefficients every 8.
            eqFrequency += (eqFrequencyTarget - eqFrequency) * eqSmoothing;
            float f = eqFrequency * ((1.0f - eqKeytrack) + eqKeytrack * increment2 / 0.002f);
            f = std::clamp(f, 25.0f, 10000.0f);
            if (followEq)
            {
                eqFollower += (f - eqFollower) * 0.005f;
                if (std::fabs(eqFollower - f) < 1e-6f)
                    eqFollower = f;
                f = eqFollower;
            }
            else
                eqFollower = f;
            eqGain += (eqGainTarget - eqGain) * eqSmoothing;
            if (std::fabs(eqDrive - eqDriveTarget) < 1e-6f)
                eqDrive = eqDriveTarget;
            eqDrive += (eqDriveTarget - eqDrive) * eqDriveSmoothing;
            if (eqRampCounter <= 0)
            {
                float target[5];
                designEq(f, eqGain, target);
                if (firstEqDesign)
                {
                    std::copy(target, target + 5, eqCoefficients);
                    std::fill(std::begin(eqSteps), std::end(eqSteps), 0.0f);
                    firstEqDesign = false;
                }
                else
                    for (int c = 0; c < 5; ++c)
                        eqSteps[c] = (target[c] - eqCoefficients[c]) * 0.125f;
                eqRampCounter = 8;
            }
            for (int c = 0; c < 5; ++c)
                eqCoefficients[c] += eqSteps[c];
            --eqRampCounter;

            // 2. Filter coefficient ramps.
            g.value += g.step;
            c2.value += c2.step;
            float gNow = g.value, c2Now = c2.value;

            // 3. Audio-rate modulation from an oscillator, for this sample only.
            float inc1 = increment1, inc2 = increment2;
            float quad[5] = {quadIncrements[0], quadIncrements[1], quadIncrements[2], quadIncrements[3], quadIncrements[4]};
            quad[0] = increment1;
            float shapeNow = combinedShape1;
            bool shapeChanged = false;
            if (audioRate)
            {
                const float v = (previousModulator + modulator) * modAmount * 0.125f;
                const float e = AnaloguePoly::tableExp(v);
                switch (modDestination)
                {
                case 1:
                    inc1 = std::min(inc1 * e, 0.15f);
                    inc2 = std::min(inc2 * e, 0.15f);
                    for (float& q : quad)
                        q = std::min(q * e, 0.15f);
                    break;
                case 4:
                    inc1 = std::min(inc1 * e, 0.15f);
                    for (float& q : quad)
                        q = std::min(q * e, 0.15f);
                    break;
                case 5: inc2 = std::min(inc2 * e, 0.15f); break;
                case 2:
                    shapeNow = std::clamp(v + combinedShape1, -1.0f, 1.99f);
                    shapeChanged = true;
                    break;
                case 6:
                    gNow = std::min(gNow * e, ceiling);
                    c2Now = std::min(c2Now * e, 1.0f);
                    break;
                default: break;
                }
            }

            // 4. Oscillators.
            float syncPosition = -1.0f, subSync = -1.0f;
            float o1;
            if (quadOn)
            {
                if (shapeChanged)
                    quadBank.setShape(shapeNow);
                quad[0] = inc1;
                o1 = quadBank.tick(quad, &syncPosition);
                if (shapeChanged)
                    quadBank.setShape(combinedShape1);
            }
            else
            {
                if (shapeChanged)
                    osc1.setShape(shapeNow);
                o1 = osc1.tick(inc1, &syncPosition);
                if (shapeChanged)
                    osc1.setShape(combinedShape1);
            }
            const float s = sub.tick(inc1 * 0.5f, &subSync);
            sources[3] = subSync;
            const float o2 = osc2.tick(inc2, n, syncOn ? syncPosition : -1.0f, inc1, syncOn);

            // 5. Mixer level ramps.
            mixOsc1.value += mixOsc1.step;
            mixOsc2.value += mixOsc2.step;
            mixRing.value += mixRing.step;
            mixSub.value += mixSub.step;

            // 6. Oscillator 2 path: peaking EQ (direct form II), DC blocker, two-point clipper.
            const float* k = eqCoefficients;
            const float w0 = o2 - k[3] * eqState[0] - k[4] * eqState[1];
            const float b = k[0] * w0 + k[1] * eqState[0] + k[2] * eqState[1];
            eqState[1] = eqState[0];
            eqState[0] = w0;
            const float c = b - dcOsc2;
            dcOsc2 += dcCoefficient * c;
            const float u = eqDrive * ((clipPrevious + c) * 0.5f);
            const float u2 = eqDrive * c;
            const float o2p = (kneeClip(u) + kneeClip(u2)) * 0.5f / 1.5f;
            clipPrevious = c;

            previousModulator = modulator;
            modulator = sourceOsc2 ? o2p : o1;

            // 7. Mixer.
            const float mix = s * mixSub.value + o2p * (mixOsc2.value + mixRing.value * o1) + mixOsc1.value * o1;

            // 8. Mixer drive.
            mixerLowpass += (mix + 1e-8f - mixerLowpass) * mixerCoefficient;
            const float y = mixerLowpass;
            const float z = ((y * y + mixAsymmetry * y) * 10.0f + y) * mixDrive;
            const float clipped = mixerClip.process(z);
            poles[0] = (mix + clipped - mixAsymmetry * y) * 0.17f;

            // 9. Filter: one-pole cascade of variable slope, then the resonant section.
            for (int p = 1; p < 5; ++p)
                poles[p] += (poles[p - 1] - poles[p]) * c2Now;
            const int tap = std::clamp(static_cast<int>(slope), 0, 3);
            const float frac = slope - static_cast<float>(tap);
            const float x = poles[tap] + (poles[tap + 1] - poles[tap]) * frac + 1e-5f * n;
            const float in = inputGain * x;
            for (int step = 0; step < 2; ++step)
            {
                band = resonantClip(band + gNow * (in - damping * band - low));
                low += gNow * band;
            }
            const float filtered = (x + band) * 12.0f;

            // 10. Amplifier with the soft shaper and the output DC blocker.
            amp.value += amp.step;
            float a = filtered * amp.value;
            ampShapeLowpass += (a + 1e-8f - ampShapeLowpass) * ampShapeCoefficient;
            const float zs = ampShapeLowpass;
            const float cs = ampClip.process(5.0f * zs - 0.1f);
            a += ampShape * ((0.1f - 0.001f * shapeCurve) - shapeCurve * cs * cs * cs + cs - zs);
            const float out = a - dcOut;
            dcOut += dcCoefficient * out;

            // 11. Doubling: a pitch-shifted copy read from the line with crossfaded jumps.
            float dd;
            if (doubling)
            {
                line[writeIndex + 1] = out;
                writeIndex = writeIndex + 1 < doublingLength ? writeIndex + 1 : 0;
                line[0] = line[doublingLength];
                lag = static_cast<float>(writeIndex) - readPosition; // fmod(.. + length, length) for positions in 0..length
                if (lag < 0.0f)
                    lag += static_cast<float>(doublingLength);
                float d = 0.0f;
                if (!crossfading)
                {
                    if (lag < delayLength)
                    {
                        readPosition += ratio;
                        if (readPosition >= static_cast<float>(doublingLength))
                            readPosition -= static_cast<float>(doublingLength);
                        d = readLine(readPosition);
                    }
                    else
                    {
                        secondPosition = std::fmod(readPosition + halfDelay, static_cast<float>(doublingLength));
                        crossfade = 0.0f;
                        crossfading = true;
                    }
                }
                if (crossfading)
                {
                    readPosition += ratio;
                    if (readPosition >= static_cast<float>(doublingLength))
                        readPosition -= static_cast<float>(doublingLength);
                    secondPosition += ratio;
                    if (secondPosition >= static_cast<float>(doublingLength))
                        secondPosition -= static_cast<float>(doublingLength);
                    d = (1.0f - crossfade) * readLine(readPosition) + crossfade * readLine(secondPosition);
                    crossfade += crossfadeStep;
                    if (crossfade >= 1.0f)
                    {
                        readPosition = secondPosition;
                        crossfading = false;
                    }
                }
                dd = d * (1.0f - pan);
            }
            else
                dd = out * (1.0f - pan);

            // 12. Stereo.
            const float mid = (dd + out * pan) * 0.5f;
            const float side = (out * pan - dd) * 0.5f * width;
            lastOutputLeft = mid + side;
            lastOutputRight = mid - side;
            chunkLeft[i] = lastOutputLeft;
            chunkRight[i] = lastOutputRight;

            // 13. A delayed retake.
            if (retakeDelay > 0 && --retakeDelay == 0)
                retake(retakeEvent, 0, retakeRetrigger);
        }
        for (std::int64_t i = 0; i < count; ++i)
        {
            left[start + i] += chunkLeft[i];
            right[start + i] += chunkRight[i];
        }
    }

    level = env2.stage == Stage::attack ? 1.0f : env2.level;
    stealLevel = env2.level + static_cast<float>(state) + priority;
    if (!firstTick && increment1 + increment2 < 1e-6f)
    {
        stealLevel = static_cast<float>(state) + priority;
        level = 0.0f;
    }
    if (ended)
        engine->lastGlidePitch = currentPitch;
    return !ended;
}
} // namespace Olvex::J5M
