#include "DrumNoiseModels.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
constexpr float kettleStart[6] = {1.0f, 1.5f, 2.0f, 2.44f, 2.9f, 3.35f};
constexpr float kettleHarmonic[6] = {1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f};
constexpr float congaStart[6] = {1.0f, 1.6255506f, 2.4229071f, 3.2511f, 4.277533f, 6.7268724f};
constexpr float congaHarmonic[6] = {1.0f, 1.5f, 2.5f, 3.0f, 4.0f, 6.0f};
constexpr float detuneFactors[6] = {1.0f, 1.02f, 0.98f, 1.02f, 0.97f, 1.01f};

/** p + 100 - floor(p + 100): back into one cycle, valid for any phase a block can reach. */
float wrapPhase(float p) noexcept
{
    const float q = p + 100.0f;
    const float w = q - std::floor(q);
    return std::isfinite(w) ? w : 0.0f;
}
} // namespace

// Metal ----

void DrumMetalModel::start(DrumMetalModel& m, const DrumMetalSettings& settings, float inv, float pitchRatio) noexcept
{
    m.s = settings;
    m.invSampleRate = inv;
    m.spikeLevel = settings.Spike;
    m.baseIncrement = inv * pitchRatio * settings.Freq;
    m.pitchIncrement = m.baseIncrement * settings.Pitch;
    for (int i = 0; i < 6; ++i)
    {
        m.phaseA[i] = m.phaseB[i] = i == 0 ? 0.75f : 0.0f;
        m.amplitude[i] = i == 0 ? 1.0f : settings.HarmLevel * std::pow(settings.HarmHigh, static_cast<float>(i));
        m.detune[i] = i == 0 ? 1.0f : 1.0f + settings.HarmWidth * (detuneFactors[i] - 1.0f);
    }
    m.shaper.init(false, 1.5f);
    m.fm1Phase = m.fm2Phase = m.harmonize = m.elapsed = m.noise = 0.0f;
    const float b = std::clamp(settings.FM2ModFreq * pitchRatio * settings.Freq, 0.0f, 22000.0f) * inv;
    m.noiseCoefficient = ((b * b - b) * 17.7f + 6.2831855f) * b;
    const bool conga = settings.Spectrum == 1;
    m.startRatios = conga ? congaStart : kettleStart;
    m.harmonicRatios = conga ? congaHarmonic : kettleHarmonic;
    if (settings.AttackFade > 0.0f)
    {
        m.fadeLevel = 0.0f;
        m.fadeStep = inv / settings.AttackFade;
    }
    else
    {
        m.fadeLevel = 1.0f;
        m.fadeStep = 0.0f;
    }
    m.zeroDepth = 0.0f;
    m.fm1Depth = 7e-6f / inv * settings.FM * settings.FM;
    m.fm2Depth = 7e-6f / inv * settings.FM2 * settings.FM2;
    m.fm2OnCarrier = !settings.FM2ToFM1;
    m.fm1TracksPitch = settings.FMModPitchTrack;
    m.fm2TracksPitch = settings.FM2ModPitchTrack;
    m.gain = settings.Level * settings.SpikeGain;

    const float t = 0.01f;
    if (settings.HarmWidth < t)
    {
        m.mode = 1;
        if (settings.HarmLevel < t)
            m.mode = 3;
        if (settings.FM < t && settings.FM2 < t)
            m.mode = settings.HarmLevel < t ? 5 : 4;
        if (m.mode == 1 && settings.Dist < t)
            m.mode = 2;
    }
    else if (settings.HarmLevel < t)
        m.mode = settings.Dist < t ? 2 : 1;
    else
        m.mode = settings.FM < t && settings.FM2 < t ? 6 : 0;
}

void DrumMetalModel::beginBlock(DrumMetalModel& m) noexcept
{
    // Every phase is wrapped, not only the partials: the second set and the modulators would
    // otherwise grow past the range the table lookup can convert.
    for (int i = 0; i < 6; ++i)
    {
        m.phaseA[i] = wrapPhase(m.phaseA[i]);
        m.phaseB[i] = wrapPhase(m.phaseB[i]);
    }
    m.fm1Phase = wrapPhase(m.fm1Phase);
    m.fm2Phase = wrapPhase(m.fm2Phase);
}

