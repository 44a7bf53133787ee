// The one UI test that needs a display (registered under xvfb-run, label "display"): the frame
// in a real JUCE window gets a click sent through JUCE's own mouse events, and a snapshot of the
// window matches the offscreen render under the same probes.
#include "platform/gui/CFrame.h"
#include "platform/gui/juce/FrameComponent.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "platform/gui/juce/JuceImage.h"
#include "tests/support/PixelProbes.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace Vgui;
namespace Probe = V3Test::PixelProbes;

namespace
{
int xErrors = 0;

// JUCE installs its X error handler only in standalone applications; a bare Xvfb (no window
// manager) lacks the _NET_WM atoms JUCE sets, and Xlib's default handler would exit. Like a
// host, the test installs a handler that counts errors instead.
void ignoreXErrors()
{
    using Handler = int (*)(void*, void*);
    using SetHandler = Handler (*)(Handler);
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(x11, nullptr) << dlerror();
    auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"));
    ASSERT_NE(set, nullptr);
    set([](void*, void*) { ++xErrors; return 0; });
}

class ClickProbe : public CViewContainer
{
public:
    using CViewContainer::CViewContainer;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override
    {
        downs.push_back(where);
        lastButtons = buttons;
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint&, const CButtonState&) override
    {
        ++ups;
        return kMouseEventHandled;
    }
    std::vector<CPoint> downs;
    int ups = 0;
    std::int32_t lastButtons = 0;
};
} // namespace

TEST(FrameWindow, AClickThroughJuceReachesTheViewAndTheWindowMatchesTheOffscreenRender)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI juceGui;
    JuceGraphicsFactory graphics;

    auto* frame = new CFrame(CRect(0, 0, 160, 100));
    frame->setBackgroundColor(CColor(20, 20, 30, 255));
    auto* probe = new ClickProbe(CRect(40, 20, 120, 70));
    probe->setBackgroundColor(CColor(200, 60, 40, 255));
    frame->addView(probe);

    auto offscreen = frame->renderToImage();
    ASSERT_TRUE(offscreen);
    {
        FrameComponent component(frame);
        frame->forget(); // the component holds it now
        component.addToDesktop(0);
        component.setVisible(true);
        auto* peer = component.getPeer();
        ASSERT_NE(peer, nullptr) << "a real window peer";

        const auto now = juce::Time::currentTimeMillis();
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {50.f, 30.f},
                               juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.f, 0.f, now);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {50.f, 30.f}, juce::ModifierKeys(), 1.f, 0.f, now + 20);
        ASSERT_EQ(probe->downs.size(), 1u) << "the own view got the click";
        EXPECT_EQ(probe->downs[0], CPoint(50, 30)) << "in its parent's coordinates";
        EXPECT_EQ(probe->lastButtons & kLButton, kLButton);
        EXPECT_EQ(probe->ups, 1);

        juce::Image snapshot = component.createComponentSnapshot(component.getLocalBounds(), true, 1.f);
        juce::Image argb(juce::Image::ARGB, snapshot.getWidth(), snapshot.getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g(argb);
            g.drawImageAt(snapshot, 0, 0);
        }
        CBitmap window(std::make_shared<JucePlatformBitmap>(argb));
        const auto a = Probe::boundingBoxOf(window, CColor(200, 60, 40, 255));
        const auto b = Probe::boundingBoxOf(*offscreen, CColor(200, 60, 40, 255));
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.top, b.top);
        EXPECT_EQ(a.right, b.right);
        EXPECT_EQ(a.bottom, b.bottom);
        EXPECT_EQ(a.count, b.count);
        EXPECT_TRUE(Probe::changedPixels(window, *offscreen, 2).empty()) << "the window shows what the offscreen render shows";
        component.removeFromDesktop();
    }
}
