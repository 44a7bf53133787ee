#include "VintagePhaser.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeExp rateType("Hz", "%.2f", 0.1f, 10.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeFloat phaseOffsetType("%+.0f", "deg", -180.0f, 180.0f);
const xvParameterTypeExp rateOffsetType("%", "%.0f", 25.0f, 400.0f);
const xvParameterTypeString offsetTypeType("Phase|Rate", -1);
const xvParameterTypeString modelType("Vibe|Stone|Ninety|Tron", -1);

enum Index : std::int64_t
{
    rate,
    depthRow,
    feedbackRow,
    offsetRow,
    offsetTypeRow,
    modelRow,
    mixRow,
    count
};
enum Model : int
{
    vibe,
    stone,
    ninety,
    tron
};

const ParameterRow rows[] = {
    {"Rate", "Rate", &rateType, nullptr, 0, 0, 0.5f, 0},
    {"Depth", "Depth", &percentType, nullptr, 1, 0, 0.5f, 0},
    {"Feedback", "Feedback", &percentType, nullptr, 2, 0, 0.0f, 0},
    {"Offset", "Offset", &phaseOffsetType, nullptr, 3, 0, 0.5f, 0},
    {"OffsetType", "Offset Type", &offsetTypeType, nullptr, 4, 0, 0.0f, 0},
    {"Model", "Model", &modelType, nullptr, 5, 0, 0.67f, 0},
    {"Mix", "Mix", &percentType, nullptr, 6, 0, 0.5f, 0},
};
const ParameterRow rateOffsetRow{"Offset", "Offset", &rateOffsetType, nullptr, 3, 0, 0.5f, 0};

constexpr std::int32_t updateInterval = 64;
constexpr float interpolation = 1.0f / 64.0f;
constexpr float logHundred = 4.605f;
} // namespace

VintagePhaser::VintagePhaser(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, count, count);
    model = stone;
}

const xvParameterInfo* VintagePhaser::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == offsetRow && rateOffset)
        return &rateOffsetRow;
    return EffectFrame::getParameterInfo(index);
}

void VintagePhaser::parameterChanged(std::int64_t index, float v) noexcept
{
    switch (index)
    {
    case rate:
        increment = rateType.normalisedToValue(v) * 2.0f * 64.0f * inverseSampleRate;
        setParameter(offsetRow, value(offsetRow));
        break;
    case depthRow:
    {
        float g = 0.0f, f = 0.0f;
        switch (model)
        {
        case vibe: g = 0.69f - 0.44f * v; f = 0.69f + 0.287f * (v + 0.4f * (v - v * v)); break;
        case stone: g = 0.34f - 0.34f * v; f = 0.34f + 0.58f * v; break;
        case ninety: g = 0.5f - 0.4f * v; f = 0.5f + 0.42f * v; break;
        case tron: g = 0.77f - 0.56f * v; f = 0.77f + 0.14f * (2.0f * v - v * v); break;
        default: break;
        }
        baseC = std::log(6.2831855f * inverseSampleRate) + logHundred + logHundred * f;
        spanD = (f - g) * logHundred;
        spanE = f - g;
        break;
    }
    case feedbackRow:
        feedbackATarget = -0.9f * (2.0f * v - v * v);
        feedbackBTarget = 0.4f * (v * v + v);
        break;
    case offsetRow:
        offsetTarget = 2.0f * v + 1.0f;
        rateOffsetIncrement = rateOffsetType.normalisedToValue(v) * increment * 0.01f;
        break;
    case offsetTypeRow:
    {
        const bool r = offsetTypeType.normalisedToIndex(v) != 0;
        if (r != rateOffset)
        {
            rateOffset = r;
            setParameter(offsetRow, value(offsetRow));
        }
        break;
    }
    case modelRow:
        model = std::clamp(modelType.normalisedToIndex(v), 0, 3);
        setParameter(depthRow, value(depthRow));
        break;
    case mixRow: mix = v; break;
    default: break;
    }
}

float VintagePhaser::targetA() const noexcept
{
    return model == vibe || model == ninety ? 0.6f * feedbackATarget - 0.1f : feedbackATarget;
}

void VintagePhaser::snapTargets() noexcept
{
    wet.snap(2.0f * mix - mix * mix);
    dry.snap(1.0f - mix * mix);
    feedbackA.snap(targetA());
    feedbackB.snap(feedbackBTarget);
    currentOffset = offsetTarget;
}