template <int Partials, bool Pairs, bool Modulated, bool Shaped>
void DrumMetalModel::renderVariant(DrumMetalModel& m, float& left, float& right) noexcept
{
    const DrumWaveTable& sine = DrumWaveTable::skewedSine();
    DrumMetalSettings& s = m.s;
    if (m.elapsed < s.Attack)
    {
        const float q = 1.0f - m.elapsed / s.Attack;
        left = right = (1.0f - q * q) * m.spikeLevel;
    }
    else
    {
        float e = 1.0f;
        if constexpr (Modulated)
        {
            const float white = randomBipolar();
            m.noise += (white - m.noise) * m.noiseCoefficient;
            const float m2 = (1.0f - s.FM2ModShape) * sine.read(m.fm2Phase) + s.FM2ModShape * m.noise;
            m.fm2Phase += (m.fm2TracksPitch ? m.pitchIncrement : m.baseIncrement) * s.FM2ModFreq;
            const float m1 = (1.0f - s.FMModShape) * sine.read(m.fm1Phase) +
                             s.FMModShape * DrumWaveTable::cubedSine().read(m.fm1Phase);
            const float fm1Fm2 = m.fm2OnCarrier ? m.zeroDepth : m.fm2Depth;
            const float carrierFm2 = m.fm2OnCarrier ? m.fm2Depth : m.zeroDepth;
            m.fm1Phase += (1.0f + m2 * fm1Fm2) * (m.fm1TracksPitch ? m.pitchIncrement : m.baseIncrement) * s.FMModFreq;
            e = m2 * carrierFm2 + m1 * m.fm1Depth + 1.0f;
        }
        auto shape = [&](float x) {
            if constexpr (Shaped)
            {
                float scale = 1.5f;
                return PeakShaper::processSymmetric(scale, x, s.Dist);
            }
            else
                return x;
        };
        const float h = m.harmonize;
        auto ratio = [&](int i) { return h * m.harmonicRatios[i] + (1.0f - h) * m.startRatios[i]; };
        const float v = shape(sine.read(m.phaseA[0]));
        m.phaseA[0] += ratio(0) * m.pitchIncrement * e;
        left = right = v * m.spikeLevel * m.amplitude[0];
        if constexpr (Partials > 1)
        {
            for (int i = 1; i < 6; ++i)
            {
                const float a = shape(sine.read(m.phaseA[i]));
                const float oldAmp = m.amplitude[i];
                m.amplitude[i] *= s.HarmDamp;
                const float y = ratio(i) * m.pitchIncrement;
                m.phaseA[i] += e * y;
                if constexpr (Pairs)
                {
                    const float b = shape(sine.read(m.phaseB[i]));
                    m.phaseB[i] += y * m.detune[i] * e;
                    left += oldAmp * m.spikeLevel * a;
                    right += m.amplitude[i] * m.spikeLevel * b;
                }
                else
                {
                    left += oldAmp * m.spikeLevel * a;
                }
            }
            if constexpr (!Pairs)
                right = left;
            m.harmonize += (1.0f - m.harmonize) * s.HarmonizeSpeed;
        }
        m.spikeLevel += (1.0f - m.spikeLevel) * s.SpikeDecay;
        m.pitchIncrement += (m.baseIncrement - m.pitchIncrement) * s.PitchDecay;
        if constexpr (Modulated || Pairs)
        {
            m.fm1Depth *= s.FMDecay;
            m.fm2Depth *= s.FM2Decay;
        }
        s.Dist *= s.DistDecay;
    }
    m.elapsed += m.invSampleRate;
    m.fadeLevel += m.fadeStep;
    if (m.fadeLevel > 1.0f)
    {
        m.fadeLevel = 1.0f;
        m.fadeStep = 0.0f;
    }
    left *= m.fadeLevel * m.gain;
    right *= m.fadeLevel * m.gain;
}

