#include "dsp/synths/j106/J106Voice.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/NotePitch.h"
#include "dsp/synths/j106/J106.h"
#include "dsp/synths/j106/J106Parameters.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
// Envelope ----

float VoiceEnvelope::retimedCurve(std::int64_t frames) noexcept
{
    return frames <= 100 ? 0.99f : 1.0f - (100.0f / static_cast<float>(frames)) * 0.00999999f;
}

void VoiceEnvelope::startSegment(std::int32_t newStage, float newTarget, std::int64_t frames, float newCurve) noexcept
{
    stage = newStage;
    target = newTarget;
    curve = newCurve;
    remaining = frames;
    if (frames <= 0)
    {
        // A zero-length segment jumps to its end.
        remaining = 0;
        value = newTarget;
        step = 0.0f;
    }
    else
        step = (newTarget - value) / static_cast<float>(frames);
}

void VoiceEnvelope::configure(const J106EnvelopeSettings& s, bool restart, float fs) noexcept
{
    const auto a = static_cast<std::int64_t>(s.attack * fs);
    const auto d = static_cast<std::int64_t>(s.decay * fs);
    const auto r = static_cast<std::int64_t>(s.release * fs);
    if (!finished && stage != sustainStage)
        setStageTime(stage, stage == attackStage ? a : (stage == decayStage ? d : r));
    stageFrames[attackStage] = a;
    stageFrames[decayStage] = d;
    stageFrames[releaseStage] = r;
    if (!finished)
        setSustainLevel(s.sustain);
    sustainLevel = s.sustain;
    attackCurve = a < 101 ? 0.99f : 1.0f - (100.0f / static_cast<float>(a)) * 0.01f;
    decayCurve = d < 101 ? 0.975f : 1.0f - (100.0f / static_cast<float>(d)) * 0.025f;
    releaseCurve = r < 101 ? 0.975f : 1.0f - (100.0f / static_cast<float>(r)) * 0.025f;
    const bool wasFinished = finished;
    gate = true;
    finished = false;
    if (restart && !wasFinished)
    {
        if (stage != attackStage)
            startSegment(attackStage, 1.0f, static_cast<std::int64_t>(static_cast<float>(a) * (1.0f - value)), attackCurve);
        return; // a running attack just continues
    }
    value = 0.0f;
    startSegment(attackStage, 1.0f, a, attackCurve);
}

void VoiceEnvelope::setStageTime(std::int32_t which, std::int64_t frames) noexcept
{
    if (which < 0 || which > 3)
        return;
    if (which == stage && !finished)
    {
        remaining = std::max<std::int64_t>(1, remaining + frames - stageFrames[which]);
        step = (target - value) / static_cast<float>(remaining);
        curve = retimedCurve(remaining);
    }
    stageFrames[which] = frames;
}

void VoiceEnvelope::setSustainLevel(float level) noexcept
{
    sustainLevel = level;
    if (finished)
        return;
    if (stage == decayStage)
    {
        target = level;
        if (remaining <= 0)
        {
            value = level;
            step = 0.0f;
        }
        else
            step = (level - value) / static_cast<float>(remaining);
        curve = retimedCurve(remaining);
    }
    else if (stage == sustainStage)
        startSegment(sustainStage, level, 64, 1.0f);
}

void VoiceEnvelope::release() noexcept
{
    startSegment(releaseStage, 0.0f, stageFrames[releaseStage], releaseCurve);
    gate = false;
}

void VoiceEnvelope::fadeOut(std::int64_t frames) noexcept
{
    startSegment(releaseStage, 0.0f, frames, 0.995f);
    gate = false;
}

void VoiceEnvelope::nextStage() noexcept
{
    switch (stage)
    {
    case attackStage: startSegment(decayStage, sustainLevel, stageFrames[decayStage], decayCurve); break;
    case decayStage:
    case sustainStage: startSegment(sustainStage, sustainLevel, 1000000000, 1.0f); break;
    default:
        if (value < 1e-5f)
        {
            finished = true;
            value = 0.0f;
        }
        else
            startSegment(releaseStage, 0.0f, 64, 1.0f); // a straight fade for what is left
        break;
    }
}

void VoiceEnvelope::render(float* out, std::int64_t frames) noexcept
{
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (finished)
        {
            std::fill(out + i, out + frames, 0.0f);
            return;
        }
        value = target - static_cast<float>(remaining) * step;
        out[i] = value;
        --remaining;
        step *= curve;
        if (remaining < 0)
            nextStage();
    }
}

// Voice ----

