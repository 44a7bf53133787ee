#include "plugin/product/EditorWindowAttacher.h"

#include "platform/gui/juce/FrameComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

namespace ZntProduct
{
/** One frame inside its parent: the component keeps the frame open, the listener keeps the
    component and the frame at the parent's size (the bridge resizes its window when the editor
    asks, and the host may give the window another size). */
struct EditorWindowAttacher::Embedded final : juce::ComponentListener
{
    Embedded(Vgui::CFrame* f, juce::Component& p) : frame(f), parent(&p), component(std::make_unique<Vgui::FrameComponent>(f))
    {
        parent->addAndMakeVisible(*component);
        parent->addComponentListener(this);
        allowHostResize();
        fit();
    }
    ~Embedded() override
    {
        if (parent != nullptr)
        {
            parent->removeComponentListener(this);
            parent->removeChildComponent(component.get());
        }
    }
    /** The plug-in's editor window (the parent's parent) may be resized by the host, down to
        the editor's minimum size: the front end then stands centred in a larger window and
        scrolls in a smaller one. */
    void allowHostResize()
    {
        auto* window = dynamic_cast<juce::AudioProcessorEditor*>(parent->getParentComponent());
        const auto* editorFrame = dynamic_cast<Tolvane::VstEditor::VstEditorFrame*>(frame);
        if (window == nullptr || editorFrame == nullptr || editorFrame->getEditor() == nullptr)
            return;
        const Tolvane::VstEditor& editor = *editorFrame->getEditor();
        const int minWidth = std::max(32, static_cast<int>(std::min(editor.getMinimumWidth(), frame->getWidth())));
        const int minHeight = std::max(32, static_cast<int>(std::min(editor.getMinimumHeight(), frame->getHeight())));
        window->setResizeLimits(minWidth, minHeight, 32767, 32767);
    }
    void fit()
    {
        // A parent not yet sized gets the frame's own size.
        if (parent->getWidth() <= 1 || parent->getHeight() <= 1)
            parent->setSize(static_cast<int>(frame->getWidth()), static_cast<int>(frame->getHeight()));
        follow();
    }
    /** The component fills the parent, and the frame takes the parent's size. */
    void follow()
    {
        component->setBounds(parent->getLocalBounds());
        if (auto* editorFrame = dynamic_cast<Tolvane::VstEditor::VstEditorFrame*>(frame))
            editorFrame->takeWindowSize(parent->getWidth(), parent->getHeight());
    }
    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            follow();
    }
    void componentBeingDeleted(juce::Component& c) override
    {
        // The window went first: nothing of it is touched again.
        c.removeComponentListener(this);
        c.removeChildComponent(component.get());
        parent = nullptr;
    }

    Vgui::CFrame* frame;
    juce::Component* parent;
    std::unique_ptr<Vgui::FrameComponent> component;
};

EditorWindowAttacher::EditorWindowAttacher() = default;
EditorWindowAttacher::~EditorWindowAttacher() = default;

bool EditorWindowAttacher::attach(Vgui::CFrame* frame, void* parentWindow)
{
    if (frame == nullptr || parentWindow == nullptr)
        return false;
    detach(frame);
    attached.push_back(std::make_unique<Embedded>(frame, *static_cast<juce::Component*>(parentWindow)));
    return true;
}

void EditorWindowAttacher::detach(Vgui::CFrame* frame)
{
    std::erase_if(attached, [frame](const std::unique_ptr<Embedded>& e) { return e->frame == frame; });
    if (frame != nullptr && frame->isOpen())
        frame->close();
}

EditorWindowAttacher& EditorWindowAttacher::instance()
{
    static EditorWindowAttacher attacher;
    return attacher;
}
} // namespace ZntProduct
