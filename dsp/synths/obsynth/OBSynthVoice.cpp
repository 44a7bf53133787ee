// The OBSynth voice: two oscillators with a sub oscillator and a noise lane, the morphing
// 2/4-pole state-variable filter, three segment envelopes, the voice LFO, drift, glide,
// calibration spreads and the cubic pan law. It runs at the engine's internal (oversampled) rate.

#include "dsp/synths/obsynth/OBSynth.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/NotePitch.h"
#include "dsp/core/UnitInterval.h"
#include "dsp/synths/obsynth/OBSynthTable.h"
#include "platform/base/SevenBitValue.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Olvex::J5M
{
namespace OBSynthVoiceDetail
{
constexpr int calibrationRows = 21;
constexpr int calibrationColumns = 32;

/** Fixed pseudo-random values in (-1, 1), one row per calibrated quantity; the same on every run. */
struct CalibrationTable
{
    float values[calibrationRows][calibrationColumns] = {};
    CalibrationTable()
    {
        std::uint32_t state = 0x2545F491u;
        for (auto& row : values)
            for (float& v : row)
            {
                state = state * 1664525u + 1013904223u;
                v = static_cast<float>(static_cast<double>(state >> 8) / 16777216.0 * 1.998 - 0.999);
            }
        const float first[4] = {-0.111f, -0.310f, 0.714f, 0.114f};
        const float second[4] = {-0.200f, 0.100f, -0.249f, -0.075f};
        for (int i = 0; i < 4; ++i)
        {
            values[0][i] = first[i];
            values[1][i] = second[i];
        }
    }
};

const CalibrationTable& calibration()
{
    static const CalibrationTable table;
    return table;
}
const CalibrationTable& calibrationAtLoad = calibration(); // built before any voice renders

/** Unison offsets by sub-voice index, in pitch-sum units (x 48 gives semitones). */
constexpr float unisonOffsets[8] = {0.0f, 0.014166667f, -0.0125f, -0.016666668f, 0.011458334f, -0.0079166666f,
                                    0.014791667f, -0.015625f};

[[gnu::always_inline]] inline float vs(float velocity, float a) noexcept { return (velocity - (a >= 0.0f ? 1.0f : 0.0f)) * a + 1.0f; }

[[gnu::always_inline]] inline float blep(float q, float t) noexcept
{
    if (q < t)
    {
        const float r = q / t - 1.0f;
        return -r * r;
    }
    if (q > 1.0f - t)
    {
        const float r = (q - 1.0f) / t + 1.0f;
        return r * r;
    }
    return 0.0f;
}

[[gnu::always_inline]] inline float saw(float q, float t) noexcept { return 1.0f - 2.0f * q + blep(q, t); }
/** x - floor(x) without a library call (SSE2 has no rounding instruction); |x| < 2^31. */
[[gnu::always_inline]] inline float frac(float x) noexcept
{
    const float f = x - static_cast<float>(static_cast<std::int32_t>(x));
    return f < 0.0f ? f + 1.0f : f;
}

/** One oscillator lane: the wave at phase u (offset o, increment t, width w, shape s); the
    triangle integrator advances. */
[[gnu::always_inline]] inline float laneWave(float u, float o, float t, float w, float s, float& triangle) noexcept
{
    const float x = frac(u + o + 16.0f);
    const float y = frac(x + w);
    const float sx = saw(x, t);
    const float pulse = saw(y, t) - sx;
    triangle = (1.0f - t) * triangle + t * pulse;
    return s >= 0.5f ? sx + (sx - 0.8f * pulse) * (1.0f - 2.0f * s) : 2.0f * s * sx - 4.0f * triangle * (1.0f - 2.0f * s);
}

/** What one sample of the oscillator core reads: the lanes' increments, phase offsets, widths
    and shapes, and whether osc2 resets the others this sample (hard sync). */
struct LaneInputs
{
    float inc[4];
    float offsets[4];
    float widths[4];
    float shapes[4];
    bool sync;
};

/** One sample of the four oscillator lanes, one lane at a time: their waves into wave, phases and
    triangle integrators advanced. */
inline void stepLanesOneByOne(const LaneInputs& in, float* phases, float* triangles, float* wave) noexcept
{
    const float t2 = std::min(in.inc[1], 0.5f);
    if (in.sync && phases[1] + t2 >= 1.0f)
    {
        const float f = (1.0f - phases[1]) / t2;
        for (int k = 0; k < 4; ++k)
        {
            const float t = std::min(in.inc[k], 0.5f);
            if (k == 1)
            {
                wave[k] = laneWave(phases[k], in.offsets[k], t, in.widths[k], in.shapes[k], triangles[k]);
                phases[k] = frac(phases[k] + t);
                continue;
            }
            const float before = laneWave(phases[k], in.offsets[k], std::min(f * t, 0.5f), in.widths[k], in.shapes[k], triangles[k]);
            const float tAfter = std::min((1.0f - f) * t, 0.5f);
            const float after = laneWave(0.0f, in.offsets[k], std::max(tAfter, 1e-9f), in.widths[k], in.shapes[k], triangles[k]);
            wave[k] = f * before + (1.0f - f) * after;
            phases[k] = frac(tAfter);
        }
    }
    else
        for (int k = 0; k < 4; ++k)
        {
            const float t = std::max(std::min(in.inc[k], 0.5f), 1e-9f);
            wave[k] = laneWave(phases[k], in.offsets[k], t, in.widths[k], in.shapes[k], triangles[k]);
            phases[k] = frac(phases[k] + t);
        }
}

// The four lanes (osc1, osc2, sub, noise lane) side by side: every operation as the one-lane
// form does it, in the same order, so each lane gives that form's samples.
using Lane4 = xsimd::batch<float, xsimd::sse2>;

[[gnu::always_inline]] inline Lane4 fracLanes(Lane4 x) noexcept
{
    const Lane4 f = x - xsimd::to_float(xsimd::to_int(x));
    return xsimd::select(f < Lane4(0.0f), f + Lane4(1.0f), f);
}

[[gnu::always_inline]] inline Lane4 sawLanes(Lane4 q, Lane4 t) noexcept
{
    const Lane4 one(1.0f);
    const Lane4 rising = q / t - one;
    const Lane4 falling = (q - one) / t + one;
    const Lane4 blep = xsimd::select(q < t, -rising * rising, xsimd::select(q > one - t, falling * falling, Lane4(0.0f)));
    return one - Lane4(2.0f) * q + blep;
}

[[gnu::always_inline]] inline Lane4 laneWaves(Lane4 u, Lane4 o, Lane4 t, Lane4 w, Lane4 s, Lane4& triangle) noexcept
{
    const Lane4 x = fracLanes(u + o + Lane4(16.0f));
    const Lane4 y = fracLanes(x + w);
    const Lane4 sx = sawLanes(x, t);
    const Lane4 pulse = sawLanes(y, t) - sx;
    triangle = (Lane4(1.0f) - t) * triangle + t * pulse;
    const Lane4 k = Lane4(1.0f) - Lane4(2.0f) * s;
    return xsimd::select(s >= Lane4(0.5f), sx + (sx - Lane4(0.8f) * pulse) * k, Lane4(2.0f) * s * sx - Lane4(4.0f) * triangle * k);
}

/** The same step with the four lanes in one vector. The inputs are gathered in registers: a
    vector load of values just stored one by one would stall on every sample. */
[[gnu::always_inline]] inline void stepLanesTogether(const LaneInputs& in, float* phases, float* triangles, float* wave) noexcept
{
    const Lane4 phase = Lane4::load_unaligned(phases);
    const Lane4 offsets{in.offsets[0], in.offsets[1], in.offsets[2], in.offsets[3]};
    const Lane4 widths{in.widths[0], in.widths[1], in.widths[2], in.widths[3]};
    const Lane4 shapes{in.shapes[0], in.shapes[1], in.shapes[2], in.shapes[3]};
    const Lane4 t = xsimd::min(Lane4{in.inc[0], in.inc[1], in.inc[2], in.inc[3]}, Lane4(0.5f));
    Lane4 triangle = Lane4::load_unaligned(triangles);
    const float t2 = std::min(in.inc[1], 0.5f);
    if (in.sync && phases[1] + t2 >= 1.0f)
    {
        // osc2 wraps: it runs on; the others run up to its wrap, restart from their offsets and
        // run the rest of the sample, their integrators through both parts.
        const float f = (1.0f - phases[1]) / t2;
        constexpr float osc2Lane[4] = {0.0f, 1.0f, 0.0f, 0.0f};
        const auto osc2 = Lane4::load_unaligned(osc2Lane) != Lane4(0.0f);
        const Lane4 before = laneWaves(phase, offsets, xsimd::select(osc2, t, xsimd::min(Lane4(f) * t, Lane4(0.5f))), widths, shapes, triangle);
        const Lane4 tAfter = xsimd::min(Lane4(1.0f - f) * t, Lane4(0.5f));
        Lane4 restarted = triangle;
        const Lane4 after = laneWaves(Lane4(0.0f), offsets, xsimd::max(tAfter, Lane4(1e-9f)), widths, shapes, restarted);
        triangle = xsimd::select(osc2, triangle, restarted);
        xsimd::select(osc2, before, Lane4(f) * before + Lane4(1.0f - f) * after).store_unaligned(wave);
        xsimd::select(osc2, fracLanes(phase + t), fracLanes(tAfter)).store_unaligned(phases);
    }
    else
    {
        const Lane4 step = xsimd::max(t, Lane4(1e-9f));
        laneWaves(phase, offsets, step, widths, shapes, triangle).store_unaligned(wave);
        fracLanes(phase + step).store_unaligned(phases);
    }
    triangle.store_unaligned(triangles);
}

/** A rational tanh. */
[[gnu::always_inline]] inline float softClip(float z) noexcept
{
    const float z2 = z * z;
    const float z4 = z2 * z2;
    return z * (z4 + 70.0f * z2 + 600.0f) / (z4 * z2 / 24.0f + 11.0f * z4 + 270.0f * z2 + 600.0f);
}
} // namespace OBSynthVoiceDetail
using namespace OBSynthVoiceDetail;

// Filter ----

float OBSynthFilter::process(float input, float g, float r, float m, float bpx, float pole) noexcept
{
    // Coefficients from polynomial sin(pi h) and sin(2 pi h), h = g / 2 (the half-rate steps).
    const float h = g * 0.5f;
    const float o = 4.0f * h * h;
    const float s = (3.1415927f - (1.2831855f - 0.14159274f * o) * o) * h;
    const float c2 = (1.0f - (1.2146018f - 0.21460181f * o) * o) * 2.0f * s;
    const float k = 2.0f - 2.0f * r * (1.0f - 0.1f * pole);
    const float dd = 1.0f / (2.0f + k * c2);
    const float a1 = c2 * dd;
    const float a2 = -(2.0f * s * s + k * c2) * dd;
    const float a3 = 2.0f * s * s * dd;
    const float mixM = 2.0f - std::fabs(2.0f * m - 1.0f);
    const auto stage = [&](float x, float& b, float& l) {
        const float d1 = a2 * b + a1 * (x - l);
        const float d2 = a1 * b + a3 * (x - l);
        const float bp = b + d1;
        const float lp = l + d2;
        const float hp = x - k * bp - lp;
        b = softClip(b + 2.0f * d1);
        l = l + 2.0f * d2;
        const float M = mixM * ((1.0f - m) * lp + m * hp);
        return M + bpx * (bp - M);
    };
    float y1 = stage(input, state[0], state[1]);
    float y2 = stage(y1, state[2], state[3]);
    y1 = stage(input, state[0], state[1]);
    y2 = stage(y1, state[2], state[3]);
    return y1 + pole * (y2 - y1);
}

// Envelope ----

void OBSynthEnvelope::apply(const OBSynthEnvSettings& s, float fsi) noexcept
{
    const auto len = [&](float seconds) {
        const double n = static_cast<double>(seconds) * s.timeScale * fsi;
        return static_cast<std::int64_t>(std::clamp(n, 0.0, 4.0e12));
    };
    mode = s.mode;
    delaySamples = len(s.delay);
    attackSamples = len(s.attack);
    decaySamples = len(s.decay);
    releaseSamples = len(s.release);
    sustainLevel = s.sustain;
}

std::int64_t& OBSynthEnvelope::segmentLength() noexcept
{
    switch (state)
    {
    case delayState: return delaySamples;
    case attackState: return attackSamples;
    case decayState: return decaySamples;
    default: return releaseSamples;
    }
}

void OBSynthEnvelope::applyRunning(const OBSynthEnvSettings& s, float fsi) noexcept
{
    std::int64_t old = 0;
    const bool timed = state == delayState || state == attackState || state == decayState || state == releaseState;
    if (timed)
        old = segmentLength();
    apply(s, fsi);
    if (timed)
    {
        const std::int64_t now = segmentLength();
        if (now != old)
        {
            samplesLeft = std::max<std::int64_t>(1, samplesLeft + now - old);
            stepPerSample = (1.0 - x) / static_cast<double>(samplesLeft);
        }
    }
    if (state == decayState)
        segmentScale = sustainLevel - 1.0f;
    else if (state == sustainState)
        segmentOffset = sustainLevel;
}

void OBSynthEnvelope::begin(std::int64_t n) noexcept
{
    samplesLeft = n;
    if (n > 0)
    {
        x = 0.0f;
        stepPerSample = 1.0 / static_cast<double>(n);
    }
    else
    {
        x = 1.0f;
        stepPerSample = 0.0;
    }
}

void OBSynthEnvelope::start() noexcept
{
    held = true;
    finished = false;
    last = 0.0f;
    if (delaySamples == 0)
    {
        state = attackState;
        begin(attackSamples);
        segmentScale = 1.0f;
    }
    else
    {
        state = delayState;
        begin(delaySamples);
        segmentScale = 0.0f;
    }
    segmentOffset = 0.0f;
}

void OBSynthEnvelope::release() noexcept
{
    held = false;
    fastRelease(releaseSamples);
}

void OBSynthEnvelope::fastRelease(std::int64_t samples) noexcept
{
    if (state == doneState)
        return;
    state = releaseState;
    begin(samples);
    segmentScale = -last;
    segmentOffset = last;
}

void OBSynthEnvelope::next() noexcept
{
    switch (state)
    {
    case delayState:
        state = attackState;
        begin(attackSamples);
        segmentScale = 1.0f;
        segmentOffset = 0.0f;
        break;
    case attackState:
        state = decayState;
        begin(decaySamples);
        segmentScale = sustainLevel - 1.0f;
        segmentOffset = 1.0f;
        break;
    case decayState:
    case sustainState:
        if (mode == 0)
        {
            state = sustainState;
            samplesLeft = 1000000000;
            stepPerSample = 1e-9;
            x = 0.0f;
            segmentScale = 0.0f;
            segmentOffset = sustainLevel;
        }
        else
            fastRelease(releaseSamples);
        break;
    default:
        if (mode == 1 && held)
            start();
        else
        {
            state = doneState;
            finished = true;
            last = 0.0f;
        }
        break;
    }
}

void OBSynthEnvelope::render(float* out, std::int64_t n) noexcept
{
    for (std::int64_t i = 0; i < n; ++i)
    {
        if (state == doneState)
        {
            out[i] = 0.0f;
            continue;
        }
        x = static_cast<float>(1.0 - static_cast<double>(samplesLeft) * stepPerSample);
        last = segmentScale * curveValue(curve, x) + segmentOffset;
        out[i] = last;
        if (--samplesLeft < 0)
            next();
    }
}

// Voice: note start ----

float OBSynth::Voice::calib(int r) const noexcept { return calibrationAtLoad.values[r][calibrationColumn]; }

void OBSynth::Voice::computeScalings() noexcept
{
    OBSynth& e = *engine;
    const float bk = 2.0f * keyTrack - 1.0f;
    for (int lane = 0; lane < 4; ++lane)
    {
        const float k = bk * (2.0f * e.getParameter(159 + lane) - 1.0f);
        const float kt = (3.0f + k) * k * 0.25f + 1.0f;
        levelScale[lane] = kt * kt * kt * vs(velocity, 2.0f * e.getParameter(147 + lane) - 1.0f);
    }
    resonanceKeyOffset[1] = bk * (2.0f * e.getParameter(164) - 1.0f);
    filterVelocityScale[0] = vs(velocity, 2.0f * e.getParameter(151) - 1.0f);
    filterVelocityScale[1] = vs(velocity, 2.0f * e.getParameter(152) - 1.0f);
    filterVelocityScale[2] = filterVelocityScale[3] = 1.0f;
}

void OBSynth::Voice::computeEnvSettings(int e, OBSynthEnvSettings& out) const noexcept
{
    const OBSynth& g = *engine;
    out = e == 0 ? g.ampEnvSettings : (e == 1 ? g.filterEnvSettings : g.env3Settings);
    const float kb = 1.0f - 2.0f * keyTrack;
    out.attack += kb * g.envTimeAmount[6 + e] + (1.0f - velocity) * g.envTimeAmount[e];
    out.decay += kb * g.envTimeAmount[9 + e] + (1.0f - velocity) * g.envTimeAmount[3 + e];
    out.attack = std::max(out.attack, 0.001f);
    out.decay = std::max(out.decay, 0.001f);
    const float spread = g.envelopeSpread;
    if (e > 0)
        out.delay *= 1.0f + calib(7 + e - 1) * spread;
    else
        out.delay = 0.0f;
    out.attack *= 1.0f + calib(10 + e) * spread;
    out.decay *= 1.0f + calib(12 + e) * spread;
    out.sustain *= 1.0f + calib(15 + e) * spread;
    out.release *= 1.0f + calib(18 + e) * spread;
    const double spb = g.streamCopy.samplesPerBeat;
    const float total = out.delay + out.attack + out.decay + out.release;
    if (out.mode != 0 && out.sync > 0 && spb > 0.0 && total > 0.0f)
    {
        const double secondsPerBeat = spb / g.streamCopy.sampleRate;
        out.timeScale = static_cast<float>(secondsPerBeat / OBSynthDivisionFactor(out.sync - 1) / total);
    }
}

void OBSynth::Voice::computeTargets(bool snap) noexcept
{
    OBSynth& e = *engine;
    for (int lane = 0; lane < 4; ++lane)
    {
        levelTarget[lane] = e.mixerLevels[lane] * levelScale[lane];
        const float t = unitClamped(e.filterControls[lane] * filterVelocityScale[lane] + resonanceKeyOffset[lane]);
        const float d = filterTarget[lane] - t;
        filterRate[lane] = (d * d * d * d + 0.01f) * 0.990099f;
        filterTarget[lane] = t;
    }
    const float kf = e.getParameter(Osc2KeyboardFollow);
    const float unbent = 1.0f / e.fsi();
    const float inc1 = e.pitchBendOscMode != 2 ? e.pitchIncrementScale : unbent;
    const float inc2 = e.pitchBendOscMode != 1 ? e.pitchIncrementScale : unbent;
    frequencyTarget[0] = e.osc1Ratio * targetFrequency * inc1;
    frequencyTarget[1] = e.osc2Ratio * e.osc2DetuneRatio * ((1.0f - kf) * 329.62753f + targetFrequency * kf) * inc2 *
                         e.osc2LfoFactor;
    if (snap)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            levelCurrent[lane] = levelTarget[lane];
            filterCurrent[lane] = filterTarget[lane];
        }
        frequencyCurrent[0] = frequencyTarget[0];
        frequencyCurrent[1] = frequencyTarget[1];
        levelFlag = filterFlag = frequencyFlag = false;
        return;
    }
    for (int lane = 0; lane < 4; ++lane)
    {
        levelFlag = levelFlag || levelCurrent[lane] != levelTarget[lane];
        filterFlag = filterFlag || filterCurrent[lane] != filterTarget[lane];
    }
    frequencyFlag = frequencyFlag || frequencyCurrent[0] != frequencyTarget[0] || frequencyCurrent[1] != frequencyTarget[1];
}

