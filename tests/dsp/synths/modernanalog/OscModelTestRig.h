#pragma once

// Shared rig of the oscillator model tests: drives an OscillatorModelBank the way the voice does
// (start, one reset control call, then a sample at a time) and checks the common promises.
#include "dsp/core/J5Random.h"
#include "dsp/synths/modernanalog/OscillatorModelBank.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace oscModelTest
{
using Olvex::J5M::OscillatorModelBank;

using Params = std::array<float, 6>;

struct Rendered
{
    std::vector<float> mono, left, right;
};

/** Starts model at rate, sets p with reset and the note frequency, renders count samples at
    frequencyHz (the note frequency when 0). Seeds the thread's random source first, so models
    that draw random values render the same every time. */
inline Rendered renderModel(OscillatorModelBank& bank, int model, float rate, const Params& p, float noteHz, int count,
                            float frequencyHz = 0.0f, float startPhase = 0.0f)
{
    Olvex::J5M::seedRandomForThisThread(12345);
    bank.start(model, rate, startPhase);
    bank.setControls(true, p[0], p[1], p[2], p[3], p[4], p[5], noteHz);
    const float f = frequencyHz > 0.0f ? frequencyHz : noteHz;
    Rendered out;
    out.mono.resize(static_cast<std::size_t>(count));
    out.left.resize(out.mono.size());
    out.right.resize(out.mono.size());
    for (std::size_t i = 0; i < out.mono.size(); ++i)
        out.mono[i] = bank.render(f, &out.left[i], &out.right[i]);
    return out;
}

inline Rendered renderModel(int model, float rate, const Params& p, float noteHz, int count, float frequencyHz = 0.0f,
                            float startPhase = 0.0f)
{
    OscillatorModelBank bank;
    return renderModel(bank, model, rate, p, noteHz, count, frequencyHz, startPhase);
}

/** Cents of measured against expected Hz (far off when nothing was measured). */
inline double cents(double measured, double expected)
{
    return measured > 0.0 ? 1200.0 * std::log2(measured / expected) : -1e9;
}

/** Pitch of the last second of a 220 Hz note at 48 kHz, by autocorrelation between 150 and 330 Hz. */
inline double pitchAt220(int model, const Params& p, float startPhase = 0.0f)
{
    const Rendered r = renderModel(model, 48000.0f, p, 220.0f, 96000, 0.0f, startPhase);
    return J5Test::autocorrelationPitch(r.mono.data(), 48000, 96000, 48000.0, 150.0, 330.0);
}

/** Every corner of p1..p6 (each 0 or 1) and a middle point, at low, middle and top note
    frequencies and two rates: every sample of every output is finite and within +-4. */
inline void expectBoundedAtEveryCorner(int model, int samples = 4000)
{
    const float rates[] = {44100.0f, 192000.0f};
    const float notes[] = {1.0f, 220.0f, 20000.0f};
    for (int corner = 0; corner <= 64; ++corner)
    {
        Params p{};
        for (int k = 0; k < 6; ++k)
            p[static_cast<std::size_t>(k)] = corner == 64 ? 0.5f : static_cast<float>((corner >> k) & 1);
        for (float rate : rates)
            for (float note : notes)
            {
                const Rendered r = renderModel(model, rate, p, note, samples);
                for (const std::vector<float>* v : {&r.mono, &r.left, &r.right})
                    for (std::size_t i = 0; i < v->size(); ++i)
                    {
                        const float y = (*v)[i];
                        ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= 4.0f)
                            << "model " << model << " corner " << corner << " rate " << rate << " note " << note
                            << " sample " << i << " = " << y;
                    }
            }
    }
}

/** Modulated values outside 0..1 (and NaN) render exactly as their clamped values. */
inline void expectControlsClamped(int model, float noteHz = 330.0f)
{
    const Params wild{-3.0f, 7.0f, NAN, 1.5f, -0.2f, 40.0f};
    const Params clamped{0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    const Rendered a = renderModel(model, 48000.0f, wild, noteHz, 2000);
    const Rendered b = renderModel(model, 48000.0f, clamped, noteHz, 2000);
    for (std::size_t i = 0; i < a.mono.size(); ++i)
    {
        ASSERT_EQ(a.mono[i], b.mono[i]) << "model " << model << " sample " << i;
        ASSERT_EQ(a.left[i], b.left[i]) << "model " << model << " sample " << i;
        ASSERT_EQ(a.right[i], b.right[i]) << "model " << model << " sample " << i;
    }
}

/** A steady render, with control changes between samples, makes no allocation. */
inline void expectRenderAllocationFree(int model)
{
    OscillatorModelBank bank;
    bank.start(model, 96000.0f, 0.25f);
    bank.setControls(true, 0.3f, 0.6f, 0.2f, 0.7f, 0.4f, 0.9f, 220.0f);
    float l = 0.0f, r = 0.0f, sum = 0.0f;
    const V3Test::AllocationCounter counter;
    for (int i = 0; i < 20000; ++i)
    {
        if (i % 1000 == 0)
            bank.setControls(false, 0.001f * static_cast<float>(i % 997), 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 220.0f);
        sum += bank.render(220.0f + 0.01f * static_cast<float>(i), &l, &r);
    }
    EXPECT_EQ(counter.count(), 0u) << "model " << model;
    EXPECT_TRUE(std::isfinite(sum));
}
} // namespace oscModelTest

// The rig of the physical, electric, feedback, additive and organ model tests: a bank kept off
// the stack, a note started with reset, then one render call per sample.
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

using oscModelTest::cents;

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

using oscModelTest::expectControlsClamped;
using oscModelTest::expectRenderAllocationFree;
} // namespace oscModelTestRig
