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

/** Cents of measured against expected Hz. */
inline double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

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
inline void expectControlsClamped(int model)
{
    const Params wild{-3.0f, 7.0f, NAN, 1.5f, -0.2f, 40.0f};
    const Params clamped{0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    const Rendered a = renderModel(model, 48000.0f, wild, 330.0f, 2000);
    const Rendered b = renderModel(model, 48000.0f, clamped, 330.0f, 2000);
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