void OBSynth::Voice::startVoiceLfo() noexcept
{
    OBSynth& e = *engine;
    const OBSynthTypes& t = OBSynthTypes::get();
    OBSynthLfo& l = voiceLfo;
    const int direction = t.lfoDirection.normalisedToIndex(e.getParameter(VoiceLfoDirection));
    l.scale = direction == 0 ? 1.0f : (direction == 1 ? -1.0f : 2.0f);
    l.offset = direction == 2 ? -1.0f : 0.0f;
    l.shape = t.lfoShape.normalisedToIndex(e.getParameter(VoiceLfoShape));
    if (l.shape == 5 || l.shape == 6)
    {
        l.randomPrevious = l.randomCurrent;
        l.randomCurrent = OBSynthLfo::systemRandom();
    }
    l.oneShot = e.getParameter(VoiceLfoOneShot) >= 0.5f ? 1 : 0;
    l.depth = e.lfoDepth(ModWheelVoiceLfoAmount, VoiceLfoGlobalDepth);
    const float fsi = e.fsi();
    const float rate = e.lfoRate(VoiceLfoSpeed, ModWheelVoiceLfoSpeedAmount, VoiceLfoSync);
    l.increment = 2.0f * std::min(0.5f, rate * (1.0f / fsi) * (1.0f + calib(6) * e.lfoSpread));
    l.delaySamplesLeft = static_cast<std::int32_t>(t.sec5.normalisedToValue(e.getParameter(VoiceLfoDelay)) * fsi);
    const auto m = static_cast<std::int32_t>(t.attack.normalisedToValue(e.getParameter(VoiceLfoRamp)) * fsi);
    // The ramp row's lowest value is 1 ms: treat it as no ramp, so 0 runs at full depth at once.
    if (m > 0 && e.getParameter(VoiceLfoRamp) > 0.0f)
    {
        l.rampLevel = 0.0f;
        l.rampIncrement = 1.0f / static_cast<float>(m);
    }
    else
    {
        l.rampLevel = 1.0f;
        l.rampIncrement = 0.0f;
    }
    for (int k = 0; k < 16; ++k)
        l.steps[k] = static_cast<float>(t.lfostep.normalisedToIndex(e.getParameter(253 + k))) / 48.0f + 0.5f;
    l.stepCount = static_cast<float>(t.lfosteps.normalisedToIndex(e.getParameter(VoiceLfoSteps)));
    l.phase = -1.0f;
    l.phaseOffset = 0.0f;
    l.stopped = 0;
}

