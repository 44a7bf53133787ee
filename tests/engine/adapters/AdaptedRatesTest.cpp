// Every adapted "@J5" module, alone in an instrument's rack at the sample rates hosts use and fed
// through its module voice in calls of the sizes hosts use: at its defaults, with every effect row
// at 0 and with every effect row at 1, finite and bounded. The bounds are those of the library's
// own rate test (tests/dsp/effects/EffectRatesTest.cpp). The full grid is a soak; CI runs one
// table of pairs that gives every rate and every call size a turn.

#include "engine/adapters/AdapterModules.h"
#include "engine/modules/J5EffectRows.h"
#include "engine/adapters/ZntJ5EffectTable.h"
#include "engine/modules/ZntEffect.h"
#include "kernel/Executionner.h"
#include "tests/engine/adapters/AdaptedRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace V3Test::Adapters
{
namespace
{
constexpr float allRates[] = {8000.0f, 11025.0f, 16000.0f, 22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f};
constexpr int allCalls[] = {1, 64, 4096, 8192};
constexpr std::pair<float, int> ciPairs[] = {{8000.0f, 8192}, {11025.0f, 1},   {16000.0f, 4096}, {22050.0f, 64},
                                             {32000.0f, 8192}, {44100.0f, 4096}, {48000.0f, 1},    {88200.0f, 64},
                                             {96000.0f, 8192}, {176400.0f, 1},   {192000.0f, 4096}};

/** The probe's peak is 0.5: 32 (+36 dB) at the defaults and every row at 0, 2^15 (+96 dB) with every
    row at 1, as in the library's rate test. */
constexpr float saneBound = 32.0f;
constexpr float extremeBound = 32768.0f;

struct AdaptedRates : ::testing::Test
{
    void SetUp() override { Tolvane::IExecutionner::releaseAll(); }
    void TearDown() override { Tolvane::IExecutionner::releaseAll(); }
};

/** Renders frames of the probe (noise and a 440 Hz tone, 0.25 each) through the module in calls
    of call frames; the peak, or infinity when a sample is not finite. */
float renderProbe(Znt::ZntEffect* fx, float rate, int call, std::size_t frames)
{
    std::vector<float> left(static_cast<std::size_t>(call)), right(static_cast<std::size_t>(call));
    float* channels[2] = {left.data(), right.data()};
    std::uint32_t state = 777;
    float peak = 0.0f;
    for (std::size_t done = 0; done < frames; done += static_cast<std::size_t>(call))
    {
        for (int i = 0; i < call; ++i)
        {
            state = state * 1664525u + 1013904223u;
            const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
            const float tone = 0.25f * static_cast<float>(std::sin(6.283185307179586 * 440.0 * static_cast<double>(done + static_cast<std::size_t>(i)) / rate));
            left[static_cast<std::size_t>(i)] = 0.5f * noise + tone;
            right[static_cast<std::size_t>(i)] = -0.5f * noise + tone;
        }
        fx->beginBlock();
        fx->render(channels, channels, 0, call);
        for (int i = 0; i < call; ++i)
        {
            const float l = left[static_cast<std::size_t>(i)], r = right[static_cast<std::size_t>(i)];
            if (!std::isfinite(l) || !std::isfinite(r))
                return std::numeric_limits<float>::infinity();
            peak = std::max({peak, std::fabs(l), std::fabs(r)});
        }
    }
    return peak;
}

void checkPair(float rate, int call, std::size_t frames)
{
    // Every module in one rack (one instrument per rate), each driven on its own.
    std::string entries;
    for (std::size_t row : Znt::adaptedEffectRows())
        entries += std::string(entries.empty() ? "" : ",") + R"({"path":")" + std::string(Znt::j5EffectTable[row].id) + R"(","uid":"fx)" +
                   std::to_string(row) + R"("})";
    AdaptedRig rig(rate);
    ASSERT_TRUE(rig.load(parseDocument(quilloInstrumentWith(entries))));
    for (std::size_t row : Znt::adaptedEffectRows())
    {
        const std::string id(Znt::j5EffectTable[row].id);
        auto* fx = dynamic_cast<Znt::ZntEffect*>(rig.instrument->findPlugin("fx" + std::to_string(row)));
        ASSERT_NE(fx, nullptr) << id;
        const int count = fx->getNumParameters();
        for (int setting = 0; setting < 3; ++setting)
        {
            // Effect rows only: rows 0..4 are the module base's (bypass, dry/wet, ...).
            for (int i = Znt::ZntEffect::kNumEffectParameters; i < count; ++i)
                fx->setParameterValue(i, setting == 0 ? fx->getParameterDefaultValue(i) : setting == 1 ? 0.0f : 1.0f);
            fx->sampleRateChanged(rate); // prepared again: each setting starts from a cleared effect
            const float peak = renderProbe(fx, rate, call, frames);
            EXPECT_LE(peak, setting == 2 ? extremeBound : saneBound)
                << id << " at " << rate << " Hz in calls of " << call << ", " << (setting == 0 ? "defaults" : setting == 1 ? "every row at 0" : "every row at 1")
                << (std::isfinite(peak) ? "" : ": not finite");
        }
    }
}
} // namespace

TEST_F(AdaptedRates, EveryModuleStaysFiniteAndBoundedAtEveryRate)
{
    for (const auto& [rate, call] : ciPairs)
        checkPair(rate, call, static_cast<std::size_t>(call) + 512);
}

TEST_F(AdaptedRates, SoakEveryModuleAtEveryRateAndCallSize)
{
    for (float rate : allRates)
        for (int call : allCalls)
            checkPair(rate, call, 3 * 8192);
}
} // namespace V3Test::Adapters
