#include "DrumSettings.h"

#include "DrumSynthParameters.h"
#include "dsp/core/TimeConstants.h"
#include "dsp/core/xvDSP.h"
#include "dsp/core/xvParameterType.h"

#include <cmath>

namespace Olvex::J5M
{
double drumDecayFactor(double x, double c, double fs) noexcept { return std::exp(-std::exp(c - 9.21 * x) / fs); }

namespace
{
constexpr double c816 = 8.15999984741211; // the float nearest 8.16

float valueOf(int index, float t) noexcept
{
    const xvParameterType* type = drumSynthTable()[index].type;
    return type ? type->normalisedToValue(t) : t;
}

/** v truncated toward zero and held in lo..hi (NaN gives lo). A kit file may hold any finite
    number for a row ("Param 078: 66666666266"), and converting a float beyond the int range is
    undefined behaviour, so every row that becomes an integer goes through here. */
std::int32_t clampedInt(float v, std::int32_t lo, std::int32_t hi) noexcept
{
    if (!(v > static_cast<float>(lo)))
        return lo;
    if (v >= static_cast<float>(hi))
        return hi;
    return static_cast<std::int32_t>(v);
}

/** A list row's item as an integer; wide bounds keep every value a list type gives. */
std::int32_t listIndex(int row, float t) noexcept
{
    constexpr std::int32_t wide = 1 << 24;
    return clampedInt(valueOf(row, t), -wide, wide);
}

float d(double x, double fs) noexcept { return static_cast<float>(drumDecayFactor(x, c816, fs)); }

/** exp(-0.3 exp(a - b x) / fs) in float precision: the layers' envelope factors. */
float slowFactor(float a, float b, float x, double fs) noexcept
{
    return decayOfRate(0.3f * std::exp(a - b * x), static_cast<float>(fs));
}
float plainFactor(float a, float b, float x, double fs) noexcept
{
    return decayOfRate(std::exp(a - b * x), static_cast<float>(fs));
}

/** 1 - exp(-exp(8.16 - 9.21 (1 + 0.7 (P - 1)) (1 - r^2)) / fs), r = 1 - 0.42 t. */
float pitchSpeed(float t, float exponent, double fs) noexcept
{
    const double r = 1.0 - 0.42 * t;
    const double x = (1.0 + 0.7 * (exponent - 1.0)) * (1.0 - r * r);
    return static_cast<float>(1.0 - drumDecayFactor(x, c816, fs));
}

void convertKick(DrumSound& s, int row, const float* values, double fs) noexcept
{
    DrumKickSettings& k = s.kick;
    const float t = values[row];
    switch (row)
    {
    case 18: k.Level = t * t; break;
    case 19: s.kickHold = valueOf(row, t) * 0.001f; break;
    case 20: s.kickDecay = slowFactor(5.5f, 5.5f, 0.8f * t + 0.1f, fs); break;
    case 21: k.Click = t; break;
    case 22: k.Freq = valueOf(row, t); break;
    case 23: k.StartFreq = valueOf(row, t); break;
    case 24: k.PitchSpeed = pitchSpeed(t, k.PitchSpeedExponent, fs); break;
    case 25:
        k.PitchSpeedTweak = 90.0f * (1.0f - t) + 10.0f;
        k.PitchSpeedExponent = t * t + 1.0f;
        k.PitchSpeed = pitchSpeed(values[24], k.PitchSpeedExponent, fs);
        break;
    case 26: k.Attack = t * t; break;
    case 27: k.Punch = t * t; break;
    case 28: k.Rumble = 1.8f * t; break;
    case 29: k.Dist = 0.9f * t; break;
    case 30: k.DistType = t <= 0.5f ? 1 : 0; break;
    case 31: k.Harm = t * t; break;
    case 32: k.HarmTrack = t > 0.5f ? 1.0f : 0.0f; break;
    case 33: k.HarmDecay = slowFactor(5.5f, 5.5f, 0.7f * t + 0.2f, fs); break;
    case 40: k.Harm05 = t * t; break;
    case 41: k.RumbleFadeIn = 100.0f * t; break;
    case 42: k.StartDec = 50.0f * t; break;
    default: break; // click-noise and reserved rows are stored only
    }
}

void convertMetal(DrumSound& s, int which, int row, const float* values, double fs) noexcept
{
    DrumMetalSettings& m = s.metal[which];
    const int base = which == 0 ? 45 : 110;
    const float t = values[row];
    switch (row - base)
    {
    case 1: m.Level = 0.5f * t * t; break;
    case 2:
    case 3:
    {
        const float f = values[base + 2];
        m.Freq = values[base + 3] > 0.5f ? 300.0f + 9700.0f * f : 30.0f + 970.0f * f;
        break;
    }
    case 4: s.metalDecay[which] = slowFactor(5.5f, 5.5f, 0.8f * t + 0.1f, fs); break;
    case 6:
        m.Attack = t < 0.90001f ? 0.001f * t : 0.0009f;
        m.AttackFade = t < 0.90001f ? 0.0f : 0.5f * (t - 0.9f);
        break;
    case 7:
        m.Spike = 31.0f * t * t + 1.0f;
        m.SpikeGain = 1.0f / (15.0f * t * t + 1.0f);
        break;
    case 8: m.SpikeDecay = 1.0f - d(0.6 * t, fs); break;
    case 9: m.HarmLevel = t * t; break;
    case 10: m.HarmDamp = slowFactor(5.5f, 3.3f, t, fs); break;
    case 11: m.HarmHigh = 0.5f * (1.0f - t * t) + 0.5f; break;
    case 12: m.HarmWidth = t; break;
    case 13: m.Spectrum = listIndex(row, t); break;
    case 14: m.HarmonizeSpeed = t < 0.01f ? 0.0f : 1.0f - d(1.0 - t, fs); break;
    case 15: m.Pitch = 7.0f * t + 1.0f; break;
    case 16: m.PitchDecay = 1.0f - d(0.65 * t, fs); break;
    case 17: m.FM = 4.0f * t; break;
    case 18: m.FMModFreq = valueOf(row, t); break;
    case 19: m.FMModShape = t; break;
    case 20: m.FMDecay = slowFactor(5.5f, 5.5f, t, fs); break;
    case 21: m.FMModPitchTrack = t > 0.5f; break;
    case 22: m.FM2 = 4.0f * t; break;
    case 23: m.FM2ModFreq = valueOf(row, t); break;
    case 24: m.FM2ModShape = t; break;
    case 25: m.FM2Decay = slowFactor(5.5f, 5.5f, t, fs); break;
    case 26: m.FM2ModPitchTrack = t > 0.5f; break;
    case 27: m.FM2ToFM1 = t > 0.5f; break;
    case 28: m.Dist = 2.0f * t; break;
    case 29: m.DistDecay = slowFactor(5.5f, 5.5f, t, fs); break;
    case 30: s.metalHold[which] = valueOf(row, t) * 0.001f; break;
    default: break;
    }
}

void convertGrain(DrumSound& s, int which, int row, const float* values, double fs) noexcept
{
    DrumGrainNoiseSettings& g = s.grain[which];
    const int base = which == 0 ? 80 : 145;
    const float t = values[row];
    auto spikeLen = [&] {
        const float len = values[base + 24];
        g.SpikeLen = values[base + 23] < 0.5f ? 1.0f - d(0.4 * len + 0.15, fs) : 1.0f;
    };
    switch (row - base)
    {
    case 1: g.Level = 0.5f * t * t; break;
    case 2: g.Width = t; break;
    case 3: s.grainHold[which] = valueOf(row, t) * 0.001f; break;
    case 4: s.grainDecay[which] = plainFactor(5.5f, 5.5f, t, fs); break;
    case 6:
        g.MidFreq = 0.6f * t + 0.3f;
        g.MidFreqCutoff = 0.6f * t + 0.3f;
        break;
    case 7:
        g.BandWidth = t;
        g.BandWidthCutoff = 0.6f * t + 0.3f;
        g.BandSpread = 0.65f * t + 0.15f;
        break;
    case 8: g.FilterReso = 0.9f * t; break;
    case 9: g.FilterDecay = 0.8f * t; break;
    case 10: g.FilterEnvDepth = 3.5f * t; break;
    case 11:
        g.GrainSmooth = t < 0.05f ? 1.0f - std::exp(-std::exp(9.100000381469727 - 5.526 * t) / fs)
                                  : 1.0f - std::exp(-std::exp(8.600000381469727 - 5.526 * t) / fs);
        break;
    case 12: g.GrainDecay = t; break;
    case 13: g.GrainSpeed = valueOf(row, t); break;
    case 14: g.GrainSpeedVari = t; break;
    case 15:
        g.GrainSpeedEnvDepth = 100.0f * t * t;
        g.GrainCount = clampedInt(9.0f * t, 0, 9) + 1;
        break;
    case 16:
        g.GrainSpeedDecay = 1.0f - d(0.7 * t + 0.15, fs);
        g.GrainDecayStep = 0.3f * t;
        break;
    case 17: g.Density = t; break;
    case 18: g.DensityEnvDepth = 0.5f * t; break;
    case 19: g.DensityDecay = slowFactor(8.0f, 8.0f, 0.65f * t + 0.35f, fs); break;
    case 20: g.Tune = t > 0.5f ? 6.0f * (t - 0.5f) + 1.0f : 1.0f - 1.5f * (0.5f - t); break;
    case 21: g.AntiBoost = 600.0f - 599.0f * t; break;
    case 23:
        if (t < 0.5f)
        {
            const float w = 2.0f * (0.5f - t);
            g.Spike = 31.0f * w * w * w + 1.0f;
            g.SpikeGain = 1.0f / (15.0f * w * w * w + 1.0f);
            g.SpikeRise = 0.0f;
        }
        else
        {
            const float w = 2.0f * (t - 0.5f);
            g.Spike = 1.0f;
            g.SpikeGain = 1.0f;
            g.SpikeRise = w > 0.8f ? 500.0f * (w - 0.8f) + 32.0f : 40.0f * w;
        }
        spikeLen();
        break;
    case 24: spikeLen(); break;
    case 25: s.noiseFamily[which] = listIndex(row, t); break;
    case 26: g.Start = valueOf(row, t); break;
    case 27: g.Bandpass = listIndex(row, t); break;
    case 28: g.TweakVol = 4.0f * t * t; break;
    case 29: g.GrainMode = listIndex(row, t); break;
    default: break;
    }
}

void convertSample(DrumSound& s, int which, int row, const float* values, double fs) noexcept
{
    DrumSampleSettings& m = s.sample[which];
    const int base = 175 + 19 * which;
    const float t = values[row];
    switch (row - base)
    {
    case 1:
    {
        const auto i = listIndex(row, t);
        s.sampleIndex[which] = i < 0 ? 0 : (i > 6 ? 6 : i);
        break;
    }
    case 2: m.Tune = t > 0.5f ? 2.0f * t : t + 0.5f; break;
    case 3: m.Level = 16.0f * t * t; break;
    case 4: m.FadeIn = valueOf(row, t); break;
    case 5:
        m.Spike = 31.0f * t * t + 1.0f;
        m.SpikeGain = 1.0f / (15.0f * t * t + 1.0f);
        break;
    case 6: m.SpikeDec = 1.0f - d(0.6 * t, fs); break;
    case 7: s.sampleHold[which] = valueOf(row, t) * 0.001f; break;
    case 8:
        s.sampleDecay[which] = plainFactor(5.5f, 5.5f, t, fs);
        s.sampleLinearStep[which] = static_cast<float>(1.0 / ((t + 0.01) * fs));
        break;
    case 9: s.sampleHoldFactor[which] = plainFactor(5.5f, 5.5f, 0.8f * t + 0.2f, fs); break;
    case 10: m.Release = t; break;
    case 11: m.Width = t; break;
    case 12:
        m.FilterFreq = 1.1f * t;
        m.FilterFreqRaw = t;
        break;
    case 13: m.FilterReso = t; break;
    case 14: m.LevelTweak = 4.0f * t * t; break;
    case 15: m.Clip = clampedInt(2.9f * t, 0, 2); break;
    case 16: m.ClipLPFreq = t; break;
    case 17:
    {
        const auto i = listIndex(row, t);
        s.sampleLinearDecay[which] = i == 3;
        m.ClipLPMode = i == 3 ? 0 : i;
        break;
    }
    case 18: m.ClipLPReso = t; break;
    default: break;
    }
}

void convertTone(DrumSound& s, int row, const float* values, double fs) noexcept
{
    DrumToneSettings& m = s.tone;
    const float t = values[row];
    switch (row)
    {
    case 233:
    case 234:
    case 235:
        m.Freq1 = valueOf(233, values[233]);
        m.Freq2 = valueOf(234, values[234]) * m.Freq1;
        m.Freq3 = valueOf(235, values[235]) * m.Freq1;
        break;
    case 236: m.Att = 0.001f * t; break;
    case 237: m.Lev1 = t * t; break;
    case 238: m.Lev2 = t * t; break;
    case 239: m.Lev3 = t * t; break;
    case 240: m.Dec1 = plainFactor(7.0f, 7.0f, t, fs); break;
    case 241: m.Dec2 = plainFactor(7.0f, 7.0f, t, fs); break;
    case 242: m.Dec3 = plainFactor(7.0f, 7.0f, t, fs); break;
    case 243: m.Clip = 10000.0f * t * t * t + 1.0f; break;
    case 244: m.LP = t; break;
    case 245: s.toneLinearStep = static_cast<float>(-1.0 / ((10.0 * t * t * t + 0.0001) * fs)); break;
    case 246: m.HP = t; break;
    case 247: m.Noise = t; break;
    case 248: m.FadeIn = t < 0.001f ? 1.0f : static_cast<float>(1.0 / ((0.05 * t * t + 0.0001) * fs)); break;
    case 249: m.Flam = 0.05f * t; break;
    case 250: m.Freq05 = t <= 0.5f ? 1.0f : 0.5f; break;
    default: break;
    }
}

void convertKick9(DrumSound& s, int row, const float* values, double fs) noexcept
{
    DrumKick9Settings& k = s.kick9;
    const float t = values[row];
    switch (row)
    {
    case 255: k.Level = t * t; break;
    case 256: k.BodyLevel = t * t; break;
    case 257:
        s.kick9Hold = valueOf(row, t) * 0.001f;
        s.kick9InfiniteHold = t > 0.99f;
        break;
    case 258: s.kick9Decay = slowFactor(5.5f, 5.5f, 0.8f * t + 0.1f, fs); break;
    case 259: k.Freq = valueOf(row, t); break;
    case 260: k.PostSatSoft = t; break;
    case 261: k.StartFreq = valueOf(row, t); break;
    case 262: k.PitchSpeed = pitchSpeed(t, k.PitchSpeedExponent, fs); break;
    case 263:
        k.PitchSpeedTweak = 90.0f * (1.0f - t) + 10.0f;
        k.PitchSpeedExponent = t * t + 1.0f;
        k.PitchSpeed = pitchSpeed(values[262], k.PitchSpeedExponent, fs);
        break;
    case 264: k.HiLev = t * t; break;
    case 265: k.MidLev = t * t; break;
    case 266: k.Sat = t < 0.5f ? 10.0f * t * t + 1.0f : 100.0f * (2.0f * t - 1.0f) * (2.0f * t - 1.0f) + 3.5f; break;
    case 267: k.SatShape = t; break;
    case 268: k.NoiseLev = 4.0f * t * t; break;
    case 269: k.NoiseLP = t; break;
    case 270: k.NoiseReso = t; break;
    case 271:
        k.PostSat = 100.0f * t * t + 1.0f;
        k.PostSatLevel = 1.0f - 0.4f * (1.0f - (1.0f - t) * (1.0f - t));
        break;
    case 272: k.NoiseDec = slowFactor(10.0f, 4.0f, t, fs); break;
    case 273: k.NoiseAtt = valueOf(row, t) * 0.000001f; break;
    case 274: k.PulseLev = 8.0f * t * t; break;
    case 275: k.PulseDec = slowFactor(12.0f, 9.6f, t, fs); break;
    case 276: k.AttackFromStartFreq = t * t; break;
    case 277: k.StartPhase = t; break;
    case 278: k.Alpha = t > 0.5f ? 6.0f * (t - 0.5f) + 1.0f : 2.0f * t; break;
    case 279: k.AlphaDec = t > 0.99f ? 1.0f : slowFactor(7.0f, 7.0f, t, fs); break;
    case 280:
        k.NineMode = t > 0.5f;
        k.Is808 = t > 0.2f && t < 0.4f;
        k.Is909 = t > 0.6f && t < 0.8f;
        break;
    case 281: k.PostSatUnbalanced = 1.0f - t; break;
    default: break;
    }
}
} // namespace

void convertDrumLayerParameter(DrumSound& s, int index, const float* values, double fs) noexcept
{
    if (index < 17 || index >= 282 || fs <= 0.0)
        return;
    if (index < 45)
        convertKick(s, index, values, fs);
    else if (index < 80)
        convertMetal(s, 0, index, values, fs);
    else if (index < 110)
        convertGrain(s, 0, index, values, fs);
    else if (index < 145)
        convertMetal(s, 1, index, values, fs);
    else if (index < 175)
        convertGrain(s, 1, index, values, fs);
    else if (index < 232)
        convertSample(s, (index - 175) / 19, index, values, fs);
    else if (index < 254)
        convertTone(s, index, values, fs);
    else
        convertKick9(s, index, values, fs);
}
} // namespace Olvex::J5M