bool VintagePhaser::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    updateGrid.reset(updateInterval);
    leftPhase = rightPhase = 0.0f;
    leftT = leftTStep = rightT = rightTStep = 0.0f;
    leftU = leftUStep = rightU = rightUStep = 0.0f;
    left = Channel{};
    right = Channel{};
    dcSmoother = 750.0f * inverseSampleRate;
    snapTargets();
    return true;
}

float VintagePhaser::sweepPosition(float x) const noexcept
{
    const float a = std::fabs(x);
    switch (model)
    {
    case tron: return a + spanE * (x * x - a);
    case vibe: return a + 0.3f * (x * x - a);
    default: return 2.0f * x * x - x * x * x * x;
    }
}

void VintagePhaser::update() noexcept
{
    leftPhase += increment;
    if (leftPhase > 1.0f)
        leftPhase -= 2.0f;
    if (rateOffset)
        rightPhase += rateOffsetIncrement;
    else
    {
        currentOffset += (offsetTarget - currentOffset) * increment;
        rightPhase = currentOffset + leftPhase;
    }
    for (int guard = 0; rightPhase > 1.0f && guard < 8; ++guard)
        rightPhase -= 2.0f;

    const float k = model == vibe ? 0.03f : model == stone ? 1.0f : 0.39f;
    const auto coefficients = [&](float phase, float t, float u, float& tStep, float& uStep) {
        const float w = std::exp(baseC - spanD * sweepPosition(phase));
        tStep = (stableAllpassCoefficient(w - 1.0f) - t) * interpolation;
        if (model != tron)
            uStep = (stableAllpassCoefficient(k * w - 1.0f) - u) * interpolation;
    };
    coefficients(leftPhase, leftT, leftU, leftTStep, leftUStep);
    coefficients(rightPhase, rightT, rightU, rightTStep, rightUStep);
}

void VintagePhaser::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offsetFrames) noexcept
{
    if (*flags & xvProcessFlags::inputSilent)
    {
        if (silenceCountdown <= 0)
        {
            snapTargets(); // the LFOs stand still
            *flags |= xvProcessFlags::outputSilent;
            return;
        }
        silenceCountdown -= frames;
    }
    else
        silenceCountdown = tailLength;
    *flags &= ~xvProcessFlags::outputSilent;

    const float* inL = in[0] + offsetFrames;
    const float* inR = in[1] + offsetFrames;
    float* outL = out[0] + offsetFrames;
    float* outR = out[1] + offsetFrames;

    const float s = smoothingFactor;
    wet.begin(2.0f * mix - mix * mix, s);
    dry.begin(1.0f - mix * mix, s);
    BlockGlide& fb = model == tron ? feedbackB : feedbackA;
    fb.begin(model == tron ? feedbackBTarget : targetA(), s);

    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (updateGrid.frameStartsCell())
            update();
        const float l = inL[i], r = inR[i];
        leftT += leftTStep;
        rightT += rightTStep;
        if (model == tron)
        {
            const auto frame = [&](Channel& c, float t, float input) {
                float a = input + 1e-8f + fb.current * c.feedbackState;
                for (float& st : c.s)
                {
                    const float y = t * a + st;
                    st = a - t * y;
                    a = y;
                }
                c.feedbackState = a - c.dcAverage;
                c.dcAverage += (a - c.dcAverage) * dcSmoother;
                return wet.current * a + dry.current * input;
            };
            outL[i] = frame(left, leftT, l);
            outR[i] = frame(right, rightT, r);
        }
        else
        {
            leftU += leftUStep;
            rightU += rightUStep;
            const auto frame = [&](Channel& c, float t, float u, float input) {
                const float x = input + 1e-8f;
                const float b1 = t * x + c.s[0];
                c.s[0] = x - t * b1;
                const float b2 = u * b1 + c.s[1];
                c.s[1] = b1 - u * b2;
                const float z = b2 + fb.current * c.feedbackState;
                const float b3 = t * z + c.s[2];
                c.s[2] = z - t * b3;
                const float b4 = u * b3 + c.s[3];
                c.s[3] = b3 - u * b4;
                c.feedbackState = b4;
                return wet.current * b4 + dry.current * x;
            };
            outL[i] = frame(left, leftT, leftU, l);
            outR[i] = frame(right, rightT, rightU, r);
        }
        fb.advance();
        wet.advance();
        dry.advance();
    }
    if (model == tron)
        feedbackA.snap(targetA());
    else
    {
        feedbackB.snap(feedbackBTarget);
        left.dcAverage = right.dcAverage = 0.0f;
    }
}
} // namespace Olvex::J5M
