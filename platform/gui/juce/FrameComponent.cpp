#include "platform/gui/juce/FrameComponent.h"

#include "platform/gui/CTextEdit.h"
#include "platform/gui/IDataPackage.h"
#include "platform/gui/juce/JuceDrawContext.h"

#include <algorithm>
#include <vector>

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
        // Antialiased edges (a rounded box's border) reach half a pixel past a view's rectangle:
        // a pixel more all round, so a view that moves or hides leaves no outline behind.
        component.repaint(juce::Rectangle<double>(r.left, r.top, r.getWidth(), r.getHeight()).getSmallestIntegerContainer().expanded(1));
    }

private:
    FrameComponent& component;
};

namespace
{
/** The components alive now (main thread only). */
std::vector<FrameComponent*>& liveComponents()
{
    static std::vector<FrameComponent*> live;
    return live;
}
} // namespace

FrameComponent* FrameComponent::componentOf(const CFrame* f)
{
    for (auto* c : liveComponents())
        if (c->getFrame() == f)
            return c;
    return nullptr;
}

FrameComponent::FrameComponent(CFrame* f) : frame(f)
{
    liveComponents().push_back(this);
    setOpaque(false);
    setWantsKeyboardFocus(true);
    setSize(static_cast<int>(f->getWidth()), static_cast<int>(f->getHeight()));
    frame->open(std::make_shared<Services>(*this));
}

FrameComponent::~FrameComponent()
{
    std::erase(liveComponents(), this);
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
    placeOpenTextField();
}

void FrameComponent::placeOpenTextField()
{
    // An open field stands over its edit: the edit moves when the host resizes the window (the
    // front end is placed anew) or its view scrolls, and each such move repaints the frame.
    if (openField == nullptr || openEdit == nullptr)
        return;
    CPoint p = openEdit->getViewSize().getTopLeft();
    openEdit->localToFrame(p);
    const auto place = juce::Rectangle<double>(p.x, p.y, openEdit->getViewSize().getWidth(), openEdit->getViewSize().getHeight())
                           .getSmallestIntegerContainer();
    if (openField->getBounds() != place)
        openField->setBounds(place);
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

std::int32_t FrameComponent::keyCodeOf(const juce::KeyPress& key)
{
    static const std::pair<int, std::int32_t> named[] = {
        {juce::KeyPress::returnKey, kKeyReturn},   {juce::KeyPress::escapeKey, kKeyEscape},
        {juce::KeyPress::backspaceKey, kKeyBackspace}, {juce::KeyPress::tabKey, kKeyTab},
        {juce::KeyPress::deleteKey, kKeyDelete},   {juce::KeyPress::spaceKey, kKeySpace},
        {juce::KeyPress::leftKey, kKeyLeft},       {juce::KeyPress::upKey, kKeyUp},
        {juce::KeyPress::rightKey, kKeyRight},     {juce::KeyPress::downKey, kKeyDown},
        {juce::KeyPress::homeKey, kKeyHome},       {juce::KeyPress::endKey, kKeyEnd},
        {juce::KeyPress::pageUpKey, kKeyPageUp},   {juce::KeyPress::pageDownKey, kKeyPageDown},
        {juce::KeyPress::insertKey, kKeyInsert},
    };
    const int code = key.getKeyCode();
    for (const auto& [juceCode, ours] : named)
        if (code == juceCode)
            return ours;
    static const int functionKeys[] = {juce::KeyPress::F1Key, juce::KeyPress::F2Key, juce::KeyPress::F3Key, juce::KeyPress::F4Key,
                                       juce::KeyPress::F5Key, juce::KeyPress::F6Key, juce::KeyPress::F7Key, juce::KeyPress::F8Key,
                                       juce::KeyPress::F9Key, juce::KeyPress::F10Key, juce::KeyPress::F11Key, juce::KeyPress::F12Key};
    for (int i = 0; i < 12; ++i)
        if (code == functionKeys[i])
            return kKeyF1 + i;
    if (const juce::juce_wchar c = key.getTextCharacter(); c > 0)
        return static_cast<std::int32_t>(c);
    return code;
}

bool FrameComponent::keyPressed(const juce::KeyPress& key)
{
    // A key that reaches the frame while a text field is open belongs to the field: its editor
    // lost the keyboard focus (or never got it from the host), so it takes it and the key.
    if (openField != nullptr && openEdit != nullptr && static_cast<const CView*>(openEdit) == frame->getFocusView() && !openField->hasKeyboardFocus(false))
    {
        openField->grabKeyboardFocus();
        return openField->keyPressed(key);
    }
    return frame->platformOnKeyDown(keyCodeOf(key), buttonsOf(key.getModifiers(), 1)) != -1;
}
} // namespace Vgui
