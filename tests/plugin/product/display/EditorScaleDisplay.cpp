// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display") at the content scale the host asks for (VST3 IPlugViewContentScaleSupport, as a
// HiDPI screen gives it): the window takes the scaled size and the host hears it, the picture is
// the unscaled picture made larger (also in a window the host resizes), a press on a knob's scaled place moves that knob, a menu
// opens at the same scale, and the scale follows the host across a reopened editor.
#include "EditorInputSupport.h"

#include <cmath>

using V3Test::EditorWindow;
using namespace V3Test::EditorInput;

namespace
{
constexpr int parkX = 2090, parkY = 1390; // a pointer position off the editor at every scale
constexpr float scales[] = {1.5f, 2.0f};

int scaled(int v, float s) { return static_cast<int>(std::lround(static_cast<float>(v) * s)); }

/** Pixels of the pure black of an empty window in a capture. */
int blackIn(const std::vector<juce::uint32>& pixels)
{
    int n = 0;
    for (const juce::uint32 p : pixels)
        n += (p & 0xFFFFFFu) == 0 ? 1 : 0;
    return n;
}

/** The capture of a w × h area drawn at scale s, averaged back to w × h: each pixel is the
    mean of the scaled pixels whose centres fall inside its scaled square. */
std::vector<juce::uint32> downsample(const std::vector<juce::uint32>& big, int w, int h, float s)
{
    const int bw = scaled(w, s), bh = scaled(h, s);
    std::vector<juce::uint32> out;
    if (big.size() != static_cast<std::size_t>(bw * bh))
        return out;
    out.reserve(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const int x0 = static_cast<int>(std::ceil(static_cast<float>(x) * s - 0.5f));
            const int x1 = std::min(bw, static_cast<int>(std::ceil(static_cast<float>(x + 1) * s - 0.5f)));
            const int y0 = static_cast<int>(std::ceil(static_cast<float>(y) * s - 0.5f));
            const int y1 = std::min(bh, static_cast<int>(std::ceil(static_cast<float>(y + 1) * s - 0.5f)));
            unsigned sum[3] = {}, n = 0;
            for (int j = y0; j < y1; ++j)
                for (int i = x0; i < x1; ++i, ++n)
                {
                    const juce::uint32 p = big[static_cast<std::size_t>(j * bw + i)];
                    sum[0] += (p >> 16) & 0xFF;
                    sum[1] += (p >> 8) & 0xFF;
                    sum[2] += p & 0xFF;
                }
            n = std::max(n, 1u);
            out.push_back(((sum[0] / n) << 16) | ((sum[1] / n) << 8) | (sum[2] / n));
        }
    return out;
}

} // namespace

TEST_F(EditorWindow, TheHostsScaleSizesTheWindowAndTheHostHearsIt)
{
    xdotool("mousemove " + std::to_string(parkX) + " " + std::to_string(parkY));
    settle(300);
    const auto unscaled = capture(0, 0, frontWidth, frontHeight);
    for (const float s : scales)
    {
        SCOPED_TRACE(s);
        editor->setScaleFactor(s);
        settle(800);
        // The host's window follows the size the plug-in reports for its view.
        EXPECT_EQ(editor->getWidth(), scaled(frontWidth, s));
        EXPECT_EQ(editor->getHeight(), scaled(frontHeight, s));
        const auto big = capture(0, 0, scaled(frontWidth, s), scaled(frontHeight, s));
        const int off = differing(downsample(big, frontWidth, frontHeight, s), unscaled, 40);
        // Edges and text that anti-aliasing draws finer at the larger size differ (about 2 % of
        // the pixels at 1.5); an unscaled or misplaced picture differs in over half.
        EXPECT_GE(off, 0);
        EXPECT_LT(off, frontWidth * frontHeight / 20) << "not the unscaled picture made larger: "
                                                       << snapshot("scaled", 0, 0, scaled(frontWidth, s), scaled(frontHeight, s));
    }
    // At scale 2 the host makes the window larger, then as small as the editor allows: the
    // front end stands on its own background or scrolls, and no black shows.
    const struct
    {
        int width, height;
    } sizes[] = {{2080, 1380}, {1400, 900}};
    for (const auto& size : sizes)
    {
        editor->setSize(size.width, size.height);
        settle(600);
        const int w = editor->getWidth(), h = editor->getHeight();
        EXPECT_EQ(blackIn(capture(0, 0, w, h)), 0) << "black space in the window: " << snapshot("resized", 0, 0, w, h);
    }
    EXPECT_EQ(editor->getWidth(), 1600) << "800 × 512 is the editor's smallest size at scale 1";
    EXPECT_EQ(editor->getHeight(), 1024);
    editor->setSize(scaled(frontWidth, 2.0f), scaled(frontHeight, 2.0f));
    settle(300);
    editor->setScaleFactor(1.0f);
    settle(800);
    EXPECT_EQ(editor->getWidth(), frontWidth);
    EXPECT_EQ(editor->getHeight(), frontHeight);
    EXPECT_LT(differing(capture(0, 0, frontWidth, frontHeight), unscaled, 40), frontWidth * frontHeight / 200);
}

