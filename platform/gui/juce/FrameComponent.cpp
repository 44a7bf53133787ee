#include "platform/gui/juce/FrameComponent.h"

#include "platform/gui/IDataPackage.h"
#include "platform/gui/juce/JuceDrawContext.h"

namespace Vgui
{
class FrameComponent::Services : public IPlatformFrameServices
{
public:
    explicit Services(FrameComponent& c) : component(c) {}
    void setClipboard(const std::string& text) override { juce::SystemClipboard::copyTextToClipboard(juce::String::fromUTF8(text.c_str())); }
    std::string getClipboard() const override { return juce::SystemClipboard::getTextFromClipboard().toStdString(); }
    void setCursor(int cursor) override
    {
        IPlatformFrameServices::setCursor(cursor);
        component.setMouseCursor(cursor == kCursorWait ? juce::MouseCursor::WaitCursor
                                 : cursor == kCursorHand ? juce::MouseCursor::PointingHandCursor
                                                         : juce::MouseCursor::NormalCursor);
    }
    void invalidRect(const CRect& r) override
    {
        component.repaint(juce::Rectangle<double>(r.left, r.top, r.getWidth(), r.getHeight()).getSmallestIntegerContainer());
    }

private:
    FrameComponent& component;
};

FrameComponent::FrameComponent(CFrame* f) : frame(f)
{
    setOpaque(false);
    setWantsKeyboardFocus(true);
    setSize(static_cast<int>(f->getWidth()), static_cast<int>(f->getHeight()));
    frame->open(std::make_shared<Services>(*this));
}

FrameComponent::~FrameComponent()
{
    frame->close();
    frame->open(nullptr); // back to headless services: ours die with this component
    frame->close();
}

std::int32_t FrameComponent::buttonsOf(const juce::ModifierKeys& m, int clicks)
{
    std::int32_t b = 0;
    if (m.isLeftButtonDown())
        b |= kLButton;
    if (m.isMiddleButtonDown())
        b |= kMButton;
    if (m.isRightButtonDown())
        b |= kRButton;
    if (m.isShiftDown())
        b |= kShift;
    if (m.isCtrlDown())
        b |= kCommand;
    if (m.isAltDown())
        b |= kAlt;
    if (clicks >= 2)
        b |= kDoubleClick;
    return b;
}

void FrameComponent::paint(juce::Graphics& g)
{
    JuceDrawContext context(g, nullptr);
    frame->drawAll(&context);
}

namespace
{
CPoint pointOf(const juce::MouseEvent& e)
{
    return {e.position.x, e.position.y};
}
} // namespace

void FrameComponent::mouseDown(const juce::MouseEvent& e)
{
    frame->platformOnMouseDown(pointOf(e), buttonsOf(e.mods, e.getNumberOfClicks()));
}

void FrameComponent::mouseDrag(const juce::MouseEvent& e)
{
    frame->platformOnMouseMoved(pointOf(e), buttonsOf(e.mods, 1));
}

void FrameComponent::mouseMove(const juce::MouseEvent& e)
{
    frame->platformOnMouseMoved(pointOf(e), buttonsOf(e.mods, 1));
}

void FrameComponent::mouseUp(const juce::MouseEvent& e)
{
    frame->platformOnMouseUp(pointOf(e), buttonsOf(e.mods, 1));
}

void FrameComponent::mouseExit(const juce::MouseEvent& e)
{
    frame->platformOnMouseExited(pointOf(e), buttonsOf(e.mods, 1));
}

void FrameComponent::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // JUCE gives about 0.23 per notch on Linux; a notch is one step of ours.
    frame->platformOnMouseWheel(pointOf(e), wheel.deltaY / 0.23f, buttonsOf(e.mods, 1));
}

void FrameComponent::filesDropped(const juce::StringArray& files, int x, int y)
{
    std::vector<std::string> paths;
    for (const auto& f : files)
        paths.push_back(f.toStdString());
    auto package = owned(new FilesDataPackage(std::move(paths)));
    frame->platformOnDrop(package.get(), CPoint(x, y));
}

bool FrameComponent::keyPressed(const juce::KeyPress& key)
{
    return frame->platformOnKeyDown(key.getKeyCode(), buttonsOf(key.getModifiers(), 1)) != -1;
}
} // namespace Vgui
