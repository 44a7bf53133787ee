// The Sh101 voice and its envelope.

#include "dsp/synths/sh101/Sh101.h"
#include "dsp/synths/sh101/Sh101Curves.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/NotePitch.h"

#include <cmath>

namespace Olvex::J5M::SH101
{
namespace
{
/** Two-sided polynomial correction of a jump at phase 0 (width e, scale r = 1/e). */
inline float blep(float p, float e, float r) noexcept
{
    if (p < e)
    {
        const float t = r * p - 1.0f;
        return -t * t;
    }
    if (p > 1.0f - e)
    {
        const float t = r * (p - 1.0f) + 1.0f;
        return t * t;
    }
    return 0.0f;
}

inline float wrap(float p) noexcept { return p >= 1.0f ? p - 1.0f : p; }

constexpr std::int64_t sustainFrames = 1000000000;
} // namespace

// Envelope ----

float Sh101Envelope::curveFor(int segment, std::int64_t frames) noexcept
{
    const float base = segment == 0 ? 0.99f : 0.975f;
    if (frames <= 100)
        return base;
    return 1.0f - (100.0f / static_cast<float>(frames)) * (1.0f - base);
}

void Sh101Envelope::setSegmentLength(int segment, std::int64_t frames) noexcept
{
    if (frames < 0)
        frames = 0;
    if (stage == segment && !done)
    {
        std::int64_t r = remaining + frames - segmentFrames[segment];
        r = r < 1 ? 1 : r;
        remaining = r;
        step = (target - value) / static_cast<float>(r);
        curve = curveFor(segment, r);
    }
    segmentFrames[segment] = frames;
    segmentCurves[segment] = curveFor(segment, frames);
}

void Sh101Envelope::setSustain(float level) noexcept
{
    segmentCurves[4] = level;
    if (stage == 1)
    {
        target = level;
        if (remaining <= 0)
        {
            value = level;
            step = 0.0f;
        }
        else
            step = (level - value) / static_cast<float>(remaining);
        curve = curveFor(1, remaining);
    }
    else if (stage == 2)
    {
        target = level;
        remaining = 64;
        step = (level - value) / 64.0f;
        curve = 1.0f;
    }
}

void Sh101Envelope::configure(const float* settings, float sampleRate) noexcept
{
    setSegmentLength(0, static_cast<std::int64_t>(settings[0] * sampleRate));
    setSegmentLength(1, static_cast<std::int64_t>(settings[2] * sampleRate));
    setSegmentLength(3, static_cast<std::int64_t>(settings[3] * sampleRate));
    setSustain(settings[1]);
}

void Sh101Envelope::start() noexcept
{
    gate = true;
    done = false;
    value = 0.0f;
    stage = 0;
    target = 1.0f;
    const std::int64_t n = segmentFrames[0];
    if (n == 0)
    {
        value = 1.0f;
        step = 0.0f;
    }
    else
        step = 1.0f / static_cast<float>(n);
    remaining = n;
    curve = segmentCurves[0];
}

void Sh101Envelope::trigger() noexcept
{
    gate = true;
    done = false;
    if (stage == 0)
        return;
    stage = 0;
    target = 1.0f;
    const auto a = static_cast<std::int64_t>(static_cast<float>(segmentFrames[0]) * (1.0f - value));
    if (a > 0)
    {
        step = (1.0f - value) / static_cast<float>(a);
        remaining = a;
        curve = segmentCurves[0];
    }
    else
    {
        value = 1.0f;
        step = 0.0f;
        remaining = 0;
    }
}

void Sh101Envelope::release(bool keepGate) noexcept
{
    stage = 3;
    target = 0.0f;
    const std::int64_t n = segmentFrames[3];
    if (n == 0)
    {
        value = 0.0f;
        step = 0.0f;
    }
    else
        step = -value / static_cast<float>(n);
    remaining = n;
    curve = segmentCurves[3];
    if (!keepGate)
        gate = false;
}

void Sh101Envelope::fastRelease(std::int64_t frames) noexcept
{
    stage = 3;
    target = 0.0f;
    if (frames <= 0)
    {
        value = 0.0f;
        step = 0.0f;
        frames = 0;
    }
    else
        step = -value / static_cast<float>(frames);
    remaining = frames;
    curve = 0.995f;
    gate = false;
}

void Sh101Envelope::render(float* buffer, std::int64_t frames) noexcept
{
    std::int64_t i = 0;
    while (i < frames)
    {
        if (done)
        {
            for (; i < frames; ++i)
                buffer[i] = 0.0f;
            return;
        }
        const std::int64_t n = frames - i < remaining + 1 ? frames - i : remaining + 1;
        for (std::int64_t k = 0; k < n; ++k)
        {
            const float out = target - static_cast<float>(remaining) * step;
            buffer[i++] = out;
            value = out;
            --remaining;
            step *= curve;
        }
        if (remaining >= 0)
            continue;
        const float sustainLevel = segmentCurves[4];
        if (stage == 0)
        {
            stage = 1;
            const std::int64_t d = segmentFrames[1];
            target = sustainLevel;
            curve = segmentCurves[1];
            if (d == 0)
            {
                value = target;
                step = 0.0f;
            }
            else
                step = (target - value) / static_cast<float>(d);
            remaining = d;
        }
        else if (stage == 1 || stage == 2)
        {
            stage = 2;
            target = sustainLevel;
            remaining = sustainFrames;
            step = (target - value) / static_cast<float>(sustainFrames);
            curve = 1.0f;
        }
        else
        {
            if (value < 1e-5f && !gate)
                done = true;
            target = 0.0f;
            remaining = 64;
            step = -value / 64.0f;
            curve = 1.0f;
        }
    }
}

// Voice: note operations ----

void Sh101::Voice::setPitch(const J5NoteOn& ev) noexcept
{
    note = ev.key;
    frequency = frequencyOfNote(static_cast<float>(note + ev.semitones));
}

void Sh101::Voice::setUpGlide(bool glide) noexcept
{
    if (!glide)
    {
        glideOffset = 0.0f;
        glideRatio = 1.0f;
        glideOffsetStep = glideRatioStep = 0.0f;
        glideRemaining = 0;
        return;
    }
    const Sh101& e = *engine;
    const float seconds = e.parameterTable[pPortamentoTime].type->normalisedToValue(e.getParameter(pPortamentoTime));
    const auto n = static_cast<std::int32_t>(seconds * e.fs);
    glideRemaining = n;
    glideRatio = e.glideFrequency / frequency;
    glideRatioStep = n != 0 ? (1.0f - glideRatio) / static_cast<float>(n) : 0.0f;
    glideOffset = e.glidePitch - static_cast<float>(note);
    glideOffsetStep = n != 0 ? -glideOffset / static_cast<float>(n) : 0.0f;
}

void Sh101::Voice::gateRampAttack() noexcept
{
    gateRamp = 1.0f;
    gateRampFactor = engine->gateAttackCoefficient;
    gateRampOffset = 1.0f;
    gateRampScale = -1.0f;
}

void Sh101::Voice::gateRampContinueAttack() noexcept
{
    gateRamp = 1.0f - gateRampOutput();
    gateRampFactor = engine->gateAttackCoefficient;
    gateRampOffset = 1.0f;
    gateRampScale = -1.0f;
}

void Sh101::Voice::gateRampRelease() noexcept
{
    gateRamp = gateRampOutput();
    gateRampOffset = 0.0f;
    gateRampScale = 1.0f;
    gateRampFactor = engine->gateReleaseCoefficient;
}

void Sh101::Voice::restartSmoothing() noexcept
{
    for (int j = 0; j < 4; ++j)
    {
        const float d = previousTargets[j] - engine->controlTargets[j];
        smoothingCoefficients[j] = (d * d * d * d + 0.01f) * 0.990099f;
        previousTargets[j] = controls[j] = engine->controlTargets[j];
    }
    controlsMoving = false;
}

void Sh101::Voice::noteOn(const J5NoteOn& ev) noexcept
{
    Sh101& e = *engine;
    if (e.vcaEnvTrigger == 0)
        e.lfoPhase = -1.0f;
    setPitch(ev);
    e.lastNote = static_cast<std::uint8_t>(note);
    setUpGlide(e.glideFrequency != 0.0f && (e.portamentoMode == 0 || (e.portamentoMode == 1 && e.getHeldNotes().count() > 1)));
    const float r = randomUnipolar() * 0.8f;
    phases[0] = phases[1] = r;
    phases[2] = r + 0.25f > 1.0f ? r + 0.25f - 1.0f : r + 0.25f;
    lastOutput[0] = lastOutput[1] = 0.0f;
    envelope.configure(e.envelopeSettings, e.fs);
    envelope.start();
    gateRampAttack();
    restartSmoothing();
    ic1 = ic2 = ic3 = ic4 = feedback = 0.0f;
    controlGrid.reset();
}

void Sh101::Voice::retrigger(const J5NoteOn& ev) noexcept
{
    Sh101& e = *engine;
    setPitch(ev);
    setUpGlide(e.portamentoMode != 2 && e.glideFrequency != 0.0f);
    envelope.configure(e.envelopeSettings, e.fs);
    envelope.trigger();
    gateRampContinueAttack();
}

void Sh101::Voice::legatoNoteOn(const J5NoteOn& ev) noexcept
{
    Sh101& e = *engine;
    setPitch(ev);
    e.lastNote = static_cast<std::uint8_t>(note);
    setUpGlide(e.portamentoMode != 2 && e.glideFrequency != 0.0f);
    if (e.vcaEnvTrigger == 0)
    {
        e.lfoPhase = -1.0f;
        if (envelope.gate)
        {
            envelope.trigger();
            gateRampContinueAttack();
        }
    }
    else if (e.vcaEnvTrigger == 2)
    {
        envelope.configure(e.envelopeSettings, e.fs);
        envelope.trigger();
    }
}

void Sh101::Voice::changePitch(const J5NoteOn& ev) noexcept
{
    Sh101& e = *engine;
    note = ev.key;
    e.lastNote = ev.key;
    if (e.vcaEnvTrigger == 0)
    {
        e.lfoPhase = -1.0f;
        if (envelope.gate)
        {
            envelope.trigger();
            gateRampContinueAttack();
        }
    }
    setPitch(ev);
    setUpGlide(e.portamentoMode < 2 && e.glideFrequency != 0.0f);
}

void Sh101::Voice::noteOff(const J5NoteOn&) noexcept
{
    envelope.release(false);
    gateRampRelease();
}

void Sh101::Voice::kill() noexcept
{
    envelope.fastRelease(static_cast<std::int64_t>(engine->fs * 0.05f));
    gateRampRelease();
}

void Sh101::Voice::lfoRelease() noexcept
{
    envelope.release(true);
    gateRampRelease();
}

void Sh101::Voice::lfoRetrigger() noexcept
{
    envelope.trigger();
    gateRampContinueAttack();
}

// Voice: rendering ----

bool Sh101::Voice::render(float* left, float* right, std::int64_t frames) noexcept
{
    Sh101& e = *engine;
    float* env = e.envelopeScratch.data();
    envelope.render(env, frames);
    const float* lfo = e.lfoBuffer.data();
    const float* noise = e.noiseBuffer.data();
    const float* pitchTable = Sh101Curves::pitchModulationTable();
    const auto& cutoffCurve = Sh101Curves::cutoff();
    const float u0 = frequency * e.pitchStep * e.vcoRangeFactor * e.transposeFactor;
    const float modAmount = e.getParameter(pVcfModAmount);
    const float keyboardAmount = e.getParameter(pVcfKeyboardAmount);
    const float rate = 1000.0f * e.inverseFs;
    float m[4];
    for (int j = 0; j < 4; ++j)
        m[j] = rate * smoothingCoefficients[j];
    const bool held = keyHeld || sustained;
    const float pitchOffset = static_cast<float>(note) + e.transposeSemitones - 15.4868164f + e.bendSemitones;
    float v = 0.0f, gain = 0.0f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (controlGrid.frameStartsCell())
        {
            // The filter and gate states are cleared of denormals on this grid counted from the
            // start (not at every call's end, whose rounding made call lengths change samples).
            gateRamp = Sh101Curves::flushDenormal(gateRamp);
            ic1 = Sh101Curves::flushDenormal(ic1);
            ic2 = Sh101Curves::flushDenormal(ic2);
            ic3 = Sh101Curves::flushDenormal(ic3);
            ic4 = Sh101Curves::flushDenormal(ic4);
            for (int j = 0; j < 4; ++j)
            {
                const float d = previousTargets[j] - e.controlTargets[j];
                smoothingCoefficients[j] = (d * d * d * d + 0.01f) * 0.990099f;
                previousTargets[j] = e.controlTargets[j];
                // The new rates apply from this tick on (not from the next call's start).
                m[j] = rate * smoothingCoefficients[j];
            }
            if (controls[0] != previousTargets[0] || controls[1] != previousTargets[1])
                for (int j = 0; j < 4; ++j)
                    if (std::fabs(controls[j] - previousTargets[j]) < 1e-6f)
                        controls[j] = previousTargets[j];
            controlsMoving = controls[0] != previousTargets[0] || controls[1] != previousTargets[1];
        }
        if (held && glideRemaining >= 0)
        {
            glideOffset = -static_cast<float>(glideRemaining) * glideOffsetStep;
            glideRatio = 1.0f - static_cast<float>(glideRemaining) * glideRatioStep;
            --glideRemaining;
        }
        const float l = lfo[i];
        const float u = (e.lfoPitchDepth * l + 1.0f) * 0.5f * 976.0f;
        const auto kk = static_cast<int>(u);
        const float p = pitchTable[kk] + (pitchTable[kk + 1] - pitchTable[kk]) * (u - static_cast<float>(kk));
        // Oscillator.
        float d = glideRatio * p * u0;
        d = d < 0.5f ? d : 0.5f;
        const float rd = 1.0f / d;
        const float w = 0.5f + 0.4603f * (e.pwmManual + e.pwmLfoDepth * (l + 1.0f) * 0.5f + e.pwmEnvDepth * env[i]);
        const float p0 = phases[0];
        const float saw = 2.0f * p0 - 1.0f - blep(p0, d, rd);
        phases[0] = wrap(p0 + d);
        const float p1 = phases[1];
        const float p1b = wrap(p1 + 1.0f - w);
        const float pulse = blep(p1, d, rd) + (p1 < w ? 2.0f : 0.0f) - 2.0f * w - blep(p1b, d, rd);
        phases[1] = wrap(p1 + d);
        const float es = d * e.subRatio;
        const float rs = rd * e.subBlepScale;
        const float ws = e.subPulseWidth;
        const float p2 = phases[2];
        const float p2b = wrap(p2 + 1.0f - ws);
        const float sub = blep(p2, es, rs) + (p2 < ws ? 2.0f : 0.0f) - 2.0f * ws - blep(p2b, es, rs);
        phases[2] = wrap(p2 + es);
        const float o = e.sawLevel * saw - e.pulseLevel * pulse - e.subLevel * sub;
        // Controls.
        float zc, zr;
        if (controlsMoving)
        {
            for (int j = 0; j < 4; ++j)
                controls[j] += (previousTargets[j] - controls[j]) * m[j];
            zc = controls[0];
            zr = controls[1];
        }
        else
        {
            zc = previousTargets[0];
            zr = previousTargets[1];
        }
        float pos = e.envCutoffDepth * env[i] + 0.3f * modAmount * l + zc + (glideOffset + pitchOffset) / 131.58942f * keyboardAmount;
        pos = pos < 0.0f ? 0.0f : (pos > 1.0f ? 1.0f : pos);
        const float fc = cutoffCurve.normalisedToValue(pos);
        // Filter tuning: polynomial sin(pi a) and sin(2 pi a).
        const float a = fc * e.inverseFs * 0.25f;
        const float x2 = 4.0f * a * a;
        const float s = a * (3.1415927f - (1.2831855f - 0.14159274f * x2) * x2);
        const float s2 = 2.0f * s * (1.0f - (1.2146018f - 0.21460181f * x2) * x2);
        k = 2.0f - 2.0f * zr;
        const float q = 1.0f / (k * s2 + 2.0f);
        g0 = s2 * q;
        g1 = (-2.0f * s * s - k * s2) * q;
        g2 = 2.0f * s * s * q;
        const float x = (noise[i] * e.noiseLevel + o) * 2.65f;
        float y = 0.0f;
        for (int pass = 0; pass < 4; ++pass)
        {
            // Saturator of unit small-signal gain: b = 0.5545, G = 1.8034264.
            const float fb = feedback;
            const float up = fb + 0.5545f, dn = fb - 0.5545f;
            const float fu = std::fabs(up) < 1.0f ? up * up : 2.0f * std::fabs(up) - 1.0f;
            const float fd = std::fabs(dn) < 1.0f ? dn * dn : 2.0f * std::fabs(dn) - 1.0f;
            const float sat = (fu - fd) * 1.8034264f * 0.25f;
            const float t0 = x + sat - ic2;
            const float t1 = g0 * t0 + g1 * ic1;
            const float t2 = g2 * t0 + g0 * ic1;
            const float lp1 = ic2 + t2;
            ic1 += 2.0f * t1;
            ic2 += 2.0f * t2;
            const float v0 = lp1 - ic4;
            const float t1b = g0 * v0 + g1 * ic3;
            const float t2b = g2 * v0 + g0 * ic3;
            const float bp = ic3 + t1b;
            feedback = bp < -1.0f ? -1.0f : (bp > 1.0f ? 1.0f : bp);
            const float lp2 = ic4 + t2b;
            ic3 += 2.0f * t1b;
            ic4 += 2.0f * t2b;
            y = lp1 + 0.74f * (lp2 - lp1);
        }
        gain = env[i] * e.vcaGains[0] + gateRampOutput() * e.vcaGains[1];
        v = y * 0.37735847f * gain;
        left[i] += v;
        right[i] += v;
        gateRamp = (gateRamp + 1e-24f) * gateRampFactor;
    }
    lastOutput[0] = lastOutput[1] = v;
    bool ended = e.vcaGains[0] != 0.0f ? envelope.done : gateRampOutput() < 1e-6f;
    if (e.vcaEnvTrigger == 0)
        ended = ended && !keyHeld;
    levelValue = gain + (keyHeld ? 1.0f : 0.0f);
    if (note == e.lastNote)
    {
        e.glideFrequency = glideRatio * frequency;
        e.glidePitch = static_cast<float>(note) + glideOffset;
    }
    return !ended;
}
} // namespace Olvex::J5M::SH101