TEST_F(EditorWindow, APressOnAKnobsScaledPlaceMovesThatKnob)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    for (const float s : scales)
    {
        SCOPED_TRACE(s);
        editor->setScaleFactor(s);
        settle(800);
        // A drag on the knob's scaled place is one Level gesture; a double click there resets it.
        log.clear();
        const juce::String before = parameterText(level);
        dragVertically(scaled(levelKnobX, s), scaled(levelKnobY, s), scaled(40, s));
        EXPECT_EQ(gestureWords(log.events(), level), "begin value end")
            << snapshot("drag", 0, 0, scaled(frontWidth, s), scaled(frontHeight, s));
        EXPECT_NE(parameterText(level), before);
        click(scaled(levelKnobX, s), scaled(levelKnobY, s), 2);
        EXPECT_EQ(parameterText(level), before);
        // A wheel notch down on it steps the knob (the preset's level is its top).
        log.clear();
        wheel(scaled(levelKnobX, s), scaled(levelKnobY, s), -1);
        settleUntil([&] { return gestureWords(log.events(), level).find("end") != std::string::npos; });
        EXPECT_EQ(gestureWords(log.events(), level), "begin value end");
        click(scaled(levelKnobX, s), scaled(levelKnobY, s), 2);
    }
}

TEST_F(EditorWindow, AReopenedEditorTakesTheScaleItsHostGives)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    editor->setScaleFactor(2.0f);
    settle(800);
    ASSERT_EQ(editor->getWidth(), scaled(frontWidth, 2.0f));
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        closeEditor(editor);
        editor = openEditor(*plugin, 0, 0);
        ASSERT_NE(editor, nullptr);
        // A new view of this host starts at the host's own scale (1), then takes the one asked.
        EXPECT_EQ(editor->getWidth(), frontWidth);
        EXPECT_EQ(editor->getHeight(), frontHeight);
        const float s = round == 0 ? 1.5f : 2.0f;
        editor->setScaleFactor(s);
        settle(800);
        EXPECT_EQ(editor->getWidth(), scaled(frontWidth, s));
        EXPECT_EQ(editor->getHeight(), scaled(frontHeight, s));
        log.clear();
        dragVertically(scaled(levelKnobX, s), scaled(levelKnobY, s), scaled(40, s));
        EXPECT_EQ(gestureWords(log.events(), level), "begin value end");
        click(scaled(levelKnobX, s), scaled(levelKnobY, s), 2);
    }
}

TEST_F(EditorWindow, AMenuOpensAtTheEditorsScale)
{
    // Detuned Pad (the browser's row 1) has a wave shape menu on its oscillator page (tab 1).
    const auto menuArea = [this](float s) {
        editor->setScaleFactor(s);
        settle(800);
        click(scaled(rowX, s), scaled(rowY(1), s));
        settle(300);
        click(scaled(oscillatorTabX, s), scaled(tabY, s));
        const int x = scaled(shapeMenuX, s), y = scaled(shapeMenuY, s);
        xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
        settle(300);
        const auto before = capture(x, y, 600, 600);
        click(x, y);
        settle(300);
        const int opened = differing(before, capture(x, y, 600, 600));
        key("Escape");
        return opened;
    };
    const int unscaled = menuArea(1.0f);
    const int twice = menuArea(2.0f);
    ASSERT_GT(unscaled, 500) << "no menu opened";
    // Four times the pixels at twice the size, give or take the part that falls outside.
    EXPECT_GT(twice, 3 * unscaled) << snapshot("menu", 0, 0, 2000, 1280);
}
