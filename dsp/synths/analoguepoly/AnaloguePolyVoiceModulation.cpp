// The AnaloguePoly voice's control tick, once per millisecond of audio: envelopes, LFOs and their
// fades, the modulation vector, and from them the increments, shapes, mixer levels, filter
// coefficients, EQ gain, amp level and pan the sample loop uses.

#include "AnaloguePoly.h"
#include "AnaloguePolyVoice.h"

#include "dsp/core/Decibels.h"
#include "dsp/synths/analoguepoly/AnaloguePolyConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
using namespace AnaloguePolyConstants;

namespace
{
constexpr float quadSpread[5] = {0.0f, 0.00504f, 0.00752f, -0.00192f, -0.01088f};

/** Mixer level adjusted by an Env 3 value e: fading down for e <= 0, added as e^2 above. */
inline float adjustedLevel(float level, float e) noexcept
{
    return e <= 0.0f ? (e + 1.0f) * (e + 1.0f) * level : e * e + level;
}
} // namespace

float AnaloguePolyVoice::envelopeCoefficient(const Envelope& env, int which) const noexcept
{
    const AnaloguePolySettings& E = engine->settings();
    switch (env.stage)
    {
    case Stage::attack: return E.env[which].attack;
    case Stage::decay: return E.env[which].decay;
    case Stage::release: return E.env[which].release;
    case Stage::fastRelease: return E.fastRelease;
    default: return fixedCoefficient;
    }
}

