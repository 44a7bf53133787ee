#include "dsp/synths/modernanalog/OscillatorModelBank.h"
#include "tests/dsp/synths/modernanalog/OscModelTestRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace oscModelFeedbackTest
{
using namespace Olvex::J5M;
using namespace oscModelTestRig;

constexpr int feedback = 7;

/** Delay of a read point behind the writer, in whole samples. */
int behind(const FeedbackDelayLine& line, std::int32_t read)
{
    return (read - line.writeIndex + FeedbackDelayLine::length) % FeedbackDelayLine::length;
}

TEST(OscModelFeedback, PitchFollowsTheNote)
{
    const struct
    {
        Controls c;
        const char* what;
    } cases[] = {
        {{{0.0f, 0.5f, 0.5f, 0.0f, 0.5f, 0.0f}}, "triangle, no feedback"},
        {{{0.5f, 0.5f, 0.3f, 0.7f, 0.8f, 1.0f}}, "saw with the feedback line at the note period"},
        {{{1.0f, 0.3f, 0.0f, 1.0f, 1.0f, 1.0f}}, "pulse at full feedback"},
    };
    for (const auto& c : cases)
    {
        const Render r = renderNote(feedback, 48000.0f, 220.0f, c.c, 24000);
        const double hz = measurePitch(r.mono, 4800, 24000, 48000.0f);
        EXPECT_NEAR(cents(hz, 220.0), 0.0, 5.0) << c.what << ": measured " << hz;
    }
}

TEST(OscModelFeedback, PeriodsAreClampedToTheLine)
{
    // Both delays stay in 2..3998 samples, so no read leaves the 4000 entries and their guard.
    const struct
    {
        float rate;
        float hz;
        float lineMix;
        int resonator;
        int feedbackLine;
    } cases[] = {
        {48000.0f, 5.0f, 1.0f, 3998, 3998},     // 9600 samples
        {48000.0f, 1.0f, 0.0f, 3998, 480},      // p3 = 0: the fixed line at 100 Hz
        {192000.0f, 20.0f, 0.0f, 3998, 1920},
        {32000.0f, 20000.0f, 1.0f, 2, 2},       // 1.6 samples
    };
    for (const auto& c : cases)
    {
        auto bank = makeBank();
        startNote(*bank, feedback, c.rate, c.hz, {{0.5f, 0.5f, 0.0f, 1.0f, 0.5f, c.lineMix}});
        float l = 0.0f, r = 0.0f;
        bank->render(c.hz, &l, &r);
        const FeedbackOscModel& m = bank->feedbackModel();
        // The reads moved one entry on after retuning, as did the writer.
        EXPECT_EQ(behind(m.resonatorLine, m.resonatorLine.newRead), c.resonator) << c.hz << " Hz at " << c.rate;
        EXPECT_EQ(behind(m.feedbackLine, m.feedbackLine.newRead), c.feedbackLine) << c.hz << " Hz at " << c.rate;
        const Render out = renderOn(*bank, c.hz, 20000);
        for (float v : out.mono)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f) << c.hz << " Hz at " << c.rate;
        for (const FeedbackDelayLine* line : {&m.resonatorLine, &m.feedbackLine})
        {
            EXPECT_GE(line->newRead, 0);
            EXPECT_LT(line->newRead, FeedbackDelayLine::length);
            EXPECT_GE(line->oldRead, 0);
            EXPECT_LT(line->oldRead, FeedbackDelayLine::length);
        }
    }
}