float OBSynth::Voice::voiceLfoStep() noexcept
{
    OBSynthLfo& l = voiceLfo;
    if (l.delaySamplesLeft > 0)
    {
        --l.delaySamplesLeft;
        return 0.0f;
    }
    float p = l.phase + l.phaseOffset;
    l.phaseOffset = 0.0f;
    if (p >= 1.0f)
    {
        if (l.oneShot)
            l.stopped = 1;
        p -= 2.0f;
        if (l.shape == 5 || l.shape == 6)
        {
            l.randomPrevious = l.randomCurrent;
            l.randomCurrent = OBSynthLfo::systemRandom();
        }
    }
    l.phase = p + l.increment;
    if (l.stopped)
        return l.output;
    l.output = (l.shapeValue(p) * l.scale + l.offset) * l.depth * l.rampLevel;
    if (l.rampIncrement != 0.0f)
    {
        l.rampLevel += l.rampIncrement;
        if (l.rampLevel >= 1.0f)
        {
            l.rampLevel = 1.0f;
            l.rampIncrement = 0.0f;
        }
    }
    return l.output;
}

void OBSynth::Voice::startGlide(bool legato) noexcept
{
    OBSynth& e = *engine;
    bool glide = false;
    switch (e.glideMode)
    {
    case 1: glide = legato; break;
    case 2: glide = e.framesSinceNoteOn > e.glideThresholdFrames; break;
    case 3: glide = e.voiceStolen; break;
    default: break;
    }
    glideRatioStep = glideNoteStep = 0.0f;
    if (!glide || e.lastGlideFrequency == 0.0f)
    {
        glideSamplesLeft = 0;
        glideRatio = 1.0f;
        glideNoteOffset = 0.0f;
        return;
    }
    const float span = e.glideFixedTime ? 43.0f
                                        : static_cast<float>(std::abs(noteNumber - static_cast<int>(e.lastGlideNote)));
    const auto n = static_cast<std::int32_t>((1.0f + calib(5) * e.portamentoSpread) * e.glideTimeFactor * 0.060465112f *
                                             span * e.fsi());
    glideRatio = e.lastGlideFrequency / targetFrequency;
    glideNoteOffset = e.lastGlideNote - static_cast<float>(noteNumber);
    if (n > 0)
    {
        glideRatioStep = (1.0f - glideRatio) / static_cast<float>(n);
        glideNoteStep = -glideNoteOffset / static_cast<float>(n);
    }
    glideSamplesLeft = n;
}

