#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#include "dsp/core/UnitInterval.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
struct SemitoneTables
{
    float coarse[256];
    float fine[256];
    SemitoneTables() noexcept
    {
        for (int i = 0; i < 256; ++i)
        {
            coarse[i] = static_cast<float>(std::pow(2.0, (i - 128) / 12.0));
            fine[i] = static_cast<float>(std::pow(2.0, i / 3072.0));
        }
    }
};
const SemitoneTables semitoneTables;

std::array<float, 1028> buildSine1024() noexcept
{
    std::array<float, 1028> t{};
    for (int k = 0; k < 1028; ++k)
        t[static_cast<std::size_t>(k)] = static_cast<float>(std::sin(2.0 * M_PI * (k % 1024) / 1024.0));
    return t;
}
const std::array<float, 1028> sine1024 = buildSine1024();

std::array<float, 10000> buildSine10000() noexcept
{
    std::array<float, 10000> t{};
    for (int k = 0; k < 10000; ++k)
    {
        const double u = 2.0 * k / 10000.0 - 1.0;
        t[static_cast<std::size_t>(k)] = static_cast<float>(64.0 / 21.0 * (u - 1.5 * u * u * u + 0.5 * u * u * u * u * u));
    }
    return t;
}
const std::array<float, 10000> sine10000 = buildSine10000();

// Record of each model: Physical, 3 OP FM, Formant, Poly (shared), Waveshaper, Electric,
// Feedback, Additive, Organ, Tuned Noise.
constexpr int recordOfModel[OscillatorModelBank::modelCount] = {4, 1, 2, 3, 3, 0, 5, 6, 7, 8, 9};
// Models stepped at a control rate (Waveshaper, Poly, Physical, Electric, Additive, Organ, Tuned Noise).
constexpr bool usesCountdown[OscillatorModelBank::modelCount] = {true, false, false, true, true, true,
                                                                 true, false, true, true, true};

} // namespace

float smoothingCoefficient(float cutoffHz, float rate) noexcept
{
    // The polynomial follows 1 - exp(-2 pi b) up to half the rate (0.929 there) and then leaves
    // it: above 0.83 the one-pole would diverge. A cut-off at or past half the rate (a 20 kHz
    // corner at 22.05 or 32 kHz) is held at half the rate.
    const float ratio = cutoffHz / rate;
    const float b = ratio < 0.5f ? ratio : 0.5f;
    return ((b * b - b) * 17.7f + 6.2831855f) * b;
}

float semitoneRatio(float semitones) noexcept
{
    float x = semitones + 128.0f;
    if (!(x >= 0.0f)) // also catches NaN
        x = 0.0f;
    if (x >= 256.0f)
        x = std::nextafter(256.0f, 0.0f);
    const int i = static_cast<int>(x);
    int j = static_cast<int>((x - static_cast<float>(i)) * 256.0f);
    j = j > 255 ? 255 : j;
    return semitoneTables.coarse[i] * semitoneTables.fine[j];
}

const std::array<float, 1028>& sineTable1024() noexcept { return sine1024; }

float readSine1024(float phase) noexcept
{
    const float x = phase * 1024.0f;
    int i = static_cast<int>(x);
    i = i < 0 ? 0 : (i > 1023 ? 1023 : i);
    const float f = x - static_cast<float>(i);
    return sine1024[static_cast<std::size_t>(i)] + (sine1024[static_cast<std::size_t>(i + 1)] - sine1024[static_cast<std::size_t>(i)]) * f;
}

const std::array<float, 10000>& sineTable10000() noexcept { return sine10000; }

float readSine10000(float phase) noexcept
{
    float x = (phase - std::floor(phase)) * 10000.0f;
    if (!(x >= 0.0f) || x >= 10000.0f)
        x = 0.0f;
    const int i = static_cast<int>(x);
    const int n = i + 1 == 10000 ? 0 : i + 1;
    const float f = x - static_cast<float>(i);
    return sine10000[static_cast<std::size_t>(i)] + (sine10000[static_cast<std::size_t>(n)] - sine10000[static_cast<std::size_t>(i)]) * f;
}

