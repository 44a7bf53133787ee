// j5fx on the vocal harmoniser: a sung E through the default "3rd+" voices in E minor comes out
// as G, and through the "5th-" voices as B below, measured with the library's pitch detector
// (tuning humanize off: it swings the pitch by up to 0.14 semitone).

#include "tests/support/ToolRun.h"

#ifdef V3_J5FX_PATH
#include "dsp/blocks/analysis/PitchDetector.h"
#include "engine/oscillators/WavetableAudioFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using V3Test::TempFolder;

TEST(J5fxHarmonizer, SungEComesOutAsTheHarmonyOfItsVoices)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> rows;
        double expectedHz;
    };
    const Case cases[] = {
        {"3rd+ in E minor: G above", {"On3=0", "On4=0"}, 391.995},
        {"5th- in E minor: B below", {"On1=0", "On2=0"}, 246.942},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempFolder tmp;
        const std::string out = tmp / "harmony.wav";
        std::vector<std::string> args = {"VocalHarmonizer", "--signal", "sine:330", "--seconds", "2", "LeadVol=0", "TuneHumanize=0", "-o", out};
        args.insert(args.end(), c.rows.begin(), c.rows.end());
        const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, args);
        ASSERT_EQ(run.code, 0) << run.err;
        const std::string bytes = V3Test::readFile(out);
        Znt::Osc::WavetableSampleData data;
        std::string error;
        ASSERT_TRUE(Znt::Osc::WavetableAudioFile::readWav(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), data, error))
            << error;
        ASSERT_EQ(data.channels, 2);
        Olvex::J5M::PitchDetector detector;
        constexpr int window = 2048, maxLag = 600;
        detector.setSize(window, maxLag);
        // Half an octave each way: a voice shifting down also correlates at half its period.
        const auto expectedLag = static_cast<float>(48000.0 / c.expectedHz);
        for (int channel = 0; channel < 2; ++channel)
        {
            float confidence = 0.0f;
            const float period = detector.detectPeriod(data.channel(channel) + data.frames - window - maxLag - 1, static_cast<int>(expectedLag / 1.41f),
                                                       static_cast<int>(expectedLag * 1.41f), &confidence);
            EXPECT_GT(confidence, 0.8f) << "channel " << channel;
            EXPECT_NEAR(12.0 * std::log2(48000.0 / period / c.expectedHz), 0.0, 0.1) << "channel " << channel << ": " << 48000.0 / period << " Hz";
        }
    }
}
#endif
