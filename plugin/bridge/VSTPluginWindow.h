#pragma once

#include "plugin/bridge/ZNTVSTPluginInstance.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
/** The host-side window of the engine's editor: it sizes itself from the rectangle the engine
    reports, opens the engine's editor into its native window when shown and closes it when
    hidden (effEditOpen and effEditClose strictly alternate), and gives the engine idle time
    every 18..22 ms. Message thread only. */
class VSTPluginWindow final : public AudioProcessorEditor, private Timer
{
public:
    explicit VSTPluginWindow(ZNTVSTPluginInstance& instance);
    ~VSTPluginWindow() override;

    /** Opens the engine's editor into parent (the editor parent, a juce::Component*, when the
        window is shown); nothing when null or already open. */
    void openPluginWindow(void* parent);
    /** The component the engine's editor is embedded in: the parent effEditOpen receives. */
    [[nodiscard]] Component* getEditorParent() const noexcept { return wrapper.get(); }
    /** Closes the engine's editor when open. */
    void closePluginWindow();
    [[nodiscard]] bool isEditorOpen() const noexcept { return isOpen; }
    /** True when the engine answered effKeysRequired with 0: the window then keeps key presses. */
    [[nodiscard]] bool wantsKeys() const noexcept { return keysWanted; }
    /** Sizes the window for an editor of w × h pixels at the global desktop scale. */
    void sizeFromEditor(int w, int h);
    /** The idle timer's interval in ms (0 when stopped). */
    [[nodiscard]] int getIdleInterval() const noexcept { return getTimerInterval(); }
    /** The engine's request to resize (audioMasterSizeWindow). */
    void resizeFromEngine(int w, int h) { sizeFromEditor(w, h); }

    void paint(Graphics& g) override;
    /** The engine's editor fills the window, whatever size the host gave it. */
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void childBoundsChanged(Component* child) override;
    bool keyPressed(const KeyPress&) override { return keysWanted; }
    bool keyStateChanged(bool) override { return keysWanted; }
    void broughtToFront() override;
    /** The host's content scale (VST3 IPlugViewContentScaleSupport through the client): the
        whole editor is drawn, hit and sized at that scale by the component's transform, and the
        client reports the scaled size to the host. A scale that is not a positive finite number
        is ignored; one outside 0.25..4 is taken at the nearer end. */
    void setScaleFactor(float newScale) override;

private:
    void timerCallback() override;
    void updateEditorState();

    std::unique_ptr<Component> wrapper;
    ZNTVSTPluginInstance& plugin;
    float scaleFactor = 1.0f;
    bool isOpen = false;
    bool keysWanted = false;
};
} // namespace juce
