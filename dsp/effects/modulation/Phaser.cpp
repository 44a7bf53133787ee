#include "Phaser.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeOnOff onOffType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeExp lowCutType("Hz", nullptr, 20.0f, 1000.0f);
const xvParameterTypeExp centreType("Hz", nullptr, 100.0f, 10000.0f);
const xvParameterTypeString polesType("2|4|6|8");
const xvParameterTypeFloat offsetType("%+.0f", "deg", -180.0f, 180.0f);

enum Index : std::int64_t
{
    syncRow,
    rate,
    depthRow,
    feedbackRow,
    lowCutRow,
    centre,
    poles,
    lfoWave,
    offsetRow,
    mix,
    count
};

const ParameterRow rows[] = {
    {"Sync", "Sync", &onOffType, nullptr, 0, 0, 0.0f, 0},
    {"Rate", "Rate", &lfoRateType, nullptr, 1, 0, 0.5f, 0},
    {"Depth", "Depth", &percentType, nullptr, 2, 0, 0.5f, 0},
    {"Feedback", "Feedback", &percentType, nullptr, 3, 0, 0.5f, 0},
    {"LowCut", "Low Cut", &lowCutType, "Reduce bass boost caused by feedback", 4, 0, 0.0f, 0},
    {"Centre", "Center", &centreType, "Centre frequency for Depth control", 5, 0, 0.5f, 0},
    {"Poles", "Poles", &polesType, "Each pair of poles produces one notch", 6, 0, 0.6667f, 2},
    {"LfoWave", "LFO Wave", &percentType, "Adjust from Triangle to Sine wave modulation", 7, 0, 0.0f, 0},
    {"Offset", "Offset", &offsetType, "LFO phase offset between left/right channels", 8, 0, 0.5f, 0},
    {"Mix", "Mix", &percentType, nullptr, 9, 0, 0.5f, 0},
};
const ParameterRow syncedRateRow{"Rate", "Rate", &syncListType, nullptr, 1, 0, 0.5f, 0};

constexpr float denormalGuard = 1e-8f;
constexpr float decades = 4.605f; // ln 100: the sweep spans 100 x 100^u Hz

/** Shape of a phase x, w 0..2: the triangle |x| (w 0) rounding toward a sine. */
float shapeOf(float x, float w) noexcept
{
    const float a = std::fabs(x);
    const float q = a - x * x;
    if (w < 1.0f)
        return a + q * w;
    const float g = a + q;
    return g + (g * g - g) * (w - 1.0f);
}

/** What the cascade below gives for an input of 0 from its states, which it leaves as they are:
    its output is this plus (-a)^stages times the input. */
template <int stages>
float cascadeOffset(float a, const float* st) noexcept
{
    float v = 0.0f;
    for (int k = 0; k < stages; ++k)
        v = (st[k + 1] - v) * a + st[k];
    return v;
}

/** The cascade's gain for its input: each stage passes -a of it (the stages come in pairs). */
template <int stages>
float cascadeGain(float a) noexcept
{
    float g = 1.0f;
    for (int k = 0; k < stages; ++k)
        g *= a;
    return g;
}

/** One cascade of first-order allpass stages sharing states: stage k reads st[k] as its previous
    input and st[k + 1] as its previous output. */
template <int stages>
float cascade(float v, float a, float* st) noexcept
{
    for (int k = 0; k < stages; ++k)
    {
        const float y = (st[k + 1] - v) * a + st[k];
        st[k] = v;
        v = y;
    }
    st[stages] = v;
    return v;
}
} // namespace

Phaser::Phaser(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, count, count); }

const xvParameterInfo* Phaser::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == rate && sync)
        return &syncedRateRow;
    return EffectFrame::getParameterInfo(index);
}

void Phaser::updateRate() noexcept
{
    const float r = value(rate);
    if (sync)
    {
        syncFactor = 2.0f * syncCyclesPerBeat[std::clamp(syncListType.normalisedToIndex(r), 0, 15)];
        syncPhaseTerm = r * syncFactor;
        increment = static_cast<float>(1.0 / samplesPerBeat()) * syncFactor * static_cast<float>(lfoGrid.period());
    }
    else
        increment = lfoRateType.normalisedToValue(r) * 2.0f * static_cast<float>(lfoGrid.period()) * inverseSampleRate;
}

void Phaser::tempoChanged(std::int32_t, double) noexcept { updateRate(); }

void Phaser::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case syncRow:
        sync = onOffType.normalisedToIndex(n) != 0;
        setParameter(rate, value(rate));
        notifyRowChanged(rate);
        break;
    case rate: updateRate(); break;
    case depthRow:
    case centre:
        depthSpan = decades * value(depthRow);
        baseExponent = std::log(6.2831853f * inverseSampleRate) + decades + (decades - depthSpan) * value(centre);
        break;
    case feedbackRow:
    case lowCutRow:
    {
        lowCut = onePoleCoefficient(lowCutType.normalisedToValue(value(lowCutRow)) * inverseSampleRate);
        // The loop takes the cascade minus the low cut's previous state, which gains up to
        // 2 / (2 - c) at the Nyquist frequency: the feedback stays below its reciprocal, which
        // only bites at rates below about 40 kHz with the low cut high.
        feedbackTarget = std::min(0.92f * value(feedbackRow), maxLoopGain * (2.0f - lowCut) * 0.5f);
        break;
    }
    case poles: poleIndex = std::clamp(polesType.normalisedToIndex(n), 0, 3); break;
    case lfoWave: waveControl = 2.0f * n; break;
    case offsetRow: offsetTarget = 2.0f * n + 1.0f; break;
    case mix:
        blendTarget = n;
        wetTarget = 2.0f * n - n * n;
        dryTarget = 1.0f - n * n;
        break;
    default: break;
    }
}

