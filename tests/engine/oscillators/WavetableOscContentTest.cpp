#include "engine/oscillators/WavetableOscVoice.h"

#include "WavetableOscTestSupport.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Znt::Osc;

// The wavetables shipped in content/wavetables/ are system wavetables that the oscillator
// accepts with its default settings, and they play.
TEST(WavetableOscContentTest, ShippedWavetablesLoadAndPlayWithTheDefaults)
{
    const char* source = std::getenv("V3_SOURCE_DIR");
    if (source == nullptr)
        GTEST_SKIP() << "V3_SOURCE_DIR is not set";
    V3Test::SingletonReset singletons;
    V3Test::RecordingAlerts alerts;
    const auto previous = WavetableFileReader::getContent();
    auto content = std::make_shared<WavetableContent>();
    content->packs.push_back({"MAIN", std::make_shared<Znt::PhysicalFileSystem>(std::string(source) + "/content")});
    WavetableFileReader::setContent(content);

    V3Test::WavetableOscPtr osc(new WavetableOsc(nullptr, "content-osc"));
    osc->start();
    osc->setProcessingLevel(0);
    osc->rebuildVoices(false, false);
    EXPECT_EQ(osc->getSystemWavetables(), (std::vector<std::string>{"01-Saw To Square.znts", "02-Formant Sweep.znts"}));
    EXPECT_EQ(osc->parameterValueToText(WavetableOsc::kWavetableSelect, 1.0f), "Formant Sweep");

    for (const float select : {0.0f, 1.0f})
    {
        SCOPED_TRACE(select);
        osc->setParameterValue(WavetableOsc::kWavetableSelect, select);
        osc->getChanger()->run();
        ASSERT_NE(osc->getWavetables(), nullptr) << osc->getWavetablePath();
        EXPECT_EQ(osc->getWavetables()->size(), 128);
        std::cout << "[ note ] " << osc->getWavetablePath() << ": " << osc->getTotalTableSamples() << " table samples held\n";

        auto* voice = static_cast<WavetableOsc::Voice*>(osc->noteOn(48, 100, 0, nullptr));
        ASSERT_NE(voice, nullptr);
        for (const float index : {0.0f, 0.5f, 1.0f})
        {
            voice->setModulatedValue(WavetableOsc::kIndex, index);
            const auto out = V3Test::renderLeft(*voice, 4096);
            float peak = 0.0f;
            for (const float v : out)
            {
                ASSERT_TRUE(std::isfinite(v));
                peak = std::max(peak, std::fabs(v));
            }
            EXPECT_GT(peak, 0.02f) << index;
            EXPECT_LT(peak, 1.0f) << index;
        }
        osc->killAllVoices(false);
    }
    EXPECT_EQ(alerts.count(), 0u);
    osc.reset();
    WavetableFileReader::setContent(previous);
}
