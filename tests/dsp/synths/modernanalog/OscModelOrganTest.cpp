#include "dsp/synths/modernanalog/OscillatorModelBank.h"
#include "tests/dsp/synths/modernanalog/OscModelTestRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace oscModelOrganTest
{
using namespace Olvex::J5M;
using namespace oscModelTestRig;

constexpr int organ = 9;

/** Levels after the first control step (they jump there). */
std::vector<float> levelsAfterStart(const Controls& c)
{
    auto bank = makeBank();
    startNote(*bank, organ, 48000.0f, 220.0f, c);
    renderOn(*bank, 220.0f, 1);
    const auto& l = bank->organModel().partials.level;
    return {std::begin(l), std::end(l)};
}

TEST(OscModelOrgan, RegisterSweep)
{
    // Drawbars p2 = 0.8, p3 = 0.6, p4 = 0.4, fundamental p1 = 1, no percussion (p6 = 0.5). By
    // ratio 1, 1.5, 2, 3, 4, 5, 6, 8 the levels are p1^2, p3, p2, p3, p2, p4, p3, p2.
    const struct
    {
        float p5;
        float expected[8];
        const char* what;
    } cases[] = {
        {0.0f, {1, 0, 0, 0, 0, 0, 0, 0}, "only the fundamental"},
        {0.5f, {1, 0.6f, 0.8f, 0.6f, 0.8f, 0.4f, 0.6f, 0.8f}, "every drawbar open"},
        {1.0f, {1, 0, 0, 0, 0, 0, 0, 0.8f}, "fundamental and ratio 8"},
        {0.1f, {1, 0.6f, 0.2f, 0, 0, 0, 0, 0}, "opening from the bottom: 1.5 partials"},
        {0.9f, {1, 0, 0, 0, 0, 0.1f, 0.6f, 0.8f}, "closing from the top: 2.5 partials kept"},
    };
    for (const auto& c : cases)
    {
        const std::vector<float> levels = levelsAfterStart({{1.0f, 0.8f, 0.6f, 0.4f, c.p5, 0.5f}});
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(levels[static_cast<std::size_t>(k)], c.expected[k], 1e-5f) << c.what << ", partial " << k;
    }
}

TEST(OscModelOrgan, Percussion)
{
    // Drawbars all 1, register open. p6 = 0.5 none; 0 on ratio 2 and 1 on ratio 3, which lose
    // their drawbar level while the others take 1 - 0.4 = 0.6.
    const struct
    {
        float p6;
        int partial;
        float others;
    } cases[] = {{0.5f, -1, 1.0f}, {0.0f, 2, 0.6f}, {1.0f, 3, 0.6f}, {0.25f, 2, 0.8f}};
    for (const auto& c : cases)
    {
        auto bank = makeBank();
        startNote(*bank, organ, 48000.0f, 220.0f, {{1.0f, 1.0f, 1.0f, 1.0f, 0.5f, c.p6}});
        renderOn(*bank, 220.0f, 1);
        const OrganOscModel& m = bank->organModel();
        const float amount = c.p6 < 0.5f ? 1.0f - 2.0f * c.p6 : 2.0f * c.p6 - 1.0f;
        for (int k = 0; k < 8; ++k)
        {
            const float expected = k == c.partial ? (1.0f - amount) + 1.5f * amount : c.others;
            EXPECT_NEAR(m.partials.level[k], expected, 1e-5f) << "p6 " << c.p6 << " partial " << k;
        }
        if (c.partial < 0)
            continue;
        // The percussion envelope decays with a time constant of about 50 ms.
        renderOn(*bank, 220.0f, 2400);
        EXPECT_NEAR(m.percEnv, std::exp(-1.0f), 0.01f) << "p6 " << c.p6;
        EXPECT_GT(m.partials.level[c.partial], 1.0f - amount) << "still above the drawbar share";
    }
}

TEST(OscModelOrgan, PitchFollowsTheNote)
{
    // Without the ratio-1.5 drawbar (p3 = 0) the period is the note's.
    const Render r = renderNote(organ, 48000.0f, 220.0f, {{0.8f, 0.7f, 0.0f, 0.5f, 0.5f, 0.5f}}, 24000);
    EXPECT_NEAR(cents(measurePitch(r.mono, 4800, 24000, 48000.0f), 220.0), 0.0, 5.0);
}

TEST(OscModelOrgan, ParameterCornersStayFiniteAndBounded)
{
    expectCornersBounded(organ, 4.0f);
}

TEST(OscModelOrgan, ModulatedControlsAreClamped)
{
    expectControlsClamped(organ, 220.0f);
}

TEST(OscModelOrgan, RenderDoesNotAllocate)
{
    expectRenderAllocationFree(organ);
}
} // namespace oscModelOrganTest