void DrumMetalModel::renderPairsNoise(DrumMetalModel& m, float& l, float& r) noexcept { renderVariant<6, true, true, true>(m, l, r); }
void DrumMetalModel::renderPairs(DrumMetalModel& m, float& l, float& r) noexcept { renderVariant<6, true, false, true>(m, l, r); }
void DrumMetalModel::renderSixNoise(DrumMetalModel& m, float& l, float& r) noexcept { renderVariant<6, false, true, true>(m, l, r); }
void DrumMetalModel::renderSixModulated(DrumMetalModel& m, float& l, float& r) noexcept { renderVariant<6, false, true, false>(m, l, r); }
void DrumMetalModel::renderSix(DrumMetalModel& m, float& l, float& r) noexcept { renderVariant<6, false, false, true>(m, l, r); }
void DrumMetalModel::renderOneNoise(DrumMetalModel& m, float& l, float& r) noexcept { renderVariant<1, false, true, true>(m, l, r); }
void DrumMetalModel::renderOne(DrumMetalModel& m, float& l, float& r) noexcept { renderVariant<1, false, false, true>(m, l, r); }

void DrumMetalModel::render(DrumMetalModel& m, float& left, float& right) noexcept
{
    switch (m.mode)
    {
    case 0: renderPairsNoise(m, left, right); break;
    case 1: renderSixNoise(m, left, right); break;
    case 2: renderSixModulated(m, left, right); break;
    case 3: renderOneNoise(m, left, right); break;
    case 4: renderSix(m, left, right); break;
    case 6: renderPairs(m, left, right); break;
    default: renderOne(m, left, right); break;
    }
}

void DrumMetalModel::updateMode(DrumMetalModel& m) noexcept
{
    bool alive = false;
    for (int i = 1; i < 6; ++i)
        alive = alive || m.amplitude[i] > 1e-4f;
    const bool fmDead = m.fm1Depth < 1e-5f && m.fm2Depth < 1e-5f;
    if (m.mode == 0 || m.mode == 1 || m.mode == 2 || m.mode == 4 || m.mode == 6)
    {
        if (!alive)
            m.mode = fmDead ? 5 : 3;
        else if (m.mode == 0 && fmDead)
            m.mode = 6;
        else if (m.mode == 1 && m.s.Dist < 1e-5f)
            m.mode = 2;
    }
    else if (m.mode == 3 && fmDead)
        m.mode = 5;
    if (m.fm1Depth < 1e-8f)
        m.s.FMDecay = 0.0f;
    if (m.fm2Depth < 1e-8f)
        m.s.FM2Decay = 0.0f;
    if (m.s.Dist < 1e-8f)
        m.s.DistDecay = 0.0f;
    if (!alive)
        m.s.HarmDamp = 0.0f;
}

float DrumMetalModel::costEstimate(const DrumMetalSettings& s) noexcept
{
    const float t = 0.01f;
    if (s.HarmWidth >= t)
        return s.FM < t && s.FM2 < t ? 58.333332f : 66.666664f;
    float c = s.HarmLevel < t ? 50.0f : 58.333332f;
    if (s.FM < t)
    {
        if (s.FM2 < t)
        {
            c = 41.666668f;
            if (s.HarmLevel < t)
                return 33.333332f;
        }
    }
    if (c == 58.333332f && s.Dist < t)
        c = 50.0f;
    return c;
}

// Noise tables ----

bool NoiseBandReader::readDither(float& left, float& right) noexcept
{
    if (!finished && tables)
        return false;
    left = right = dither;
    dither = -dither;
    return true;
}

void NoiseBandReader::advance() noexcept
{
    position += step;
    if (position >= end)
    {
        if (loop)
        {
            position -= end;
            if (!(position >= 0.0f && position < end))
                position = 0.0f;
        }
        else
            finished = true;
    }
    densityEnv *= densityDecay;
    densityPosition = std::min(1.0f, density + densityEnv);
}

