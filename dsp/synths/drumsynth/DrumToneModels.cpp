#include "DrumToneModels.h"

#include "DrumMath.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
float drumSweepStep(float cur, float end, float speed, float exponent) noexcept
{
    if (cur > end)
        cur = cur - speed * fastPower(cur - end, exponent);
    return std::max(end, cur);
}

// Kick ----

void DrumKickModel::start(DrumKickModel& m, const std::int16_t* data, std::int32_t frames,
                          const DrumKickSettings& settings, float inv, float pitchRatio) noexcept
{
    m.invSampleRate = inv;
    m.s = settings;
    m.oscillator.init(settings.Click * 0.25f + 0.5f);
    m.noise.init(data, data ? frames : 0, inv, 0.0f);
    m.shaper.init(settings.DistType != 0, 1.5f);
    m.increment = settings.StartFreq * inv;
    m.harm2Weight = settings.Harm;
    m.harm3Weight = settings.Harm05;
    m.rumbleDecay = std::exp(-0.3f * 12.553506f * inv);
    m.distDecay = std::exp(-0.3f * 2.691235f * inv);
    m.rumbleEnv = 1.0f;
    if (settings.RumbleFadeIn > 0.0f)
    {
        m.fadeLevel = 0.0f;
        m.fadeStep = 1.0f / (settings.RumbleFadeIn * 0.001f / inv);
    }
    else
    {
        m.fadeLevel = 1.0f;
        m.fadeStep = 0.0f;
    }
    m.endIncrement = pitchRatio * settings.Freq * inv;
    m.harm2Increment = 2.0f * m.endIncrement;
    m.harm3Increment = 3.0f * m.endIncrement;
    m.below60 = false;
    const float n = settings.StartDec * 0.001f / inv;
    m.startStep = n < 1.0f ? 1.0f : 1.0f / n;
    m.startLevel = 1.0f;
}

float DrumKickModel::renderSample(DrumKickModel& m) noexcept
{
    const DrumKickSettings& s = m.s;
    const float end = m.endIncrement / m.invSampleRate;
    float cur = drumSweepStep(m.increment / m.invSampleRate, end, s.PitchSpeed, s.PitchSpeedExponent);
    m.increment = cur * m.invSampleRate;
    const float n = m.noise.read(cur);
    float r = cur < 100.0f ? s.Rumble * (0.3f + 0.7f * cur / 100.0f) : s.Rumble;
    r = std::max(0.0f, r);
    if (m.endIncrement > 0.0f && m.increment / m.endIncrement < 1.5f)
    {
        m.rumbleEnv *= m.rumbleDecay;
        m.s.Dist *= m.distDecay;
    }
    const float depth = r * m.rumbleEnv * m.fadeLevel;
    m.fadeLevel += m.fadeStep;
    if (m.fadeLevel > 1.0f)
    {
        m.fadeLevel = 1.0f;
        m.fadeStep = 0.0f;
    }
    const bool track = s.HarmTrack != 0.0f;
    const float inc2 = track ? 2.0f * m.increment : m.harm2Increment;
    const float inc3 = track ? 3.0f * m.increment : m.harm3Increment;
    float side = 0.0f;
    const float body = m.oscillator.render(m.increment * (1.0f + n * depth), inc2, m.harm2Weight, inc3, m.harm3Weight, side);
    m.harm2Weight *= s.HarmDecay;
    m.harm3Weight *= s.HarmDecay;
    const float shaped = m.shaper.process(body, m.s.Dist);
    const float g = m.below60 ? 1.0f : levelByFrequency(cur, s.Attack, s.Punch, false, m.below60);
    m.startLevel -= m.startStep;
    if (m.startLevel < 0.0f)
    {
        m.startLevel = 0.0f;
        m.startStep = 0.0f;
    }
    return s.Level * (m.startLevel + (1.0f - m.startLevel) * g) * (shaped + side);
}

// Kick 9 ----

