#include "engine/instrument/SpanKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace SpanKernels = Znt::SpanKernels;

namespace
{
// Frame counts around the four- and eight-lane steps, the AVX threshold and the ramp's pieces.
constexpr int kCounts[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 130};

/** Samples of both signs and many magnitudes, so a product or sum in another order rounds apart. */
std::vector<float> signal(int n, std::uint32_t seed)
{
    std::vector<float> x(static_cast<std::size_t>(n));
    for (float& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 1.7f;
    }
    return x;
}

void expectSameBits(const std::vector<float>& expected, const std::vector<float>& actual, const char* what)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(expected[i]), std::bit_cast<std::uint32_t>(actual[i]))
            << what << ": frame " << i << " is " << actual[i] << ", the scalar form makes " << expected[i];
}

/** A level ramp whose steps round: the sums one after the other differ from level + i × step. */
constexpr float kLevel = 0.3f;
constexpr float kStep = -0.0013f / 7.0f;
} // namespace

// Each kernel against the loop it stands for (the voice's scalar mix): the same samples bit for
// bit and the same level left, in the inline form and, where the CPU runs it, the AVX form.
TEST(SpanKernels, RampedMixesMakeTheScalarLoopsSamples)
{
    for (const int n : kCounts)
    {
        SCOPED_TRACE(n);
        const std::vector<float> mono = signal(n, 1);
        const std::vector<float> a = signal(n, 2);
        const std::vector<float> b = signal(n, 3);
        const std::vector<float> outL0 = signal(n, 4);
        const std::vector<float> outR0 = signal(n, 5);
        const float gl = 0.7071f;
        const float gr = -0.37f;

        std::vector<float> monoL = outL0, monoR = outR0, pairL = outL0, pairR = outR0;
        float monoLevel = kLevel;
        float pairLevel = kLevel;
        for (int i = 0; i < n; ++i)
        {
            const auto at = static_cast<std::size_t>(i);
            monoLevel += kStep;
            monoL[at] += (0.0f + gl * mono[at]) * monoLevel;
            monoR[at] += (0.0f + gr * mono[at]) * monoLevel;
            pairLevel += kStep;
            pairL[at] += a[at] * pairLevel;
            pairR[at] += b[at] * pairLevel;
        }

        using MonoRamp = void (*)(const float*, float, float, float&, float, float*, float*, int) noexcept;
        using PairRamp = void (*)(const float*, const float*, float&, float, float*, float*, int) noexcept;
        // One form's two kernels (the inline form, or the AVX form) against the loops.
        const auto expectForm = [&](MonoRamp monoRamp, PairRamp pairRamp, const std::string& form) {
            std::vector<float> l = outL0, r = outR0;
            float level = kLevel;
            monoRamp(mono.data(), gl, gr, level, kStep, l.data(), r.data(), n);
            expectSameBits(monoL, l, ("addMonoPairRamp" + form + " left").c_str());
            expectSameBits(monoR, r, ("addMonoPairRamp" + form + " right").c_str());
            EXPECT_EQ(level, monoLevel) << "addMonoPairRamp" << form;

            l = outL0, r = outR0, level = kLevel;
            pairRamp(a.data(), b.data(), level, kStep, l.data(), r.data(), n);
            expectSameBits(pairL, l, ("addPairRamp" + form + " left").c_str());
            expectSameBits(pairR, r, ("addPairRamp" + form + " right").c_str());
            EXPECT_EQ(level, pairLevel) << "addPairRamp" << form;
        };
        expectForm(&SpanKernels::addMonoPairRamp, &SpanKernels::addPairRamp, "");
        if (Tolvane::processorRunsAvx())
            expectForm(&SpanKernels::addMonoPairRampAvx, &SpanKernels::addPairRampAvx, "Avx");
    }
}