void NoiseBandReader::readStereo(float& left, float& right) noexcept
{
    if (readDither(left, right))
        return;
    const float t = std::clamp(densityPosition, 0.0f, 1.0f) * 11.0f;
    const int k = std::min(11, static_cast<int>(t));
    const std::int16_t* lo = tables[k];
    const std::int16_t* hi = tables[std::min(k + 1, 11)];
    const auto i = static_cast<std::int32_t>(position);
    const std::int32_t j = (i + 1) % length;
    const auto e = static_cast<std::int32_t>((position - static_cast<float>(i)) * 256.0f);
    const auto h = static_cast<std::int32_t>((t - static_cast<float>(k)) * 128.0f);
    auto channel = [&](int c) {
        const std::int64_t v = static_cast<std::int64_t>(h) * (e * hi[2 * j + c] + (256 - e) * hi[2 * i + c]) +
                               static_cast<std::int64_t>(128 - h) * (e * lo[2 * j + c] + (256 - e) * lo[2 * i + c]);
        return static_cast<float>(v) * 9.313225746154785e-10f;
    };
    const float l = channel(0), r = channel(1);
    left = width * (l - r) + (l + r);
    right = (l + r) - width * (l - r);
    advance();
}

void NoiseBandReader::readMono(float& left, float& right) noexcept
{
    if (readDither(left, right))
        return;
    const float t = std::clamp(densityPosition, 0.0f, 1.0f) * 11.0f;
    const int k = std::min(11, static_cast<int>(t));
    const std::int16_t* lo = tables[k];
    const std::int16_t* hi = tables[std::min(k + 1, 11)];
    const auto i = static_cast<std::int32_t>(position);
    const std::int32_t j = (i + 1) % length;
    const auto e = static_cast<std::int32_t>((position - static_cast<float>(i)) * 256.0f);
    const auto h = static_cast<std::int32_t>((t - static_cast<float>(k)) * 128.0f);
    const std::int64_t v = static_cast<std::int64_t>(h) * (e * hi[2 * j] + (256 - e) * hi[2 * i]) +
                           static_cast<std::int64_t>(128 - h) * (e * lo[2 * j] + (256 - e) * lo[2 * i]);
    left = right = static_cast<float>(v) * 9.313225746154785e-10f;
    advance();
}

void NoiseBandReader::readLastStereo(float& left, float& right) noexcept
{
    if (readDither(left, right))
        return;
    const std::int16_t* d = tables[11];
    const auto i = static_cast<std::int32_t>(position);
    const std::int32_t j = (i + 1) % length;
    const float f = position - static_cast<float>(i);
    const float l = ((1.0f - f) * d[2 * i] + f * d[2 * j]) / 32768.0f;
    const float r = ((1.0f - f) * d[2 * i + 1] + f * d[2 * j + 1]) / 32768.0f;
    left = width * (l - r) + (l + r);
    right = (l + r) - width * (l - r);
    advance();
}

void NoiseBandReader::readLastMono(float& left, float& right) noexcept
{
    if (readDither(left, right))
        return;
    const std::int16_t* d = tables[11];
    const auto i = static_cast<std::int32_t>(position);
    const std::int32_t j = (i + 1) % length;
    const float f = position - static_cast<float>(i);
    left = right = ((1.0f - f) * d[2 * i] + f * d[2 * j]) / 32768.0f;
    advance();
}

// Grains ----

float GrainEnvelope::next(bool& lastGrainTriggered, bool& finished) noexcept
{
    const float out = smoothed;
    level *= decay;
    smoothed += (level - smoothed) * smoothing;
    if (level < 1e-6f)
    {
        level = 0.0f;
        decay = 0.0f;
    }
    if (smoothed < 1e-6f)
        smoothed = 0.0f;
    phase += invSampleRate * rate;
    if (phase > 1.0f)
    {
        if (countMode)
        {
            if (index < count)
            {
                if (index == count - 1)
                {
                    grainDecay += 2.0f * decayStep;
                    lastGrainTriggered = true;
                    lastGrain = true;
                }
                else
                    grainDecay += decayStep;
                rate = baseRate * (1.0f + variation * random.next16());
                grainDecay = std::min(1.0f, grainDecay);
                decay = std::exp(-0.3f * invSampleRate * std::exp(8.0f - 8.0f * grainDecay));
                level = 1.0f;
                phase = 0.0f;
                ++index;
            }
            if (index >= count)
            {
                rate = 0.0f;
                phase = 0.0f;
            }
        }
        else
        {
            level = 1.0f;
            phase = 0.0f;
            rate = baseRate * (1.0f + variation * random.next16()) * rateMul;
        }
    }
    rateMul += (1.0f - rateMul) * rateMulDecay;
    finished = lastGrain && level < 1e-6f;
    return out;
}