void OBSynth::Voice::startPan(std::int64_t rampSamples) noexcept
{
    OBSynth& e = *engine;
    panSpreadPosition = e.nextPanPosition();
    const float target = (e.getParameter(PanSpread) * panSpreadPosition + 1.0f) * 0.5f;
    panTarget = target;
    if (rampSamples > 0)
        panStep = (target - panCurrent) / static_cast<float>(rampSamples);
    else
    {
        panCurrent = target;
        panStep = 0.0f;
    }
    panSamplesLeft = rampSamples;
    e.lastPan = target;
}

void OBSynth::Voice::noteOn(const J5NoteOn& ev) noexcept
{
    OBSynth& e = *engine;
    noteNumber = ev.key;
    velocity = Tolvane::unitOfSevenBits(ev.velocity);
    keyTrack = Tolvane::unitOfSevenBits(noteNumber);
    pressure = 0.0f;
    e.lastNote = noteNumber;
    unisonOffset = unisonOffsets[ev.index & 7];
    targetFrequency = 440.0f * ratioOfSemitones(static_cast<float>(noteNumber - 69) + 0.0005f * randomBipolar());
    startGlide(e.getHeldNotes().entryAt(1) != nullptr);
    const float r0 = 0.8f * e.uniformRandom();
    phases[0] = r0;
    phases[1] = frac(r0 + calib(2) * e.phaseSpread);
    phases[2] = r0;
    phases[3] = 0.0f;
    for (int i = 0; i < 4; ++i)
        triangleStates[i] = lastWaves[i] = filter.state[i] = 0.0f;
    keyPanOffset = static_cast<float>(noteNumber - 64) * (2.0f * e.getParameter(KeyTrackVoicePanAmount) - 1.0f) / 127.0f +
                   calib(1) * e.panCalibrationSpread;
    panCurrent = panTarget = e.lastPan;
    startPan(e.panSpreadRampFrames * e.oversampling);
    for (float& d : driftState)
        d = 1.0f;
    driftRate = (0.1f + 0.025f * e.uniformRandom()) * 2.91f / e.streamCopy.sampleRate;
    noiseState = static_cast<std::uint32_t>(e.uniformRandom() * 4294967040.0f) | 1u;
    velocityPitch1 = (2.0f * e.getParameter(VelocityOsc1PitchAmount) - 1.0f) * (velocity - 1.0f);
    velocityPitch2 = (2.0f * e.getParameter(VelocityOsc2PitchAmount) - 1.0f) * (velocity - 1.0f);
    computeScalings();
    OBSynthEnvelope* envs[3] = {&ampEnvelope, &filterEnvelope, &env3};
    const std::int32_t models[3] = {e.ampEnvModel, e.filterEnvModel, e.env3Model};
    for (int k = 0; k < 3; ++k)
    {
        OBSynthEnvSettings s;
        computeEnvSettings(k, s);
        envs[k]->curve = models[k];
        envs[k]->apply(s, e.fsi());
        envs[k]->start();
        envChanged[k] = false;
    }
    startVoiceLfo();
    for (float& t : filterTarget)
        t = 0.0f;
    computeTargets(true);
    modWheelSmoothed = e.modWheel;
    controlGrid.reset();
    levelForStealing = 1.0f;
}