// The all-voices mixes against the voices mixed one after the other into a cleared output, voices
// at held levels (step 0) beside stepping ones.
TEST(SpanKernels, AllVoicesMixesMakeTheVoiceByVoiceSums)
{
    if (!Tolvane::processorRunsAvx())
        GTEST_SKIP() << "the CPU runs no AVX";
    constexpr int kVoices = 5;
    const float gainsLeft[kVoices] = {0.7071f, 1.0f, 0.0f, 0.31f, -0.5f};
    const float gainsRight[kVoices] = {0.7071f, 0.0f, 1.0f, 0.93f, 0.25f};
    const float startLevels[kVoices] = {kLevel, 1.0f, 0.0f, 0.61f, 0.05f};
    const float steps[kVoices] = {kStep, 0.0f, 0.0f, 0.0021f / 3.0f, -kStep};
    for (const int n : kCounts)
    {
        SCOPED_TRACE(n);
        std::vector<std::vector<float>> monos, lefts, rights;
        for (int v = 0; v < kVoices; ++v)
        {
            monos.push_back(signal(n, 10u + static_cast<std::uint32_t>(v)));
            lefts.push_back(signal(n, 20u + static_cast<std::uint32_t>(v)));
            rights.push_back(signal(n, 30u + static_cast<std::uint32_t>(v)));
        }
        std::vector<float> rampL(static_cast<std::size_t>(n), 0.0f), rampR = rampL, stereoL = rampL, stereoR = rampL;
        float endLevels[kVoices];
        for (int v = 0; v < kVoices; ++v)
        {
            const auto& x = monos[static_cast<std::size_t>(v)];
            float level = startLevels[v];
            for (int i = 0; i < n; ++i)
            {
                const auto at = static_cast<std::size_t>(i);
                level += steps[v];
                rampL[at] += (0.0f + gainsLeft[v] * x[at]) * level;
                rampR[at] += (0.0f + gainsRight[v] * x[at]) * level;
                stereoL[at] += lefts[static_cast<std::size_t>(v)][at] * startLevels[v];
                stereoR[at] += rights[static_cast<std::size_t>(v)][at] * startLevels[v];
            }
            endLevels[v] = level;
        }

        const float* monoRows[kVoices];
        const float* leftRows[kVoices];
        const float* rightRows[kVoices];
        for (int v = 0; v < kVoices; ++v)
        {
            monoRows[v] = monos[static_cast<std::size_t>(v)].data();
            leftRows[v] = lefts[static_cast<std::size_t>(v)].data();
            rightRows[v] = rights[static_cast<std::size_t>(v)].data();
        }
        std::vector<float> l = signal(n, 40), r = signal(n, 41); // replaced, not added to
        float levels[kVoices];
        std::copy(startLevels, startLevels + kVoices, levels);
        SpanKernels::mixMonoVoicesRampAvx(monoRows, gainsLeft, gainsRight, levels, steps, kVoices, l.data(), r.data(), n);
        expectSameBits(rampL, l, "mixMonoVoicesRampAvx left");
        expectSameBits(rampR, r, "mixMonoVoicesRampAvx right");
        for (int v = 0; v < kVoices; ++v)
            EXPECT_EQ(levels[v], endLevels[v]) << "voice " << v;

        l = signal(n, 42), r = signal(n, 43);
        SpanKernels::mixStereoVoicesAvx(leftRows, rightRows, startLevels, kVoices, l.data(), r.data(), n);
        expectSameBits(stereoL, l, "mixStereoVoicesAvx left");
        expectSameBits(stereoR, r, "mixStereoVoicesAvx right");
    }
}

