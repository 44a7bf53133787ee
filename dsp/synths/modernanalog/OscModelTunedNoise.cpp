#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#include "dsp/core/J5Random.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
float TunedNoiseOscModel::Ladder::process(float v, float g, float k) noexcept
{
    const float in = v - k * s4;
    const float n1 = s1 + g * (in + inPrev - 2.0f * s1);
    inPrev = in;
    const float n2 = s2 + g * (n1 + s1 - 2.0f * s2);
    const float n3 = s3 + g * (n2 + s2 - 2.0f * s3);
    const float n4 = s4 + g * (n3 + s3 - 2.0f * s4);
    s1 = n1;
    s2 = n2;
    s3 = n3;
    s4 = n4;
    return n4 - n2;
}

void TunedNoiseOscModel::start(float newRate) noexcept
{
    rate = newRate;
    countdown = 1;
    burstScale = rate / 48000.0f * 6.0f * 0.33f;
    ladderLeft = Ladder{};
    ladderRight = Ladder{};
}

void TunedNoiseOscModel::controls(bool reset, const float* p) noexcept
{
    const float p1 = p[0], p2 = p[1], p3 = p[2], p4 = p[3], p5 = p[4], p6 = p[5];
    const float h = p1 <= 0.9f ? 1.5f : 1.5f - 5.0f * (p1 - 0.9f);
    noiseToTone = 0.3f * p2;
    noiseToLadder = 0.5f * h * p2;
    const float w = 1.25f - 0.5f * p6;
    crackleToTone = 60.0f * p4 * w;
    crackleToLadder = 0.11f * h * 60.0f * p4 * w;
    clickToLadder = p3 > 0.0f ? 1.6f * h : 0.0f;
    clickDensity = (0.52f * p5 * p5 + 0.075f) * 0.04f;
    clickToTone = 0.14f * p3 * (1.5f - p5) * 40.0f / clickDensity;
    if (p1 < 0.8f)
        resonanceBase = 0.8f;
    else
    {
        const float x = 1.0f - 5.0f * (p1 - 0.8f);
        resonanceBase = 0.8f + 0.2f * (1.0f - x * x * x);
    }
    // Tone low-pass: 16 kHz up to p1 = 0.25, then down to 1 kHz at p1 = 1.
    const float q = p1 < 0.25f ? 1.0f : 1.0f - (p1 - 0.25f) / 0.75f;
    tone.setLowpass(reset, 1000.0f * std::pow(16.0f, q), rate);
    const float b = 1.1f * p1 < 1.0f ? 1.1f * p1 : 1.0f;
    toneGain = (1.0f - b) * (1.0f - b);
    ladderGain = 2.5f * b;
    const float r = 1.0f - p6;
    crackleInterval = std::exp(-4.69f * (0.4f + 0.6f * (1.0f - r * r)) + 1.69f) * rate;
    if (reset)
    {
        burstLeft = 0;
        crackleCountdown = 0; // a crackle is drawn at the first sample
        crackleValue = 0.0f;
    }
}

float TunedNoiseOscModel::render(float f, float* left, float* right) noexcept
{
    if (--countdown <= 0)
    {
        countdown = controlPeriod;
        // The ladder, with its feedback taken one sample late, turns unstable from about
        // x1 = 0.44 at full resonance: the tuning stops at x1 = 0.4, a note of rate / 5.
        float x1 = 2.0f * f / rate;
        x1 = x1 < maxTuning ? x1 : maxTuning;
        ladderG = static_cast<float>(std::sin(M_PI / 2.0 * static_cast<double>(x1)));
        const float x = x1 < 0.5f ? x1 : 0.5f;
        const float c = (x - 0.366f) * (x - 0.366f);
        ladderK = ((20.0f * c + 7.0f) * c + 2.5f) * resonanceBase * 1.0494f * (1.0f - x);
    }

    const float ra = randomBipolar();
    const float rb = randomBipolar();
    const float rc = 2.0f * randomBipolar();
    const float u = (rc + 2.0f) * 0.25f;
    const float pan = (1.0f + ra) * 0.5f;
    const float click = u < clickDensity ? clickToTone * u : 0.0f;

    float b = 0.0f;
    if (crackleCountdown <= 0)
    {
        const float m = u * u;
        crackleCountdown = static_cast<std::int32_t>(crackleInterval * m * m);
        b = u * u * u;
        crackleValue = b;
        burstLeft = static_cast<std::int32_t>(m * m * burstScale);
    }
    else
    {
        --crackleCountdown;
        if (burstLeft > 0)
        {
            --burstLeft;
            b = crackleValue;
        }
    }

    float toneLeft, toneRight;
    tone.processStereoSmoothed(&toneLeft, &toneRight, ra * noiseToTone + pan * click + b * crackleToTone,
                               rb * noiseToTone + (1.0f - pan) * click + rc * b * crackleToTone);

    const float o = crackleToLadder * b;
    const float t = clickToLadder * click;
    const float tapL = ladderLeft.process(ra * noiseToLadder + pan * t + o, ladderG, ladderK);
    const float tapR = ladderRight.process(rb * noiseToLadder + rc * o + (1.0f - pan) * t, ladderG, ladderK);

    // Crackles and clicks at full level reach far beyond full scale (single samples up to about
    // 120 on the tone path): the outputs are held to +-outputLimit, which leaves every sample
    // below it as it was.
    const float outL = std::clamp(ladderGain * tapL + toneGain * toneLeft, -outputLimit, outputLimit);
    const float outR = std::clamp(ladderGain * tapR + toneGain * toneRight, -outputLimit, outputLimit);
    *left = outL;
    *right = outR;
    return 0.58f * outL;
}
} // namespace Olvex::J5M
