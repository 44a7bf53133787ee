#pragma once

// Drives one oscillator model through its bank, as the voice does: start, controls with reset,
// then one render call per sample at a fixed frequency.

#include "dsp/synths/modernanalog/OscillatorModelBank.h"
#include "dsp/core/J5Random.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace oscModelTestRig
{
using Olvex::J5M::OscillatorModelBank;

/** p1..p6 (0..1). */
struct Controls
{
    float p[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
};

struct Render
{
    std::vector<float> mono, left, right;
};

inline void startNote(OscillatorModelBank& bank, int model, float rate, float frequencyHz, const Controls& c,
                      float startPhase = 0.0f)
{
    bank.start(model, rate, startPhase);
    bank.setControls(true, c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], frequencyHz);
}

/** count samples of the running note at frequencyHz. */
inline Render renderOn(OscillatorModelBank& bank, float frequencyHz, std::size_t count)
{
    Render r;
    r.mono.resize(count);
    r.left.resize(count);
    r.right.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        r.mono[i] = bank.render(frequencyHz, &r.left[i], &r.right[i]);
    return r;
}

/** A fresh bank (the records are large: kept off the stack). */
inline std::unique_ptr<OscillatorModelBank> makeBank()
{
    return std::make_unique<OscillatorModelBank>();
}

inline Render renderNote(int model, float rate, float frequencyHz, const Controls& c, std::size_t count)
{
    auto bank = makeBank();
    startNote(*bank, model, rate, frequencyHz, c);
    return renderOn(*bank, frequencyHz, count);
}

/** Cents between a measured and an expected frequency. */
inline double cents(double measured, double expected)
{
    return measured > 0.0 ? 1200.0 * std::log2(measured / expected) : -1e9;
}

/** Pitch of the mono output between begin and end, by autocorrelation. */
inline double measurePitch(const std::vector<float>& x, std::size_t begin, std::size_t end, float rate, double minHz = 40.0)
{
    return J5Test::autocorrelationPitch(x.data(), begin, end, rate, minHz, 2000.0);
}

inline double rms(const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    double acc = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        acc += static_cast<double>(x[i]) * x[i];
    return end > begin ? std::sqrt(acc / static_cast<double>(end - begin)) : 0.0;
}

/** Every p at 0 or 1 (64 corners) at a low, middle and top note and three rates: every output
    sample (mono, and left and right for stereo models) finite and within +-bound. */
inline void expectCornersBounded(int model, float bound)
{
    auto bank = makeBank();
    for (const float rate : {44100.0f, 48000.0f, 192000.0f})
        for (const float f : {1.0f, 220.0f, 5000.0f, 20000.0f})
            for (int corner = 0; corner < 64; ++corner)
            {
                Controls c;
                for (int i = 0; i < 6; ++i)
                    c.p[i] = static_cast<float>((corner >> i) & 1);
                startNote(*bank, model, rate, f, c);
                float worst = 0.0f;
                std::size_t at = 0;
                bool finite = true;
                for (std::size_t i = 0; i < 12000 && finite; ++i)
                {
                    float l = 0.0f, r = 0.0f;
                    const float m = bank->render(f, &l, &r);
                    finite = std::isfinite(m) && std::isfinite(l) && std::isfinite(r);
                    const float peak = std::fmax(std::fabs(m), std::fmax(std::fabs(l), std::fabs(r)));
                    if (peak > worst)
                    {
                        worst = peak;
                        at = i;
                    }
                }
                const std::string what = "model " + std::to_string(model) + " rate " + std::to_string(rate) + " f "
                                         + std::to_string(f) + " corner " + std::to_string(corner);
                ASSERT_TRUE(finite) << what;
                ASSERT_LE(worst, bound) << what << " sample " << at;
            }
}

/** Controls out of 0..1 (and NaN) render exactly as their clamped values. */
inline void expectControlsClamped(int model, float frequencyHz)
{
    Olvex::J5M::seedRandomForThisThread(7);
    const float wild[6] = {-3.0f, 7.0f, NAN, 1.5f, -0.25f, 42.0f};
    const float clamped[6] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    Controls a, b;
    for (int i = 0; i < 6; ++i)
    {
        a.p[i] = wild[i];
        b.p[i] = clamped[i];
    }
    const Render ra = renderNote(model, 48000.0f, frequencyHz, a, 4000);
    Olvex::J5M::seedRandomForThisThread(7);
    const Render rb = renderNote(model, 48000.0f, frequencyHz, b, 4000);
    for (std::size_t i = 0; i < ra.mono.size(); ++i)
    {
        ASSERT_EQ(ra.mono[i], rb.mono[i]) << "model " << model << " sample " << i;
        ASSERT_EQ(ra.left[i], rb.left[i]) << "model " << model << " sample " << i;
        ASSERT_EQ(ra.right[i], rb.right[i]) << "model " << model << " sample " << i;
    }
}
} // namespace oscModelTestRig
