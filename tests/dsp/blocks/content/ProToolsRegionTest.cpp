#include "dsp/blocks/content/ProToolsRegion.h"

#include "ContentTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Olvex::J5M;
using namespace V3Test;

namespace
{
class ProToolsRegionTest : public ContentFixture
{
protected:
    Sample* render(const std::string& body, const std::string& name = "mix", int rate = 48000)
    {
        const std::string description = "\x01" + std::to_string(rate) + " " + name + "\n" + body;
        return static_cast<Sample*>(cache->load(description.c_str(), true, false));
    }
    std::string line(int start, int first, int end, const std::string& path)
    {
        return std::to_string(start) + " " + std::to_string(first) + " " + std::to_string(end) + "\t" + path + "\n";
    }
    static float value(const Sample& s, int frame, int channel)
    {
        return reinterpret_cast<const float*>(s.getData())[frame * s.channels + channel];
    }
    static float ramp(int i) { return static_cast<float>(i * 100 - 1000) / 32768.0f; }
};
} // namespace

TEST_F(ProToolsRegionTest, MarkedFilesMakeAStereoFileInTheSession)
{
    const std::string left = writeWav("take.L.wav", 10);
    const std::string right = writeWav("take.R.wav", 10);
    Sample* s = render(line(100, 2, 6, left) + line(100, 0, 4, right));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->channels, 2);
    EXPECT_EQ(s->frames, 4);
    EXPECT_EQ(s->format, 32);
    EXPECT_EQ(s->sampleRate, 48000.0f);
    EXPECT_FLOAT_EQ(value(*s, 0, 0), ramp(2));
    EXPECT_FLOAT_EQ(value(*s, 0, 1), ramp(0));
    EXPECT_STREQ(s->getPath(), (dir / "session" / "mix.wav").c_str());
    EXPECT_TRUE(std::filesystem::exists(dir / "session" / "mix.wav"));
    EXPECT_EQ(listener.count(0), 1);

    Sample* again = render(line(0, 0, 3, left));
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->getPath(), (dir / "session" / "mix.1.wav").c_str()) << "an existing name gets .1 before the extension";
    EXPECT_EQ(again->channels, 1);
    again->release();
    s->release();
}

TEST_F(ProToolsRegionTest, RepeatedLineIsTheSameFileInBothChannels)
{
    const std::string mono = writeWav("voice.wav", 8);
    Sample* s = render(line(0, 1, 5, mono) + line(0, 1, 5, mono));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->channels, 2);
    for (int f = 0; f < 4; ++f)
    {
        EXPECT_FLOAT_EQ(value(*s, f, 0), ramp(f + 1));
        EXPECT_FLOAT_EQ(value(*s, f, 1), ramp(f + 1));
    }
    s->release();
}

TEST_F(ProToolsRegionTest, OverlongExcerptIsShortenedWithAWarning)
{
    const std::string mono = writeWav("short.wav", 6);
    ::testing::internal::CaptureStderr();
    Sample* s = render(line(10, 2, 50, mono) + line(0, 0, 2, mono));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "The number of frames given to us by ProTools exceeds the length of the file\nReading as much as possible\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->frames, 58) << "the timeline keeps the length the description gives";
    EXPECT_FLOAT_EQ(value(*s, 10 + 3, 0), ramp(5));
    EXPECT_FLOAT_EQ(value(*s, 10 + 4, 0), 0.0f) << "beyond the file the excerpt is silent";
    s->release();
}

TEST_F(ProToolsRegionTest, HeaderlessDataIsBigEndian)
{
    // 40 bytes, shorter than 3 x the end frame: taken as 16-bit data.
    const std::string raw = write("raw.dat", pcm16(20, true));
    Sample* s = render(line(0, 1, 15, raw));
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(value(*s, 0, 0), ramp(1));
    EXPECT_FLOAT_EQ(value(*s, 2, 0), ramp(3));
    s->release();
}

TEST_F(ProToolsRegionTest, RefusalsWriteNothing)
{
    DebugCapture capture;
    const std::string mono = writeWav("m.wav", 8);
    struct Case
    {
        const char* what;
        std::string body;
        std::string name;
        int rate;
        const char* message; // level-0 text, or null for none
    };
    const std::vector<Case> cases = {
        {"rate below 40000", line(0, 0, 4, mono), "r", 32000, nullptr},
        {"negative first frame", line(0, -4, 4, mono), "n", 48000, nullptr},
        {"end before first", line(0, 6, 2, mono), "i", 48000, nullptr},
        {"negative start", line(-5, 0, 2, mono), "s", 48000, nullptr},
        {"separator in the name", line(0, 0, 4, mono), "../escape", 48000, "Render PT regions: Could not create"},
        {"dot-dot name", line(0, 0, 4, mono), "..", 48000, "Render PT regions: Could not create"},
        {"name with a control byte", line(0, 0, 4, mono), "a\x1fz", 48000, "Render PT regions: Could not create"},
        {"output path above 1023 bytes", line(0, 0, 4, mono), std::string(1100, 'n'), 48000, "Render PT regions: Could not create"},
        {"timeline above 1000 seconds", line(0, 0, 4, mono) + line(48'000'001, 0, 4, mono), "t", 48000, nullptr},
    };
    for (const Case& c : cases)
    {
        DebugCapture::printed.clear();
        EXPECT_EQ(render(c.body, c.name, c.rate), nullptr) << c.what;
        if (c.message)
            EXPECT_TRUE(DebugCapture::saw(c.message)) << c.what;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "session"));
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.wav"));

    SessionPathHandler::session.clear();
    DebugCapture::printed.clear();
    EXPECT_EQ(render(line(0, 0, 4, mono)), nullptr);
    EXPECT_TRUE(DebugCapture::saw("Render PT regions: No session path"));
}