void DrumGrainNoiseModel::start(DrumGrainNoiseModel& m, const std::int16_t* const* tables,
                                const DrumGrainNoiseSettings& s, std::int32_t loopLength, std::int32_t frames,
                                bool isNoiseBandSet, float inv) noexcept
{
    m.s = s;
    const bool mono = s.Width < 0.01f;
    const bool full = s.DensityEnvDepth < 0.01f && s.Density > 0.99f;
    NoiseBandReader& r = m.reader;
    r.readerMode = mono && full ? 3 : mono ? 1 : full ? 2 : 0;
    r.tables = tables;
    // The loop never reads past the tables actually loaded.
    r.length = std::max(1, std::min(loopLength, frames));
    r.loop = isNoiseBandSet;
    r.end = static_cast<float>(r.loop ? r.length : r.length - 1);
    r.finished = tables == nullptr || frames < 2;
    r.step = 44100.0f * inv * s.Tune;
    r.position = s.Start * 0.001f / inv;
    if (!(r.position >= 0.0f && r.position < r.end))
        r.position = r.loop && r.end > 0.0f ? std::fmod(std::max(0.0f, r.position), r.end) : 0.0f;
    r.densityPosition = std::min(1.0f, s.Density + s.DensityEnvDepth);
    r.density = s.Density;
    r.densityDecay = s.DensityDecay;
    r.densityEnv = s.DensityEnvDepth;
    r.width = s.Width;
    r.dither = 1e-8f;

    GrainEnvelope& g = m.grains;
    g.level = 1.0f;
    g.smoothed = 0.0f;
    g.decay = std::exp(-0.3f * inv * std::exp(8.0f - 8.0f * s.GrainDecay));
    g.smoothing = s.GrainSmooth;
    g.baseRate = s.GrainSpeed;
    g.countMode = s.GrainMode == 0;
    g.rateMul = g.countMode ? 1.0f : s.GrainSpeedEnvDepth + 1.0f;
    g.rate = g.baseRate * g.rateMul;
    g.invSampleRate = inv;
    g.phase = 0.0f;
    g.variation = s.GrainSpeedVari;
    g.rateMulDecay = s.GrainSpeedDecay;
    g.grainDecay = s.GrainDecay;
    g.decayStep = s.GrainDecayStep / static_cast<float>(s.GrainCount + 1) * 3.0f;
    g.count = s.GrainCount;
    g.index = 1;
    g.lastGrain = false;
    g.random.initWithSeed(s.GrainMode == 1 ? static_cast<std::uint32_t>(randomUnipolar() * 9999.0f) : 1234u);

    m.autoGain = s.AntiBoost;
    m.spikeLevel = s.Spike;
    m.spikeRamp = 0.0f;
    m.spikeRampStep = s.SpikeRise != 0.0f ? 1.0f / (s.SpikeRise * 0.001f / inv) : 1.0f;
    m.gain = s.SpikeGain * s.Level * s.TweakVol;

    const float rate = 1.0f / inv;
    const float upper = std::clamp(s.MidFreq + s.BandSpread * 0.5f, 0.0f, 1.0f);
    const float lower = std::clamp(s.MidFreq - s.BandSpread * 0.5f, 0.0f, 1.0f);
    const float fd = s.FilterDecay, depth = s.FilterEnvDepth;
    switch (s.Bandpass)
    {
    case 0:
        m.filterA.setup(0, mono, rate, upper, 0.0f, fd, depth, 1.0f);
        m.filterB.setup(5, mono, rate, lower, s.FilterReso, fd, depth, 1.0f);
        m.filterC.setup(5, mono, rate, lower, s.FilterReso, fd, depth, 1.0f);
        break;
    case 1:
        m.filterA.setup(0, mono, rate, upper, s.FilterReso, fd, depth, 1.0f);
        m.filterB.setup(5, mono, rate, lower, 0.0f, fd, depth, 1.0f);
        m.filterC.setup(5, mono, rate, lower, 0.0f, fd, depth, 1.0f);
        break;
    case 2:
        m.filterA.setup(3, mono, rate, upper, s.FilterReso, fd, depth, 1.0f);
        m.filterB.setup(5, mono, rate, lower, 0.0f, fd, depth, 1.0f);
        m.filterC.setup(5, mono, rate, lower, 0.0f, fd, depth, 1.0f);
        break;
    case 3:
        m.filterA.setup(2, mono, rate, s.BandWidthCutoff, 0.0f, fd, depth, 1.0f);
        m.filterB.setup(4, mono, rate, s.MidFreqCutoff, s.FilterReso, 1.0f, 0.0f, 0.975f);
        m.filterC.setup(5, mono, rate, s.MidFreqCutoff, 0.0f, 1.0f, 0.0f, 1.0f);
        break;
    default:
        m.filterA.setup(4, mono, rate, s.MidFreq, s.FilterReso, fd, depth, s.BandWidth);
        m.filterB.setup(4, mono, rate, s.MidFreq, s.FilterReso, fd, depth, s.BandWidth);
        m.filterC.setup(4, mono, rate, s.MidFreq, s.FilterReso, fd, depth, s.BandWidth);
        break;
    }
    m.advanceFilters = s.Bandpass != 3;
    m.coefficientCountdown = 0;
}