namespace
{
/** The two-frame polynomial correction of a jump at phase 0 for increment d. */
inline float blep(float p, float d) noexcept
{
    if (p < d)
    {
        const float t = p / d - 1.0f;
        return -t * t;
    }
    if (p > 1.0f - d)
    {
        const float t = (p - 1.0f) / d + 1.0f;
        return t * t;
    }
    return 0.0f;
}

inline float wrap(float p) noexcept { return p >= 1.0f ? p - 1.0f : p; }

/** The mean of a hard clip at 1 over [z - s, z + s]: H(z) = z^2 inside, 2|z| - 1 outside. */
inline float softClipH(float z) noexcept
{
    const float a = std::fabs(z);
    return a < 1.0f ? z * z : 2.0f * a - 1.0f;
}
} // namespace

void J106Voice::setPitch(const J5NoteOn& ev) noexcept
{
    noteNumber = std::clamp(static_cast<int>(ev.key) + ev.semitones, 0, 127);
    velocity = Tolvane::unitOfSevenBits(ev.velocity);
    const float analog = owner->getParameter(J106Parameters::analogueNess);
    // Up to half a cent of random detune per start at full analog-ness.
    const float detune = analog > 0.0f ? randomBipolar() * analog * 0.005f : 0.0f;
    frequency = frequencyOfNote(detune + static_cast<float>(noteNumber) + ev.fine);
}

void J106Voice::setupGlide(bool applies) noexcept
{
    if (owner->glideFrequency != 0.0f && applies)
    {
        const auto n = static_cast<std::int32_t>(owner->glideTime * owner->sampleRate);
        glideFrames = n;
        glideRatio = owner->glideFrequency / frequency;
        glideRatioStep = n > 0 ? (1.0f - glideRatio) / static_cast<float>(n) : 0.0f;
        glideOffset = owner->glidePitch - static_cast<float>(noteNumber);
        glideOffsetStep = n > 0 ? -glideOffset / static_cast<float>(n) : 0.0f;
    }
    else
    {
        glideFrames = 0;
        glideRatio = 1.0f;
        glideOffset = 0.0f;
        glideRatioStep = glideOffsetStep = 0.0f;
    }
}

void J106Voice::setupLfoFade() noexcept
{
    lfoDelay = owner->lfoDelayFrames;
    lfoRamp = owner->lfoRampFrames;
    lfoDelayCountdown = lfoDelay;
    if (lfoRamp != 0)
    {
        lfoRampStep = 1.0f / static_cast<float>(lfoRamp);
        lfoRampLevel = 0.0f;
    }
    else
    {
        lfoRampLevel = 1.0f;
        lfoRampStep = 0.0f;
    }
}

void J106Voice::takeControlTargets() noexcept
{
    for (int j = 0; j < 4; ++j)
    {
        const float d = controlTargets[j] - owner->controlTargets[j];
        controlRates[j] = (d * d * d * d + 0.01f) * 0.990099f;
    }
}

void J106Voice::noteOn(const J5NoteOn& ev) noexcept
{
    if (owner)
        owner->noteStarted = true;
    setPitch(ev);
    owner->lastNote = static_cast<std::uint8_t>(noteNumber);
    const bool glide = owner->glideMode == 2 || (owner->glideMode == 1 && owner->getHeldNotes().count() > 1);
    setupGlide(glide);
    const float analog = owner->getParameter(J106Parameters::analogueNess);
    const float p = analog > 0.0f ? 0.8f * analog * randomUnipolar() : 0.0f;
    for (int j = 0; j < 4; ++j)
    {
        sawPhase[j] = pulsePhase[j] = p;
        subPhase[j] = p + 0.25f > 1.0f ? p + 0.25f - 1.0f : p + 0.25f;
    }
    s0 = s1 = s2 = s3 = bandFeedback = 0.0f;
    takeControlTargets();
    for (int j = 0; j < 4; ++j)
        controls[j] = controlTargets[j] = owner->controlTargets[j];
    controlsMoving = false;
    drive = driveTarget = owner->filterDrive;
    driveMoving = false;
    lastOutput[0] = lastOutput[1] = 0.0f;
    envelope1.finished = envelope2.finished = true; // a fresh start
    envelope1.configure(owner->envelopeSettings1, false, owner->sampleRate);
    envelope2.configure(owner->envelopeSettings2, false, owner->sampleRate);
    gateLevel = 1.0f;
    gateCoefficient = 1.0f;
    setupLfoFade();
    controlGrid.reset();
}

void J106Voice::retrigger(const J5NoteOn& ev) noexcept
{
    noteNumber = std::clamp(static_cast<int>(ev.key) + ev.semitones, 0, 127);
    velocity = Tolvane::unitOfSevenBits(ev.velocity);
    setupGlide(owner->glideMode != 0);
    envelope1.configure(owner->envelopeSettings1, true, owner->sampleRate);
    envelope2.configure(owner->envelopeSettings2, true, owner->sampleRate);
    gateLevel = gateCoefficient = 1.0f;
    setupLfoFade();
}

