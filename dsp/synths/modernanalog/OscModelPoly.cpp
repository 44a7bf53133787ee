#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#include "dsp/core/J5Random.h"

#include <cmath>

namespace Olvex::J5M
{
namespace polyDetail
{
// By voice index: the octave order, the spread ratios (-0.5, +0.5, -0.37, +0.37, -0.24, +0.24,
// -0.69 and +0.24 semitones) and the hard left / right pans.
constexpr int order[8] = {0, 1, 5, 6, 4, 7, 2, 3};
constexpr float spread[8] = {0.9715319f, 1.0293022f, 0.9788547f, 1.0216020f,
                             0.9862327f, 1.0139595f, 0.9609278f, 1.0139595f};
constexpr float leftGain[8] = {1.7f, 0.0f, 0.0f, 1.7f, 1.7f, 0.0f, 0.0f, 1.7f};
constexpr float rightGain[8] = {0.0f, 1.7f, 1.7f, 0.0f, 0.0f, 1.7f, 1.7f, 0.0f};
} // namespace polyDetail

void PolyOscModel::start(float newRate) noexcept
{
    rate = newRate;
    firstTick = true;
    gainK = smoothingCoefficient(10.0f, rate);
    gain = 1.0f;
    countdown = 1;
}

void PolyOscModel::controls(bool reset, const float* p, bool square) noexcept
{
    const int limit = square ? 4 : 6;
    if (reset)
    {
        voiceCount = static_cast<std::int32_t>((static_cast<float>(limit) - 1.1f) * p[0]) + 2;
        const float controlRate = rate / static_cast<float>(controlPeriod);
        for (int i = 0; i < voiceCount; ++i)
        {
            PolyVoice& v = voices[i];
            v.position = static_cast<float>(i - 3) / 3.0f;
            const float u = randomUnipolar();
            v.phase = square ? u * 0.49f : u;
            v.detune = 1.0f;
            v.walkValue = 0.0f;
            v.walkSlope = 1.0f;
            v.segPos = 1.0f;
            v.segRate = 0.0f;
            v.ampShape = 0.5f;
            v.lastFlutter = 0.0f;
            v.pending = 0.0f;
            v.inc = 0.01f;
            v.amp = 0.0f;
            v.ampK = smoothingCoefficient(10.0f, controlRate);
            v.incK = smoothingCoefficient(100.0f, controlRate);
        }
        gainNorm = 0.5f * std::pow(0.8f, static_cast<float>(voiceCount / 2));
    }
    driftRate = 0.375f * semitoneRatio(90.0f * p[3]) / rate; // 0.375 Hz to about 68 Hz
    driftDepth = p[4] * p[4] * p[4];
    flutter = 0.25f * semitoneRatio(50.0f * p[5]);
    gainTarget = (p[5] < 0.5f ? 1.0f : 1.0f + 2.0f * (p[5] - 0.5f)) * gainNorm;
    if (reset)
        gain = gainTarget;
    // Octave pattern: the voices of higher order go up first, one octave then two.
    const int t1 = 8 - static_cast<int>(2.1f * p[2]);
    const int t2 = 8 - static_cast<int>(5.1f * p[2]);
    for (int i = 0; i < voiceCount; ++i)
    {
        const int o = polyDetail::order[i];
        const float m = o >= t1 ? 4.0f : (o >= t2 ? 2.0f : 1.0f);
        octave[i] = m * (1.0f - p[1] + p[1] * (2.0f * polyDetail::spread[i] - 1.0f));
        PolyVoice& v = voices[i];
        v.detune = 1.0f + 0.25f * driftDepth * v.position * (v.position + 0.01f);
    }
}

void PolyOscModel::controlStep(float noteInc, bool square) noexcept
{
    float e = flutter;
    for (int i = 0; i < voiceCount; ++i)
    {
        PolyVoice& v = voices[i];
        // Walk.
        bool newSegment = false;
        if (firstTick)
        {
            v.segPos = 0.5f;
            v.segRate = 16.0f;
            newSegment = true;
        }
        else
        {
            v.segPos += driftRate * 4.0f * v.segRate;
            if (v.segPos >= 1.0f)
            {
                v.segPos -= std::floor(v.segPos);
                newSegment = true;
            }
            else if (v.segPos < 0.0f)
                v.segPos += 1.0f;
        }
        if (newSegment)
        {
            v.walkValue += v.walkSlope;
            v.walkSlope = randomUnipolar() - v.walkValue;
            v.segRate = 1.5f * randomUnipolar() + 0.5f;
        }
        // Level gate.
        float a = 1.0f;
        if (e >= 1.0f)
        {
            float x = (v.segPos - 0.5f) * e;
            x = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
            a = (readSine1024(0.5f * x + 1.25f - std::floor(0.5f * x + 1.25f)) + 1.0f) * 0.5f; // (1 + cos(pi x)) / 2
            if (v.lastFlutter < 1.0f)
                v.settle = 0.5f;
        }
        else if (v.lastFlutter >= 1.0f)
            v.settle = 0.5f;
        v.settle *= settleDecay;
        v.lastFlutter = e;
        v.ampShape += (a - v.ampShape) * (0.5f - v.settle);
        // Drift and increment.
        const float d = e < 1.0f ? 2.0f * (v.walkValue + v.walkSlope * v.segPos) - 1.0f : v.walkValue;
        float target = semitoneRatio(48.0f * d * driftDepth * v.position) * noteInc * v.detune * octave[i];
        target = target < 0.25f ? target : 0.25f;
        if (firstTick)
        {
            v.inc = target;
            v.amp = v.ampShape;
        }
        else
        {
            v.inc += (target - v.inc) * v.incK;
            v.amp += (v.ampShape - v.amp) * v.ampK;
        }
        if (!square)
            e *= 0.97f; // the saws' gate thresholds rise voice by voice
    }
}

template <bool square>
float PolyOscModel::render(float f, float* left, float* right) noexcept
{
    gain += (gainTarget - gain) * gainK;
    const float noteInc = f / rate;
    if (--countdown <= 0)
    {
        countdown = controlPeriod;
        controlStep(noteInc, square);
    }
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < voiceCount; ++i)
    {
        PolyVoice& v = voices[i];
        float s;
        float prev = v.pending;
        v.phase += v.inc;
        if constexpr (!square)
        {
            float corr = 0.0f;
            if (v.phase >= 1.0f)
            {
                v.phase -= 1.0f;
                const float o = v.phase / v.inc;
                prev -= 0.5f * o * o;
                corr = 0.5f * (1.0f - o) * (1.0f - o);
            }
            v.pending = v.phase + corr;
            s = 2.0f * prev - 1.0f;
        }
        else if (v.high)
        {
            if (v.phase >= 0.5f)
            {
                v.high = false;
                const float o = (v.phase - 0.5f) / v.inc;
                v.pending = -1.0f + (1.0f - o) * (1.0f - o);
                s = prev - o * o;
            }
            else
            {
                v.pending = 1.0f;
                s = prev;
            }
        }
        else if (v.phase >= 1.0f)
        {
            v.high = true;
            v.phase -= 1.0f;
            const float o = v.phase / v.inc;
            v.pending = 1.0f - (1.0f - o) * (1.0f - o);
            s = prev + o * o;
        }
        else
        {
            v.pending = -1.0f;
            s = prev;
        }
        const float y = s * v.amp * gain;
        l += y * polyDetail::leftGain[i];
        r += y * polyDetail::rightGain[i];
    }
    firstTick = false;
    *left = l;
    *right = r;
    return (l + r) * 0.58f;
}

template float PolyOscModel::render<false>(float, float*, float*) noexcept;
template float PolyOscModel::render<true>(float, float*, float*) noexcept;
} // namespace Olvex::J5M
