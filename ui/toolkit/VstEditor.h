#pragma once

#include "kernel/Json.h"
#include "kernel/PicoEvents.h"
#include "kernel/VstPlugin.h"
#include "platform/gui/CControl.h"
#include "platform/gui/CFrame.h"
#include "platform/vst2/AEffEditor.h"
#include "ui/toolkit/NamedObject.h"
#include "ui/toolkit/Panels.h"
#include "ui/toolkit/StrategyContainer.h"

#include <vector>

namespace Tolvane
{
inline constexpr const char* VstEditorFrameClassName = "VstEditorFrame";

/** The plug-in's editor window: owns the frame while open, sizes it from the plug-in
    description, applies size requests from inside at the next idle call, keeps the editor's
    size across openings ("editorWidth", "editorHeight"), stacks modal views over an obscurer
    and shows a wait cursor while the plug-in is busy. Main thread only. */
class VstEditor : public Vgui::CBaseObject, public AEffEditor, public VstPlugin::EditorHooks, public Vgui::IControlListener
{
public:
    class VstEditorFrame;

    /** How a frame gets into the host's window: the plug-in shell installs one that embeds the
        frame's component in the parent (a juce::Component*); the default opens it headless. */
    class IWindowAttacher
    {
    public:
        virtual ~IWindowAttacher() = default;
        virtual bool attach(Vgui::CFrame* frame, void* parentWindow) = 0;
        virtual void detach(Vgui::CFrame* frame) = 0;
    };
    /** Installs the process-wide attacher (null restores the headless one); returns the old one. */
    static IWindowAttacher* setWindowAttacher(IWindowAttacher* attacher) noexcept;

    explicit VstEditor(VstPlugin* plugin);
    ~VstEditor() override;

    bool open(void* parentWindow) override;
    void close() override;
    /** Stores the editor state into the kept state object (at every window close). */
    virtual void saveState();
    /** Loads the kept state object (right after every open). */
    virtual void restoreState();
    /** Lets the hub's saveEditorState subscribers add their keys, then sets "editorWidth" and
        "editorHeight" as integers. */
    virtual void storeState(picojson::value& state);
    /** Lets the hub's restoreEditorState subscribers read the value; then, with an integer
        "editorWidth" and a frame, asks the frame for that size ("editorHeight" 0 when absent). */
    virtual void loadState(const picojson::value& value);
    bool getRect(ERect** rect) override;
    /** Frame idle, then a pending size goes to the frame and the host. Skipped while a modal
        dialog runs its own loop. */
    void idle() override;
    /** A control's change becomes the automated parameter of its tag (tags outside the
        plug-in's parameters are ignored). */
    void valueChanged(Vgui::CControl* control) override;
    /** Asked before the frame changes size: the host is asked to resize when it can; the change
        is accepted either way. */
    virtual bool beforeSizeChange(const Vgui::CRect& newSize, const Vgui::CRect& oldSize);
    /** A new frame for rect; null fails the open. */
    virtual VstEditorFrame* createFrame(const Vgui::CRect& rect, VstPlugin* effect);
    /** The frame has taken a new size (its own request, or the size the host gave its window):
        what fills the frame is laid out again here. Nothing by default. */
    virtual void frameSizeChanged() {}

    void markInactive() noexcept { inactive = true; }
    void markActive() noexcept { inactive = false; }

    // EditorHooks ----
    void restoreViewState() override { restoreState(); }
    void saveViewState() override { saveState(); }
    void pluginSuspended() override { markInactive(); }
    void pluginResumed() override { markActive(); }

    [[nodiscard]] VstEditorFrame* getFrame() const noexcept { return frame; }
    [[nodiscard]] VstPlugin* getPlugin() const noexcept { return plugin; }
    [[nodiscard]] bool isInactive() const noexcept { return inactive; }
    [[nodiscard]] bool isResizePending() const noexcept { return resizePending; }
    [[nodiscard]] double getMinimumWidth() const noexcept { return minimumWidth; }
    [[nodiscard]] double getMinimumHeight() const noexcept { return minimumHeight; }
    [[nodiscard]] const picojson::value& getState() const noexcept { return state; }

    /** The frame's size request: the editor rectangle takes it (at least the minimum size) and
        the frame follows at the next idle call. */
    void requestSize(const Vgui::CRect& rect);

private:
    void sizeFromDescription();
    void onBusy(bool busy);

    VstPlugin* plugin;
    VstEditorFrame* frame = nullptr;
    bool inactive = true;
    bool resizePending = false;
    picojson::value state{picojson::object{}};
    double minimumWidth = 100;
    double minimumHeight = 100;
    picoevents::ScopedCallbackID busySubscription;
};

/** The editor's frame: laid out by constraints, with a modal stack over an obscurer. Size
    requests from inside (setViewSize) are deferred to the editor's next idle call. */
class VstEditor::VstEditorFrame : public StrategyContainer<ConstraintLayoutStrategy, Vgui::CFrame>,
                                  public NamedObject<&VstEditorFrameClassName>
{
public:
    VstEditorFrame(const Vgui::CRect& size, VstPlugin* effect);
    ~VstEditorFrame() override;

    void setEditor(VstEditor* e) noexcept { editor = e; }
    [[nodiscard]] VstEditor* getEditor() const noexcept { return editor; }

    /** Asks for a new editor size; nothing changes on screen before the editor's idle call. */
    void setViewSize(const Vgui::CRect& rect, bool invalid = true) override;
    /** Takes the size now (the editor's idle): consults the editor, resizes, re-applies the
        constraints that reference the frame. */
    bool applySize(Vgui::CCoord width, Vgui::CCoord height);
    /** The window the frame fills has this size now, chosen by the host (a window it made
        larger or smaller than the editor asked): the frame takes it without asking the host
        again, with the obscurer and a modal view fitted, and the editor lays out anew. */
    void takeWindowSize(Vgui::CCoord width, Vgui::CCoord height);
    /** A view shown modally over all others (false when it already has a parent), or, with
        null, the top modal view taken away (the one under it becomes modal again). */
    bool setModalView(Vgui::CView* view) override;
    /** While a child holds the mouse a new press is taken without moves or release. */
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    /** Control-click arrives as a right click everywhere in the editor. */
    Vgui::CMouseEventResult platformOnMouseDown(Vgui::CPoint where, const Vgui::CButtonState& buttons) override;

    [[nodiscard]] const std::vector<Vgui::CView*>& getModalStack() const noexcept { return modalStack; }
    [[nodiscard]] ModalObscurer* getObscurer() const noexcept { return obscurer; }
    bool isTypeOf(const char* s) const override { return std::strcmp(s, "VstEditorFrame") == 0 || StrategyContainer::isTypeOf(s); }

private:
    std::vector<Vgui::CView*> modalStack; ///< one reference each; the last is the modal view
    ModalObscurer* obscurer;
    VstPlugin* effect;
    VstEditor* editor = nullptr;
};
} // namespace Tolvane