void AnaloguePolyVoice::controlTick() noexcept
{
    const AnaloguePolySettings& E = engine->settings();
    const float wheel = engine->getModWheel();

    // 2. LFO fades.
    for (Fade& f : fade)
    {
        if (f.active)
        {
            f.level += f.step;
            if (std::fabs(f.level - f.target) < std::fabs(f.step))
            {
                f.level = f.target;
                f.active = false;
            }
        }
        else
            f.level = f.target;
    }

    // 3. Env 1 and Env 2.
    for (int k = 0; k < 2; ++k)
    {
        Envelope& env = k == 0 ? env1 : env2;
        env.level += (env.target - env.level) * envelopeCoefficient(env, k);
        if (env.level > env.peakLimit)
        {
            env.level = env.peakLimit;
            env.peakLimit = 999.9f;
            env.stage = Stage::decay;
            env.target = E.env[k].sustain;
        }
    }
    sources[1] = env1.level;
    sources[2] = env2.level;

    // 4. Env 3.
    const float s = E.env3Start;
    switch (env3Stage)
    {
    case 0:
        if (E.env3Time == 0.0f)
        {
            env3Stage = 1;
            env3Time = 0.0f;
            break;
        }
        env3Time += 1.0f / E.env3Time;
        env3Level = env3Time < 0.5f ? s / (1.0f + 10.0f * env3Time) : s * (1.0f - env3Time) / 3.0f;
        if (env3Time >= 1.0f)
        {
            env3Stage = 1;
            env3Time = 0.0f;
        }
        break;
    case 1:
        if (E.env3HoldTime >= 30000.0f)
            env3Level = 0.0f;
        else
        {
            const float v = 0.075f * (std::exp(env3Time) - 1.0f);
            env3Level = E.env3HoldDirection == 1 ? -v : v;
            if (std::fabs(env3Time) < 20.0f)
                env3Time += 1.0f / E.env3HoldTime;
        }
        break;
    default:
        if (E.env3ReleaseTime < 10000.0f)
        {
            const float v = 0.075f * (std::exp(env3Time) - 1.0f);
            env3Level = env3LevelAtRelease + (E.env3ReleaseDirection == 1 ? -v : v);
            if (std::fabs(env3Time) < 20.0f)
                env3Time += 1.0f / E.env3ReleaseTime;
        }
        break;
    }
    std::fill(std::begin(env3), std::end(env3), 0.0f);
    {
        const float e = env3Level;
        switch (env3Destination)
        {
        case 1: env3[0] = 4.0f * e; break;
        case 2: env3[1] = 4.0f * e; break;
        case 3: env3[2] = e; break;
        case 4: env3[3] = e; break;
        case 5: env3[4] = 2.0f * e; break;
        case 6: env3[5] = 2.0f * e; break;
        case 7: env3[6] = 2.0f * e; break;
        case 8: env3[7] = std::max(e, -1.0f); break;
        case 9: env3[8] = std::max(e, -1.0f); break;
        case 10: env3[9] = std::max(e, -1.0f); break;
        default: break;
        }
    }

    // 5. LFO 1 and LFO 2.
    for (int k = 0; k < 2; ++k)
    {
        Lfo& l = lfo[k];
        const float rate = std::clamp(E.lfoRate[k] + env3[2 + k], 0.0f, 1.0f);
        float value;
        if (l.shape == 6)
        {
            const float u = 1.0f - rate;
            const std::int32_t N = static_cast<std::int32_t>(E.driftScale * u * u * u + 20.0f);
            if (l.driftCountdown <= 0)
            {
                l.driftCountdown = N;
                l.driftPrevious = l.driftNext;
                l.driftNext = AnaloguePoly::driftValue(l.driftCounter);
                l.driftCounter += 1.0f;
            }
            --l.driftCountdown;
            value = 2.0f * (l.driftPrevious + (l.driftNext - l.driftPrevious) *
                                                  static_cast<float>(N - l.driftCountdown) / static_cast<float>(N) -
                            0.5f);
        }
        else
        {
            const float p = l.phase;
            switch (l.shape)
            {
            case 0: value = 4.0f * p * (1.0f - std::fabs(p)); break;
            case 1: value = p >= 0.0f ? 1.0f : -1.0f; break;
            case 2: value = p; break;
            case 3: value = -p; break;
            case 4: value = AnaloguePolyPump::value(p); break;
            default: value = engine->noiseTable[l.sampleHoldIndex & (AnaloguePoly::noiseTableSize - 1)]; break;
            }
            const float increment = l.sync ? (E.tempoOver960 * 32.0f / AnaloguePoly::syncBeatsOf(rate)) * 0.001f
                                           : (19.99f * rate * rate + 0.01f) * 64.0f / 44100.0f;
            l.phase += increment;
            if (l.phase > 1.0f)
            {
                l.phase -= 2.0f;
                l.sampleHoldIndex = (l.sampleHoldIndex + 1) & (AnaloguePoly::noiseTableSize - 1);
            }
        }
        (k == 0 ? lfo1Value : lfo2Value) = value;
    }

    // 6. The modulation vector.
    smoothedLfo1Depth += (E.lfo1Depth - smoothedLfo1Depth) * r;
    std::fill(std::begin(modVector), std::end(modVector), 0.0f);
    modVector[11] = E.lfo1Code == 11 ? noteGain * (1.0f - smoothedLfo1Depth) : noteGain;
    pan = E.lfo1Code == 12 ? std::clamp(0.5f + 0.7f * lfo1Value * E.lfo1Scale * smoothedLfo1Depth, 0.0f, 1.0f) : 0.5f;
    modVector[std::clamp(E.lfo1Code, 0, 12)] += lfo1Value * E.lfo1Scale * lfo1EffectiveDepth * fade[0].level;
    modVector[std::clamp(E.modDestination, 0, 12)] += sources[std::clamp(E.modSource, 0, 4)] * modAmount;
    modVector[std::clamp(E.lfo2Destination, 0, 12)] += lfo2Value * lfo2Amount * fade[1].level;

    // 7. Osc 2 EQ.
    eqModulation = modVector[8];
    const float gain = std::clamp(E.eqGain + modVector[9], 0.0f, 1.0f);
    eqGainTarget = std::fabs(gain - 0.5f) < 0.02f ? 1.0f : gainOfDecibelsByProduct(96.0f * gain - 48.0f);
    eqFrequencyTarget = AnaloguePoly::eqFrequencyHz(std::clamp(modVector[8] + E.eqFrequency, 0.0f, 1.0f));
    if (firstTick)
    {
        eqFrequency = eqFrequencyTarget;
        eqGain = eqGainTarget;
    }

    // 8. Amounts and pitch.
    modAmount += (E.modAmount - modAmount) * r;
    lfo2Amount += (E.lfo2Amount - lfo2Amount) * r;
    if (state >= 2)
        currentPitch += (targetPitch - currentPitch) * E.glide;
    bend += (engine->getBend() - bend) * 2.0f * r;
    osc1Offset += (E.osc1Pitch - osc1Offset) * r;
    osc2Offset += (E.osc2Pitch - osc2Offset) * r;
    const bool osc2Lfo = E.osc2Offset == 0.0f;
    const float p1 = currentPitch + osc1Offset + bend + modVector[1] + modVector[4] + env3[0];
    const float p2 = osc2Offset + bend + modVector[1] + modVector[5] + env3[0] + env3[1] + (osc2Lfo ? 0.0f : currentPitch);

    // 9. Increments, every second tick.
    if (--halfRateCountdown <= 0)
    {
        halfRateCountdown = 2;
        if (!E.quad)
            increment1 = std::min(std::exp(p1), 0.15f);
        else
        {
            const float d = E.quadDetune + env3[4] + modVector[7];
            const float q = std::clamp(8.0f * d * d + 0.5f, 0.5f, 8.5f);
            for (int i = 0; i < 5; ++i)
                quadIncrements[i] = std::min(std::exp(p1 + q * quadSpread[i]), 0.15f);
            increment1 = quadIncrements[0];
        }
        const float previous2 = increment2;
        increment2 = std::min(std::exp(p2), 0.15f);
        osc2.setNoiseRate(osc2Lfo ? 4.0f * previous2 : 20000.0f * E.inverseFs);
    }

    // 10. Shapes.
    const float target1 = std::clamp(velocityCurve * (E.velocityShape1[0] + E.velocityShape1[1]) + pressure * E.pressureShape1 +
                                         wheel * E.wheelShape1 + E.osc1Shape,
                                     -1.0f, 1.99f);
    shape1 += (target1 - shape1) * r;
    shapeSub += (E.subShape - shapeSub) * r;
    envShape1 += (E.osc1EnvShape - envShape1) * r;
    combinedShape1 = envShape1 * env1.level + shape1 + modVector[2] + env3[5];
    if (E.quad)
        quadBank.setShape(combinedShape1);
    else
        osc1.setShape(combinedShape1);
    sub.setShape(shapeSub);
    const float target2 = std::clamp(velocityCurve * (E.velocityShape2[0] + E.velocityShape2[1]) + pressure * E.pressureShape2 +
                                         wheel * E.wheelShape2 + E.osc2Shape,
                                     -1.0f, 1.99f);
    shape2 += (target2 - shape2) * r;
    envShape2 += (E.osc2EnvShape - envShape2) * r;
    osc2.setShape(envShape2 * env1.level + shape2 + modVector[3] + env3[6]);

    // 11. Mixer levels, ramped over five ticks.
    auto rampLevel = [this](Ramp& m, float target) {
        m.target = target;
        if (std::fabs(target - m.value) <= 0.0001f)
        {
            m.value = target;
            m.step = 0.0f;
        }
        else
            m.step = (target - m.value) * mixerRampFraction;
    };
    rampLevel(mixOsc1, std::min(std::max(adjustedLevel(E.level1, env3[7]) + 1e-8f, 0.0f), 2.0f));
    rampLevel(mixOsc2, std::min(std::max(adjustedLevel(E.level2, env3[8]) + 1e-8f, 0.0f), 2.0f));
    rampLevel(mixRing, std::clamp(adjustedLevel(E.levelRing, env3[9]) + 2.0f * modVector[10] + 1e-8f, 0.0f, 2.0f));
    rampLevel(mixSub, E.levelSub);

    // 12. Smoothed mixer, width and filter inputs.
    auto smooth = [this](float& x, float target) {
        x += (target - x) * r;
        if (std::fabs(x - target) < 1e-6f)
            x = target;
    };
    smooth(mixDrive, E.mixDrive);
    smooth(mixAsymmetry, E.mixAsymmetry);
    smooth(width, E.width);
    smooth(cutoff, E.cutoff);
    smooth(filterEnvAmount, E.filterEnvAmount);
    smooth(keytrack, E.keytrack);
    smooth(wheelTerm, wheel * ln2000 * E.wheelCutoff);
    smooth(pressureTerm, pressure * ln2000 * E.pressureCutoff);

    // 13. Filter coefficients.
    const float w = std::exp(velocityOffset * (E.velocityCutoff[0] + E.velocityCutoff[1]) + currentPitch * keytrack + cutoff +
                             env1.level * filterEnvAmount + modVector[6] + wheelTerm + pressureTerm);
    float gTarget = w > 1.5f ? 1.3515f : w - 0.044f * w * w * w;
    damping = E.damping;
    inputGain = (E.saturationGain - damping) * 0.5f;
    ceiling = 1.95f - 0.95f * damping;
    gTarget = std::min(gTarget, ceiling);
    g.value = std::min(g.value, ceiling);
    const float x = w * E.saturationCoefficient;
    float c2Target = x <= 0.4f ? x * ((x * x - x) * 17.2f + twoPi) : (x - 0.4f) * 0.22f + 0.862f;
    c2Target = std::min(c2Target, 1.0f);
    slope += (E.slope - slope) * r;

    // 14. Amp.
    ampLevel += (weightedAmpLevel() - ampLevel) * r;
    const float total = ampLevel * std::max(modVector[11], 0.0f) * env2.level;
    if (total < 1e-6f)
        amp.value = amp.step = 0.0f;
    else
    {
        amp.step = (total - amp.value) * r;
        if (std::fabs(amp.step) < 1e-8f)
        {
            amp.value = total;
            amp.step = 0.0f;
        }
    }

    // 15. Amp shape.
    if (ampShape != E.ampShape)
    {
        ampShape += (E.ampShape - ampShape) * 0.3f * r;
        if (std::fabs(ampShape - E.ampShape) < 1e-6f)
            ampShape = E.ampShape;
        shapeCurve = (ampShape <= 0.5f ? 1.0f : 2.0f - 2.0f * ampShape) * (25.0f / 12.0f);
    }

    // 16. The first tick sets oscillator 2's phase and takes the filter coefficients at once.
    if (firstTick)
    {
        osc2.setPhase(E.osc2Phase);
        g = {gTarget, 0.0f, gTarget};
        c2 = {c2Target, 0.0f, c2Target};
        firstTick = false;
    }
    else
    {
        g.target = gTarget;
        g.step = (gTarget - g.value) * r;
        c2.target = c2Target;
        c2.step = (c2Target - c2.value) * r;
    }
}
} // namespace Olvex::J5M