// Triangle cores ----

float BlampTriangle::step(float inc) noexcept
{
    float corrCur = 0.0f;
    float corrPrev = pending;
    pending = 0.0f;
    phase += inc;
    const float m = 4.0f * inc;
    const bool below = phase < 0.5f;
    if (rising != below)
    {
        const float o = (phase - 0.5f) / inc;
        if (o >= -1.0f && o <= 1.0f)
        {
            corrCur -= m * blampKernel(o * 0.5f);
            corrPrev -= m * blampKernel((1.0f - o) * 0.5f);
        }
        rising = below;
    }
    if (phase >= 1.0f)
    {
        phase -= 1.0f;
        const float o = phase / inc;
        corrCur += m * blampKernel(o * 0.5f);
        corrPrev += m * blampKernel((1.0f - o) * 0.5f);
        rising = true;
    }
    const float naive = rising ? 2.0f * phase : 1.0f - 2.0f * (phase - 0.5f);
    pending = corrCur + naive;
    return 2.0f * corrPrev - 1.0f;
}

float BlampSlopedTriangle::step(float inc, float w) noexcept
{
    float corrCur = 0.0f;
    float corrPrev = pending;
    pending = 0.0f;
    phase += inc;
    const float m = (1.0f / w + 1.0f / (1.0f - w)) * inc;
    const bool below = phase < w;
    if (rising != below)
    {
        const float o = (phase - w) / inc;
        if (o >= -1.0f && o <= 1.0f)
        {
            corrCur -= m * blampKernel(o * 0.5f);
            corrPrev -= m * blampKernel((1.0f - o) * 0.5f);
        }
        rising = below;
    }
    if (phase >= 1.0f)
    {
        phase -= 1.0f;
        const float o = phase / inc;
        corrCur += m * blampKernel(o * 0.5f);
        corrPrev += m * blampKernel((1.0f - o) * 0.5f);
        rising = true;
    }
    const float naive = rising ? phase / w : 1.0f - (phase - w) / (1.0f - w);
    pending = corrCur + naive;
    return 2.0f * corrPrev - 1.0f;
}

// Bank ----

namespace
{
// Fallback render routine of model M: runs the control countdown of its record and renders
// silence; every model specialises it below.
template <int M>
float renderModel(OscillatorModelBank& bank, float, float*, float*) noexcept
{
    if constexpr (usesCountdown[M])
    {
        OscillatorModelBank::Record& r = bank.record(M);
        if (--r.countdown <= 0)
            r.countdown = r.period;
    }
    return 0.0f;
}
} // namespace

// Render routines of the built models ----

namespace
{
template <>
float renderModel<0>(OscillatorModelBank& bank, float f, float*, float*) noexcept
{
    return bank.waveshaperModel().render(f);
}
template <>
float renderModel<1>(OscillatorModelBank& bank, float f, float*, float*) noexcept
{
    return bank.threeOpFmModel().render(f);
}
template <>
float renderModel<2>(OscillatorModelBank& bank, float f, float*, float*) noexcept
{
    return bank.formantModel().render(f);
}
template <>
float renderModel<3>(OscillatorModelBank& bank, float f, float* left, float* right) noexcept
{
    return bank.polyModel().render<false>(f, left, right);
}
template <>
float renderModel<4>(OscillatorModelBank& bank, float f, float* left, float* right) noexcept
{
    return bank.polyModel().render<true>(f, left, right);
}
template <>
float renderModel<10>(OscillatorModelBank& bank, float f, float* left, float* right) noexcept
{
    return bank.tunedNoiseModel().render(f, left, right);
}
template <>
float renderModel<5>(OscillatorModelBank& bank, float frequencyHz, float*, float*) noexcept
{
    return bank.physicalModel().render(frequencyHz);
}
template <>
float renderModel<6>(OscillatorModelBank& bank, float frequencyHz, float*, float*) noexcept
{
    return bank.electricModel().render(frequencyHz);
}
template <>
float renderModel<7>(OscillatorModelBank& bank, float frequencyHz, float*, float*) noexcept
{
    return bank.feedbackModel().render(frequencyHz);
}
template <>
float renderModel<8>(OscillatorModelBank& bank, float frequencyHz, float* left, float* right) noexcept
{
    return bank.additiveModel().render(frequencyHz, left, right);
}
template <>
float renderModel<9>(OscillatorModelBank& bank, float frequencyHz, float*, float*) noexcept
{
    return bank.organModel().render(frequencyHz);
}
} // namespace

