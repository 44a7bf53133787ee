#include "tests/ui/ioconfig/IoConfigTestRig.h"

#include "ui/ioconfig/IoAudioBufferSizeSlider.h"

namespace IoConfigTest
{
using Slider = Znt::ioAudioBufferSizeSlider;

TEST(IoAudioBufferSizeMapping, IsBaseTwoLogarithmicWithTheLowestBitCleared)
{
    const std::pair<float, std::int32_t> cases[] = {{0.f, 64},    {0.1f, 90},   {0.2f, 128},  {0.25f, 152},
                                                    {0.4f, 256},  {0.5f, 362},  {0.6f, 512},  {0.75f, 860},
                                                    {0.8f, 1024}, {0.9f, 1448}, {1.f, 2048}};
    for (const auto& [v, n] : cases)
        EXPECT_EQ(Slider::valueToSize(v), n) << "v " << v;
    const std::pair<std::int32_t, std::int32_t> shown[] = {{64, 64},     {128, 128}, {256, 256}, {512, 512}, {1024, 1024},
                                                           {2048, 2048}, {441, 440}, {1000, 998}, {362, 360}, {4096, 4096}};
    for (const auto& [configured, n] : shown)
        EXPECT_EQ(Slider::valueToSize(Slider::sizeToValue(configured)), n) << configured;
    EXPECT_FLOAT_EQ(Slider::sizeToValue(4096), 1.2f) << "not clamped";
    for (int i = 0; i <= 1000; ++i)
    {
        const std::int32_t n = Slider::valueToSize(static_cast<float>(i) / 1000.f);
        ASSERT_TRUE(n % 2 == 0 && n >= 64 && n <= 2048) << i;
    }
}

class IoAudioBufferSizeSliderTest : public Rig
{
public:
    Slider* open(const std::string& configuration)
    {
        // A horizontal slider 100 wide: the value is the x position / 100.
        skin("ioConfigPanel.size=300x200\nioConfigPanel.bufferSize.size=100x20\n"
             "ioConfigPanel.bufferSize.handleSize=0x20\nioConfigPanel.bufferSize.isHorizontal=true\n");
        host.answer(Q::configuration, configuration);
        return find<Slider>(openPanel());
    }
    /** Press at x, optionally drag to x2, release; frame coordinates from the slider's. */
    void drag(Slider* s, double x, double x2, std::int32_t buttons = left)
    {
        Vgui::CPoint a(s->getViewSize().left + x, s->getViewSize().top + 10);
        Vgui::CPoint b(s->getViewSize().left + x2, s->getViewSize().top + 10);
        s->onMouseDown(a, buttons);
        s->onMouseMoved(b, buttons);
        s->onMouseUp(b, buttons);
    }
};

TEST_F(IoAudioBufferSizeSliderTest, ShowsTheConfiguredSize)
{
    const std::pair<const char*, const char*> cases[] = {
        {"{}", "512"}, {R"({"bufferSize":441})", "440"}, {R"({"bufferSize":4096})", "4096"},
        {R"({"bufferSize":0})", "512"}, {R"({"bufferSize":-64})", "512"}, // no logarithm of a non-positive size
        {R"({"bufferSize":256.4})", "256"}, {R"({"bufferSize":"256"})", "512"}, {R"({"bufferSize":1e300})", "512"},
    };
    for (const auto& [configuration, shown] : cases)
    {
        Slider* s = open(configuration);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getLabel(), shown) << configuration;
        frame->setModalView(nullptr);
    }
    EXPECT_TRUE(host.applied.empty());
}

TEST_F(IoAudioBufferSizeSliderTest, SendsOnlyWhenAnEditEndsWithAnotherSize)
{
    Slider* s = open(R"({"bufferSize":2048})");
    ASSERT_NE(s, nullptr);
    Vgui::CPoint a(s->getViewSize().left + 20, s->getViewSize().top + 10);
    s->onMouseDown(a, left);
    const std::string pressed = s->getLabel();
    EXPECT_NE(pressed, "2048") << "the text follows the handle";
    Vgui::CPoint b(s->getViewSize().left + 60, s->getViewSize().top + 10);
    s->onMouseMoved(b, left);
    EXPECT_NE(s->getLabel(), pressed);
    EXPECT_TRUE(host.applied.empty()) << "nothing while the mouse is down";
    s->onMouseUp(b, left);
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_EQ(std::to_string(sentMember(host.applied[0], "bufferSize").get<std::int64_t>()), s->getLabel());
    drag(s, 60, 60);
    EXPECT_EQ(host.applied.size(), 1u) << "released at the size just configured";
}

TEST_F(IoAudioBufferSizeSliderTest, TheResetWritesSixtyFourUnlessConfigured)
{
    Slider* s = open(R"({"bufferSize":64})");
    Vgui::CPoint p(s->getViewSize().left + 50, s->getViewSize().top + 10);
    s->onMouseDown(p, left | Vgui::kCommand);
    EXPECT_TRUE(host.applied.empty());
    frame->setModalView(nullptr);
    s = open(R"({"bufferSize":1024})");
    s->onMouseDown(p, left | Vgui::kCommand);
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_EQ(sentMember(host.applied[0], "bufferSize").get<std::int64_t>(), 64);
}

TEST_F(IoAudioBufferSizeSliderTest, SixStepsAllowOnlyThePowersOfTwo)
{
    skin("ioConfigPanel.bufferSize.numSteps=6\n");
    Slider* s = open(R"({"bufferSize":4096})");
    for (int x = 0; x <= 100; x += 3)
        drag(s, x, x);
    ASSERT_FALSE(host.applied.empty());
    for (const std::string& t : host.applied)
    {
        const std::int64_t n = sentMember(t, "bufferSize").get<std::int64_t>();
        EXPECT_TRUE(n == 64 || n == 128 || n == 256 || n == 512 || n == 1024 || n == 2048) << n;
    }
}
} // namespace IoConfigTest
