// The oscillators' displays as the waveform item sees them (through the sample-data interface):
// their points behind a bounds check, so a read past them answers 0 where the computing
// providers throw, and a new revision recomputes the points once.
#include "engine/oscillators/PerihelonOsc.h"
#include "engine/oscillators/QuilloOsc.h"
#include "tests/engine/oscillators/OscModuleTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace V3Test;

namespace
{
/** Each row: the module as a display source, a parameter its waveform shows, and the number of
    waveforms it lists. */
template <typename M>
void checkDisplay(M& osc, int shownParameter, int waveforms, const char* what)
{
    Tolvane::ISampleDataProviderInterface& source = osc;
    EXPECT_EQ(source.getNumWaveforms(), waveforms) << what;
    EXPECT_EQ(source.getWaveformName(0), osc.getName()) << what;
    EXPECT_EQ(source.getWaveformProvider(waveforms + 3, 64, 1), nullptr) << what << ": no such waveform";
    auto display = source.getWaveformProvider(0, 64, 1);
    ASSERT_NE(display, nullptr) << what;
    ASSERT_EQ(display->getNumSamples(), 64u) << what;
    EXPECT_THROW((void)osc.makeWaveformProvider(0, 64, 1)->getSample(64), std::out_of_range) << what << ": the points alone throw";
    for (const std::uint64_t past : {64ull, 65ull, 1ull << 40})
    {
        float v = -1.0f;
        EXPECT_NO_THROW(v = display->getSample(past)) << what;
        EXPECT_EQ(v, 0.0f) << what << ": read at " << past;
        EXPECT_NO_THROW((void)display->getPeak(60, 10.0f)) << what << ": a peak run over the end";
    }

    EXPECT_FALSE(display->setRevision(source.getDataVersion())) << what << ": computed for this revision";
    float before[64];
    for (int i = 0; i < 64; ++i)
        before[i] = display->getSample(static_cast<std::uint64_t>(i));
    osc.setParameterValue(shownParameter, osc.getParameterValue(shownParameter) > 0.5f ? 0.0f : 1.0f);
    bool changed = false;
    for (int i = 0; i < 64; ++i)
        changed |= display->getSample(static_cast<std::uint64_t>(i)) != before[i];
    EXPECT_FALSE(changed) << what << ": nothing moves before the display is told";
    EXPECT_TRUE(display->setRevision(source.getDataVersion())) << what;
    for (int i = 0; i < 64; ++i)
        changed |= display->getSample(static_cast<std::uint64_t>(i)) != before[i];
    EXPECT_TRUE(changed) << what << ": the new revision recomputed the points";
}
} // namespace

TEST(OscWaveformDisplay, PerihelonReadsPastItsPointsAnswerZeroAndNewRevisionsRecompute)
{
    auto osc = makeOsc<Znt::Osc::PerihelonOsc>();
    checkDisplay(*osc, Znt::Osc::PerihelonOsc::kSqrLevel1, 1, "Perihelon");
}

TEST(OscWaveformDisplay, QuilloReadsPastItsPointsAnswerZeroAndNewRevisionsRecompute)
{
    auto osc = makeOsc<Znt::Osc::QuilloOsc>();
    checkDisplay(*osc, Znt::Osc::Quillo::Parameter::shape1, 4, "Quillo");
}