// The voices' pairs made from their mono signals (against monoPair's loop) and added onto an output
// that already holds a mix (against addScaled voice after voice): the inline forms at every count
// and, where the CPU runs them, the AVX forms.
TEST(SpanKernels, VoicesPairsAndTheirAddsMakeTheVoiceByVoiceLoops)
{
    constexpr int kVoices = 8;
    const float levels[kVoices] = {kLevel, 1.0f, 0.0f, 0.61f, 0.05f, -0.2f, 0.999f, 1.0f / 3.0f};
    for (const int voices : {1, 3, kVoices})
        for (const int n : kCounts)
        {
            SCOPED_TRACE(testing::Message() << voices << " voices, " << n << " frames");
            std::vector<std::vector<float>> lefts, rights;
            const float* leftRows[kVoices];
            const float* rightRows[kVoices];
            for (int v = 0; v < voices; ++v)
            {
                lefts.push_back(signal(n, 50u + static_cast<std::uint32_t>(v)));
                rights.push_back(signal(n, 60u + static_cast<std::uint32_t>(v)));
            }
            for (int v = 0; v < voices; ++v)
            {
                leftRows[v] = lefts[static_cast<std::size_t>(v)].data();
                rightRows[v] = rights[static_cast<std::size_t>(v)].data();
            }
            const std::vector<float> outL0 = signal(n, 70);
            const std::vector<float> outR0 = signal(n, 71);
            std::vector<float> expectedL = outL0, expectedR = outR0;
            for (int v = 0; v < voices; ++v)
            {
                for (int i = 0; i < n; ++i)
                {
                    const auto at = static_cast<std::size_t>(i);
                    expectedL[at] += leftRows[v][at] * levels[v];
                    expectedR[at] += rightRows[v][at] * levels[v];
                }
            }

            // Each voice's pair from a mono signal, read from an offset into it.
            constexpr int kOffset = 3;
            std::vector<std::vector<float>> monos, pairL, pairR, expectPairL, expectPairR;
            const float* monoRows[kVoices];
            float* pairLRows[kVoices];
            float* pairRRows[kVoices];
            for (int v = 0; v < voices; ++v)
            {
                monos.push_back(signal(n + kOffset, 80u + static_cast<std::uint32_t>(v)));
                pairL.push_back(signal(n, 90));
                pairR.push_back(signal(n, 91));
                expectPairL.push_back(pairL.back());
                expectPairR.push_back(pairR.back());
                for (int i = 0; i < n; ++i)
                {
                    const auto at = static_cast<std::size_t>(i);
                    expectPairL.back()[at] = 0.0f + levels[v] * monos.back()[at + kOffset];
                    expectPairR.back()[at] = 0.0f + levels[kVoices - 1 - v] * monos.back()[at + kOffset];
                }
            }
            for (const bool avx : {false, true})
            {
                if (avx && !Tolvane::processorRunsAvx())
                    continue;
                float gainsRight[kVoices];
                for (int v = 0; v < voices; ++v)
                {
                    monoRows[v] = monos[static_cast<std::size_t>(v)].data();
                    pairLRows[v] = pairL[static_cast<std::size_t>(v)].data();
                    pairRRows[v] = pairR[static_cast<std::size_t>(v)].data();
                    std::fill(pairL[static_cast<std::size_t>(v)].begin(), pairL[static_cast<std::size_t>(v)].end(), 9.0f);
                    std::fill(pairR[static_cast<std::size_t>(v)].begin(), pairR[static_cast<std::size_t>(v)].end(), 9.0f);
                    gainsRight[v] = levels[kVoices - 1 - v];
                }
                if (avx)
                    SpanKernels::monoPairsAvx(monoRows, kOffset, levels, gainsRight, voices, pairLRows, pairRRows, n);
                else
                    SpanKernels::monoPairs(monoRows, kOffset, levels, gainsRight, voices, pairLRows, pairRRows, n);
                for (int v = 0; v < voices; ++v)
                {
                    expectSameBits(expectPairL[static_cast<std::size_t>(v)], pairL[static_cast<std::size_t>(v)],
                                   avx ? "monoPairsAvx left" : "monoPairs left");
                    expectSameBits(expectPairR[static_cast<std::size_t>(v)], pairR[static_cast<std::size_t>(v)],
                                   avx ? "monoPairsAvx right" : "monoPairs right");
                }
            }

            std::vector<float> l = outL0, r = outR0;
            SpanKernels::addStereoVoices(leftRows, rightRows, levels, voices, l.data(), r.data(), n);
            expectSameBits(expectedL, l, "addStereoVoices left");
            expectSameBits(expectedR, r, "addStereoVoices right");
            if (!Tolvane::processorRunsAvx())
                continue;
            l = outL0, r = outR0;
            SpanKernels::addStereoVoicesAvx(leftRows, rightRows, levels, voices, l.data(), r.data(), n);
            expectSameBits(expectedL, l, "addStereoVoicesAvx left");
            expectSameBits(expectedR, r, "addStereoVoicesAvx right");
        }
}

