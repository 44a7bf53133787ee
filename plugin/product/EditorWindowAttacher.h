#pragma once

#include "ui/toolkit/VstEditor.h"

#include <memory>
#include <vector>

namespace juce
{
class Component;
}

namespace ZntProduct
{
/** Puts the editor's frame into the bridge's editor window: the parent the bridge passes to
    effEditOpen is its juce::Component (not a native window id), and the frame's one
    FrameComponent becomes a child that fills it and follows its size. Message thread only. */
class EditorWindowAttacher final : public Tolvane::VstEditor::IWindowAttacher
{
public:
    EditorWindowAttacher();
    ~EditorWindowAttacher() override;

    /** False without a parent; otherwise the frame opens in a component inside parentWindow. */
    bool attach(Vgui::CFrame* frame, void* parentWindow) override;
    /** Takes the frame's component out of its parent; the frame is closed. */
    void detach(Vgui::CFrame* frame) override;

    /** Frames attached now. */
    [[nodiscard]] std::size_t getNumAttached() const noexcept { return attached.size(); }

    /** The one attacher of the process, installed by the product at its first creation. */
    static EditorWindowAttacher& instance();

private:
    struct Embedded;
    std::vector<std::unique_ptr<Embedded>> attached;
};
} // namespace ZntProduct