void DrumGrainNoiseModel::renderSample(DrumGrainNoiseModel& m, float& left, float& right, bool& finished) noexcept
{
    const int bp = m.s.Bandpass;
    if (m.coefficientCountdown == 0)
    {
        float p, k;
        m.filterA.updateCoefficients(p, k);
        if (bp <= 4)
        {
            m.filterB.updateCoefficients(p, k);
            if (bp <= 3)
                m.filterC.setCoefficients(p, k);
        }
        m.coefficientCountdown = 8;
    }
    --m.coefficientCountdown;
    switch (m.reader.readerMode)
    {
    case 0: m.reader.readStereo(left, right); break;
    case 1: m.reader.readMono(left, right); break;
    case 2: m.reader.readLastStereo(left, right); break;
    default: m.reader.readLastMono(left, right); break;
    }
    bool last = false;
    const float g = m.grains.next(last, finished);
    if (last)
        m.advanceFilters = true;
    m.filterA.process(left, right, m.advanceFilters);
    if (bp != 5)
        m.filterB.process(left, right, m.advanceFilters);
    if (bp != 4 && bp != 5)
        m.filterC.process(left, right, m.advanceFilters);
    const float d = g * m.autoGain;
    left *= d;
    right *= d;
    const float q = std::max(std::fabs(left), std::fabs(right));
    if (q > 1.0f)
    {
        m.autoGain /= q;
        left /= q;
        right /= q;
    }
    m.spikeRamp += m.spikeRampStep;
    if (m.spikeRamp > 1.0f)
    {
        m.spikeRamp = 1.0f;
        m.spikeRampStep = 0.0f;
    }
    const float h = m.spikeRamp * m.gain * m.spikeLevel;
    left *= h;
    right *= h;
    m.spikeLevel += (1.0f - m.spikeLevel) * m.s.SpikeLen;
}

// Samples ----

void StereoSampleReader::read(float& left, float& right) noexcept
{
    if (finished || !data || length <= 0)
    {
        left = right = dither;
        dither = -dither;
        return;
    }
    const auto i = static_cast<std::int32_t>(position);
    const std::int32_t j = (i + 1) % length;
    const float f = position - static_cast<float>(i);
    const float l = ((1.0f - f) * data[2 * i] + f * data[2 * j]) / 32768.0f;
    const float r = ((1.0f - f) * data[2 * i + 1] + f * data[2 * j + 1]) / 32768.0f;
    if (width >= 0.01f)
    {
        left = ((l + r) + width * (l - r)) * 0.5f;
        right = ((l + r) - width * (l - r)) * 0.5f;
    }
    else
        left = right = l;
    position += step;
    if (position >= end)
    {
        if (loop)
        {
            position -= end;
            if (!(position >= 0.0f && position < end))
                position = 0.0f;
        }
        else
            finished = true;
    }
}