const OscillatorModelBank::RenderRoutine OscillatorModelBank::renderRoutines[modelCount] = {
    &renderModel<0>, &renderModel<1>, &renderModel<2>, &renderModel<3>, &renderModel<4>, &renderModel<5>,
    &renderModel<6>, &renderModel<7>, &renderModel<8>, &renderModel<9>, &renderModel<10>};

OscillatorModelBank::Record& OscillatorModelBank::record(int m) noexcept
{
    m = m < 0 ? 0 : (m >= modelCount ? modelCount - 1 : m);
    return records[recordOfModel[m]];
}

void OscillatorModelBank::start(int newModel, float newRate, float startPhase) noexcept
{
    (void)startPhase;
    model = newModel;
    if (newModel < 0 || newModel >= modelCount)
        return;
    for (int i = 0; i < 10; ++i)
        table[i] = &records[i];
    rate = newRate;
    Record& r = *table[recordOfModel[newModel]];
    r.countdown = 1;
    renderRoutine = renderRoutines[newModel];
    switch (newModel)
    {
        case 0: waveshaper.start(newRate, startPhase); break;
        case 1: threeOpFm.start(newRate, startPhase); break;
        case 2: formant.start(newRate, startPhase); break;
        case 3:
        case 4: poly.start(newRate); break;
        case 5: physical.start(newRate, startPhase); break;
        case 6: electric.start(newRate, startPhase); break;
        case 7: feedback.start(newRate, startPhase); break;
        case 8: additive.start(newRate, startPhase); break;
        case 9: organ.start(newRate, startPhase); break;
        case 10: tunedNoise.start(newRate); break;
        default: break;
    }
}

void OscillatorModelBank::setControls(bool reset, float p1, float p2, float p3, float p4, float p5, float p6,
                                      float p7) noexcept
{
    // Modulated values may leave 0..1 (and a broken one may be NaN): every model reads them
    // clamped, and the start frequency inside the voice's 1..20000 Hz.
    p1 = unitClamped(p1);
    p2 = unitClamped(p2);
    p3 = unitClamped(p3);
    p4 = unitClamped(p4);
    p5 = unitClamped(p5);
    p6 = unitClamped(p6);
    p7 = p7 > 1.0f ? (p7 < 20000.0f ? p7 : 20000.0f) : 1.0f;
    (void)reset;
    if (model < 0 || model >= modelCount)
        return;
    Record& r = record(model);
    const float values[7] = {p1, p2, p3, p4, p5, p6, p7};
    for (int i = 0; i < 7; ++i)
        r.controls[i] = values[i];
    float p[7] = {p1, p2, p3, p4, p5, p6, p7};
    switch (model)
    {
        case 0: waveshaper.controls(reset, p); break;
        case 1: threeOpFm.controls(reset, p); break;
        case 2: formant.controls(reset, p); break;
        case 3: poly.controls(reset, p, false); break;
        case 4: poly.controls(reset, p, true); break;
        case 5: physical.controls(reset, p[0], p[1], p[2], p[3], p[4], p[5], p[6]); break;
        case 6: electric.controls(reset, p[0], p[1], p[2], p[3], p[4], p[5], p[6]); break;
        case 7: feedback.controls(reset, p[0], p[1], p[2], p[3], p[4], p[5], p[6]); break;
        case 8: additive.controls(reset, p[0], p[1], p[2], p[3], p[4], p[5], p[6]); break;
        case 9: organ.controls(reset, p[0], p[1], p[2], p[3], p[4], p[5], p[6]); break;
        case 10: tunedNoise.controls(reset, p); break;
        default: break;
    }
}
} // namespace Olvex::J5M