// addScaled and monoPair against their scalar loops, in the inline form and, from the AVX
// threshold on where the CPU runs it, the AVX form.
TEST(SpanKernels, ScaledAddsAndMonoPairsMakeTheScalarLoopsSamples)
{
    for (const int n : kCounts)
    {
        SCOPED_TRACE(n);
        const std::vector<float> src = signal(n, 6);
        const std::vector<float> out0 = signal(n, 7);
        const float g = 0.7071f;
        const float gl = 0.6f;
        const float gr = -1.3f;

        std::vector<float> added = out0;
        std::vector<float> left(static_cast<std::size_t>(n));
        std::vector<float> right(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            const auto at = static_cast<std::size_t>(i);
            added[at] += src[at] * g;
            left[at] = 0.0f + gl * src[at];
            right[at] = 0.0f + gr * src[at];
        }

        std::vector<float> out = out0;
        SpanKernels::addScaled(src.data(), out.data(), g, n);
        expectSameBits(added, out, "addScaled");
        std::vector<float> l(static_cast<std::size_t>(n), 9.0f);
        std::vector<float> r(static_cast<std::size_t>(n), 9.0f);
        SpanKernels::monoPair(src.data(), gl, gr, l.data(), r.data(), n);
        expectSameBits(left, l, "monoPair, left");
        expectSameBits(right, r, "monoPair, right");

        if (!Tolvane::processorRunsAvx())
            continue;
        out = out0;
        SpanKernels::addScaledAvx(src.data(), out.data(), g, n);
        expectSameBits(added, out, "addScaledAvx");
        std::fill(l.begin(), l.end(), 9.0f);
        std::fill(r.begin(), r.end(), 9.0f);
        SpanKernels::monoPairAvx(src.data(), gl, gr, l.data(), r.data(), n);
        expectSameBits(left, l, "monoPairAvx, left");
        expectSameBits(right, r, "monoPairAvx, right");
    }
}

// A layer's pair into the output: added as add adds when both channels are finite, untouched
// (and refused) when a NaN or an infinity lies in either, in the vector part or in the tail.
TEST(SpanKernels, PairAddedIfFiniteAddsOnlyAFinitePair)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Bad
    {
        const char* name;
        int channel; ///< -1: none
        int frame;   ///< from the end when negative
        float value;
    };
    const Bad cases[] = {
        {"finite", -1, 0, 0.0f},      {"NaN at the start, left", 0, 0, nan}, {"infinity at the end, right", 1, -1, inf},
        {"-infinity, left", 0, -1, -inf}, {"NaN in the middle, right", 1, 8, nan},
    };
    for (const int n : kCounts)
        for (const Bad& c : cases)
        {
            SCOPED_TRACE(std::to_string(n) + ", " + c.name);
            std::vector<float> src[2] = {signal(n, 11), signal(n, 12)};
            const int frame = c.frame < 0 ? n + c.frame : std::min(c.frame, n - 1);
            if (c.channel >= 0)
                src[c.channel][static_cast<std::size_t>(frame)] = c.value;
            const std::vector<float> out0[2] = {signal(n, 13), signal(n, 14)};
            std::vector<float> added[2] = {out0[0], out0[1]};
            for (int ch = 0; ch < 2 && c.channel < 0; ++ch)
                for (int i = 0; i < n; ++i)
                    added[ch][static_cast<std::size_t>(i)] += src[ch][static_cast<std::size_t>(i)];

            using Form = bool (*)(const float*, const float*, float*, float*, int) noexcept;
            std::vector<std::pair<const char*, Form>> forms = {{"addPairIfFinite", [](const float* a, const float* b, float* l, float* r, int k) noexcept {
                                                                     return SpanKernels::addPairIfFinite(a, b, l, r, k);
                                                                 }}};
            if (Tolvane::processorRunsAvx())
                forms.push_back({"addPairIfFiniteAvx", &SpanKernels::addPairIfFiniteAvx});
            for (const auto& [what, form] : forms)
            {
                std::vector<float> out[2] = {out0[0], out0[1]};
                EXPECT_EQ(form(src[0].data(), src[1].data(), out[0].data(), out[1].data(), n), c.channel < 0) << what;
                expectSameBits(added[0], out[0], what);
                expectSameBits(added[1], out[1], what);
            }
        }
}