float DrumSampleModel::swing(float x, float b) noexcept
{
    if (b == 0.0f)
        return 0.0f; // the curve's limit: no division by zero
    const float c = 2.5f * x - b;
    return b + c / std::sqrt(1.0f + (c / b) * (c / b));
}

void DrumSampleModel::start(DrumSampleModel& m, const std::int16_t* data, std::int32_t frames, bool loop,
                            const DrumSampleSettings& s, float inv) noexcept
{
    m.invSampleRate = inv;
    m.s = s;
    StereoSampleReader& r = m.reader;
    r.data = data;
    r.length = data ? frames : 0;
    r.loop = loop;
    r.end = static_cast<float>(loop ? r.length : r.length - 1);
    r.finished = !data || r.end <= 0.0f;
    r.position = 0.0f;
    r.tune = s.Tune;
    r.step = 44100.0f * inv * s.Tune;
    r.width = s.Width;
    r.dither = 1e-8f;
    const float rate = 1.0f / inv;
    const bool mono = s.Width < 0.01f;
    m.highPass1.setup(5, mono, rate, s.FilterFreq, s.FilterReso, 1.0f, 0.0f, 1.0f);
    m.highPass2.setup(5, mono, rate, s.FilterFreq, s.FilterReso, 1.0f, 0.0f, 1.0f);
    float p, k;
    m.highPass1.updateCoefficients(p, k);
    m.highPass2.updateCoefficients(p, k);
    m.fadeLevel = 0.0f;
    m.spikeLevel = s.Spike;
    m.fadeStep = s.FadeIn == 0.0f ? 1.0f : 1.0f / (s.FadeIn * 0.001f / inv);
    m.filterOn = s.FilterFreq > 0.0f;
    m.gain = s.Level * s.LevelTweak * s.SpikeGain;
    if (s.Clip == 2)
    {
        m.firstOrderOn = s.ClipLPMode != 2;
        const float lpf = 5000.0f + 10000.0f * s.ClipLPFreq, lpq = 10.0f * s.ClipLPReso + 0.5f;
        const float hpf = 10000.0f * s.FilterFreqRaw, hpq = 10.0f * s.FilterReso + 0.5f;
        m.lowL.design(1, lpf, 1.0f, lpq, inv);
        m.lowR.design(1, lpf, 1.0f, lpq, inv);
        m.highL.design(2, hpf, 1.0f, hpq, inv);
        m.highR.design(2, hpf, 1.0f, hpq, inv);
        m.firstL.design(3, hpf, 1.0f, 1.0f, inv);
        m.firstR.design(3, hpf, 1.0f, 1.0f, inv);
    }
}

void DrumSampleModel::renderSample(DrumSampleModel& m, float& left, float& right, bool& fadedIn, float level) noexcept
{
    m.reader.read(left, right);
    m.fadeLevel += m.fadeStep;
    if (m.fadeLevel >= 1.0f)
    {
        m.fadeLevel = 1.0f;
        m.fadeStep = 0.0f;
    }
    const float a = m.fadeLevel * level;
    if (m.s.Clip == 2)
    {
        const float b = m.s.Release;
        left = swing(left, b) * a;
        right = swing(right, b) * a;
        left = m.highL.process(m.lowL.process(left));
        right = m.highR.process(m.lowR.process(right));
        if (m.firstOrderOn)
        {
            left = m.firstL.process(left);
            right = m.firstR.process(right);
        }
    }
    else
    {
        left *= a;
        right *= a;
        if (m.filterOn)
        {
            m.highPass1.process(left, right, true);
            m.highPass2.process(left, right, true);
        }
    }
    left *= m.gain * m.spikeLevel;
    right *= m.gain * m.spikeLevel;
    fadedIn = m.fadeLevel == 1.0f;
    m.spikeLevel += (1.0f - m.spikeLevel) * m.s.SpikeDec;
}
} // namespace Olvex::J5M
