// Every class of the chorus family with its rows at their ends: delay reads stay inside the
// lines and the output stays finite and bounded, at a common rate and a low one.

#include "ModulationRig.h"

#include "dsp/effects/EffectRegistry.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

TEST(ModulationExtremes, RowsAtTheirEndsKeepTheOutputFiniteAndBounded)
{
    const char* const classes[] = {"Chorus", "DimensionChorus", "Ensemble", "Flanger", "JunoChorus", "MultiChorus", "Phaser", "RotarySpeaker"};
    // Every row at 0, every row at 1, and the two alternating patterns.
    const auto pattern = [](int p, std::int64_t row) { return p < 2 ? static_cast<float>(p) : static_cast<float>((row + p) % 2); };
    for (const char* name : classes)
        for (float rate : {44100.0f, 8000.0f})
            for (int p = 0; p < 4; ++p)
            {
                SCOPED_TRACE(std::string(name) + " at " + std::to_string(rate) + " pattern " + std::to_string(p));
                xvStreamInfo info;
                info.setSampleRate(rate);
                info.blockSize = 512;
                info.setTempo(120.0);
                auto fx = createEffect(name, nullptr, nullptr);
                ASSERT_TRUE(fx);
                for (std::int64_t row = 0; row < fx->getCount(1); ++row)
                    fx->setParameter(row, pattern(p, row));
                fx->setStreamInfo(&info);
                Stereo in(static_cast<std::size_t>(rate)), out(in.left.size());
                fillNoise(in, 1.0f, static_cast<std::uint32_t>(p) + 1);
                for (std::int64_t done = 0; done < static_cast<std::int64_t>(in.left.size()); done += 512)
                {
                    std::uint64_t flags = 0;
                    fx->process(in.channels(), out.channels(), std::min<std::int64_t>(512, in.left.size() - done), &flags, done);
                    info.advancePosition(512);
                }
                EXPECT_TRUE(allFinite(out));
                EXPECT_LT(peakOf(out), 50.0f);
            }
}

TEST(ModulationExtremes, AStreamWithoutAUsableRateLeavesEveryClassSafe)
{
    // A record whose rate is not usable (stored as 0), or none at all: lines cannot be sized, and
    // processing must neither read outside them nor produce non-finite output.
    const char* const classes[] = {"Chorus", "DimensionChorus", "Ensemble", "Flanger", "JunoChorus", "MultiChorus", "Phaser", "RotarySpeaker", "ConvolutionLeslie"};
    for (const char* name : classes)
        for (bool withRecord : {true, false})
        {
            SCOPED_TRACE(std::string(name) + (withRecord ? " with a rate of 0" : " without a record"));
            xvStreamInfo info;
            info.setSampleRate(0.0f);
            info.blockSize = 256;
            auto fx = createEffect(name, nullptr, nullptr);
            ASSERT_TRUE(fx);
            fx->setStreamInfo(withRecord ? &info : nullptr);
            Stereo in(1024), out(1024);
            fillNoise(in, 0.5f);
            std::uint64_t flags = 0;
            fx->process(in.channels(), out.channels(), 1024, &flags, 0);
            EXPECT_TRUE(allFinite(out));
        }
}
