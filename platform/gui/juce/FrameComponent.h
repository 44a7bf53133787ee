#pragma once

#include "platform/gui/CFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vgui
{
class CTextEdit;

/** The one juce::Component of a frame in a real window: it paints the frame through a
    JuceDrawContext and forwards mouse, wheel and key events into the frame's own dispatch
    (the same entry points that synthetic events use headless). Own views are not components. */
class FrameComponent : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    /** Keeps one reference to frame and opens it with window services (repaints, clipboard). */
    explicit FrameComponent(CFrame* frame);
    ~FrameComponent() override;

    [[nodiscard]] CFrame* getFrame() const noexcept { return frame.get(); }
    /** The CButton bits of JUCE modifiers: Ctrl gives kCommand on Linux. */
    [[nodiscard]] static std::int32_t buttonsOf(const juce::ModifierKeys& mods, int clicks);
    /** The key code of a JUCE key press: the VirtualKey of keys without a character (Return,
        Escape, arrows, function keys, ...), else the typed character's code point, else
        JUCE's own code. */
    [[nodiscard]] static std::int32_t keyCodeOf(const juce::KeyPress& key);
    /** The component of a frame shown in a window, or null (headless frames have none). */
    [[nodiscard]] static FrameComponent* componentOf(const CFrame* frame);

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed(const juce::KeyPress& key) override;
    /** The platform field open for edit over this frame (a child of this component), or null:
        a key that reaches the frame while edit has the focus goes to it. The field registers
        itself, so the frame needs to know no more of text fields. */
    void setOpenTextField(const CTextEdit* edit, juce::TextEditor* field) noexcept
    {
        openEdit = edit;
        openField = field;
    }
    /** The field closes: the frame forgets it, unless another one opened since. */
    void forgetTextField(const juce::TextEditor* field) noexcept
    {
        if (openField == field)
            setOpenTextField(nullptr, nullptr);
    }
    /** OS file drops become a FilesDataPackage offered to the views under the point. */
    bool isInterestedInFileDrag(const juce::StringArray& files) override { return !files.isEmpty(); }
    void filesDropped(const juce::StringArray& files, int x, int y) override;

private:
    class Services;
    /** Moves the open field over its edit where that now stands in the frame. */
    void placeOpenTextField();
    SharedPointer<CFrame> frame;
    const CTextEdit* openEdit = nullptr;
    juce::TextEditor* openField = nullptr;
};
} // namespace Vgui
