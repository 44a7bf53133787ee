#pragma once

#include "engine/script/DukglueContextOwner.h"
#include "kernel/PicoEvents.h"
#include "ui/panels/CustomPluginUI.h"
#include "ui/panels/ScrollingContainer.h"
#include "ui/toolkit/VstEditor.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Znt
{
class FileSystem;

/** What the front end uses of the engine: its project (content file systems, parameter
    definitions, the description's JavaScript switch), its parameters, its script heap, its
    events and the host's canDo. The engine object implements it; tools and tests use fakes. */
class FrontEndHost : public Tolvane::IPanelHost
{
public:
    /** False before the engine has a project: no front end is built then. */
    [[nodiscard]] virtual bool hasProject() = 0;
    /** The plug-in description's "hasJavascriptSupport". */
    [[nodiscard]] virtual bool hasJavascriptSupport() = 0;
    /** The main content's file system, or null. */
    [[nodiscard]] virtual FileSystem* getMainFileSystem() = 0;
    /** Every expansion's file system in list order (null for one without). */
    [[nodiscard]] virtual std::vector<FileSystem*> getExpansionFileSystems() = 0;
    /** The index of a parameter name in the definitions; -1 after the alert "Error looking up
        parameter" with the name. */
    [[nodiscard]] virtual std::int32_t findParameterIndex(const std::string& name) = 0;
    [[nodiscard]] virtual float getParameterDefault(std::int32_t index) = 0;
    /** The number of parameters in the project's definitions. */
    [[nodiscard]] virtual std::int32_t getNumDefinedParameters() = 0;
    /** Sets a parameter as automated by the user. */
    virtual void setParameterAutomated(std::int32_t index, float value) = 0;
    /** A user's edit gesture on host parameter index begins (a drag, a run of wheel steps, a
        typed value, a reset): the script hears "beginEdit(index)" and the host is told, so its
        touch and latch automation write. The default only runs the script text. */
    virtual void beginParameterEdit(std::int32_t index);
    /** The gesture on index ends: the host is told. The default does nothing. */
    virtual void endParameterEdit(std::int32_t index);
    /** The owner of the engine's script heap (null without one). */
    [[nodiscard]] virtual DukglueContextOwner* getScriptOwner() = 0;
    [[nodiscard]] virtual picoevents::Event<int, float>& getParameterChangedEvent() = 0;
    [[nodiscard]] virtual picoevents::Event<>& getPresetLoadedEvent() = 0;
    [[nodiscard]] virtual Tolvane::MainTimer* getMainTimer() = 0;
    /** The host's canDo answer (non-zero counts as yes, -1 included). */
    [[nodiscard]] virtual std::int32_t canHostDo(const char* text) = 0;
    /** The plug-in object behind this host, for widgets that query the host through it; null
        when there is none. */
    [[nodiscard]] virtual Tolvane::VstPlugin* getVstPlugin() { return nullptr; }

    /** The heap, or null. */
    [[nodiscard]] duk_context* getScriptContext();
    /** Evaluates a global text in the heap ("Script Error" box on failure); "" without one. */
    virtual std::string evaluate(const std::string& text);
};

/** The control listener of the front end: edits set engine parameters; gestures reach the
    scripts as "beginEdit(tag)" and "endEdit(tag)", and for a control bound to a host parameter
    the host as the begin and end of an edit. */
class CustomPluginUiListener : public Vgui::IControlListener
{
public:
    explicit CustomPluginUiListener(FrontEndHost* host) : engine(host) {}
    /** Sets the parameter of the control's tag, automated; a tag outside the parameters (or
        negative) changes nothing. */
    void valueChanged(Vgui::CControl* control) override;
    void controlBeginEdit(Vgui::CControl* control) override;
    void controlEndEdit(Vgui::CControl* control) override;

private:
    FrontEndHost* engine;
};

/** The kind of an in-window drag package: 52 files, 53 region, 55 project sample,
    56 project multisample. */
class IDragKind
{
public:
    virtual ~IDragKind() = default;
    [[nodiscard]] virtual std::int32_t getDragKind() const = 0;
};

/** The engine's panel root: skin from every content file system, parameters of the project,
    the engine's events, and drops handed to the item under the point. */
class ZntFrontEndPluginUI : public Tolvane::CustomPluginUI
{
public:
    ZntFrontEndPluginUI(Vgui::IControlListener* listener, FrontEndHost* engine, std::string initialScript);
    ~ZntFrontEndPluginUI() override;

    /** The most one skin file (a ".properties" text, a bitmap, a font) of a content may be, in
        bytes: read or inflated, checked against its stated size before it is. */
    static constexpr std::uint64_t kMaxSkinFileBytes = 64u * 1024u * 1024u;
    /** The most the skin files of one content may take together, in bytes. */
    static constexpr std::uint64_t kMaxSkinBytes = 128u * 1024u * 1024u;
    /** The most pixels the bitmaps of one content may decode to together (4 bytes each): two
        images of the largest size a bitmap may have. */
    static constexpr std::uint64_t kMaxSkinPixels = 128u * 1024u * 1024u;

    /** Merges the ".properties" (stem pc excepted) of folder, the bitmaps their ".png" values
        name (from the bitmap prefix's folder) and the fonts of folder/fonts. Each bitmap is read
        once however many keys name it, and not at all when the skin store holds it decoded;
        what passes the limits above is refused before it is read or decoded, and the first
        refusal (with what the file system itself refused) is said once in a "Skin" box. */
    void loadFromFileSystem(FileSystem* fileSystem, const std::string& folder);

    std::int32_t computeParameterTag(const picojson::value& json) override;
    float getParameterDefault(std::int32_t tag) override;
    std::int32_t getNumParameters() override;
    void initFromJson(const std::string& name, const picojson::value& json) override;
    bool attached(Vgui::CView* parent) override;
    bool removed(Vgui::CView* parent) override;
    bool onItemDropped(Vgui::IDataPackage* data, const Vgui::CPoint& where) override;
    /** Files and content dropped from outside land here (items pass them up). */
    [[nodiscard]] bool takesForeignDrops() const override { return true; }

    // Drop handlers ----
    virtual void onDropFolder(const char* path, const Vgui::CPoint& where);
    virtual void onDropFile(const char* path, const Vgui::CPoint& where);
    virtual void onDropWaveFile(const char* path, const Vgui::CPoint& where);
    virtual void onDropFlacFile(const char* path, const Vgui::CPoint& where);
    virtual void onDropProjectSample(const char* reference, const Vgui::CPoint& where);
    virtual void onDropProjectMultiSample(const char* reference, const Vgui::CPoint& where);
    virtual void onDropRegion(const char* reference, const Vgui::CPoint& where);

    /** Sets the global "window" to the front end (or null) after two collections. */
    static void setWindow(duk_context* ctx, ZntFrontEndPluginUI* frontEnd);
    /** Builds the front end; null without a project. Adds it to editor when given. */
    static ZntFrontEndPluginUI* build(FrontEndHost* engine, Vgui::CViewContainer* editor,
                                      Vgui::IControlListener* listener, const std::string& initialScript);

    [[nodiscard]] FrontEndHost* getEngine() const noexcept { return engine; }
    [[nodiscard]] Tolvane::CustomPanelItem* getDropTarget() const noexcept { return dropTarget; }

private:
    void fileDispatch(const std::string& path, const Vgui::CPoint& where);
    void callDropTarget(const char* handler, const char* text);
    void presetChanged();
    void collect();

    FrontEndHost* engine;
    Tolvane::CustomPanelItem* dropTarget = nullptr;
    std::string initialScript;
    picoevents::ScopedCallbacksHolder subscriptions;
};

inline constexpr const char* frontEndEditorClassName = "frontEndEditor";

/** The scroll view that fills the editor frame: builds the front end when attached and
    destroys it when removed. */
class FrontEndEditor : public Tolvane::ScrollingContainer<&frontEndEditorClassName>
{
public:
    explicit FrontEndEditor(FrontEndHost* engine);
    ~FrontEndEditor() override;

    bool attached(Vgui::CView* parent) override;
    bool removed(Vgui::CView* parent) override;

    [[nodiscard]] ZntFrontEndPluginUI* getFrontEnd() const noexcept { return frontEnd; }
    /** The configuration button ("isZntHost"), when one was added. */
    [[nodiscard]] Vgui::CView* getConfigurationButton() const noexcept { return configurationButton; }
    /** Makes the configuration button for an engine (null: none); without one a placeholder. */
    static void setConfigurationButtonFactory(std::function<Vgui::CView*(FrontEndHost*)> factory);

private:
    CustomPluginUiListener listener;
    ZntFrontEndPluginUI* frontEnd = nullptr;
    Vgui::CView* configurationButton = nullptr;
    FrontEndHost* engine;
};

/** The engine plug-in's editor: the shell's frame with one front-end editor in it. In a frame
    larger than the front end (a window the host made larger) the front end stands in the
    middle, the frame around it in the front-end editor's background colour; in a smaller one
    the front-end editor fills the frame and scrolls. */
class EngineEditor : public Tolvane::VstEditor
{
public:
    EngineEditor(Tolvane::VstPlugin* plugin, FrontEndHost* engine);
    bool open(void* parentWindow) override;
    void close() override;
    /** Places the front-end editor for the frame's size (see the class). */
    void frameSizeChanged() override;
    [[nodiscard]] FrontEndEditor* getFrontEndEditor() const noexcept { return frontEndEditor; }

private:
    FrontEndHost* engine;
    FrontEndEditor* frontEndEditor = nullptr;
};
} // namespace Znt