void DrumKick9Model::start(DrumKick9Model& m, const std::int16_t* const* tables, std::int32_t frames,
                           const DrumKick9Settings& settings, float inv, float pitchRatio) noexcept
{
    const DrumWaveTable& sine = DrumWaveTable::skewedSine();
    m.invSampleRate = inv;
    m.s = settings;
    m.glideFrequency = m.targetFrequency = pitchRatio * settings.Freq;
    m.glideCoefficient = 1.0f;
    m.eightyFamily = settings.NineMode == 0;
    const float rate = 1.0f / inv;
    if (m.eightyFamily)
    {
        m.triangle.init(rate, 0.125f * settings.StartPhase);
        m.tablePhase = 0.125f * settings.StartPhase + 0.75f;
    }
    else
    {
        m.triangle.init(rate, 0.25f * settings.StartPhase + 0.75f);
        m.tablePhase = 0.25f * settings.StartPhase + 0.5f;
    }
    m.satClipper.init(settings.Sat, settings.Sat, settings.SatShape);
    m.postClipper.init(settings.PostSat, (settings.PostSat - 1.0f) * settings.PostSatUnbalanced + 1.0f, settings.PostSatSoft);
    m.noiseFilter.setup(2, true, rate, settings.NoiseLP, settings.NoiseReso, 1.0f, 0.0f, 1.0f);
    float p, k;
    m.noiseFilter.updateCoefficients(p, k);
    m.tables = tables;
    m.pulseData = tables ? tables[11] : nullptr;
    m.position = 0.0f;
    m.step = 44100.0f * inv;
    m.finished = m.pulseData == nullptr;
    m.length = frames > 0 ? frames : 88200;
    m.lengthF = static_cast<float>(m.length);
    m.loop = true;
    m.dither = 1e-8f;
    m.increment = settings.StartFreq * inv;
    m.noiseEnv = 1.0f;
    m.elapsed = 0.0f;
    m.attackTime = (settings.StartFreq > 0.0f ? 0.25f / settings.StartFreq : 0.0f) * settings.AttackFromStartFreq +
                   (1.0f - settings.AttackFromStartFreq) * settings.NoiseAtt;
    m.alpha = settings.Alpha;
    const float f1 = drumSweepStep(settings.StartFreq, settings.Freq, settings.PitchSpeed, settings.PitchSpeedExponent);
    if (m.eightyFamily)
    {
        float mm;
        if (f1 < 60.0f)
            mm = 0.0f;
        else if (f1 < 100.0f)
        {
            const float x = std::min(1.0f, (f1 - 60.0f) / 40.0f);
            mm = x * x;
        }
        else if (f1 <= 750.0f)
            mm = 1.0f;
        else
        {
            const float x = std::max(0.0f, 1.0f - (f1 - 750.0f) / 375.0f);
            mm = x * x;
        }
        m.midWeight = 1.0f - mm + mm * settings.MidLev;
        const float w = sine.read(m.tablePhase);
        m.firstLobeScale = w != 0.0f ? 1.0f / w : 1.0f;
        m.pulseLevel = 0.0f;
    }
    else
    {
        m.midWeight = 0.0f;
        m.firstLobeScale = 1.0f;
        m.pulseLevel = settings.PulseLev;
    }
    m.flipped = false;
    m.below60 = false;
    m.outputGain = settings.Level * settings.PostSatLevel;
    m.boostEnv = 1.0f;
    m.boostLevel = settings.HiLev;
    m.postClipOn = settings.PostSat > 0.01f;
}

float DrumKick9Model::renderSample(DrumKick9Model& m) noexcept
{
    const DrumWaveTable& sine = DrumWaveTable::skewedSine();
    const DrumKick9Settings& s = m.s;
    m.elapsed += m.invSampleRate;
    const bool attack = m.attackTime > m.elapsed;
    float rise, stepShape;
    if (attack)
    {
        const float o = m.elapsed / m.attackTime;
        const float q = 1.0f - o;
        m.noiseEnv = o * o;
        rise = o * o * o;
        if (s.Is808)
            stepShape = 1.0f - q * q * q * q;
        else if (s.Is909)
            stepShape = 1.0f - o;
        else
            stepShape = ((1.0f - q * q) + (1.0f - q * q * q)) * 0.5f;
        stepShape *= m.midWeight;
    }
    else
    {
        m.noiseEnv *= s.NoiseDec;
        if (m.noiseEnv < 1e-10f)
            m.noiseEnv = 0.0f;
        m.pulseLevel *= s.PulseDec;
        rise = 1.0f;
        stepShape = 0.0f;
    }
    m.glideFrequency += (m.targetFrequency - m.glideFrequency) * m.glideCoefficient;
    float cur;
    if (attack)
    {
        cur = s.StartFreq;
        m.increment = s.StartFreq * m.invSampleRate;
    }
    else
    {
        cur = drumSweepStep(m.increment / m.invSampleRate, m.glideFrequency, s.PitchSpeed, s.PitchSpeedExponent);
        m.increment = cur * m.invSampleRate;
    }
    float v;
    if (m.eightyFamily && attack)
        v = stepShape * s.BodyLevel;
    else
    {
        float body;
        if (!m.eightyFamily)
        {
            const float t = m.satClipper.process(m.triangle.renderTriangle(cur, nullptr));
            const float w = sine.read(m.tablePhase);
            m.tablePhase += m.increment;
            body = w + (t - w) * m.alpha;
        }
        else
        {
            const float w = sine.read(m.tablePhase);
            m.tablePhase += m.increment;
            float h, i;
            if (m.flipped || w < 0.0f)
            {
                m.flipped = true;
                h = 1.0f;
                i = w;
            }
            else
            {
                h = 1.0f - w * m.firstLobeScale;
                i = w * (m.firstLobeScale * m.firstLobeScale * w + h);
            }
            const float t = m.satClipper.process(m.triangle.renderTriangle(cur, nullptr));
            body = i + h * m.alpha * (t - w);
        }
        m.alpha *= s.AlphaDec;
        const float level = m.below60 ? 1.0f : levelByFrequency(cur, s.HiLev, s.MidLev, m.eightyFamily, m.below60);
        body *= level;
        float p;
        if (!m.finished && m.pulseData)
        {
            const auto i = static_cast<std::int32_t>(m.position);
            const float f = m.position - static_cast<float>(i);
            const std::int32_t j = (i + 1) % m.length;
            p = ((1.0f - f) * m.pulseData[2 * i] + f * m.pulseData[2 * j]) / 32768.0f;
            m.position += m.step;
            if (m.position >= m.lengthF)
            {
                if (m.loop)
                    m.position -= m.lengthF;
                else
                    m.finished = true;
            }
        }
        else
        {
            p = m.dither;
            m.dither = -m.dither;
        }
        float x = 4.0f * s.NoiseLev * p + m.pulseLevel;
        m.noiseFilter.processMono(x, true);
        v = body * rise * s.BodyLevel + m.noiseEnv * x;
    }
    if (m.postClipOn)
        v = m.postClipper.process(v);
    const float out = (1.0f + m.boostLevel * m.boostEnv) * m.outputGain * v;
    m.boostEnv *= s.PulseDec;
    return out;
}