TEST(OscModelFeedback, FeedbackLineCarriesOverANewNote)
{
    // Kept on purpose: stored sounds may rely on it. The resonator line starts silent.
    auto bank = makeBank();
    startNote(*bank, feedback, 48000.0f, 220.0f, {{0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f}});
    renderOn(*bank, 220.0f, 9000);
    const FeedbackOscModel& m = bank->feedbackModel();
    const std::vector<float> kept(std::begin(m.feedbackLine.data), std::end(m.feedbackLine.data));
    ASSERT_GT(*std::max_element(kept.begin(), kept.end()), 0.05f);

    bank->start(feedback, 48000.0f, 0.0f);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), std::begin(m.feedbackLine.data)));
    EXPECT_TRUE(std::all_of(std::begin(m.resonatorLine.data), std::end(m.resonatorLine.data), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(m.feedbackLine.writeIndex, 0);
    EXPECT_EQ(m.feedbackLine.newRead, 100);
}

TEST(OscModelFeedback, NoFeedbackLeavesASelfComb)
{
    // p4 = 0: whatever the feedback line holds is not heard; the resonator returns half of its
    // own output, so its ringing after the source falls silent decays.
    const Controls c{{0.0f, 0.5f, 0.5f, 0.0f, 1.0f, 0.5f}};
    auto clean = makeBank();
    startNote(*clean, feedback, 48000.0f, 220.0f, c);
    auto dirty = makeBank();
    for (float& v : dirty->feedbackModel().feedbackLine.data)
        v = 0.4f;
    startNote(*dirty, feedback, 48000.0f, 220.0f, c);
    EXPECT_EQ(renderOn(*clean, 220.0f, 4800).mono, renderOn(*dirty, 220.0f, 4800).mono);

    // The comb alone: a value in the resonator line comes back at half its size each period.
    auto bank = makeBank();
    startNote(*bank, feedback, 48000.0f, 480.0f, c); // a 100-sample period
    FeedbackOscModel& m = bank->feedbackModel();
    m.triWeight = m.sawWeight = m.pulseWeight = 0.0f;
    float l = 0.0f, r = 0.0f;
    bank->render(480.0f, &l, &r); // retunes
    m.resonatorLine.data[m.resonatorLine.newRead] = 0.4f; // read by the next sample
    std::vector<float> out(400);
    for (float& v : out)
        v = bank->render(480.0f, &l, &r);
    EXPECT_NEAR(out[0], 0.4f, 0.01f);
    EXPECT_NEAR(out[100] / out[0], 0.5f, 0.02f);
    EXPECT_NEAR(out[200] / out[100], 0.5f, 0.02f);
    EXPECT_NEAR(out[50], 0.0f, 0.01f);
}

TEST(OscModelFeedback, ControlCallsCrossFadeTheReads)
{
    auto bank = makeBank();
    startNote(*bank, feedback, 48000.0f, 220.0f, {{0.5f, 0.5f, 0.2f, 0.8f, 0.5f, 0.0f}});
    const Render before = renderOn(*bank, 220.0f, 9600);
    float largestStep = 0.0f;
    for (std::size_t i = 1; i < before.mono.size(); ++i)
        largestStep = std::fmax(largestStep, std::fabs(before.mono[i] - before.mono[i - 1]));
    bank->setControls(false, 0.5f, 0.5f, 0.9f, 0.8f, 0.5f, 1.0f, 220.0f);
    const Render after = renderOn(*bank, 220.0f, 40);
    const FeedbackOscModel& m = bank->feedbackModel();
    EXPECT_FLOAT_EQ(m.xfade, 1.0f) << "32 samples of cross-fade";
    float worst = std::fabs(after.mono[0] - before.mono.back());
    for (std::size_t i = 1; i < after.mono.size(); ++i)
        worst = std::fmax(worst, std::fabs(after.mono[i] - after.mono[i - 1]));
    EXPECT_LT(worst, 1.5f * largestStep);
}

TEST(OscModelFeedback, ParameterCornersStayFiniteAndBounded)
{
    expectCornersBounded(feedback, 4.0f);
    // Below a 40 kHz rate the tone low-pass stops at half the rate, where its one-pole is stable.
    auto bank = makeBank();
    startNote(*bank, feedback, 22050.0f, 220.0f, {{0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f}});
    EXPECT_LT(bank->feedbackModel().toneK, 1.0f);
    for (float v : renderOn(*bank, 220.0f, 22050).mono)
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f);
}

TEST(OscModelFeedback, ModulatedControlsAreClamped)
{
    expectControlsClamped(feedback, 220.0f);
}

TEST(OscModelFeedback, RenderDoesNotAllocate)
{
    expectRenderAllocationFree(feedback);
}
} // namespace oscModelFeedbackTest