void OBSynth::Voice::retrigger(const J5NoteOn& ev) noexcept
{
    OBSynth& e = *engine;
    noteNumber = ev.key;
    velocity = Tolvane::unitOfSevenBits(ev.velocity);
    keyTrack = Tolvane::unitOfSevenBits(noteNumber);
    pressure = 0.0f;
    e.lastNote = noteNumber;
    targetFrequency = 440.0f * ratioOfSemitones(static_cast<float>(noteNumber - 69) + 0.0005f * randomBipolar());
    startGlide(true);
    panTarget = panCurrent;
    const auto oneMs = static_cast<std::int64_t>(0.001f * e.streamCopy.sampleRate);
    startPan(std::max(e.panSpreadRampFrames, oneMs) * e.oversampling);
    computeTargets(false);
    frequencyCurrent[0] = frequencyTarget[0];
    frequencyCurrent[1] = frequencyTarget[1];
}

void OBSynth::Voice::noteOff(const J5NoteOn&) noexcept
{
    for (OBSynthEnvelope* env : {&ampEnvelope, &filterEnvelope, &env3})
    {
        if (env->mode != 2)
            env->release();
        env->held = false;
    }
}

void OBSynth::Voice::kill() noexcept
{
    // A stolen voice must end: a held LOOP envelope would restart after this release forever.
    ampEnvelope.held = false;
    ampEnvelope.fastRelease(static_cast<std::int64_t>(0.05f * engine->fsi()));
}

