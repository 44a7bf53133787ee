#include "FrequencyShifter.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString modeType("Up|Down|Up & Down|Stereo");
const xvParameterTypeExp freqType("Hz", nullptr, 0.01f, 10000.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);

enum Index : std::int64_t
{
    mode,
    freq,
    feedbackIndex,
    mixIndex,
    count
};

const ParameterRow rows[] = {
    {"Mode", "Mode", &modeType, nullptr, 0, 0, 0.0f, 0},
    {"Freq", "Freq", &freqType, nullptr, 1, 0, 0.25f, 0},
    {"Feedback", "Feedback", &percentType, nullptr, 2, 0, 0.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 3, 0, 1.0f, 0},
};

/** sin(pi x / 2) for x in [-1, 1). */
inline float quarterSine(float x) noexcept
{
    const float x2 = x * x;
    return x * (1.5707948f + x2 * (-0.645921f + x2 * (0.07948767f - 0.004362476f * x2)));
}

inline float phaseToUnit(std::uint32_t p) noexcept { return static_cast<float>(static_cast<std::int32_t>(p)) * 4.656612873e-10f; }

inline float runChain(float (*state)[2], const float* c, int sections, float v, float inputTwoBack) noexcept
{
    float x = v;
    float x2 = inputTwoBack;
    for (int k = 0; k < sections; ++k)
    {
        const float y = c[k] * (x - state[k][1]) + x2;
        x2 = state[k][1];
        state[k][1] = state[k][0];
        state[k][0] = y;
        x = y;
    }
    return x;
}
} // namespace

void FrequencyShifter::stepHilbertPair(HilbertPair& p, float u) noexcept
{
    const float v = (u + p.dcOffset) * p.signs[0];
    const float a = runChain(p.chainA, p.coefficientsA, p.sectionsA, v, p.input[1]);
    runChain(p.chainB, p.coefficientsB, p.sectionsB, v, p.input[1]);
    p.input[1] = p.input[0];
    p.input[0] = v;
    p.outputA = a * p.signs[0] * p.polarity;
    p.outputB = p.chainB[p.sectionsB - 1][1] * p.signs[3] * p.polarity; // chain B's output of the previous sample
    const float last = p.signs[3];
    p.signs[3] = p.signs[2];
    p.signs[2] = p.signs[1];
    p.signs[1] = p.signs[0];
    p.signs[0] = last;
}

FrequencyShifter::FrequencyShifter(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    pairs[0].reset();
    pairs[1].reset();
    initParameters(rows, count, count);
}

void FrequencyShifter::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case mode: modeTarget = modeType.normalisedToIndex(n); break;
    case freq:
    {
        float r = 2.0f * freqType.normalisedToValue(n) * inverseSampleRate;
        if (std::fabs(r) < 2e-6f)
            r = 0.0f;
        r = std::min(r, 0.996f);
        increment = static_cast<std::int32_t>(r * 2147483648.0f);
        break;
    }
    case feedbackIndex: feedbackTarget = 0.95f * n; break;
    case mixIndex: mixTarget = n; break;
    default: break;
    }
}

void FrequencyShifter::clearFilters() noexcept
{
    pairs[0].clearState();
    pairs[1].clearState();
    feedbackSample[0] = feedbackSample[1] = 0.0f;
    dc[0] = dc[1] = 0.0f;
}

bool FrequencyShifter::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    // The pairs keep their band in Hz and 44.1 kHz's phase in seconds: the feedback loop's
    // time per pass is their group delay. (44.1 kHz's coefficients at 192 kHz put the band's
    // low edge at 170 Hz: the feedback fell 40 % sooner at half feedback and rang 24 times as
    // long at full feedback.)
    // The fit takes milliseconds: it runs when the rate changes, not on the audio thread's
    // preparations at the same rate (a voice start, a transport clear).
    if (sampleRate != designedRate)
    {
        pairs[0].design(sampleRate);
        pairs[1] = pairs[0];
        designedRate = sampleRate;
    }
    clearFilters();
    phase = 0;
    offsetGrid.reset();
    increment = 0;
    quadrature[0] = quadrature[1] = 0.0f;
    dcRate = 250.0f * inverseSampleRate;
    reapplyParameters();
    feedback = feedbackTarget;
    mix = mixTarget;
    activeMode = modeTarget;
    return true;
}

void FrequencyShifter::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        feedback = feedbackTarget;
        mix = mixTarget;
        activeMode = modeTarget;
        // The carrier and the offsets' grid go on counting the silent frames.
        phase += static_cast<std::uint32_t>(increment) * static_cast<std::uint32_t>(frames);
        offsetGrid.advance(frames);
        return;
    }
    feedback = feedbackTarget;

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const float f = feedback;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        // The mix glides per frame and a new mode takes over on the frame the mix falls below
        // 0.01, so both follow the frames, whatever calls they come in.
        const float goal = activeMode == modeTarget ? mixTarget : 0.0f;
        const float mixStep = glideStep(mix, goal, smoothingFactor);
        if (mix < 0.01f && modeTarget != activeMode)
        {
            activeMode = modeTarget;
            clearFilters();
        }
        if (offsetGrid.frameStartsCell())
        {
            for (HilbertPair& p : pairs)
                p.dcOffset = p.dcOffset > 0.0f ? -1e-10f : 1e-10f;
        }
        const float signL = activeMode == up ? 1.0f : -1.0f;
        const float signR = activeMode == down ? -1.0f : 1.0f;
        const float xL = inL[i] + 1e-8f;
        const float xR = inR[i] + 1e-8f;
        float wL, wR;
        if (activeMode != upAndDown)
        {
            stepHilbertPair(pairs[0], xL + f * feedbackSample[0]);
            stepHilbertPair(pairs[1], xR + f * feedbackSample[1]);
        }
        phase += static_cast<std::uint32_t>(increment);
        const float pc = quarterSine(phaseToUnit(phase));
        const float ps = quarterSine(phaseToUnit(phase + 0x40000000u));
        const float c = 2.0f * pc * pc - 1.0f;
        const float s = 2.0f * ps * ps - 1.0f;
        quadrature[0] = c;
        quadrature[1] = s;
        if (activeMode != upAndDown)
        {
            wL = pairs[0].outputB * c + pairs[0].outputA * s * signL - dc[0];
            wR = pairs[1].outputB * c + pairs[1].outputA * s * signR - dc[1];
        }
        else
        {
            wL = c * (f * feedbackSample[0] + 2.0f * xL) - dc[0];
            wR = c * (f * feedbackSample[1] + 2.0f * xR) - dc[1];
        }
        wL = std::clamp(wL, -2.0f, 2.0f);
        wR = std::clamp(wR, -2.0f, 2.0f);
        feedbackSample[0] = wL;
        feedbackSample[1] = wR;
        dc[0] += wL * dcRate;
        dc[1] += wR * dcRate;
        if (activeMode == upAndDown)
        {
            const float k = 1.0f - 0.7f * f;
            outL[i] = xL + (wL * k - xL) * mix;
            outR[i] = xR + (wR * k - xR) * mix;
        }
        else
        {
            outL[i] = xL + (wL - xL) * mix;
            outR[i] = xR + (wR - xR) * mix;
        }
        mix += mixStep;
    }
}
} // namespace Olvex::J5M