// Tones ----

void DrumToneModel::start(DrumToneModel& m, const DrumToneSettings& settings, const std::int16_t* data,
                          std::int32_t frames, float inv, float pitchRatio) noexcept
{
    m.invSampleRate = inv;
    m.s = settings;
    const float rate = 1.0f / inv;
    m.lowPass.setup(0, true, 0.5f * rate, settings.LP, 0.0f, 1.0f, 0.0f, 1.0f);
    m.highPass.setup(5, true, rate, settings.HP, 0.0f, 1.0f, 0.0f, 1.0f);
    float p, k;
    m.lowPass.updateCoefficients(p, k);
    m.highPass.updateCoefficients(p, k);
    m.noise.init(data, data ? frames : 0, inv, 0.0f);
    m.phase1 = m.phase2 = m.phase3 = 0.75f;
    m.env1 = m.env2 = m.env3 = 1.0f;
    const float base = pitchRatio * inv * settings.Freq05;
    m.increment1 = base * settings.Freq1;
    m.increment2 = base * settings.Freq2;
    m.increment3 = base * settings.Freq3;
    m.attackLevel1 = settings.Lev1;
    m.attackLevel23 = settings.Lev2 + settings.Lev3;
    m.time1 = m.time2 = 0.0f;
    m.fadeLevel = 0.0f;
    m.fadeStep = settings.FadeIn;
    m.flamTime = settings.Flam;
    m.previous = 0.0f;
}

float DrumToneModel::renderSample(DrumToneModel& m, bool& bothDecaying) noexcept
{
    const DrumWaveTable& sine = DrumWaveTable::skewedSine();
    const DrumToneSettings& s = m.s;
    const float n = m.noise.read(s.Freq1);
    int decaying = 0;
    float sum = 0.0f;
    if (m.time1 >= m.flamTime)
    {
        const float d = m.time1 - m.flamTime;
        if (d < s.Att)
        {
            const float q = 1.0f - d / s.Att;
            sum += m.attackLevel1 * (1.0f - q * q);
        }
        else
        {
            sum += sine.read(m.phase1) * s.Lev1 * m.env1;
            m.phase1 += m.increment1 * (1.0f + s.Noise * n);
            m.env1 *= s.Dec1;
            if (m.env1 < 1e-6f)
                m.env1 = 0.0f;
            ++decaying;
        }
    }
    if (m.time2 < s.Att)
    {
        const float q = 1.0f - m.time2 / s.Att;
        sum += m.attackLevel23 * (1.0f - q * q);
    }
    else
    {
        sum += sine.read(m.phase2) * s.Lev2 * m.env2 + sine.read(m.phase3) * s.Lev3 * m.env3;
        const float mod = 1.0f + s.Noise * n;
        m.phase2 += m.increment2 * mod;
        m.phase3 += m.increment3 * mod;
        m.env2 *= s.Dec2;
        m.env3 *= s.Dec3;
        if (m.env2 < 1e-6f)
            m.env2 = 0.0f;
        if (m.env3 < 1e-6f)
            m.env3 = 0.0f;
        ++decaying;
    }
    bothDecaying = decaying == 2;
    const float v = sum * 0.25f * s.Clip;
    float a = std::clamp((m.previous + v) * 0.5f, -1.0f, 1.0f);
    m.lowPass.processMono(a, true);
    m.previous = v;
    float y = std::clamp(v, -1.0f, 1.0f);
    m.lowPass.processMono(y, true);
    m.highPass.processMono(y, true);
    m.time1 += m.invSampleRate;
    m.time2 += m.invSampleRate;
    m.fadeLevel += m.fadeStep;
    if (m.fadeLevel > 1.0f)
    {
        m.fadeLevel = 1.0f;
        m.fadeStep = 0.0f;
    }
    return m.fadeLevel * 3.0f * y;
}
} // namespace Olvex::J5M