// Voice: rendering ----

bool OBSynth::Voice::render(float* left, float* right, std::int64_t frames) noexcept
{
    return engine->lanesInUse() ? renderLanes<true>(left, right, frames) : renderLanes<false>(left, right, frames);
}

template <bool together>
bool OBSynth::Voice::renderLanes(float* left, float* right, std::int64_t frames) noexcept
{
    OBSynth& e = *engine;
    const float fsi = e.fsi();
    const float smooth = 1000.0f / fsi;
    float* ampEnv = e.ampEnvBuffer.data();
    float* fltEnv = e.filterEnvBuffer.data();
    float* env3Buf = e.env3Buffer.data();
    float* noise = e.noiseBuffer.data();
    const float* glfo = e.globalLfoBuffer.data();
    ampEnvelope.render(ampEnv, frames);
    filterEnvelope.render(fltEnv, frames);
    env3.render(env3Buf, frames);
    std::uint32_t ns = noiseState;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        ns ^= ns << 13;
        ns ^= ns >> 17;
        ns ^= ns << 5;
        noise[i] = static_cast<float>(static_cast<double>(ns) * (2.0 / 4294967296.0) - 1.0);
    }
    noiseState = ns;

    // Block constants: parameter reads and routes.
    const float env3Amount = (2.0f * e.getParameter(Env3Amount) - 1.0f) *
                             vs(velocity, 2.0f * e.getParameter(VelocityEnv3Amount) - 1.0f);
    const float fltEnvAmount = (2.0f * e.getParameter(FltEnvAmount) - 1.0f) *
                               vs(velocity, 2.0f * e.getParameter(VelocityFltEnvAmount) - 1.0f);
    const float atGlobal = e.getParameter(AftertouchGlobalLfoAmount) * pressure;
    const float atVoice = e.getParameter(AftertouchVoiceLfoAmount) * pressure;
    const float subShape = e.getParameter(SubShape);
    const bool sync = e.getParameter(OscSync) >= 0.5f;
    const float modeVel = vs(velocity, 2.0f * e.getParameter(VelocityFilterModeAmount) - 1.0f) * e.getParameter(FltMode);
    const float bpVel = vs(velocity, 2.0f * e.getParameter(VelocityFilterModeBPMixAmount) - 1.0f);
    const float wheelDetune = (2.0f * e.getParameter(ModWheelUnisonDetuneAmount) - 1.0f) * e.unisonDetuneWheelScale;
    const float* R = e.routes;
    const float gain = e.outputVolume * 0.125f;
    const float keyCut = e.keyTrackCutoff;
    const OBSynthTypes& types = OBSynthTypes::get();

    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (controlGrid.frameStartsCell())
        {
            computeTargets(false);
            OBSynthEnvelope* envs[3] = {&ampEnvelope, &filterEnvelope, &env3};
            for (int k = 0; k < 3; ++k)
                if (envChanged[k])
                {
                    envChanged[k] = false;
                    OBSynthEnvSettings s;
                    computeEnvSettings(k, s);
                    envs[k]->applyRunning(s, fsi);
                }
        }
        // 1. Modulation sources.
        modWheelSmoothed = 0.8f * modWheelSmoothed + 0.2f * e.modWheel;
        const float W = modWheelSmoothed;
        const float E3 = env3Buf[i] * env3Amount;
        const float FE = fltEnv[i] * fltEnvAmount;
        const float G = glfo[i] * (1.0f + atGlobal) * (1.0f + (E3 - 1.0f) * R[74]);
        const float V = voiceLfoStep() * (1.0f + atVoice);
        if (glideSamplesLeft >= 0)
        {
            const auto d = static_cast<float>(glideSamplesLeft);
            glideRatio = 1.0f - glideRatioStep * d;
            glideNoteOffset = -d * glideNoteStep;
            --glideSamplesLeft;
        }
        const float dx = -driftState[1] - driftState[2];
        const float dy = driftState[0] + 0.15f * driftState[1];
        const float dz = 0.2f + driftState[2] * (driftState[0] - 10.0f);
        driftState[0] += driftRate * dx;
        driftState[1] += driftRate * dy;
        driftState[2] += driftRate * dz;
        const float drift1 = 1.0f + e.pitchDrift * 0.05757f * driftState[0];
        const float drift2 = 1.0f + e.pitchDrift * 0.06028f * driftState[1];
        const float D = std::clamp(wheelDetune * W + e.unisonDetune, 0.0f, 2.0f);

        // 2. Pitch.
        const float common = D * unisonOffset + calib(0) * e.pitchSpread;
        const float sum1 = R[106] * lastWaves[1] + R[133] * G + R[215] * V + R[75] * E3 + common + velocityPitch1;
        const float sum2 = R[134] * G + R[216] * V + R[76] * E3 + common + velocityPitch2;
        if (frequencyFlag)
        {
            bool done = true;
            for (int k = 0; k < 2; ++k)
            {
                frequencyCurrent[k] += (frequencyTarget[k] - frequencyCurrent[k]) * smooth;
                if (std::fabs(frequencyTarget[k] - frequencyCurrent[k]) < 1e-6f * frequencyTarget[k])
                    frequencyCurrent[k] = frequencyTarget[k];
                done = done && frequencyCurrent[k] == frequencyTarget[k];
            }
            frequencyFlag = !done;
        }
        const float m1 = std::exp2(4.0f * sum1);
        const float m2 = std::exp2(4.0f * sum2);
        LaneInputs lanes;
        lanes.inc[0] = m1 * drift1 * frequencyCurrent[0] * glideRatio;
        lanes.inc[1] = m2 * drift2 * frequencyCurrent[1] * glideRatio;
        lanes.inc[2] = 0.5f * m1 * drift1 * frequencyCurrent[0] * glideRatio;
        lanes.inc[3] = frequencyCurrent[1] * glideRatio;

        // 3. Levels and filter controls.
        if (levelFlag)
        {
            if constexpr (together)
            {
                const Lane4 target = Lane4::load_unaligned(levelTarget);
                Lane4 current = Lane4::load_unaligned(levelCurrent);
                current += (target - current) * Lane4(smooth);
                current = xsimd::select(xsimd::abs(target - current) < Lane4(1e-6f), target, current);
                current.store_unaligned(levelCurrent);
                levelFlag = !xsimd::all(current == target);
            }
            else
            {
                bool done = true;
                for (int k = 0; k < 4; ++k)
                {
                    levelCurrent[k] += (levelTarget[k] - levelCurrent[k]) * smooth;
                    if (std::fabs(levelTarget[k] - levelCurrent[k]) < 1e-6f)
                        levelCurrent[k] = levelTarget[k];
                    done = done && levelCurrent[k] == levelTarget[k];
                }
                levelFlag = !done;
            }
        }
        if (filterFlag)
        {
            bool done = true;
            for (int k = 0; k < 4; ++k)
            {
                filterCurrent[k] += (filterTarget[k] - filterCurrent[k]) * std::min(1.0f, filterRate[k] * smooth);
                if (std::fabs(filterTarget[k] - filterCurrent[k]) < 1e-6f)
                    filterCurrent[k] = filterTarget[k];
                done = done && filterCurrent[k] == filterTarget[k];
            }
            filterFlag = !done;
        }
        // Lane levels: the routes of Env3, LFO and voice LFO to the four levels lie side by side.
        float level[4];
        if constexpr (together)
        {
            const Lane4 l = (Lane4(1.0f) + Lane4::load_unaligned(R + 83) * Lane4(E3) + Lane4::load_unaligned(R + 139) * Lane4(G) +
                             Lane4::load_unaligned(R + 221) * Lane4(V)) *
                            Lane4::load_unaligned(levelCurrent);
            xsimd::select(Lane4(0.0f) < l, l, Lane4(0.0f)).store_unaligned(level);
        }
        else
            for (int k = 0; k < 4; ++k)
                level[k] = std::max(0.0f, (1.0f + R[83 + k] * E3 + R[139 + k] * G + R[221 + k] * V) * levelCurrent[k]);

        // 4. Shapes, widths, phase offsets.
        const float shape1 = unitClamped(e.osc1Shape + R[81] * E3 + R[219] * V + R[137] * G + R[107] * lastWaves[1]);
        const float shape2 = unitClamped(e.osc2Shape + R[82] * E3 + R[220] * V + R[138] * G);
        float width1 = e.osc1Shape >= 0.5f ? e.osc1PulseWidth * 0.95f : 0.5f;
        float width2 = e.osc2Shape >= 0.5f ? e.osc2PulseWidth * 0.95f : 0.5f;
        if (shape1 > 0.5f)
            width1 = std::clamp(width1 + R[79] * E3 + R[187] * W + R[217] * V + R[135] * G + R[108] * lastWaves[1] +
                                    (1.05f - e.osc1PulseWidth) * calib(3) * e.pulseWidthSpread * e.osc1PulseWidth,
                                0.0f, 0.95f);
        if (shape2 > 0.5f)
            width2 = std::clamp(width2 + R[80] * E3 + R[188] * W + R[218] * V + R[136] * G +
                                    (1.05f - e.osc2PulseWidth) * calib(3) * e.pulseWidthSpread * e.osc2PulseWidth,
                                0.0f, 0.95f);
        lanes.shapes[0] = shape1;
        lanes.shapes[1] = shape2;
        lanes.shapes[2] = subShape;
        lanes.shapes[3] = 0.5f;
        lanes.widths[0] = width1;
        lanes.widths[1] = width2;
        lanes.widths[2] = lanes.widths[3] = 0.5f;
        lanes.offsets[0] = R[105] * lastWaves[1];
        lanes.offsets[1] = R[109] * lastWaves[0];
        lanes.offsets[2] = e.subPhase;
        lanes.offsets[3] = 0.5f;
        lanes.sync = sync;

        // 5. Oscillator core.
        float wave[4];
        if constexpr (together)
            stepLanesTogether(lanes, phases, triangleStates, wave);
        else
            stepLanesOneByOne(lanes, phases, triangleStates, wave);
        for (int k = 0; k < 4; ++k)
            lastWaves[k] = wave[k];

        // 6. Mixer.
        wave[0] *= 1.0f + (wave[1] - 1.0f) * R[104];
        wave[3] = noise[i];
        float input = (level[0] * wave[0] + level[1] * wave[1] + level[2] * wave[2] + level[3] * wave[3]) * 0.066666f;

        // 7. Filter controls.
        const float c = unitClamped(R[77] * E3 + R[176] * W + R[225] * V + R[143] * G + R[110] * wave[1] + FE +
                                filterCurrent[0] + R[183] * pressure +
                                (static_cast<float>(noteNumber) - 27.48682f - 12.0f + e.pitchBendSemitones +
                                 glideNoteOffset) / 107.58942f * keyCut +
                                calib(4) * e.cutoffSpread);
        const float hz = std::clamp(types.cutoff.normalisedToValue(c), 40.0f, 20000.0f);
        const float g = std::min(hz / fsi, 0.49f);
        const float r = unitClamped(R[78] * E3 + R[226] * V + R[177] * W + filterCurrent[1] + R[184] * pressure);
        const float m = unitClamped(R[178] * W + R[227] * V + R[144] * G + R[111] * wave[1] + R[585] * E3 +
                                R[185] * pressure + modeVel);
        const float bpx = unitClamped(R[179] * W + R[228] * V + R[145] * G + R[112] * wave[1] +
                                  filterCurrent[2] * (bpVel + R[186] * pressure));
        const float pole = filterCurrent[3];
        input += noise[i] * 1e-4f * r * r * (0.5f - g);
        denormalSign = -denormalSign;
        input += denormalSign * 1e-24f;

        // 8. Filter.
        const float y = filter.process(input, g, r, m, bpx, pole);

        // 9. Amplifier and pan.
        const float a = y * gain * ampEnv[i];
        const float p = unitClamped(R[146] * G + R[229] * V + keyPanOffset + panCurrent);
        if (panSamplesLeft >= 0)
        {
            panCurrent += panStep;
            --panSamplesLeft;
            if (panSamplesLeft < 0)
            {
                panCurrent = panTarget;
                panStep = 0.0f;
            }
        }
        float gl, gr;
        panLaw(p, gl, gr);
        left[i] += a * gl;
        right[i] += a * gr;
        lastOutput[0] = a;
        lastOutput[1] = a;
    }
    levelForStealing = (ampEnvelope.held ? 1.0f : 0.0f) +
                       (ampEnvelope.state == OBSynthEnvelope::sustainState ? ampEnvelope.sustainLevel : ampEnvelope.last);
    if (noteNumber == e.lastNote)
    {
        e.lastGlideFrequency = glideRatio * targetFrequency;
        e.lastGlideNote = static_cast<float>(noteNumber) + glideNoteOffset;
    }
    return !ampEnvelope.finished;
}
} // namespace Olvex::J5M