void J106Voice::legatoNoteOn(const J5NoteOn& ev) noexcept
{
    setPitch(ev);
    owner->lastNote = static_cast<std::uint8_t>(noteNumber);
    setupGlide(owner->glideMode != 0);
}

void J106Voice::noteOff(const J5NoteOn&) noexcept
{
    envelope1.release();
    envelope2.release();
    gateCoefficient = owner->gateReleaseCoefficient;
}

void J106Voice::kill() noexcept
{
    const auto n = static_cast<std::int64_t>(owner->sampleRate * 0.05f);
    envelope1.fadeOut(n);
    envelope2.fadeOut(n);
    gateCoefficient = owner->gateReleaseCoefficient;
}

bool J106Voice::render(float* left, float* right, std::int64_t frames) noexcept
{
    J106& e = *owner;
    float* env1 = e.envelopeScratch1.data();
    float* env2 = e.envelopeScratch2.data();
    envelope1.render(env1, frames);
    envelope2.render(env2, frames);
    const float* lfo = e.lfoBuffer.data();
    const float* noise = e.noiseBuffer.data();

    // Per-piece values, read once.
    const float x = e.inverseSampleRate;
    float q[4];
    for (int j = 0; j < 4; ++j)
        q[j] = 1000.0f * x * controlRates[j];
    const float driveRate = 1000.0f * x;
    const float saw = e.sawLevel, pulse = e.pulseLevel, sub = e.subLevel, noiseLevel = e.noiseLevel;
    const float pwm0 = e.pwmDepths[0], pwm1 = e.pwmDepths[1], pwm2 = e.pwmDepths[2], pwm3 = e.pwmDepths[3];
    const float envDepth = e.vcfEnvDepth;
    const float bendVcf = e.getParameter(J106Parameters::pitchBendVcf) * e.bendValue;
    const float vcfVel = e.getParameter(J106Parameters::vcfVelocity) * (velocity - 1.0f) + 1.0f;
    const float gain = (e.getParameter(J106Parameters::vcaVelocity) * (velocity - 1.0f) + 1.0f) *
                       e.getParameter(J106Parameters::outputVolume) * 0.25f;
    const float lfoPitch =
        std::clamp(e.getParameter(J106Parameters::modWheelLfoDco) * e.modWheel + e.lfoPitchDepth, 0.0f, 1.0f);
    const float lfoCut = std::clamp(e.getParameter(J106Parameters::modWheelLfoVcf) * e.modWheel + e.vcfLfoDepth, 0.0f, 1.0f);
    const float vca0 = e.vcaSources[0], vca1 = e.vcaSources[1], vca2 = e.vcaSources[2];
    const float step = e.pitchStep;
    float ratios[4], gains[4];
    for (int j = 0; j < 4; ++j)
    {
        ratios[j] = e.laneRatios[j];
        gains[j] = e.laneGains[j];
    }
    const float bend = e.bendSemitones;
    const float keyboard = e.vcfKeyboard;
    const float sat = e.filterSaturation, satInverse = e.filterSaturationInverse;
    const auto& cutoffCurve = J106Parameters::cutoffType();
    const bool glideAllowed = keyHeld || sustained;

    // The saturated band-pass fed back into the first stage.
    auto clip = [sat, satInverse](float z) noexcept { return (softClipH(z + sat) - softClipH(z - sat)) * satInverse * 0.25f; };

    float amp = 0.0f, out = 0.0f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (controlGrid.frameStartsCell())
        {
            takeControlTargets();
            bool moving = false;
            for (int j = 0; j < 4; ++j)
            {
                controlTargets[j] = e.controlTargets[j];
                if (std::fabs(controls[j] - controlTargets[j]) < 1e-6f)
                    controls[j] = controlTargets[j];
                else if (j < 2)
                    moving = true;
            }
            controlsMoving = moving;
            driveTarget = e.filterDrive;
            driveMoving = std::fabs(drive - driveTarget) >= 1e-6f;
            if (!driveMoving)
                drive = driveTarget;
        }
        float l = lfo[i];
        if (lfoDelayCountdown > 0)
        {
            --lfoDelayCountdown;
            l = 0.0f;
        }
        else
        {
            lfoRampLevel += lfoRampStep;
            if (lfoRampLevel >= 1.0f)
            {
                lfoRampLevel = 1.0f;
                lfoRampStep = 0.0f;
            }
            l *= lfoRampLevel;
        }
        const float e1 = env1[i], e2 = env2[i];
        if (glideAllowed && glideFrames >= 0)
        {
            glideOffset = -static_cast<float>(glideFrames) * glideOffsetStep;
            glideRatio = 1.0f - static_cast<float>(glideFrames) * glideRatioStep;
            --glideFrames;
        }

        // Oscillators: four lanes of band-limited ramp, pulse and sub.
        const float pm = J106::pitchModulation(l * lfoPitch);
        const float base = glideRatio * step * frequency * pm;
        const float w = ((l + 1.0f) * 0.5f * pwm1 + pwm0 + e1 * pwm2 + e2 * pwm3) * 0.47f + 0.5f;
        float osc = 0.0f;
        for (int j = 0; j < 4; ++j)
        {
            const float dt = std::min(base * ratios[j], 0.5f);
            const float sp = sawPhase[j];
            const float ramp = 2.0f * sp - 1.0f - blep(sp, dt);
            const float pp = pulsePhase[j];
            const float qp = wrap(pp + w);
            const float pulseValue = (pp >= 1.0f - w ? 2.0f : 0.0f) - 2.0f * w - blep(pp, dt) + blep(qp, dt);
            const float s = subPhase[j];
            const float half = dt * 0.5f;
            const float subValue = (s < 0.5f ? 1.0f : -1.0f) + blep(s, half) - blep(wrap(s + 0.5f), half);
            osc += (ramp * saw + pulseValue * pulse + subValue * sub) * gains[j];
            sawPhase[j] = wrap(sp + dt);
            pulsePhase[j] = wrap(pp + dt);
            subPhase[j] = wrap(s + half);
        }
        osc += noise[i] * noiseLevel;

        if (controlsMoving)
            for (int j = 0; j < 4; ++j)
                controls[j] += (controlTargets[j] - controls[j]) * q[j];

        // Cutoff: the keyboard term doubles the cutoff per octave at full amount.
        float c = (((static_cast<float>(noteNumber) - 27.48682f - 12.0f + bend + glideOffset) / 133.62851f) * keyboard +
                   controls[0] + envDepth * e1 + l * lfoCut + bendVcf) *
                  vcfVel;
        c = std::clamp(c, 0.0f, 1.0f);
        const float f = std::clamp(cutoffCurve.normalisedToValue(c), 40.0f, 22000.0f);
        // Prewarp for twice the rate with polynomial sine and cosine.
        const float v = 3.14159265f * f * x * 0.5f;
        const float v2 = v * v;
        const float sv = v * (1.0f - v2 / 6.0f * (1.0f - v2 / 20.0f * (1.0f - v2 / 42.0f)));
        const float cv = 1.0f - v2 / 2.0f * (1.0f - v2 / 12.0f * (1.0f - v2 / 30.0f));
        const float sin2v = 2.0f * sv * cv;
        damping = 2.0f - 2.0f * controls[1];
        const float dInv = 1.0f / (damping * sin2v + 2.0f);
        a2 = sin2v * dInv;
        a1m = (-2.0f * sv * sv - damping * sin2v) * dInv;
        a3 = 2.0f * sv * sv * dInv;

        if (driveMoving)
            drive += (driveTarget - drive) * driveRate;

        const float u = osc * drive;
        float fb = bandFeedback;
        float low2 = 0.0f;
        for (int sub2 = 0; sub2 < 2; ++sub2)
        {
            const float vin = u + clip(fb) - s1;
            const float t1 = a2 * s0 + a3 * vin;
            const float low1 = s1 + t1;
            s0 += 2.0f * (a1m * s0 + a2 * vin);
            s1 += 2.0f * t1;
            const float wv = low1 - s3;
            const float t2 = a1m * s2 + a2 * wv;
            const float band2 = s2 + t2;
            const float t3 = a2 * s2 + a3 * wv;
            low2 = s3 + t3;
            s2 += 2.0f * t2;
            s3 += 2.0f * t3;
            fb = band2;
        }
        bandFeedback = fb;
        const float y = low2 / drive;

        amp = e1 * vca0 + e2 * vca1 + gateLevel * vca2;
        out = y * amp * gain;
        left[i] += out;
        right[i] += out;
        gateLevel = static_cast<float>((static_cast<double>(gateLevel) + 1e-24) * static_cast<double>(gateCoefficient));
    }
    if (frames > 0)
    {
        voiceLevel = amp + (keyHeld ? 1.0f : 0.0f);
        lastOutput[0] = lastOutput[1] = out;
    }
    if (noteNumber == e.lastNote)
    {
        e.glideFrequency = glideRatio * frequency;
        e.glidePitch = static_cast<float>(noteNumber) + glideOffset;
    }
    if (vca0 != 0.0f)
        return !envelope1.finished;
    if (vca1 != 0.0f)
        return !envelope2.finished;
    return gateLevel >= 1e-6f;
}
} // namespace Olvex::J5M
