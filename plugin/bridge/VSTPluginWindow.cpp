#include "plugin/bridge/VSTPluginWindow.h"

#include <algorithm>
#include <cmath>

namespace juce
{
namespace
{
Array<VSTPluginWindow*>& activeWindows()
{
    static Array<VSTPluginWindow*> windows;
    return windows;
}
bool idleInProgress = false; ///< one window's editor idle at a time, for all windows

/** The engine's editor rectangle (effEditGetRect), or none. */
const ERect* editorRect(ZNTVSTPluginInstance& plugin)
{
    ERect* rect = nullptr;
    plugin.dispatchToEngine(effEditGetRect, 0, 0, &rect, 0.0f);
    return rect;
}
} // namespace

VSTPluginWindow::VSTPluginWindow(ZNTVSTPluginInstance& instance) : AudioProcessorEditor(&instance), plugin(instance)
{
    // The engine draws into the native window under this child.
    wrapper = std::make_unique<Component>();
    addAndMakeVisible(*wrapper);
    activeWindows().add(this);

    if (const auto* rect = editorRect(plugin))
        sizeFromEditor(rect->right - rect->left, rect->bottom - rect->top);
    else
        sizeFromEditor(1, 1);
    setOpaque(true);
    setVisible(true);
}

VSTPluginWindow::~VSTPluginWindow()
{
    activeWindows().removeFirstMatchingValue(this);
    closePluginWindow();
    wrapper.reset();
    plugin.editorBeingDeleted(this);
    stopTimer();
}

void VSTPluginWindow::sizeFromEditor(int w, int h)
{
    const float g = Desktop::getInstance().getGlobalScaleFactor();
    const auto width = static_cast<int>(std::ceil(static_cast<float>(w) / g));
    const auto height = static_cast<int>(std::ceil(static_cast<float>(h) / g));
    setSize(width, height);
    wrapper->setSize(width, height);
}

void VSTPluginWindow::setScaleFactor(float newScale)
{
    if (!std::isfinite(newScale) || newScale <= 0.0f)
        return;
    // The bounds of the editor's stored scale: past 4 the window's size in pixels overflows what
    // the host and X can hold (at 1e9 its width passes the int range), below 1/4 nothing in it
    // can be read or pressed.
    newScale = std::clamp(newScale, 0.25f, 4.0f);
    // The engine's frame stays at its own size in pixels: the transform scales its drawing
    // (paths, fonts and images at the screen's resolution) and maps mouse positions back.
    scaleFactor = newScale;
    AudioProcessorEditor::setScaleFactor(newScale);
}

void VSTPluginWindow::openPluginWindow(void* parent)
{
    if (parent == nullptr || isOpen)
        return;
    isOpen = true;
    editorRect(plugin);
    plugin.dispatchToEngine(effEditOpen, 0, 0, parent, 0.0f);
    const auto* rect = editorRect(plugin);
    plugin.dispatchToEngine(effGetProgram, 0, 0, nullptr, 0.0f);
    keysWanted = plugin.dispatchToEngine(effKeysRequired, 0, 0, nullptr, 0.0f) == 0;

    int w = 250, h = 150; // an engine that reports no rectangle, or an empty one
    if (rect != nullptr && rect->right - rect->left != 0 && rect->bottom - rect->top != 0)
    {
        w = std::max(32, rect->right - rect->left);
        h = std::max(32, rect->bottom - rect->top);
    }
    sizeFromEditor(w, h);
    startTimer(18 + Random::getSystemRandom().nextInt(5));
    repaint();
}

void VSTPluginWindow::closePluginWindow()
{
    if (!isOpen)
        return;
    char product[512] = {};
    const bool named = plugin.dispatchToEngine(effGetProductString, 0, 0, product, 0.0f) != 0 && product[0] != 0;
    Logger::writeToLog("Closing VST UI: " + (named ? String::fromUTF8(product) : plugin.getName()));
    isOpen = false;
    plugin.dispatchToEngine(effEditClose, 0, 0, nullptr, 0.0f);
    stopTimer();
}

void VSTPluginWindow::updateEditorState()
{
    // The engine's editor embeds its frame as a child of the wrapper: the parent handed to
    // effEditOpen is the wrapper component itself, not a native window id.
    if (isShowing())
        openPluginWindow(wrapper.get());
    else
        closePluginWindow();
}

void VSTPluginWindow::visibilityChanged()
{
    updateEditorState();
}

void VSTPluginWindow::parentHierarchyChanged()
{
    updateEditorState();
}

void VSTPluginWindow::childBoundsChanged(Component* child)
{
    if (child == wrapper.get() && (wrapper->getWidth() != getWidth() || wrapper->getHeight() != getHeight()))
        setSize(wrapper->getWidth(), wrapper->getHeight());
}

void VSTPluginWindow::resized()
{
    if (wrapper != nullptr)
        wrapper->setBounds(getLocalBounds());
}

void VSTPluginWindow::paint(Graphics& g)
{
    g.fillAll(Colour(0xFF000000));
}

void VSTPluginWindow::broughtToFront()
{
    activeWindows().removeFirstMatchingValue(this);
    activeWindows().add(this);
    plugin.dispatchToEngine(effEditTop, 0, 0, nullptr, 0.0f);
}

void VSTPluginWindow::timerCallback()
{
    if (!isShowing() || idleInProgress)
        return;
    idleInProgress = true;
    plugin.dispatchToEngine(effEditIdle, 0, 0, nullptr, 0.0f);
    idleInProgress = false;
}
} // namespace juce