bool Phaser::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    rateScale = sampleRate > 0.0f ? sampleRate / 44100.0f : 1.0f;
    rateShare = 1.0f / rateScale;
    // At 44.1 kHz the loop runs one frame, which sets where its feedback adds to the stages'
    // output and where it takes away: it keeps that frame's length in seconds.
    // The part of a frame goes through an allpass (a linear interpolation would take the loop's
    // highs: 1.1 dB at 6 kHz at full feedback at 48 kHz), which delays best by 0.5 to 1.5 frames.
    // Below 44.1 kHz the frame is longer than the loop: the loop then takes the stages' output of
    // the frame itself (the cascade is affine in its input, so the loop is solved for in closed
    // form) through the allpass set to the share of a frame 44.1 kHz's frame is.
    shortLoop = rateScale < 1.0f;
    const float extra = std::clamp(rateScale - 1.0f, 0.0f, static_cast<float>(maxLoopDelay));
    loopFrames = static_cast<int>(extra);
    loopFraction = shortLoop ? std::max(rateScale, 0.25f) : extra - static_cast<float>(loopFrames);
    if (loopFraction > 0.0f && loopFraction < 0.5f && loopFrames > 0)
    {
        --loopFrames;
        loopFraction += 1.0f;
    }
    loopAllpass = (1.0f - loopFraction) / (1.0f + loopFraction);
    loopWrite = 0;
    lfoGrid.reset(static_cast<std::int32_t>(0.000362811785f * sampleRate));
    inverseInterval = 1.0f / static_cast<float>(lfoGrid.period());
    reapplyParameters();
    phase = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        coefficient[c] = coefficientStep[c] = feedbackSample[c] = lowCutState[c] = loopAllpassOut[c] = 0.0f;
        std::fill_n(states[c], 10, 0.0f);
        std::fill_n(loopRing[c], 16, 0.0f);
    }
    wet.snap(wetTarget);
    dry.snap(dryTarget);
    blend.snap(blendTarget);
    feedbackGain.snap(feedbackTarget);
    offsetCurrent = offsetTarget;
    return true;
}

float Phaser::lockedPhase(std::int64_t frame) const noexcept
{
    double position = streamInfo ? chunkSongPosition() + static_cast<double>(frame) * streamInfo->beatsPerSample : 0.0;
    if (!std::isfinite(position))
        position = 0.0;
    return static_cast<float>(std::fmod(static_cast<double>(syncPhaseTerm) + static_cast<double>(syncFactor) * std::fabs(position), 2.0) - 1.0);
}

float Phaser::coefficientGoal(float x) const noexcept
{
    const float h = std::exp(baseExponent + depthSpan * shapeOf(x, waveControl));
    if (rateScale == 1.0f)
        return stableAllpassCoefficient(1.0f - h);
    // 1 - h44 is the coefficient at 44.1 kHz, whose stage turns the phase by 90 degrees at the
    // angle 2 atan(h44 / (2 - h44)) of its frame: the stage here turns it at the same frequency.
    const float h44 = h * rateScale;
    const float half = std::min(std::atan2(h44, 2.0f - h44) * rateShare, 1.5707f);
    const float t = std::tan(half);
    return stableAllpassCoefficient((1.0f - t) / (1.0f + t));
}

float Phaser::loopSample(int c) noexcept
{
    const float* ring = loopRing[c];
    const float a = ring[(loopWrite - 1 - loopFrames) & 15];
    if (loopFraction == 0.0f)
        return a;
    const float y = loopAllpass * (a - loopAllpassOut[c]) + ring[(loopWrite - 2 - loopFrames) & 15];
    loopAllpassOut[c] = y;
    return y;
}

float Phaser::lfoIncrement(std::int64_t frame) const noexcept
{
    if (!sync)
        return increment;
    float p = lockedPhase(frame);
    if (phase < 0.0f && p > phase + 1.0f)
        p -= 2.0f;
    else if (phase >= 0.0f && phase - 1.0f > p)
        p += 2.0f;
    return increment + static_cast<float>(lfoGrid.period()) * (p - phase) * 4.0f * inverseSampleRate;
}

void Phaser::updateLfo(float blockIncrement) noexcept
{
    phase += blockIncrement;
    if (phase > 1.0f)
        phase -= 2.0f;
    coefficientStep[0] = (coefficientGoal(phase) - coefficient[0]) * inverseInterval;
    offsetCurrent += (offsetTarget - offsetCurrent) * 4.0f * increment;
    float x = offsetCurrent + phase;
    while (x > 1.0f)
        x -= 2.0f;
    coefficientStep[1] = (coefficientGoal(x) - coefficient[1]) * inverseInterval;
}

