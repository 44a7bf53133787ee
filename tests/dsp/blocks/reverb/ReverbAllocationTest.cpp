// The audio path of every reverb network (processing, per-sample calls and the setters called
// between blocks, with a change fade running) never allocates.

#include "dsp/blocks/reverb/AlgorithmicTank.h"
#include "dsp/blocks/reverb/GlidingReverbTank.h"
#include "dsp/blocks/reverb/HouseholderNetwork.h"
#include "dsp/blocks/reverb/ModulatedReverbTank.h"
#include "dsp/blocks/reverb/ReverbTank.h"
#include "dsp/blocks/reverb/StereoEarlyReflections.h"
#include "dsp/blocks/reverb/SurroundEarlyReflections.h"
#include "dsp/blocks/reverb/SurroundReverbTank.h"
#include "tests/dsp/blocks/BlockTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Olvex::J5M;

TEST(ReverbAllocation, SteadyStateRunsWithoutAllocating)
{
    constexpr int n = 512;
    auto reverb = std::make_unique<ReverbTank>();
    auto gliding = std::make_unique<GlidingReverbTank>();
    auto modulated = std::make_unique<ModulatedReverbTank>();
    auto surround = std::make_unique<SurroundReverbTank>();
    auto stereoEr = std::make_unique<StereoEarlyReflections>();
    auto surroundEr = std::make_unique<SurroundEarlyReflections>();
    auto algorithmic = std::make_unique<AlgorithmicTank>();
    auto householder = std::make_unique<HouseholderNetwork>();
    reverb->setSampleRate(48000.0f);
    gliding->setSampleRate(48000.0f);
    modulated->setSampleRate(48000.0f);
    modulated->setModulation(0.5f, 0.1f);
    modulated->clear();
    surround->setSampleRate(48000.0f);
    stereoEr->setSampleRate(true, 48000.0f);
    surroundEr->setSampleRate(48000.0f);
    algorithmic->setSampleRate(48000.0f);
    algorithmic->setTapPositions(0.3f, 0.5f);
    algorithmic->setAllpassCoefficients(0.7f, 0.3f);
    ASSERT_TRUE(householder->setLengths(1000.0f, 1.0f, 1.3f));
    householder->setDecay(0.3f);

    std::vector<float> bufs[10];
    for (int c = 0; c < 10; ++c)
        bufs[c] = V3Test::whiteNoise(n, static_cast<std::uint32_t>(c + 1));
    float* ch[5] = {bufs[0].data(), bufs[1].data(), bufs[2].data(), bufs[3].data(), bufs[4].data()};
    float* refl[5] = {bufs[5].data(), bufs[6].data(), bufs[7].data(), bufs[8].data(), bufs[9].data()};

    const V3Test::AllocationCounter counter;
    for (int block = 0; block < 60; ++block)
    {
        const float v = 0.2f + 0.01f * static_cast<float>(block % 20);
        reverb->setSize(v);
        reverb->setDensity(v);
        reverb->setTime(v);
        reverb->setFreqLow(0.02f);
        reverb->process(ch[0], ch[1], n);
        reverb->processCrossed(ch[0], ch[1], n);
        gliding->setSize(false, v);
        gliding->processBlock(ch[0], ch[1], n);
        for (int i = 0; i < n; ++i)
        {
            gliding->process(&ch[0][i], &ch[1][i]);
            gliding->processTwoLine(&ch[0][i], &ch[1][i], 0.3f);
            gliding->processOneLine(&ch[0][i], &ch[1][i]);
        }
        modulated->setSize(v);
        modulated->setModulation(0.3f + v, 0.1f);
        modulated->setAmbience(v);
        modulated->process(ch[0], ch[1], n);
        surround->setDensity(v);
        surround->process(ch[0], ch[1], ch[2], ch[3], ch[4], n);
        stereoEr->setType(1 + block % 15);
        stereoEr->setPreDelay(v);
        stereoEr->process(ch[0], ch[1], refl[0], refl[1], n);
        surroundEr->setType(1 + block % 15);
        surroundEr->setLength(v);
        surroundEr->process(ch, refl, n);
        algorithmic->setLowpassFrequency(5000.0f + 1000.0f * v);
        algorithmic->setOutputTap(9.0f * v);
        for (int i = 0; i < n; ++i)
        {
            float out = 0.0f, tap = 0.0f;
            algorithmic->process(ch[0][i], out, tap);
            ch[2][i] = householder->process(out);
        }
        for (auto& b : bufs)
            for (float& x : b)
                x *= 0.5f;
    }
    EXPECT_EQ(counter.count(), 0u);
    for (const auto& b : bufs)
        EXPECT_TRUE(V3Test::allFinite(b));
}
