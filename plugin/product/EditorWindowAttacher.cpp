#include "plugin/product/EditorWindowAttacher.h"

#include "platform/gui/juce/FrameComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace ZntProduct
{
/** One frame inside its parent: the component keeps the frame open, the listener keeps the
    component at the parent's size (the bridge resizes its window when the editor asks). */
struct EditorWindowAttacher::Embedded final : juce::ComponentListener
{
    Embedded(Vgui::CFrame* f, juce::Component& p) : frame(f), parent(&p), component(std::make_unique<Vgui::FrameComponent>(f))
    {
        parent->addAndMakeVisible(*component);
        parent->addComponentListener(this);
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
    void fit()
    {
        // A parent not yet sized gets the frame's own size.
        if (parent->getWidth() <= 1 || parent->getHeight() <= 1)
            parent->setSize(static_cast<int>(frame->getWidth()), static_cast<int>(frame->getHeight()));
        component->setBounds(parent->getLocalBounds());
    }
    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            component->setBounds(parent->getLocalBounds());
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
