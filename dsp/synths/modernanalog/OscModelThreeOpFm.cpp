#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
// File-local helpers in a named namespace: the synth library compiles in unity batches.
namespace threeOpFmDetail
{
// Plateaus of three equal entries (the last has four) in semitones; the entries between two
// plateaus ramp linearly, and a plateau right after another has no ramp.
struct Plateau
{
    int first;
    int last;
    float semitones;
};
constexpr Plateau plateaus[] = {
    {0, 2, -12.0f},      {3, 5, -11.84f},     {13, 15, -6.0f},     {19, 21, -4.182f},   {29, 31, 0.0f},
    {32, 34, 0.16f},     {42, 44, 6.0f},      {48, 50, 7.818f},    {54, 56, 9.6883f},   {60, 62, 12.0f},
    {63, 65, 12.16f},    {69, 71, 14.0391f},  {75, 77, 17.5132f},  {78, 80, 18.0f},     {82, 84, 19.0196f},
    {85, 87, 19.818f},   {89, 91, 21.5098f},  {95, 97, 24.0f},     {99, 101, 25.0196f}, {105, 107, 26.8375f},
    {109, 111, 27.8631f}, {115, 117, 30.0f},  {125, 128, 36.0f}};

struct RatioTable
{
    float entries[130]; // 129 entries and a guard equal to the last
    RatioTable() noexcept
    {
        const Plateau* prev = nullptr;
        for (const Plateau& p : plateaus)
        {
            for (int i = p.first; i <= p.last; ++i)
                entries[i] = p.semitones;
            if (prev != nullptr)
            {
                const int gap = p.first - prev->last;
                for (int i = prev->last + 1; i < p.first; ++i)
                    entries[i] = prev->semitones
                                 + (p.semitones - prev->semitones) * static_cast<float>(i - prev->last)
                                       / static_cast<float>(gap);
            }
            prev = &p;
        }
        entries[129] = entries[128];
    }
};
const RatioTable ratioTable;

constexpr double twoPow32 = 4294967296.0;

// A phase increment in cycles as a 32-bit step; held in 0..1 so the conversion stays defined.
std::uint32_t phaseStep(float inc) noexcept
{
    const double x = inc > 0.0f ? (inc < 1.0f ? static_cast<double>(inc) : 1.0) : 0.0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(x * twoPow32));
}

// A phase offset in cycles (|offset| < 4) at 2^-29 cycle resolution; the four added cycles
// vanish in the wrap and keep the conversion non-negative.
std::uint32_t phaseOffset(float cycles) noexcept
{
    double x = static_cast<double>(cycles) + 4.0;
    x = x > 0.0 ? (x < 8.0 ? x : 8.0) : 0.0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(x * 536870912.0) * 8);
}

float sineOfPhase(std::uint32_t phase) noexcept
{
    const auto& t = sineTable1024();
    const std::uint32_t i = phase >> 22;
    const float f = static_cast<float>(static_cast<std::uint32_t>(phase << 10)) * 2.3283064365386963e-10f;
    return t[i] + (t[i + 1] - t[i]) * f;
}
} // namespace threeOpFmDetail

float ThreeOpFmOscModel::fmRatio(float p) noexcept
{
    float x = p * 128.0f;
    x = x > 0.0f ? (x < 128.0f ? x : 128.0f) : 0.0f;
    const int i = static_cast<int>(x);
    const float f = x - static_cast<float>(i);
    const float* e = threeOpFmDetail::ratioTable.entries;
    return e[i] + (e[i + 1] - e[i]) * f;
}

void ThreeOpFmOscModel::start(float newRate, float startPhase) noexcept
{
    carrierPhase = 0;
    const double s = startPhase > 0.0f ? (startPhase < 1.0f ? static_cast<double>(startPhase) : 0.0) : 0.0;
    mod1Phase = mod2Phase = static_cast<std::uint32_t>(static_cast<std::int64_t>(s * threeOpFmDetail::twoPow32));
    feedbackState = 0.0f;
    rate = newRate;
    smoothK = smoothingCoefficient(10.0f, rate);
    feedbackK = smoothingCoefficient(500.0f, rate);
}

void ThreeOpFmOscModel::controls(bool reset, const float* p) noexcept
{
    if (reset)
    {
        const float f = p[6];
        if (!(f > 500.0f)) // also a NaN note frequency
            highNoteScale = 1.0f;
        else
        {
            // 2.5 % less index per semitone above 500 Hz, squared: none from 5040 Hz on.
            const float s = std::clamp(1.0f - 0.025f * 12.0f * std::log2(f / 500.0f), 0.0f, 1.0f);
            highNoteScale = s * s;
        }
    }
    fixed1 = 20.0f * std::pow(800.0f, p[0]);
    fixed2 = 4.0f * 20.0f * std::pow(800.0f, p[2]);
    index1Target = 2.0f * p[1] * p[1] * highNoteScale;
    index2Target = 2.0f * p[3] * p[3] * highNoteScale;
    ratio1Target = semitoneRatio(fmRatio(p[0]));
    ratio2Target = 4.0f * semitoneRatio(fmRatio(p[2]));
    track = p[5];
    feedbackTarget = p[4];
    if (reset)
    {
        ratio1 = ratio1Target;
        ratio2 = ratio2Target;
        feedback = feedbackTarget;
        index1 = index1Target;
        index2 = index2Target;
    }
}

float ThreeOpFmOscModel::render(float f) noexcept
{
    ratio1 += (ratio1Target - ratio1) * smoothK;
    ratio2 += (ratio2Target - ratio2) * smoothK;
    feedback += (feedbackTarget - feedback) * smoothK;
    index1 += (index1Target - index1) * smoothK;
    index2 += (index2Target - index2) * smoothK;

    const float inc1 = std::clamp((ratio1 * track * f + fixed1 * (1.0f - track)) / rate, 0.0f, 0.5f);
    const float inc2 = std::clamp((ratio2 * track * f + fixed2 * (1.0f - track)) / rate, 0.0f, 0.5f);
    namespace d = threeOpFmDetail;
    carrierPhase += d::phaseStep(f / rate);
    mod1Phase += d::phaseStep(inc1);
    mod2Phase += d::phaseStep(inc2);

    // Feedback moves both modulators' phases by up to a quarter cycle; the carrier's phase moves
    // by the two indices' worth of modulator output.
    const std::uint32_t fb = d::phaseOffset((feedback > 0.0f ? 0.25f * feedback * feedback : 0.0f) * feedbackState);
    const float s1 = d::sineOfPhase(mod1Phase + fb);
    const float s2 = d::sineOfPhase(mod2Phase + fb);
    const float s0 = d::sineOfPhase(carrierPhase + d::phaseOffset(index1 * s1 + index2 * s2));
    feedbackState += (s0 - feedbackState) * feedbackK;
    return 0.7f * s0;
}
} // namespace Olvex::J5M