float Phaser::shortLoopSample(int c, float input, float g, float offset) noexcept
{
    // The allpass's output is A (y - low cut) + its carried part, y = g (input + F loop) + offset.
    const float f = feedbackGain.current;
    const float carried = loopRing[c][(loopWrite - 1) & 15] - loopAllpass * loopAllpassOut[c];
    const float y = (loopAllpass * (g * input + offset - lowCutState[c]) + carried) / (1.0f - loopAllpass * g * f);
    loopAllpassOut[c] = y;
    return y;
}

template <int stages, bool twoCascades, bool shortLoop>
void Phaser::renderFrames(const float* inL, const float* inR, float* outL, float* outR, std::int64_t frames) noexcept
{
    const float* inputs[2] = {inL, inR};
    float* outputs[2] = {outL, outR};
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (lfoGrid.frameStartsCell())
            updateLfo(lfoIncrement(i));
        float x[2] = {inputs[0][i], inputs[1][i]};
        for (int c = 0; c < 2; ++c)
        {
            const float a = coefficient[c] += coefficientStep[c];
            float* st = states[c];
            float y2, h;
            if constexpr (twoCascades)
            {
                const float y1 = cascade<stages>(x[c] + denormalGuard, a, st);
                h = x[c] + (y1 - x[c]) * blend.current;
                float* second = st + stages + 1;
                float loop;
                if constexpr (shortLoop)
                    loop = shortLoopSample(c, h, cascadeGain<stages>(a), cascadeOffset<stages>(a, second));
                else
                    loop = loopSample(c);
                y2 = cascade<stages>(h + loop * feedbackGain.current, a, second);
            }
            else
            {
                float loop;
                if constexpr (shortLoop)
                    loop = shortLoopSample(c, x[c] + denormalGuard, cascadeGain<stages>(a), cascadeOffset<stages>(a, st));
                else
                    loop = loopSample(c);
                y2 = cascade<stages>(loop * feedbackGain.current + x[c] + denormalGuard, a, st);
                h = x[c];
            }
            feedbackSample[c] = y2 - lowCutState[c];
            loopRing[c][loopWrite] = feedbackSample[c];
            lowCutState[c] += (y2 - lowCutState[c]) * lowCut;
            outputs[c][i] = y2 * wet.current + h * dry.current;
        }
        loopWrite = (loopWrite + 1) & 15;
        wet.advance();
        dry.advance();
        feedbackGain.advance();
        if constexpr (twoCascades)
            blend.advance();
    }
}

void Phaser::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offsetFrames) noexcept
{
    if (silenceTail(flags, frames))
    {
        wet.snap(wetTarget);
        dry.snap(dryTarget);
        blend.snap(blendTarget);
        feedbackGain.snap(feedbackTarget);
        // The LFO (free, or pulled toward the song position) and the coefficients' glides
        // toward it step through the silent frames on the grid as they do while rendering, so
        // they stand where the frames since the reset put them whatever calls they come in.
        lfoGrid.split(
            frames, [this](std::int64_t frame) { updateLfo(lfoIncrement(frame)); },
            [this](std::int64_t, std::int64_t n) {
                for (std::int64_t i = 0; i < n; ++i)
                    for (int c = 0; c < 2; ++c)
                        coefficient[c] += coefficientStep[c];
            });
        return;
    }

    const float s = smoothingFactor;
    wet.begin(wetTarget, s);
    dry.begin(dryTarget, s);
    feedbackGain.begin(feedbackTarget, s);
    if (poleIndex < 2)
        blend.begin(blendTarget, s);

    const float* inL = in[0] + offsetFrames;
    const float* inR = in[1] + offsetFrames;
    float* outL = out[0] + offsetFrames;
    float* outR = out[1] + offsetFrames;
    switch (poleIndex + (shortLoop ? 4 : 0))
    {
    case 0: renderFrames<2, true, false>(inL, inR, outL, outR, frames); break;
    case 1: renderFrames<4, true, false>(inL, inR, outL, outR, frames); break;
    case 2: renderFrames<6, false, false>(inL, inR, outL, outR, frames); break;
    case 3: renderFrames<8, false, false>(inL, inR, outL, outR, frames); break;
    case 4: renderFrames<2, true, true>(inL, inR, outL, outR, frames); break;
    case 5: renderFrames<4, true, true>(inL, inR, outL, outR, frames); break;
    case 6: renderFrames<6, false, true>(inL, inR, outL, outR, frames); break;
    default: renderFrames<8, false, true>(inL, inR, outL, outR, frames); break;
    }

    // Slots the current layout leaves unused start from zero when the layout changes.
    const int used[4] = {6, 10, 7, 9};
    for (auto& st : states)
        std::fill(st + used[poleIndex], st + 10, 0.0f);
    if (poleIndex >= 2)
        blend.snap(blendTarget);
}
} // namespace Olvex::J5M
